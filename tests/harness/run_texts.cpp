/*
 * Recognises the error line that a stopped run prints. linePattern builds the one expression
 * behind all the checks; finalErrorLine applies it to the end of the output, and the functions
 * that judge a run's last line compare the parts it returns.
 */
#include "harness/run_texts.h"

#include <regex>

namespace reriduru::harness {

namespace {

// What follows the message on every error line.
constexpr std::string_view kAfterMessage = " in module RERIDURU at address ";
constexpr std::string_view kAddress = "([0-9A-F]{4}:[0-9A-F]{4})";

std::string literal(std::string_view text) {
    // Escapes the characters special to a regex, so "A.B" becomes "A\.B" and its dot matches just
    // a dot; $& stands for the matched character.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(text), special, R"(\$&)");
}

// `message` is itself a pattern: plain text must go through literal first. The address group comes
// after any group in it.
std::string linePattern(const std::string& message) {
    return message + std::string(kAfterMessage) + std::string(kAddress);
}

}  // namespace

std::optional<ErrorLine> finalErrorLine(const std::string& output) {
    static const std::regex kLine("\r\n" + linePattern("([^\r\n]+)") + "\r\n$");
    std::smatch match;
    if (!std::regex_search(output, match, kLine)) return std::nullopt;
    return ErrorLine{match[1].str(), match[2].str(), static_cast<std::size_t>(match.position(1))};
}

std::optional<std::string> errorMessage(const std::string& output) {
    const std::optional<ErrorLine> line = finalErrorLine(output);
    if (!line) return std::nullopt;
    return line->message;
}

bool endsWithErrorLine(const std::string& output, std::string_view message,
                       std::string_view before) {
    const std::optional<ErrorLine> line = finalErrorLine(output);
    // The text up to `at` still includes the CR LF that opens the error line, so a non-empty
    // `before` must end with it.
    return line && line->message == message &&
           std::string_view(output).substr(0, line->at).ends_with(before);
}

bool isOnlyErrorLine(const std::string& output, std::string_view message) {
    const std::optional<ErrorLine> line = finalErrorLine(output);
    // Offset 2 leaves room for the opening CR LF and nothing else.
    return line && line->message == message && line->at == 2;
}

bool showsErrorLine(const std::string& text) {
    static const std::regex kAny(linePattern("[^\r\n]+"));
    return std::regex_search(text, kAny);
}

std::regex errorLinePattern(std::string_view message) {
    return std::regex(linePattern(literal(message)));
}

}  // namespace reriduru::harness
