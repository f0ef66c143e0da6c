// Feeds arbitrary bytes to textToNumber and checks the conversions against each other: a value
// shown by numberToText (or in the console's form) reads back as the value of the same rounded
// digits, the shortest exact form of a value reads back as that value, and plain decimal texts
// agree with the standard library's reading; a text without a digit gives 0 and never fails.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/number_text.h"
#include "base/run_error.h"

namespace {

using reriduru::numberForm;
using reriduru::numberToText;
using reriduru::RunError;
using reriduru::textToNumber;

[[noreturn]] void fail(const char* what, std::string_view text, double value) {
    std::fprintf(stderr, "%s: text \"%.*s\" value %.17g\n", what, static_cast<int>(text.size()),
                 text.data(), value);
    std::abort();
}

// The value of `value` rounded to `digits` significant digits, read by the standard library;
// false when the rounded digits lie beyond the double range (only next to the largest double).
bool roundedTo(double value, int digits, double& rounded) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                   std::chars_format::scientific, digits - 1)
                         .ptr;
    return std::from_chars(buffer, end, rounded).ec == std::errc{};
}

// A text shown by one of the number forms must read back as its rounded digits, or fail with
// "Overflow" when those lie beyond the double range.
void expectReadBack(const std::string& text, double value, int digits, const char* what) {
    double expected = 0.0;
    const bool inRange = roundedTo(value, digits, expected);
    try {
        const double read = textToNumber(text);
        if (!inRange || read != expected) fail(what, text, value);
    } catch (const RunError& error) {
        if (inRange || error.message != reriduru::message::kOverflow) fail(what, text, value);
    }
}

// Whether the text is a plain decimal number that the standard library reads in the same way:
// an optional minus, digits with at most one point, an optional exponent, at most 18
// significant digits, and nothing else.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    int digits = 0;
    int significant = 0;
    int pendingZeros = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            ++digits;
            if (c == '0') {
                if (significant > 0) ++pendingZeros;
            } else {
                significant += pendingZeros + 1;
                pendingZeros = 0;
            }
        } else {
            break;
        }
    }
    if (digits == 0 || significant > 18) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t first = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == first || i - first > 6) return false;
    }
    return i == text.size();
}

// Whether the text holds no digit that textToNumber could read: no decimal digit at all, and
// no "&H" form (the only one whose digits can be letters) where the number begins. Such a text
// holds no number, so it gives 0 and never fails, whatever its type characters.
bool holdsNoDigit(std::string_view text) {
    if (text.find_first_of("0123456789") != std::string_view::npos) return false;
    const std::size_t start = text.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) return true;
    const std::string_view rest = text.substr(start);
    return !(rest.size() >= 2 && rest[0] == '&' && (rest[1] == 'H' || rest[1] == 'h'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool noDigit = holdsNoDigit(text);
    double value = 0.0;
    try {
        value = textToNumber(text);
    } catch (const RunError& error) {
        if (noDigit) fail("a text without a digit failed", text, 0.0);
        if (error.message != reriduru::message::kTypeMismatch &&
            error.message != reriduru::message::kOverflow) {
            fail("unexpected failure", text, 0.0);
        }
        return 0;
    }
    if (!std::isfinite(value)) fail("not finite", text, value);
    if (value == 0.0 && std::signbit(value)) fail("zero with a sign", text, value);
    if (noDigit && value != 0.0) fail("a text without a digit is not 0", text, value);

    // numberToText shows the value rounded to 16 digits and reads back as exactly that. (Showing
    // that again can differ: 1E45 reads as a double just below 10^45, shown as 9.999...D+44.)
    const std::string shown = numberToText(value);
    expectReadBack(shown, value, 16, "numberToText does not read back");
    if (std::fabs(value) < 1e16 && value == std::trunc(value) &&
        shown.find_first_not_of("-0123456789", 1) != std::string::npos) {
        fail("whole number not plain", shown, value);
    }

    // The shortest exact form of the value reads back as the value itself.
    char buffer[64];
    const std::string exact(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    try {
        if (textToNumber(exact) != value) fail("shortest form does not read back", exact, value);
    } catch (const RunError& error) {
        fail(error.message.c_str(), exact, value);
    }

    // The console's form of a single-precision value: 7 digits and E.
    if (std::fabs(value) <= 3.4028234663852886e38) {
        const double single = static_cast<double>(static_cast<float>(value));
        expectReadBack(numberForm(single, 7, 'E'), single, 7, "console form does not read back");
    }

    if (isPlainDecimal(text)) {
        double expected = 0.0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), expected);
        if (result.ec == std::errc{} && result.ptr == text.data() + text.size() &&
            expected != value) {
            fail("differs from the standard reading", text, value);
        }
    }
    return 0;
}
