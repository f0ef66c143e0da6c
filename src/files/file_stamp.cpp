#include "files/file_stamp.h"

// The hash is taken from the header alone, inlined: no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace reriduru {

std::uint64_t checksum64(std::string_view bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

FileStamp stampOf(std::string_view bytes) {
    return FileStamp{bytes.size(), checksum64(bytes)};
}

}  // namespace reriduru
