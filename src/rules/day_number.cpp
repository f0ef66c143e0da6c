/*
 * Turns a date text into a count of days by plain arithmetic on its year, month and day pieces;
 * the two dayNumberOf overloads differ only in whether a NumberSource goes along to the number
 * parsing.
 */
#include "rules/day_number.h"

#include <cstdio>
#include <string>

#include "base/number_text.h"

namespace reriduru {

namespace {

double pieceValue(std::string_view piece, const NumberSource* source,
                  const std::source_location& where) {
    return source == nullptr ? textToNumber(piece, where) : textToNumber(piece, *source, where);
}

DayNumber dayNumberFrom(std::string_view dateText, const NumberSource* source,
                        const std::source_location& where) {
    // The three pieces are taken by position; the separators and the length play no part.
    const std::string_view yearPiece =
        dateText.size() < 4 ? dateText : dateText.substr(dateText.size() - 4);
    const std::string_view monthPiece = dateText.substr(0, 2);
    // substr throws when its start lies past the end, so a text under four characters yields an
    // empty day piece.
    const std::string_view dayPiece =
        dateText.size() < 4 ? std::string_view() : dateText.substr(3, 2);

    // For 03-01-2024 this gives 738760 - 726350 + 90 + 1 = 12501. The sum runs in double and is
    // rounded to single precision once, at the return.
    double total = pieceValue(yearPiece, source, where) * 365.0 - 726350.0;
    total += pieceValue(monthPiece, source, where) * 30.0;
    total += pieceValue(dayPiece, source, where);
    return static_cast<DayNumber>(total);
}

}  // namespace

DayNumber dayNumberOf(std::string_view dateText, const std::source_location& where) {
    return dayNumberFrom(dateText, nullptr, where);
}

DayNumber dayNumberOf(std::string_view dateText, const NumberSource& source,
                      const std::source_location& where) {
    return dayNumberFrom(dateText, &source, where);
}

DayNumber todayDayNumber(LocalDate date, const std::source_location& where) {
    // Three ints of at most 11 characters each, two dashes and the terminator need 36 bytes.
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
    return dayNumberOf(text, where);
}

}  // namespace reriduru
