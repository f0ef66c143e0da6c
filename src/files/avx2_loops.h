#pragma once

#include <cstddef>
#include <cstdint>

// The loops over long runs of bytes built for processors with AVX2, which pass over twice as many
// bytes a cycle as the baseline build: the checksum's and the record scanner's quick test. They
// are in the program on x86-64 only, and called only where usable() says yes; they give the very
// same results as the baseline loops.
namespace reriduru::avx2 {

// Whether the loops are in the program and the processor runs them.
bool usable();

std::uint64_t checksum64(const void* bytes, std::size_t size);
// Adds bytes to a hash state that file_stamp.cpp made (an XXH3_state_t).
void addToState(void* state, const void* bytes, std::size_t size);

// `at` moved on by whole strides of 128 bytes over which no byte is up to 1Ah, `first` or
// `second`: to the first stride that holds one, or to where less than a stride is left.
const char* skipQuietStrides(const char* at, const char* end, unsigned char first,
                             unsigned char second);

}  // namespace reriduru::avx2
