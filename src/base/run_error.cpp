/*
 * Turns a failed step into a thrown RunError. The raising functions all end in one of the two
 * throws here and hand `where` on, so the address belongs to the outer caller and not to a line in
 * between. That address holds a hash of the source file's base name and the line number, 16 bits
 * each, which formatLocation prints.
 */
#include "base/run_error.h"

#include <array>
#include <utility>

namespace reriduru {

ErrorLocation ErrorLocation::of(const std::source_location& where) {
    // The file's base name keeps the address the same wherever the tree was built.
    std::string_view file = where.file_name();
    if (const auto slash = file.rfind('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    std::uint32_t hash = 2166136261u;
    for (const char c : file) {
        // Without the cast, a byte above 7Fh would be sign-extended where char is signed, and the
        // address would depend on the platform.
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    // The two halves of the hash are folded into 16 bits; a line number keeps only its low 16
    // bits.
    return ErrorLocation{static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu)),
                         static_cast<std::uint16_t>(where.line())};
}

void raise(std::string_view message, const std::source_location& where) {
    throw RunError{std::string(message), ErrorLocation::of(where), {}};
}

void raise(std::string_view message, ErrorCause cause, const std::source_location& where) {
    throw RunError{std::string(message), ErrorLocation::of(where), std::move(cause)};
}

void raiseAbout(std::string_view subject, Naming naming, std::string_view reason,
                const std::source_location& where) {
    std::string message;
    if (naming != Naming::Apart) {
        message = subject;
        message += naming == Naming::Labelled ? ": " : " ";
    }
    message += reason;
    raise(message, ErrorCause{std::string(subject), std::string(reason)}, where);
}

void raiseAbout(std::string_view subject, std::string_view reason,
                const std::source_location& where) {
    raiseAbout(subject, Naming::Leading, reason, where);
}

std::string formatLocation(const ErrorLocation& location) {
    static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                     '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};
    std::string text(9, ':');
    // Digits are filled from the lowest up: for BEEF:00A1, i = 0 writes F at 3 and 1 at 8. Index 4
    // is never written and keeps its colon.
    for (int i = 0; i < 4; ++i) {
        text[static_cast<std::size_t>(3 - i)] = kDigits[(location.segment >> (4 * i)) & 0xF];
        text[static_cast<std::size_t>(8 - i)] = kDigits[(location.offset >> (4 * i)) & 0xF];
    }
    return text;
}

}  // namespace reriduru
