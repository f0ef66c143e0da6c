#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace reriduru {

// The one rule by which a text becomes a number. Raises "Type mismatch" or "Overflow".
// A zero result never carries a sign. In the "&H"/"&O"/"&" forms a sign after the prefix applies
// to the value after the 16-bit two's complement step (&H-FFFF gives 1), a type character counts
// only directly after the digits, and a value that needs more than 32 bits raises "Overflow".
double textToNumber(std::string_view text,
                    const std::source_location& where = std::source_location::current());

// Where a number text stands, for the line that tells a failure to read it: the file, and the
// words that name the text there (`line 1: date field "01-15-1.5%"`).
struct NumberSource {
    std::string_view file;
    std::string words;
};
// The same rule, for a number text of a file: a failure has that file as its subject and the
// reason "<words> is not a number" ("Type mismatch") or "<words> is too large" ("Overflow").
double textToNumber(std::string_view text, const NumberSource& source,
                    const std::source_location& where = std::source_location::current());

// Whether the whole text is one number in a form textToNumber reads, and nothing else: a
// decimal number (an optional sign, digits with at most one point, at least one digit before
// any exponent, an exponent letter E or D with an optional sign and digits, where none stand for
// the exponent 0), or "&H", "&O" or "&" with an optional sign and at least one digit of that base;
// either one with an optional type character ("#", "!", "%", "&") directly after it. No byte may
// stand before, after or between its characters: where textToNumber would skip a blank, a TAB or a
// line end, or stop at a byte that cannot continue the number, this says no. It says nothing of
// whether the value fits a type character or the double-precision range; textToNumber tells that.
bool isNumberText(std::string_view text);

// The one rule by which a number becomes a text: a sign position, then the value rounded to
// `significantDigits` digits in plain form, or in exponent form with `exponentLetter`.
// numberToText is this with 16 digits and 'D'; the console's number form uses 7 and 'E'.
std::string numberForm(double value, int significantDigits, char exponentLetter);

std::string numberToText(double value);

// The text without its leading blanks (20h only).
std::string trimLeadingBlanks(std::string_view text);

}  // namespace reriduru
