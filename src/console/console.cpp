#include "console/console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "base/number_text.h"

namespace reriduru {
namespace {

// The PC clock: the timer's input of 1 193 182 Hz divided by 65 536.
constexpr std::int64_t kTimerHertz = 1'193'182;
// One tick lasts 65 536 / 1 193 182 of a second, about 54.9 ms, which makes about 18.2 ticks a
// second.
constexpr std::int64_t kTimerDivisor = 65'536;

constexpr int kLastBackground = 7;
constexpr int kLastForeground = 15;

}  // namespace

// Works in integers with 18.2 ticks a second: 3 seconds give 54 + 11 / 10 = 55 ticks, 2 seconds
// give 36 + 9 / 10 = 36. Zero or a negative count gives no ticks, so the wait's deadline is the
// present moment.
int pauseTicks(int seconds) {
    if (seconds <= 0) return 0;
    return seconds * 18 + (2 * seconds + 5) / 10;  // seconds / 5, rounded to nearest
}

std::chrono::nanoseconds ticksDuration(int ticks) {
    // Whole seconds and the rest apart, so that no product overflows.
    constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;
    // For 55 ticks this is 3 604 480 counts: 3 whole seconds and a rest of 24 934 counts, together
    // about 3.0209 s. The widening comes before the product, which would not fit an int beyond 32
    // 767 ticks.
    const std::int64_t timerCounts = std::int64_t{ticks} * kTimerDivisor;
    const std::int64_t seconds = timerCounts / kTimerHertz;
    const std::int64_t rest = timerCounts % kTimerHertz;
    // Adding half the divisor rounds the rest to the nearest nanosecond.
    return std::chrono::nanoseconds(seconds * kNanosecondsPerSecond +
                                    (rest * kNanosecondsPerSecond + kTimerHertz / 2) / kTimerHertz);
}

Console::Console(const Terminal& terminal, StepBoundary& boundary)
    : output_(terminal.output),
      keys_(terminal.keys),
      boundary_(boundary),
      drawsScreen_(terminal.output.outputIsTerminal() &&
                   terminal.output.screenForm() == ScreenForm::kFull),
      steersScreen_(!terminal.output.outputIsTerminal() &&
                    terminal.output.screenForm() == ScreenForm::kFull),
      rings_(terminal.output.screenForm() != ScreenForm::kNone),
      renderer_(terminal.output.screenCharset(), terminal.output.lineFeedReturns()),
      transcript_(terminal.output.outputIsTerminal() && !drawsScreen_,
                  terminal.output.lineFeedReturns(), renderer_.glyphs()) {}

void Console::startKeyWatch() {
    keys_.startKeyWatch();
    finishStep();
}

void Console::clearScreen() {
    const Cell blank{' ', static_cast<std::uint8_t>(model_.foreground),
                     static_cast<std::uint8_t>(model_.background)};
    for (int row = model_.windowTop; row <= model_.windowBottom; ++row)
        model_.cells[row - 1].fill(blank);
    // The last row is cleared even when it lies below the text window.
    model_.cells[kScreenRows - 1].fill(blank);
    model_.row = model_.windowTop;
    model_.column = 1;
    if (drawsScreen_ || steersScreen_) {
        // One erase of the whole screen is enough when the window leaves out at most the last row,
        // since that row is cleared in either case. Otherwise rows above or between must survive,
        // and the erasing goes row by row.
        if (model_.windowTop == 1 && model_.windowBottom >= kScreenRows - 1) {
            renderer_.eraseScreen(model_.foreground, model_.background);
        } else {
            for (int row = model_.windowTop; row <= model_.windowBottom; ++row)
                renderer_.eraseRow(row, model_.foreground, model_.background);
            if (model_.windowBottom < kScreenRows)
                renderer_.eraseRow(kScreenRows, model_.foreground, model_.background);
        }
    }
    finishStep();
}

void Console::moveCursor(int row, int column) {
    // The cursor never leaves the text window.
    model_.row = std::clamp(row, model_.windowTop, model_.windowBottom);
    model_.column = std::clamp(column, 1, kScreenColumns);
    finishStep();
}

void Console::setColours(int foreground, int background) {
    model_.foreground = std::clamp(foreground, 0, kLastForeground);
    model_.background = std::clamp(background, 0, kLastBackground);
    finishStep();
}

void Console::setForeground(int foreground) {
    model_.foreground = std::clamp(foreground, 0, kLastForeground);
    finishStep();
}

void Console::setTextWindow(int top, int bottom) {
    // The transcript has no window.
    if (drawsScreen_) {
        model_.windowTop = std::clamp(top, 1, kScreenRows);
        // The bottom is held against the top already clamped, so the window has at least one row
        // and the clamp in moveCursor gets its limits in order.
        model_.windowBottom = std::clamp(bottom, model_.windowTop, kScreenRows);
        model_.row = model_.windowTop;
        model_.column = 1;
    }
    finishStep();
}

void Console::resetTextWindow() {
    if (drawsScreen_) {
        model_.windowTop = 1;
        model_.windowBottom = kScreenRows;
        model_.row = 1;
        model_.column = 1;
    }
    finishStep();
}

void Console::printText(std::string_view text) {
    showItem(text);
    finishStep();
}

void Console::printNumber(float value) {
    showItem(numberForm(static_cast<double>(value), 7, 'E') + ' ');
    finishStep();
}

void Console::printGameNumber(int number) {
    std::array<char, 16> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
    const auto length = static_cast<std::size_t>(end - digits.data());
    // The number is set right in three columns, then a blank: 7 gives "  7 ", -5 gives " -5 " and
    // 1234 gives "1234 ". The length is tested first because the unsigned difference would wrap
    // for longer numbers.
    std::string item(length < 3 ? 3 - length : 0, ' ');
    item.append(digits.data(), length);
    item += ' ';
    showItem(item);
    finishStep();
}

void Console::lineBreak() {
    if (drawsScreen_) {
        nextRow();
    } else {
        transcript_.endLine();
    }
    finishStep();
}

void Console::pause(int seconds) {
    // The program waits: the terminal shows the cursor where the model has it.
    showCursor();
    sendOutput();
    const Terminal::Clock::time_point deadline = keys_.now() + ticksDuration(pauseTicks(seconds));
    keys_.waitForKey(deadline);
    boundary_.stepDone();
}

void Console::beep(int /*frequency*/, int /*ticks*/) {
    // The terminal bell is the only tone there is; it sounds on its own while the run goes on.
    if (rings_) renderer_.bell();
    finishStep();
}

void Console::armAbortKey() {
    keys_.armAbortKey();
    finishStep();
}

void Console::writeStopText(std::string_view text) {
    beginStopLines();
    if (drawsScreen_) {
        renderer_.writePlainText(text);
    } else {
        transcript_.addText(text);
    }
    sendOutput();
}

void Console::writeStopLineEnd() {
    beginStopLines();
    if (drawsScreen_) {
        renderer_.writePlainLineEnd();
    } else {
        transcript_.endLine();
    }
    sendOutput();
    // Each line of the error stop reaches the terminal when it is complete.
    output_.flushOutput();
}

void Console::beginStopLines() {
    if (stopLinesBegun_) return;
    // The stop's text starts at the cursor, where the model has it.
    showCursor();
    // Set only after showCursor, which does nothing once the flag is set.
    stopLinesBegun_ = true;
}

void Console::showCursor() {
    // Stop text moves the real cursor without the model, so placing it again would put later text
    // over earlier lines.
    if (stopLinesBegun_ || !(drawsScreen_ || steersScreen_)) return;
    renderer_.placeCursor(model_.row, model_.column);
    // Without text on the screen nothing carries the colours out: they are set here.
    if (steersScreen_) renderer_.showColours(model_.foreground, model_.background);
}

void Console::showItem(std::string_view item) {
    if (!drawsScreen_) {
        transcript_.addItem(item);
        return;
    }
    const int columnsLeft = kScreenColumns - model_.column + 1;  // 0 in column 81
    // An item that does not fit moves to the next row whole: in column 75 six columns are left, so
    // seven characters start a new row. In column 1 a new row would gain nothing, and a longer
    // item is broken by putCharacter.
    if (item.size() > static_cast<std::size_t>(columnsLeft) && model_.column != 1) nextRow();
    for (const char character : item) putCharacter(character);
}

void Console::putCharacter(char character) {
    // The row change waits for the next character. Text that ends in the last column leaves the
    // cursor in column 81, and neither a scroll nor an empty row follows from it alone.
    if (model_.column > kScreenColumns) nextRow();
    model_.cells[model_.row - 1][model_.column - 1] =
        Cell{character, static_cast<std::uint8_t>(model_.foreground),
             static_cast<std::uint8_t>(model_.background)};
    renderer_.putCell(model_.row, model_.column, character, model_.foreground, model_.background);
    ++model_.column;
}

void Console::nextRow() {
    model_.column = 1;
    if (model_.row < model_.windowBottom) {
        ++model_.row;
        renderer_.lineFeed(model_.row);
        return;
    }
    const int top = model_.windowTop;
    const int bottom = model_.windowBottom;
    // Rows count from 1 and cells from 0, so cells[row] is the row below. Going from top to bottom
    // copies each row before it is overwritten; rows outside the window stay.
    for (int row = top; row < bottom; ++row) model_.cells[row - 1] = model_.cells[row];
    model_.cells[bottom - 1].fill(Cell{' ', static_cast<std::uint8_t>(model_.foreground),
                                       static_cast<std::uint8_t>(model_.background)});
    renderer_.scrollUp(top, bottom, model_.foreground, model_.background);
}

void Console::sendOutput() {
    // The text first: where the screen is standard output too, a bell rung after a text sounds
    // after it.
    const std::string text = transcript_.takeOutput();
    if (!text.empty()) output_.write(text);
    const std::string screenBytes = renderer_.takeOutput();
    if (screenBytes.empty()) return;
    output_.writeScreen(screenBytes);
    if (const std::optional<ScrollRegion> region = renderer_.scrollRegion())
        output_.noteScrollRegion(*region);
    noteScreenImage();
}

void Console::noteScreenImage() {
    // The error stop's lines are the terminal's own to place: the model does not follow them.
    if (!drawsScreen_ || stopLinesBegun_) {
        output_.noteScreenImage({});
        return;
    }
    output_.noteScreenImage(renderer_.redrawing(model_));
}

void Console::finishStep() {
    // The cursor is placed only where output or a wait needs it.
    sendOutput();
    // The boundary may leave the phase here, so the step's output has to be sent before.
    boundary_.stepDone();
}

}  // namespace reriduru
