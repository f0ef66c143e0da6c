#pragma once

#include <optional>
#include <string_view>

namespace reriduru {

// The device and inode of the stream that the journal gave the process.
struct JournalStreamId {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    friend bool operator==(const JournalStreamId&, const JournalStreamId&) = default;
};

// JOURNAL_STREAM's value, "DEVICE:INODE" in decimal and nothing else; none for any other text.
std::optional<JournalStreamId> readJournalStream(std::string_view text);

// Whether the descriptor is the stream that the journal gave the process: its device and inode
// are the ones JOURNAL_STREAM names. A descriptor that a shell gave a file or a pipe instead
// (JOURNAL_STREAM inherited, the stream redirected) is not.
bool isJournalStream(int descriptor);

}  // namespace reriduru
