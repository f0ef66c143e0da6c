#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/held_output.h"
#include "console/key_watch_posix.h"
#include "console/terminal.h"

namespace reriduru {

// The terminal of a real run: standard input and output, the monotonic clock, the local date.
// Creating it tests both streams for terminals of which the program is the foreground job (a
// job in the background, or a run whose streams are a terminal that is not its controlling one,
// counts them as no terminals and leaves that terminal alone); where one of them is not such a
// terminal, it opens the controlling terminal (when the program is that terminal's foreground
// job) for the keyboard and the screen. It learns from terminfo and the window size whether the
// screen can show 80 x 25, and takes the locale's character set. It makes writes to a closed pipe
// fail instead of killing the process, and takes over SIGINT, SIGTERM, SIGHUP and SIGQUIT (the
// terminal is given back, then the process ends by that signal) and SIGTSTP / SIGCONT (the terminal
// is given back while the process is stopped). A run that is not, or no longer, the terminal's
// foreground job (it was stopped and continued with `bg`) leaves the terminal alone: it neither
// changes its modes nor reads keys, its screen is not drawn, and under `stty tostop` nothing is
// written to it; it goes on as a run without that terminal (its pauses run their length, the
// error stop waits for no key), and back in the foreground it takes the terminal again and draws
// the screen anew. Output is held and reaches the system in few writes:
// when the program is about to wait, before held signals are released, at each line end of a
// transcript that is not on a terminal, and at the end; a signal that ends the process writes
// out what is held first. The program has one of it.
//
// For a run whose output is only read afterwards (a dry run), `TranscriptOnly` leaves the
// terminal alone: no screen, no keyboard, and the plain transcript on standard output, also
// where that is a terminal.
enum class TerminalUse { Screen, TranscriptOnly };

class PosixTerminal final : public WholeTerminal {
  public:
    explicit PosixTerminal(TerminalUse use = TerminalUse::Screen);
    // Stops the key watch, gives the terminal back and puts the signals' actions back.
    ~PosixTerminal() override;
    PosixTerminal(const PosixTerminal&) = delete;
    PosixTerminal& operator=(const PosixTerminal&) = delete;

    bool outputIsTerminal() override { return outputIsTerminal_; }
    bool inputIsTerminal() override { return inputIsTerminal_; }
    ScreenForm screenForm() override { return screenForm_; }
    std::string screenCharset() override { return charset_; }
    bool lineFeedReturns() override { return lineFeedReturns_; }
    void write(std::string_view bytes) override;
    void writeScreen(std::string_view bytes) override;
    void noteScrollRegion(ScrollRegion region) override { screenRegion_ = region; }
    void noteScreenImage(std::string_view image) override { screenImage_ = std::string(image); }
    void flushOutput() override;
    void reportError(std::string_view line) override;
    void startKeyWatch() override { keyWatch_->start(); }
    void armAbortKey() override { keyWatch_->armAbortKey(); }
    bool takeAbortPress() override { return keyWatch_->takeAbortPress(); }
    Clock::time_point now() override;
    void waitForKey(Clock::time_point deadline) override;
    void awaitFreshKey() override;
    LocalDate localDate() override;
    void holdEndingSignals() override;
    void releaseEndingSignals() override;

  private:
    // Sends the output held for standard output and the controlling terminal.
    void sendHeld();
    // Tells standard error, once the run is over, when bytes of the transcript could not be
    // written (a full device, a reader gone): the files say what the run did, the transcript
    // does not say it all.
    void tellIfTranscriptIncomplete();

    bool outputIsTerminal_;
    bool inputIsTerminal_;
    int controllingTerminal_ = -1;  // opened where a standard stream is not a terminal
    int screen_ = -1;               // standard output or the controlling terminal; -1: none
    ScreenForm screenForm_ = ScreenForm::kNone;
    std::string charset_;
    bool lineFeedReturns_ = false;
    bool errorsShownOnScreen_ = false;  // standard error is the terminal of the screen
    bool errorsToJournal_ = false;      // standard error is the journal's stream
    int holdDepth_ = 0;
    // Output is held until the program waits, ends signals' hold, or ends (see Terminal).
    std::unique_ptr<HeldOutput> heldStandard_;
    std::unique_ptr<HeldOutput> heldScreen_;  // where the screen is the controlling terminal
    // The scroll region noted since output was last sent: the screen's once the held bytes go.
    std::optional<ScrollRegion> screenRegion_;
    // The same for the bytes that draw the screen anew.
    std::optional<std::string> screenImage_;
    // The keyboard: standard input or the controlling terminal, or none.
    std::unique_ptr<KeyWatch> keyWatch_;
};

}  // namespace reriduru
