/*
 * Checks the day numbers computed from date texts: which characters are read, how months of 30
 * days shift the differences, and which pieces raise an error instead of giving a number. The
 * expected values are mostly written out as numbers; where two spellings must mean the same, the
 * results of two calls are compared. A small terminal class with a fixed date serves the test of
 * today's day number.
 */
#include "rules/day_number.h"

#include <gtest/gtest.h>

#include <string_view>

#include "base/run_error.h"

namespace reriduru {
namespace {

// The result is compared exactly, without a tolerance: whole day counts of this size fit single
// precision unrounded.
struct DayCase {
    std::string_view text;
    DayNumber expected;
};

TEST(DayNumberTest, ReadsThePiecesByPosition) {
    // Each row is year * 365 - 726350 + month * 30 + day. In "1-5-2024" the month piece is "1-"
    // and the day piece "-2", so 12410 + 30 - 2 = 12438. In "2024-03-01" the year piece "3-01"
    // reads as 3, the month piece is "20" and the day piece "4-": 1095 - 726350 + 600 + 4 =
    // -724651.
    const DayCase cases[] = {
        {"01-01-1990", 31.0f},
        {"12-31-1989", 26.0f},
        {"01-15-2024", 12455.0f},
        {"03-01-2024", 12501.0f},
        {"01-31-2024", 12471.0f},
        {"02-01-2024", 12471.0f},
        {"02-29-2024", 12499.0f},
        {"02-28-2023", 12133.0f},
        {"03-01-2023", 12136.0f},
        {"12-31-2023", 12436.0f},
        {"01-01-2024", 12441.0f},
        {"", -726350.0f},
        {"00-00-0000", -726350.0f},
        {"99-99-9999", 2926354.0f},
        {"ab-cd-efgh", -726350.0f},
        // Without leading zeros or in another order, the same positions are read.
        {"1-5-2024", 12438.0f},
        {"01-05-2024", 12445.0f},
        {"2024-03-01", -724651.0f},
        // Short texts: the year and the month piece are the whole text; the day piece is the
        // fourth character alone when there are exactly four.
        {"5", -724375.0f},
        {"12", -721610.0f},
        {"123", -681095.0f},
        {"1234", -275576.0f},
        // The sum is kept in double precision and rounded once: stepwise single precision
        // would give -726346.5.
        {".1-.1-.001", -726346.5625f},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "date \"" << row.text << "\"");
        EXPECT_EQ(dayNumberOf(row.text), row.expected);
    }
}

TEST(DayNumberTest, FollowsThirtyDayMonthsWithoutValidating) {
    // The difference is the second day number less the first. 12-31-2023 is 12436 and 01-01-2024
    // is 12441, so these neighbouring days lie 5 apart, while 02-31 and 03-01 fall on the same
    // number.
    const struct {
        std::string_view first;
        std::string_view second;
        DayNumber difference;
    } cases[] = {
        {"02-30-2023", "03-00-2023", 0.0f},   {"02-31-2023", "03-01-2023", 0.0f},
        {"02-28-2023", "03-01-2023", 3.0f},   {"02-29-2024", "03-01-2024", 2.0f},
        {"12-31-2023", "01-01-2024", 5.0f},   {"07-01-2024", "08-01-2024", 30.0f},
        {"02-29-2024", "02-29-2025", 365.0f}, {"12-31-2024", "13-01-2024", 0.0f},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << row.first << " to " << row.second);
        EXPECT_EQ(dayNumberOf(row.second) - dayNumberOf(row.first), row.difference);
    }
}

TEST(DayNumberTest, FailsOnlyWhereAPieceDoesNotFitItsTypeCharacter) {
    // Taken once and handed in, so that the location in the error can be compared with it.
    const auto where = std::source_location::current();
    // The last four characters make the year piece: "1.5%", "1E2%" and " E5%". The month and day
    // pieces are plain numbers, so the error comes from the year.
    for (const std::string_view text : {"01-01-1.5%", "01-01-1E2%", "01-01- E5%"}) {
        SCOPED_TRACE(testing::Message() << "date \"" << text << "\"");
        try {
            const DayNumber day = dayNumberOf(text, where);
            // Without this, a text that raised no error would pass unnoticed.
            ADD_FAILURE() << "gave " << day;
        } catch (const RunError& error) {
            EXPECT_EQ(error.message, "Type mismatch");
            EXPECT_EQ(error.location, ErrorLocation::of(where));
        }
    }
    // The year piece is "1-1%" here, which reads as 1 just as "0001" does.
    EXPECT_EQ(dayNumberOf("01-01-1%"), dayNumberOf("01-01-0001"));
    // A piece without a digit holds no number: 0, whatever type character follows.
    EXPECT_EQ(dayNumberOf(".%-01-2024"), dayNumberOf("00-01-2024"));
    EXPECT_EQ(dayNumberOf("01-.%-2024"), dayNumberOf("01-00-2024"));
    EXPECT_EQ(dayNumberOf("01-01--.E%"), dayNumberOf("01-01-0000"));
}

// A terminal that only knows its date.
class DateTerminal : public Terminal {
  public:
    explicit DateTerminal(LocalDate date) : date_(date) {}

    // The overrides other than localDate() do nothing or give a fixed answer.
    bool outputIsTerminal() override { return false; }
    bool inputIsTerminal() override { return false; }
    void write(std::string_view) override {}
    void reportError(std::string_view) override {}
    void startKeyWatch() override {}
    void armAbortKey() override {}
    bool takeAbortPress() override { return false; }
    Clock::time_point now() override { return Clock::time_point(); }
    void waitForKey(Clock::time_point) override {}
    void awaitFreshKey() override {}
    LocalDate localDate() override { return date_; }
    void holdEndingSignals() override {}
    void releaseEndingSignals() override {}

  private:
    LocalDate date_;
};

TEST(DayNumberTest, TodayIsTheDayNumberOfTheZeroPaddedDateText) {
    // The padding keeps the pieces in place: year 990 without its zero would end the text in
    // "-990", and the hyphen would be read as a minus sign.
    const struct {
        LocalDate date;
        std::string_view text;
    } cases[] = {
        {{2024, 3, 1}, "03-01-2024"},
        {{2024, 1, 5}, "01-05-2024"},
        {{2024, 12, 25}, "12-25-2024"},
        {{990, 7, 9}, "07-09-0990"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message() << "date text " << row.text);
        DateTerminal terminal(row.date);
        EXPECT_EQ(todayDayNumber(terminal), dayNumberOf(row.text));
    }
    DateTerminal terminal({2024, 3, 1});
    EXPECT_EQ(todayDayNumber(terminal), 12501.0f);
}

}  // namespace
}  // namespace reriduru
