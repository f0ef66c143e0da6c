#include "harness/run_texts.h"

#include <regex>

namespace reriduru::harness {

std::optional<std::string> errorMessage(const std::string& output) {
    static const std::regex kLine(
        "\r\n([^\r\n]+) in module RERIDURU at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
    std::smatch match;
    if (!std::regex_search(output, match, kLine)) return std::nullopt;
    return match[1].str();
}

}  // namespace reriduru::harness
