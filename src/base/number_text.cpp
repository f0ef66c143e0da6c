#include "base/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "base/run_error.h"

namespace reriduru {
namespace {

// Only this many significant digits of a decimal number are taken; later ones count as zeros.
constexpr int kSignificantDigits = 18;
// A written exponent is followed up to this size: longer than any text in memory can offset, so
// every larger exponent gives the same result.
constexpr std::int64_t kExponentLimit = 100000000000000000;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that a decimal number ignores wherever they stand.
bool isIgnored(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isTypeCharacter(char c) {
    return c == '#' || c == '!' || c == '%' || c == '&';
}

// What a type character demands of the number before it.
bool fitsType(char type, bool writtenWhole, bool outOfRange, double value) {
    if (type == '%') {
        return writtenWhole && !outOfRange && value >= -32768.0 && value <= 32767.0;
    }
    if (type == '&') {
        return writtenWhole && !outOfRange && value >= -2147483648.0 && value <= 2147483647.0;
    }
    return true;
}

class Scanner {
  public:
    explicit Scanner(std::string_view text) : text_(text) {}

    char peek() const { return position_ < text_.size() ? text_[position_] : '\0'; }
    bool atEnd() const { return position_ >= text_.size(); }
    void advance() { ++position_; }
    void skipIgnored() {
        while (!atEnd() && isIgnored(peek())) advance();
    }
    void skipLeading() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n')) advance();
    }

  private:
    std::string_view text_;
    std::size_t position_ = 0;
};

int digitValue(char c, int base) {
    int value = -1;
    if (isDigit(c)) {
        value = c - '0';
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    }
    return value < base ? value : -1;
}

// A whole number after "&": hexadecimal after "&H", octal after "&O" or after "&" alone. The
// scanner stands on the "&". Values 32768 to 65535 are the 16-bit two's complement; values that
// need more than 32 bits do not fit any number this system keeps and fail with "Overflow".
// Raises the failure to read a number, telling where it stands when a source is given.
[[noreturn]] void fail(std::string_view message, const NumberSource* source,
                       const std::source_location& where) {
    if (source == nullptr) raise(message, where);
    const bool tooLarge = message == message::kOverflow;
    raise(message,
          ErrorCause{std::string(source->file),
                     source->words + (tooLarge ? " is too large" : " is not a number")},
          where);
}

double baseNumber(Scanner& scan, const NumberSource* source, const std::source_location& where) {
    scan.advance();
    int base = 8;
    if (scan.peek() == 'H' || scan.peek() == 'h') {
        base = 16;
        scan.advance();
    } else if (scan.peek() == 'O' || scan.peek() == 'o') {
        scan.advance();
    }
    bool negative = false;
    if (scan.peek() == '+' || scan.peek() == '-') {
        negative = scan.peek() == '-';
        scan.advance();
    }
    std::uint64_t magnitude = 0;
    bool tooBig = false;
    for (int digit = digitValue(scan.peek(), base); !scan.atEnd() && digit >= 0;
         digit = digitValue(scan.peek(), base)) {
        if (!tooBig) {
            magnitude =
                magnitude * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
            tooBig = magnitude > 0xFFFFFFFFu;
        }
        scan.advance();
    }
    double value = static_cast<double>(magnitude);
    if (magnitude >= 32768 && magnitude <= 65535) value -= 65536.0;
    if (negative && value != 0.0) value = -value;

    // A type character belongs to the number only when it follows the digits directly.
    if (isTypeCharacter(scan.peek())) {
        if (!fitsType(scan.peek(), true, tooBig, value))
            fail(message::kTypeMismatch, source, where);
        scan.advance();
    }
    if (tooBig) fail(message::kOverflow, source, where);
    return value;
}

// The nearest double to digits × 10^exponent, where digits holds 1 to 18 decimal digits without
// a leading zero. Sets outOfRange (and returns 0) when the magnitude is beyond the double range;
// a magnitude below the smallest subnormal gives 0.
double nearestDouble(std::string_view digits, std::int64_t exponent, bool& outOfRange) {
    const std::int64_t magnitude = static_cast<std::int64_t>(digits.size()) + exponent;
    outOfRange = false;
    if (magnitude > 400) {
        outOfRange = true;
        return 0.0;
    }
    if (magnitude < -400) return 0.0;

    std::array<char, 48> text{};
    char* end = text.data();
    for (const char c : digits) *end++ = c;
    *end++ = 'e';
    end = std::to_chars(end, text.data() + text.size(), exponent).ptr;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec == std::errc::result_out_of_range) {
        outOfRange = magnitude > 0;
        return 0.0;
    }
    if (ec != std::errc{} || ptr != end) std::abort();  // the text built above is always valid
    return value;
}

// A sign, if one stands at the read position: whether it is a minus.
bool readSign(Scanner& scan) {
    if (scan.peek() != '+' && scan.peek() != '-') return false;
    const bool negative = scan.peek() == '-';
    scan.advance();
    return negative;
}

// The value of a decimal number as its significant digits and a power of ten:
// digits × 10^exponent.
struct DecimalDigits {
    std::string digits;
    std::int64_t exponent = 0;
    bool seenPoint = false;
    // A digit of the mantissa or of the exponent; without any the text holds no number.
    bool seenDigit = false;
};

// The digits and the point of the mantissa, up to the first character that is neither.
DecimalDigits readMantissa(Scanner& scan) {
    DecimalDigits number;
    std::int64_t significant = 0;
    for (;;) {
        scan.skipIgnored();
        const char c = scan.peek();
        if (scan.atEnd()) break;
        if (c == '.' && !number.seenPoint) {
            number.seenPoint = true;
        } else if (isDigit(c)) {
            number.seenDigit = true;
            if (significant == 0 && c == '0') {
                if (number.seenPoint) --number.exponent;
            } else {
                ++significant;
                if (significant <= kSignificantDigits) {
                    number.digits.push_back(c);
                    if (number.seenPoint) --number.exponent;
                } else if (!number.seenPoint) {
                    ++number.exponent;
                }
            }
        } else {
            break;
        }
        scan.advance();
    }
    return number;
}

// An exponent (E or D, in either case, a sign and digits), if one stands at the read position:
// added to the number's power of ten. Returns whether there was one.
bool readExponent(Scanner& scan, DecimalDigits& number) {
    if (const char c = scan.peek(); c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
    scan.advance();
    scan.skipIgnored();
    const bool negative = readSign(scan);
    std::int64_t written = 0;
    for (;;) {
        scan.skipIgnored();
        if (scan.atEnd() || !isDigit(scan.peek())) break;
        number.seenDigit = true;
        if (written < kExponentLimit) written = written * 10 + (scan.peek() - '0');
        scan.advance();
    }
    number.exponent += negative ? -written : written;
    return true;
}

double decimalNumber(Scanner& scan, const NumberSource* source, const std::source_location& where) {
    scan.skipIgnored();
    const bool negative = readSign(scan);
    DecimalDigits number = readMantissa(scan);
    const bool hasExponent = readExponent(scan, number);
    // No digit at all gives 0, whatever follows: a point or an exponent letter alone makes no
    // number that a type character could fail to fit.
    if (!number.seenDigit) return 0.0;

    std::string& digits = number.digits;
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++number.exponent;
    }
    bool outOfRange = false;
    double value = digits.empty() ? 0.0 : nearestDouble(digits, number.exponent, outOfRange);
    // Zero has no sign, however it was written.
    if (negative && value != 0.0) value = -value;

    scan.skipIgnored();
    if (isTypeCharacter(scan.peek())) {
        const bool writtenWhole = !number.seenPoint && !hasExponent;
        if (!fitsType(scan.peek(), writtenWhole, outOfRange, value)) {
            fail(message::kTypeMismatch, source, where);
        }
        scan.advance();
    }
    if (outOfRange) fail(message::kOverflow, source, where);
    return value;
}

double numberOf(std::string_view text, const NumberSource* source,
                const std::source_location& where) {
    Scanner scan(text);
    scan.skipLeading();
    if (scan.peek() == '&' && !scan.atEnd()) return baseNumber(scan, source, where);
    return decimalNumber(scan, source, where);
}

}  // namespace

double textToNumber(std::string_view text, const std::source_location& where) {
    return numberOf(text, nullptr, where);
}

double textToNumber(std::string_view text, const NumberSource& source,
                    const std::source_location& where) {
    return numberOf(text, &source, where);
}

bool isNumberText(std::string_view text) {
    std::size_t at = 0;
    const auto peek = [&] { return at < text.size() ? text[at] : '\0'; };
    const auto takeSign = [&] {
        if (peek() == '+' || peek() == '-') ++at;
    };
    // The digits of `base` from `at` on; how many were taken.
    const auto takeDigits = [&](int base) {
        const std::size_t first = at;
        while (at < text.size() && digitValue(text[at], base) >= 0) ++at;
        return at - first;
    };

    if (peek() == '&') {
        ++at;
        int base = 8;
        if (peek() == 'H' || peek() == 'h') {
            base = 16;
            ++at;
        } else if (peek() == 'O' || peek() == 'o') {
            ++at;
        }
        takeSign();
        if (takeDigits(base) == 0) return false;
    } else {
        takeSign();
        std::size_t digits = takeDigits(10);
        if (peek() == '.') {
            ++at;
            digits += takeDigits(10);
        }
        if (digits == 0) return false;
        if (const char c = peek(); c == 'E' || c == 'e' || c == 'D' || c == 'd') {
            // An exponent letter without digits is the exponent 0, as textToNumber reads it.
            ++at;
            takeSign();
            takeDigits(10);
        }
    }
    if (at < text.size() && isTypeCharacter(text[at])) ++at;
    return at == text.size();
}

std::string numberForm(double value, int significantDigits, char exponentLetter) {
    std::string text(1, value < 0 ? '-' : ' ');
    if (value == 0) return text + '0';
    const double magnitude = std::fabs(value);

    // The value rounded to the wanted digits, as d.ddd...e±x; then D (n digits, no trailing
    // zeros) and e with value = D × 10^e.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                       std::chars_format::scientific, significantDigits - 1);
    const std::string_view rounded(buffer.data(),
                                   static_cast<std::size_t>(written.ptr - buffer.data()));
    const std::size_t letter = rounded.find('e');
    if (letter == std::string_view::npos) return text + std::string(rounded);  // inf or nan
    std::string digits;
    for (const char c : rounded.substr(0, letter)) {
        if (c != '.') digits.push_back(c);
    }
    int scientific = 0;
    std::from_chars(rounded.data() + letter + (rounded[letter + 1] == '+' ? 2 : 1),
                    rounded.data() + rounded.size(), scientific);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int n = static_cast<int>(digits.size());
    const int e = scientific - n + 1;

    if (e >= -significantDigits && n + e <= significantDigits) {
        if (e >= 0) {
            text += digits;
            text.append(static_cast<std::size_t>(e), '0');
        } else if (n + e > 0) {
            text.append(digits, 0, static_cast<std::size_t>(n + e));
            text += '.';
            text.append(digits, static_cast<std::size_t>(n + e));
        } else {
            text += '.';
            text.append(static_cast<std::size_t>(-(n + e)), '0');
            text += digits;
        }
        return text;
    }

    text += digits[0];
    if (n > 1) {
        text += '.';
        text.append(digits, 1);
    }
    text += exponentLetter;
    text += scientific < 0 ? '-' : '+';
    const int shown = scientific < 0 ? -scientific : scientific;
    if (shown < 10) text += '0';
    text += std::to_string(shown);
    return text;
}

std::string numberToText(double value) {
    return numberForm(value, 16, 'D');
}

std::string trimLeadingBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

}  // namespace reriduru
