#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reriduru::harness {

// The two closing lines with which every run that got through its sweep ends.
inline constexpr std::string_view kClosingFirst =
    "KRV Maintenance Run is Complete. Thanks for your patience...";
inline constexpr std::string_view kClosingSecond = "And thanks for choosing Zentrelle..";

// Whether a transcript ends with the closing lines, as that of every completed run does.
inline bool endsWithTheClosing(std::string_view output) {
    return output.ends_with(std::string(kClosingSecond) + "\r\n");
}

// The heading on the first row of the screen.
inline constexpr std::string_view kBanner =
    "  ...RUNNING DAILY MAINTENANCE UTILITY FOR PIPDANCER...   ";

// The message of the error line ("... in module RERIDURU at address XXXX:XXXX") that ends a
// run's output; nothing when the output does not end with one.
std::optional<std::string> errorMessage(const std::string& output);

}  // namespace reriduru::harness
