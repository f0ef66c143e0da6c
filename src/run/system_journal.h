#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace reriduru {

// One field of a journal entry: an upper-case NAME (letters, digits, underscores) and its value.
struct JournalField {
    std::string_view name;
    std::string value;
    friend bool operator==(const JournalField&, const JournalField&) = default;
};

// A structured entry of the system's journal: its fields in order, MESSAGE among them.
struct JournalEntry {
    std::vector<JournalField> fields;
};

// Where a run sends its structured entries, beside the transcript: the system's journal
// (system_journal_posix.cpp, through libsystemd); tests record them.
class SystemJournal {
  public:
    virtual ~SystemJournal() = default;

    // Sends one entry. A failed send is ignored: the journal never changes how a run ends.
    virtual void send(const JournalEntry& entry) = 0;
};

}  // namespace reriduru
