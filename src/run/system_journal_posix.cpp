#include "run/system_journal_posix.h"

// An entry tells what the run did, not where in this file it was sent: without CODE_FILE,
// CODE_LINE and CODE_FUNC, which would name the build's source tree.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/journal_stream_posix.h"

namespace reriduru {
namespace {

// Each entry in one datagram of journald's native protocol (sd_journal_sendv): a value may
// hold any bytes, line ends included.
class SystemdJournal final : public SystemJournal {
  public:
    void send(const JournalEntry& entry) override {
        std::vector<std::string> fields;
        fields.reserve(entry.fields.size());
        std::vector<iovec> parts;
        parts.reserve(entry.fields.size());
        for (const JournalField& field : entry.fields) {
            std::string& text = fields.emplace_back(field.name);
            text += '=';
            text += field.value;
            parts.push_back({text.data(), text.size()});
        }
        // A journal that is gone or refuses the entry does not stop the run (its status is
        // the run's own), so the result is not looked at.
        static_cast<void>(::sd_journal_sendv(parts.data(), static_cast<int>(parts.size())));
    }
};

}  // namespace

std::unique_ptr<SystemJournal> openSystemJournal() {
    if (!isJournalStream(STDOUT_FILENO) && !isJournalStream(STDERR_FILENO)) return nullptr;
    return std::make_unique<SystemdJournal>();
}

}  // namespace reriduru
