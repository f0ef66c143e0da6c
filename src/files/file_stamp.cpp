/*
 * Computes the size and XXH3 hash of bytes, either in one call or piece by piece, and spells a
 * hash as text. Bytes are hashed by the AVX2 loops where these are usable and by plain xxHash
 * otherwise. Both ways must give the same hash, since stamps are compared for equality.
 */
#include "files/file_stamp.h"

// The hash is taken from the header alone, inlined: no library to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "files/avx2_loops.h"

namespace reriduru {

std::uint64_t checksum64(std::string_view bytes) {
    if (avx2::usable()) return avx2::checksum64(bytes.data(), bytes.size());
    return XXH3_64bits(bytes.data(), bytes.size());
}

FileStamp stampOf(std::string_view bytes) {
    return FileStamp{bytes.size(), checksum64(bytes)};
}

struct StampInProgress::State {
    XXH3_state_t hash;
    std::uint64_t size = 0;
};

StampInProgress::StampInProgress() : state_(std::make_unique<State>()) {
    // xxHash needs this reset before the first update or digest; with nothing added, the stamp is
    // then that of empty input.
    XXH3_64bits_reset(&state_->hash);
}

// Defined here, where State is complete, as unique_ptr needs to delete it. A moved-from object has
// no state: assign to it before calling add or stamp.
StampInProgress::~StampInProgress() = default;
StampInProgress::StampInProgress(StampInProgress&&) noexcept = default;
StampInProgress& StampInProgress::operator=(StampInProgress&&) noexcept = default;

void StampInProgress::add(std::string_view bytes) {
    state_->size += bytes.size();
    if (avx2::usable()) {
        avx2::addToState(&state_->hash, bytes.data(), bytes.size());
    } else {
        XXH3_64bits_update(&state_->hash, bytes.data(), bytes.size());
    }
}

// The digest leaves the state unchanged, so more bytes may be added afterwards.
FileStamp StampInProgress::stamp() const {
    return FileStamp{state_->size, XXH3_64bits_digest(&state_->hash)};
}

std::string checksumText(std::uint64_t checksum) {
    std::string digits(16, '0');
    // Fills from the right, lowest four bits first, so leading zeros stay: 0x1AF gives
    // "00000000000001AF".
    for (int i = 15; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[checksum & 0xF];
        checksum >>= 4;
    }
    return digits;
}

}  // namespace reriduru
