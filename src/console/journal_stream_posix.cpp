/*
 * Tells whether a descriptor is the stream named by JOURNAL_STREAM, by parsing the variable into a
 * device and an inode and comparing both with what fstat reports. An unset or malformed value, or
 * a failed fstat, gives false.
 */
#include "console/journal_stream_posix.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace reriduru {
namespace {

// The whole text as one decimal number.
std::optional<unsigned long long> decimal(std::string_view text) {
    unsigned long long value = 0;
    const char* const end = text.data() + text.size();
    const auto read = std::from_chars(text.data(), end, value);
    // from_chars also succeeds when it stops early, so the end must be reached: "12345 " stops at
    // the blank and is refused. A value over the type's range sets ec.
    if (text.empty() || read.ec != std::errc{} || read.ptr != end) return std::nullopt;
    return value;
}

}  // namespace

std::optional<JournalStreamId> readJournalStream(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto device = decimal(text.substr(0, colon));
    // A second colon stays in this part: "8:12345:1" leaves "12345:1", which decimal refuses.
    const auto inode = decimal(text.substr(colon + 1));
    if (!device || !inode) return std::nullopt;
    return JournalStreamId{*device, *inode};
}

bool isJournalStream(int descriptor) {
    const char* value = std::getenv("JOURNAL_STREAM");
    if (value == nullptr) return false;
    const std::optional<JournalStreamId> stream = readJournalStream(value);
    if (!stream) return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) return false;
    return JournalStreamId{static_cast<unsigned long long>(status.st_dev),
                           static_cast<unsigned long long>(status.st_ino)} == *stream;
}

}  // namespace reriduru
