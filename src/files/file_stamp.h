#pragma once

#include <cstdint>
#include <string_view>

namespace reriduru {

// What identifies the bytes of a file: their number and their checksum.
struct FileStamp {
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The 64-bit XXH3 hash of the bytes: fast enough to check a file of a hundred megabytes in a
// few milliseconds, and any change of a byte changes it.
std::uint64_t checksum64(std::string_view bytes);
FileStamp stampOf(std::string_view bytes);

}  // namespace reriduru
