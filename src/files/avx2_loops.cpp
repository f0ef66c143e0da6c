#include "files/avx2_loops.h"

// Built with AVX2 enabled where the build targets x86-64 (src/CMakeLists.txt); elsewhere these
// loops are not in the program. Nothing else is in this file, so that no code built for AVX2 is
// shared with the rest; usable() is in avx2_usable.cpp, built for every processor.
#if defined(__AVX2__)
#include <immintrin.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace reriduru::avx2 {

std::uint64_t checksum64(const void* bytes, std::size_t size) {
    return XXH3_64bits(bytes, size);
}

void addToState(void* state, const void* bytes, std::size_t size) {
    XXH3_64bits_update(static_cast<XXH3_state_t*>(state), bytes, size);
}

const char* skipQuietStrides(const char* at, const char* end, unsigned char first,
                             unsigned char second) {
    constexpr std::ptrdiff_t kStride = 128;
    const __m256i endMark = _mm256_set1_epi8(0x1A);
    const __m256i firstByte = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i secondByte = _mm256_set1_epi8(static_cast<char>(second));
    const auto hitsOf = [&](const char* bytes) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
        const __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(block, endMark), block);
        return _mm256_or_si256(_mm256_or_si256(low, _mm256_cmpeq_epi8(block, firstByte)),
                               _mm256_cmpeq_epi8(block, secondByte));
    };
    while (end - at >= kStride) {
        const __m256i hits = _mm256_or_si256(_mm256_or_si256(hitsOf(at), hitsOf(at + 32)),
                                             _mm256_or_si256(hitsOf(at + 64), hitsOf(at + 96)));
        if (!_mm256_testz_si256(hits, hits)) break;
        at += kStride;
    }
    return at;
}

}  // namespace reriduru::avx2
#endif
