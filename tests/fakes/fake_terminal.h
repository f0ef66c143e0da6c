#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"
#include "console/terminal.h"

namespace reriduru {

// A terminal for tests: records every byte written, plays scripted key presses and keeps a
// clock that only moves when the run waits, so a pause costs no time. Both standard streams
// are terminals, and the process has a controlling terminal that shows the 80 x 25 screen,
// unless a test says otherwise. Keys reach the program only while the key watch runs and there
// is a keyboard (standard input is a terminal, or there is a controlling terminal); an F2 is
// recorded only after armAbortKey.
class FakeTerminal final : public WholeTerminal {
  public:
    FakeTerminal();

    // Set by a test before the run.
    bool outputTerminal = true;
    bool inputTerminal = true;
    bool controllingTerminal = true;
    ScreenForm form = ScreenForm::kFull;  // what the screen can show, where there is one
    std::string charset = "UTF-8";
    bool lineFeedsReturn = false;  // the screen's output processing makes LF into CR LF
    LocalDate date{2024, 3, 1};
    // Called after every write with the bytes written (for example to press F2 at a certain
    // point of the output).
    std::function<void(std::string_view)> onWrite;
    // Called each time the run asks whether the abort key was pressed: once the key is armed,
    // after every step of the run, every read of a field or a line among them.
    std::function<void()> onAbortPressAsked;

    // A key pressed `at` after the clock's start. A key pressed at the moment a wait begins
    // counts as pressed before it.
    void scheduleKey(Clock::duration at, KeyPress key = KeyPress::kOther);
    // A key pressed now, while the run is busy.
    void pressKey(KeyPress key = KeyPress::kOther);
    // Moves the clock on, playing the keys on the way.
    void advance(Clock::duration by);

    Clock::time_point start() const { return start_; }
    Clock::duration elapsed() const { return now_ - start_; }

    // What the run did.
    struct Wait {
        Clock::duration began;  // from the clock's start
        Clock::duration deadline;
        Clock::duration ended;
        bool endedByKey;
    };
    std::string output;        // every byte written to standard output, in order
    std::string screenOutput;  // bytes for the controlling terminal apart from standard output
    std::string errorOutput;   // the lines reported on standard error
    // How much of `output` and of `screenOutput` a real terminal has surely sent on to the
    // system by now (see ScreenOutput::flushOutput): all that was written before the run last
    // waited, released the ending signals or called flushOutput, and for a standard output that
    // is not a terminal, up to its last line end.
    std::size_t outputSent = 0;
    std::size_t screenOutputSent = 0;
    std::optional<ScrollRegion> scrollRegion;  // as the run last noted it
    std::string screenImage;                   // as the run last noted it
    int writeCount = 0;
    std::vector<Wait> waits;
    bool keyWatchStarted = false;
    bool abortKeyArmed = false;
    bool abortPressPending = false;  // the record takeAbortPress reads and clears
    int freshKeyWaits = 0;
    bool waitedForeverForKey = false;  // awaitFreshKey found no key left to come
    int holdDepth = 0;
    int holds = 0;

    bool outputIsTerminal() override { return outputTerminal; }
    bool inputIsTerminal() override { return inputTerminal; }
    ScreenForm screenForm() override;
    std::string screenCharset() override { return charset; }
    bool lineFeedReturns() override { return lineFeedsReturn; }
    void write(std::string_view bytes) override;
    void writeScreen(std::string_view bytes) override;
    void noteScrollRegion(ScrollRegion region) override { scrollRegion = region; }
    void noteScreenImage(std::string_view image) override { screenImage = image; }
    void flushOutput() override;
    void reportError(std::string_view line) override { errorOutput += line; }
    void startKeyWatch() override;
    void armAbortKey() override;
    bool takeAbortPress() override;
    Clock::time_point now() override { return now_; }
    void waitForKey(Clock::time_point deadline) override;
    void awaitFreshKey() override;
    LocalDate localDate() override { return date; }
    void holdEndingSignals() override;
    void releaseEndingSignals() override;

  private:
    struct ScriptedKey {
        Clock::time_point at;
        KeyPress key;
    };
    // Plays the keys pressed up to `until`.
    void playUntil(Clock::time_point until);
    // Whether the key reached the program (there is a keyboard being watched).
    bool deliver(KeyPress key);
    // Everything written so far counts as sent on.
    void markSent();

    Clock::time_point start_;
    Clock::time_point now_;
    std::vector<ScriptedKey> keys_;  // in the order of their times
};

}  // namespace reriduru
