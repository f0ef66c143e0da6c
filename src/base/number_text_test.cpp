/*
 * Checks reading and writing of number texts with tables: each row pairs an input with the exact
 * value, failure, answer or text it must give, and a loop runs the rows through the function under
 * test. A trace naming the row surrounds most checks, so a failed expectation tells which input
 * caused it. One test joins the two directions by reading back what numberToText wrote. Rows hold
 * views, so a text built at run time must be declared before its table and outlive the loop.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "base/run_error.h"

namespace reriduru {
namespace {

struct TextCase {
    std::string_view text;
    double expected;
};

// Rows that give 0 matter as much as the others: without a digit there is nothing to convert, so
// even a type character cannot make the reading fail.
TEST(TextToNumberTest, ConvertsTextsByTheOneRule) {
    // Long runs of digits move the point far; the written exponent must still be followed.
    const std::string tinyMantissa = "0." + std::string(2000, '0') + "1e2100";
    // This is 10^2000 times 10^-2100, so 1e-100, while the text above is 10^-2001 times 10^2100,
    // so 1e99. A reader that judged the range before applying the exponent would fail here or give
    // 0 there.
    const std::string hugeMantissa = "1" + std::string(2000, '0') + "e-2100";
    // Two groups need arithmetic to follow. "&HFFFF" fits 16 bits and becomes 65535 - 65536 = -1,
    // while "&H10000" does not fit and stays 65536. 9007199254740993 lies midway between two
    // doubles and goes to the even one, ...992. Adding ".01" makes 18 digits, all counted, which
    // tips it up to ...994; ".0001" puts its 1 in the 20th digit, which is dropped, so the tie
    // remains.
    const TextCase cases[] = {
        {tinyMantissa, 1e99},
        {hugeMantissa, 1e-100},
        // No digit at all: 0, never a failure and never a sign.
        {"", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"abc", 0.0},
        {"-%", 0.0},
        // ... whatever follows: a point or an exponent letter without a digit is no number that
        // a type character could fail to fit.
        {".%", 0.0},
        {"E%", 0.0},
        {"D%", 0.0},
        {"e%", 0.0},
        {"d&", 0.0},
        {"-.&", 0.0},
        {"+.%", 0.0},
        {".E%", 0.0},
        {"E+%", 0.0},
        {"- . e - &", 0.0},
        {".e#", 0.0},
        {"abc%", 0.0},
        // Leading blanks, TABs and LFs; blanks, TABs, LFs and CRs inside a decimal number.
        {"  12", 12.0},
        {"\t\n12", 12.0},
        {"1 2", 12.0},
        {"1 000", 1000.0},
        {"- 5", -5.0},
        {" -3.5E1", -35.0},
        {"1\r2\t3\n4", 1234.0},
        {"1 E 3", 1000.0},
        // The first byte that cannot continue the number ends it.
        {"12-25", 12.0},
        {"1,000", 1.0},
        {"30 ", 30.0},
        {"12abc", 12.0},
        {"1.2.3", 1.2},
        {"+-5", 0.0},
        {"1E3E4", 1000.0},
        {"1E+-3", 1.0},
        // Points and exponents.
        {".5", 0.5},
        {"+.25", 0.25},
        {"0.005", 0.005},
        {"1E3", 1000.0},
        {"1d3", 1000.0},
        {"1D-2", 0.01},
        {"1e+2", 100.0},
        {"12E", 12.0},
        {"12e+", 12.0},
        {"-0", 0.0},
        {"1E-400", 0.0},
        // Whole numbers in other bases.
        {"&H1F", 31.0},
        {"&h1f", 31.0},
        {"  &HFFFF", -1.0},
        {"&H8000", -32768.0},
        {"&H7FFF", 32767.0},
        {"&H10000", 65536.0},
        {"&HFFFFFFFF", 4294967295.0},
        {"&H0000000001", 1.0},
        {"&O17", 15.0},
        {"&o17", 15.0},
        {"&17", 15.0},
        {"&18", 1.0},
        {"&9", 0.0},
        {"&", 0.0},
        {"&H", 0.0},
        {"&H-1F", -31.0},
        {"&H-FFFF", 1.0},
        {"&H 1F", 0.0},
        {"&HG", 0.0},
        {"\r&H1F", 0.0},  // a CR is not skipped before the "&" forms
        {"&H1F%", 31.0},
        {"&HFFFF%", -1.0},
        // Type characters.
        {"12%", 12.0},
        {"12 %", 12.0},
        {"-32768%", -32768.0},
        {"32767%", 32767.0},
        {"12#", 12.0},
        {"1.5#", 1.5},
        {"1.5!", 1.5},
        {"2147483647&", 2147483647.0},
        {"-2147483648&", -2147483648.0},
        {"12&H5", 12.0},
        {"12%3", 12.0},
        // Only 18 significant digits count; later ones are zeros but keep the size.
        {"1234567890123456789", 1234567890123456780.0},
        {"12345678901234567890123", 1.2345678901234567800000e22},
        {"0.000001234567890123456789", 1.23456789012345678e-6},
        {"9007199254740993.0001", 9007199254740992.0},
        {"9007199254740993.01", 9007199254740994.0},
        // The nearest double, ties to even.
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740995", 9007199254740996.0},
        {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
        {"2.4703282292062328e-324", std::numeric_limits<double>::denorm_min()},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"0.1", 0.1},
        {"0.30000000000000004", 0.30000000000000004},
    };
    // The try stands inside the loop so that one failing row is reported and the rows after it
    // still run.
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << row.text << "\"");
        double value = 0.0;
        try {
            value = textToNumber(row.text);
        } catch (const RunError& error) {
            ADD_FAILURE() << "failed with " << error.message;
            // After a failure `value` is still 0.0, which would match a row that expects 0 and add
            // a misleading mismatch to the others.
            continue;
        }
        // The comparison has no tolerance, because rounding to the nearest double is part of what
        // the rows check.
        EXPECT_EQ(value, row.expected);
        // -0.0 == 0.0 holds, so the comparison above cannot see a sign on a zero.
        EXPECT_FALSE(std::signbit(value) && value == 0.0) << "zero with a sign";
    }
}

struct FailureCase {
    std::string_view text;
    std::string_view message;
};

// Where both failures could apply, the type character decides: "1E400%" is a "Type mismatch",
// while "1E400" with "#" or with nothing after it is an "Overflow". A point or an exponent letter
// rules out "%" even when the value is whole, as in "12.%" and "12E%".
TEST(TextToNumberTest, FailsWhereTheTypeOrTheRangeDoesNotFit) {
    // 10^400 written without an exponent, so the count of digits alone must lead to the overflow.
    const std::string longNumber = "1" + std::string(400, '0');
    const FailureCase cases[] = {
        {"1.5%", "Type mismatch"},
        {"40000%", "Type mismatch"},
        {"32768%", "Type mismatch"},
        {"-32769%", "Type mismatch"},
        {"12.%", "Type mismatch"},
        {"1E3%", "Type mismatch"},
        {"12E%", "Type mismatch"},
        // A digit of the exponent alone is a digit: the number was written with an exponent.
        {"E5%", "Type mismatch"},
        {"-.E1&", "Type mismatch"},
        {".0%", "Type mismatch"},
        {"0.%", "Type mismatch"},
        {"1.5 &", "Type mismatch"},
        {"2147483648&", "Type mismatch"},
        {"1E400%", "Type mismatch"},
        {"&H10000%", "Type mismatch"},
        {"&H100000000&", "Type mismatch"},
        {"1e400", "Overflow"},
        {"-1D309", "Overflow"},
        {"1.7976931348623159e308", "Overflow"},
        {"1E400#", "Overflow"},
        {longNumber, "Overflow"},
        {"&H100000000", "Overflow"},
        {"&O77777777777", "Overflow"},
    };
    for (const auto& row : cases) {
        // Cut to 30 characters, as one row is 401 characters long.
        SCOPED_TRACE(testing::Message() << "text \"" << row.text.substr(0, 30) << "\"");
        try {
            const double value = textToNumber(row.text);
            ADD_FAILURE() << "gave " << value;
        } catch (const RunError& error) {
            EXPECT_EQ(error.message, row.message);
        }
        // Told where it stands, the failure names the file and the text's place.
        try {
            const double value = textToNumber(row.text, NumberSource{"drim.idx", "line 1: it"});
            ADD_FAILURE() << "gave " << value;
        } catch (const RunError& error) {
            // The message stays the bare condition; the file and the place go only into the cause.
            EXPECT_EQ(error.message, row.message);
            EXPECT_EQ(error.cause.subject, "drim.idx");
            EXPECT_EQ(error.cause.reason, row.message == "Overflow" ? "line 1: it is too large"
                                                                    : "line 1: it is not a number");
        }
    }
}

// The position is taken on a line of its own, apart from the call. If textToNumber ignored its
// argument and used a default position, the line, and with it the offset, would differ.
TEST(TextToNumberTest, ReportsTheCallersLocation) {
    const auto where = std::source_location::current();
    try {
        textToNumber("1.5%", where);
        FAIL() << "no failure";
    } catch (const RunError& error) {
        EXPECT_EQ(error.location, ErrorLocation::of(where));
    }
}

// Only the form counts here, not whether the value can be used: "1.5%" and "1E400" are numbers to
// isNumberText although textToNumber raises a failure for such texts.
TEST(IsNumberTextTest, TellsATextThatIsOneNumberAndNothingElse) {
    const std::string_view numbers[] = {
        "0",
        "7",
        "+7",
        "-7",
        "7.5",
        ".5",
        "5.",
        "-0",
        "1E3",
        "1d-2",
        "2e+10",
        "12%",
        "7#",
        "7!",
        "7&",
        "1.5%",
        "&H1E",
        "&h1e",
        "&O17",
        "&o17",
        "&17",
        "&H-1F",
        "&H1F%",
        "&HFFFF",
        "&O+7",
        "1E400",
        // An exponent letter without digits is the exponent 0.
        "7E",
        "7d",
        "1E+",
        "1e-",
        "00012",
        "0.000",
        "123456789012345678901234567890",
    };
    for (const std::string_view text : numbers) {
        EXPECT_TRUE(isNumberText(text)) << '"' << text << '"';
    }
    // Many of these texts convert without a failure ("1 2" gives 12, "12-25" gives 12, "" gives
    // 0), so a successful textToNumber does not prove that a text is a number. The row with a NUL
    // gives its length, since a plain literal would end there and become "7". The byte order mark
    // is a literal apart from its "7", which would otherwise be taken as a third digit of the last
    // \x escape.
    const std::string_view others[] = {
        "",
        "abc",
        "days",
        "-",
        "+",
        ".",
        "-.",
        "E5",
        "1E+-3",
        "12-25",
        "1,000",
        "1.2.3",
        "12abc",
        "7%%",
        "7#!",
        "1E3E4",
        // What textToNumber skips or ignores is no part of a number here.
        " 7",
        "7 ",
        "\t7",
        "7\t",
        "\n7",
        "1 2",
        "- 5",
        "7\t30",
        "1\r2",
        std::string_view("7\0", 2),
        "\xEF\xBB\xBF"
        "7",
        // Other bases need a digit of their own.
        "&",
        "&H",
        "&O",
        "&8",
        "&HG",
        "&H1G",
        "-&H1E",
        "&H1E.5",
        "&H 1",
    };
    for (const std::string_view text : others) {
        EXPECT_FALSE(isNumberText(text)) << '"' << text << '"';
    }
}

// `expected` starts with the sign position: a blank, or a minus for a value below zero.
struct FormCase {
    double value;
    std::string_view expected;
};

// The rows mark where plain form ends. 1e15 has 16 digits and stays plain, 1e16 would need 17 and
// takes an exponent; 1e-16 fits in 16 decimal places, 1.5e-16 would need 17. Rounding comes first,
// so 0.30000000000000004 shows as .3.
TEST(NumberFormTest, SixteenDigitsWithD) {
    const FormCase cases[] = {
        {13.0, " 13"},
        {-1.0, "-1"},
        {3.5, " 3.5"},
        {0.25, " .25"},
        {0.0, " 0"},
        {-0.0, " 0"},
        {1e16, " 1D+16"},
        {1.5e-20, " 1.5D-20"},
        {-2.5e-5, "-.000025"},
        {12345.678, " 12345.678"},
        {0.1, " .1"},
        {0.30000000000000004, " .3"},
        {0.123456789012345678, " .1234567890123457"},
        {1e-16, " .0000000000000001"},
        {1.5e-16, " 1.5D-16"},
        {1e15, " 1000000000000000"},
        {9999999999999998.0, " 9999999999999998"},
        {-9007199254740992.0, "-9007199254740992"},
        {1.23456e22, " 1.23456D+22"},
        {1e100, " 1D+100"},
        {-1e-100, "-1D-100"},
        {std::numeric_limits<double>::max(), " 1.797693134862316D+308"},
        {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "value " << row.value);
        EXPECT_EQ(numberForm(row.value, 16, 'D'), row.expected);
        EXPECT_EQ(numberToText(row.value), row.expected);
    }
}

TEST(NumberFormTest, WholeNumbersBelowTenToTheSixteenStayPlain) {
    // Runs through 1, 4, 13, 40 and so on; the quotient below goes the other way, from
    // 5000000000000000 down to 1, so both ends of the range are covered.
    for (double value = 1.0; value < 1e16; value = value * 3.0 + 1.0) {
        for (const double shown : {value, -value, std::floor(1e16 / (value + 1.0))}) {
            SCOPED_TRACE(testing::Message() << "value " << shown);
            const std::string text = numberToText(shown);
            // The search starts at 1 to pass over the sign position; a point or an exponent letter
            // after it would be found.
            EXPECT_EQ(text.find_first_not_of("-0123456789", 1), std::string::npos) << text;
            EXPECT_EQ(textToNumber(text), shown);
        }
    }
}

// The limits move with the digit count: 9999999 stays plain, while 10000001 rounds to seven digits
// as 1E+07. The exponent has at least two digits.
TEST(NumberFormTest, SevenDigitsWithEOfSinglePrecisionValues) {
    const struct {
        float value;
        std::string_view expected;
    } cases[] = {
        {12.0f, " 12"},
        {0.0f, " 0"},
        {-5.0f, "-5"},
        {0.5f, " .5"},
        {46.0f, " 46"},
        {-3.0f, "-3"},
        {0.1f, " .1"},
        {2.0f / 3.0f, " .6666667"},
        {1234567.0f, " 1234567"},
        {9999999.0f, " 9999999"},
        {10000001.0f, " 1E+07"},
        {12345678.0f, " 1.234568E+07"},
        {1e-7f, " .0000001"},
        {1e-8f, " 1E-08"},
        {1.2e-7f, " 1.2E-07"},
        {726350.0f, " 726350"},
        {std::numeric_limits<float>::max(), " 3.402823E+38"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "value " << row.value);
        // Widening a float is exact, so its own error comes along: 0.1f is about 0.10000000149,
        // which seven digits still show as .1.
        EXPECT_EQ(numberForm(static_cast<double>(row.value), 7, 'E'), row.expected);
    }
}

// A TAB stops the trimming, so the blank behind it stays too. The last row shows the usual need:
// numberToText gives " 13", and trimming drops the empty sign position.
TEST(TrimLeadingBlanksTest, RemovesOnlyLeadingBlanks) {
    EXPECT_EQ(trimLeadingBlanks(" 13"), "13");
    EXPECT_EQ(trimLeadingBlanks("   -1 "), "-1 ");
    EXPECT_EQ(trimLeadingBlanks("\t 13"), "\t 13");
    EXPECT_EQ(trimLeadingBlanks("   "), "");
    EXPECT_EQ(trimLeadingBlanks(""), "");
    EXPECT_EQ(trimLeadingBlanks(numberToText(12.0 + 1.0)), "13");
}

}  // namespace
}  // namespace reriduru
