#pragma once

#include <cstddef>
#include <string_view>

namespace reriduru::harness {

// How often `needle` stands in `haystack`, counting only occurrences that do not overlap.
inline std::size_t occurrences(std::string_view haystack, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace reriduru::harness
