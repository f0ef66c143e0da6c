#pragma once

#include <cstddef>
#include <optional>
#include <regex>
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

// Whether a transcript has reached the sweep: a game in progress is shown, the run is in its
// pauses (for starting a second run, or writing as the game, while it goes on).
inline bool sweepShown(std::string_view output) {
    return output.find("Game still in progress") != std::string_view::npos;
}

// The heading on the first row of the screen.
inline constexpr std::string_view kBanner =
    "  ...RUNNING DAILY MAINTENANCE UTILITY FOR PIPDANCER...   ";

// An error line, "MESSAGE in module RERIDURU at address XXXX:XXXX", the one way a run that
// stops tells why.
struct ErrorLine {
    std::string message;
    std::string address;  // "XXXX:XXXX"
    std::size_t at = 0;   // where the message begins in the output
};

// The error line that ends a run's output (on a line of its own, with its CR LF); nothing when
// the output does not end with one.
std::optional<ErrorLine> finalErrorLine(const std::string& output);

// The message of the error line that ends a run's output; nothing when it does not end with one.
std::optional<std::string> errorMessage(const std::string& output);

// The output ends with the error line of `message`, right after `before`.
bool endsWithErrorLine(const std::string& output, std::string_view message,
                       std::string_view before = {});

// The output is the error line of `message` and nothing else, as that of a run stopped before
// it showed anything.
bool isOnlyErrorLine(const std::string& output, std::string_view message);

// Whether an error line with any message stands anywhere in `text`.
bool showsErrorLine(const std::string& text);

// An error line of `message`, to search for in a screen row or a text.
std::regex errorLinePattern(std::string_view message);

}  // namespace reriduru::harness
