#pragma once

#include <cstdint>
#include <memory>
#include <string>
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
// A checksum as the journals and the record write it: 16 upper-case hexadecimal digits.
std::string checksumText(std::uint64_t checksum);

// A stamp taken piece by piece, as bytes go by: the stamp of the pieces one after the other.
class StampInProgress {
  public:
    StampInProgress();
    ~StampInProgress();
    StampInProgress(StampInProgress&&) noexcept;
    StampInProgress& operator=(StampInProgress&&) noexcept;

    void add(std::string_view bytes);
    FileStamp stamp() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace reriduru
