#include "console/terminal_posix.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "console/held_output.h"
#include "console/journal_stream_posix.h"
#include "console/terminal_abilities.h"
#include "console/terminal_signals_posix.h"

namespace reriduru {

using namespace terminalSignals;

namespace {

// How often a wait looks whether the run is still, or again, the terminal's foreground job.
constexpr std::chrono::milliseconds kForegroundLook{200};

// Whether the descriptor is a terminal of which the process is the foreground job. A job in
// the background would be stopped by its first read or change of modes, and must not draw on
// the screen of whatever runs in the foreground; a terminal that is not the controlling
// terminal of the process has no foreground job of it at all. Either way the terminal is left
// alone, as if there were none.
bool isForegroundTerminal(int descriptor) {
    return ::isatty(descriptor) == 1 && ::tcgetpgrp(descriptor) == ::getpgrp();
}

// The controlling terminal, when the process has one and is its foreground job; -1 otherwise.
int openControllingTerminal() {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return -1;
    if (!isForegroundTerminal(terminal)) {
        ::close(terminal);
        return -1;
    }
    return terminal;
}

// Whether the terminal's output processing makes each line feed CR LF.
bool lineFeedsReturn(int terminal) {
    termios modes{};
    if (::tcgetattr(terminal, &modes) != 0) return false;
    return (modes.c_oflag & OPOST) != 0 && (modes.c_oflag & ONLCR) != 0;
}

// Whether standard error is the terminal of the screen: standard output's own, or the
// controlling terminal (opened as /dev/tty, whose status names no terminal of its own).
bool errorStreamIsScreen(int screen) {
    if (screen < 0 || ::isatty(STDERR_FILENO) != 1) return false;
    if (screen != STDOUT_FILENO) return ::tcgetsid(STDERR_FILENO) == ::getsid(0);
    struct stat error {};
    struct stat output {};
    if (::fstat(STDERR_FILENO, &error) != 0 || ::fstat(STDOUT_FILENO, &output) != 0) return false;
    return error.st_rdev == output.st_rdev;
}

ScreenForm formOfScreen(int screen, TerminalAbilities abilities) {
    winsize size{};
    if (::ioctl(screen, TIOCGWINSZ, &size) == 0) {
        abilities.windowRows = size.ws_row;
        abilities.windowColumns = size.ws_col;
    }
    return screenFormOf(abilities);
}

}  // namespace

PosixTerminal::PosixTerminal(TerminalUse use)
    : outputIsTerminal_(isForegroundTerminal(STDOUT_FILENO)),
      inputIsTerminal_(isForegroundTerminal(STDIN_FILENO)) {
    int keyboard = -1;  // standard input or the controlling terminal; -1: none
    if (use == TerminalUse::Screen) {
        if (!outputIsTerminal_ || !inputIsTerminal_)
            controllingTerminal_ = openControllingTerminal();
        keyboard = inputIsTerminal_ ? STDIN_FILENO : controllingTerminal_;
        screen_ = outputIsTerminal_ ? STDOUT_FILENO : controllingTerminal_;
    }
    // Terminfo is read once, for the screen and for the keyboard's key table.
    const char* terminalType = std::getenv("TERM");
    const TerminalAbilities abilities = terminfoAbilities(terminalType);
    keyWatch_ =
        std::make_unique<KeyWatch>(keyboard, keyTableType(terminalType, abilities.described));
    if (screen_ >= 0) {
        screenForm_ = formOfScreen(screen_, abilities);
        lineFeedReturns_ = lineFeedsReturn(screen_);
    } else if (outputIsTerminal_) {
        // The transcript alone on a terminal ends its lines as that terminal makes CR LF.
        lineFeedReturns_ = lineFeedsReturn(STDOUT_FILENO);
    }
    errorsShownOnScreen_ = errorStreamIsScreen(screen_);
    errorsToJournal_ = isJournalStream(STDERR_FILENO);
    heldStandard_ = std::make_unique<HeldOutput>(STDOUT_FILENO, writeAll);
    if (screen_ >= 0 && screen_ != STDOUT_FILENO)
        heldScreen_ = std::make_unique<HeldOutput>(screen_, writeAll);
    setSignalHeldOutput(heldStandard_.get(), heldScreen_.get());
    // The screen shows text in the character set of the locale the program runs in.
    ::setlocale(LC_CTYPE, "");
    charset_ = ::nl_langinfo(CODESET);
    setSignalScreen(screenForm_ == ScreenForm::kFull ? screen_ : -1);
    setSignalTerminal(screen_ >= 0 ? screen_ : keyboard);
    installActions();
}

PosixTerminal::~PosixTerminal() {
    keyWatch_->stop();
    sendHeld();
    setSignalHeldOutput(nullptr, nullptr);
    tellIfTranscriptIncomplete();
    restoreTerminal();
    restoreActions();
    setSignalScreen(-1);
    setSignalTerminal(-1);
    forgetScrollRegion();
    keepScreenImage({});
    if (controllingTerminal_ >= 0) ::close(controllingTerminal_);
}

void PosixTerminal::write(std::string_view bytes) {
    heldStandard_->add(bytes);
    // A transcript in a file or a pipe stays live line by line.
    if (!outputIsTerminal_ && bytes.find('\n') != std::string_view::npos) sendHeld();
}

void PosixTerminal::writeScreen(std::string_view bytes) {
    if (screen_ < 0) return;
    (screen_ == STDOUT_FILENO ? *heldStandard_ : *heldScreen_).add(bytes);
}

void PosixTerminal::flushOutput() {
    sendHeld();
}

void PosixTerminal::reportError(std::string_view line) {
    // Not on the screen's terminal, nor on a terminal that would stop a job in the background.
    if (errorsShownOnScreen_ || !writeGoesThrough(STDERR_FILENO)) return;
    // "<3>": the journal's priority err; the rest of the stream keeps its own priority.
    std::string text = errorsToJournal_ ? "<3>" : "";
    text += line;
    writeAll(STDERR_FILENO, text.data(), text.size());
}

void PosixTerminal::tellIfTranscriptIncomplete() {
    const int failure = heldStandard_->failure();
    if (failure == 0 || errorsShownOnScreen_) return;
    // A warning: the exit status stays the job's. "<4>": the journal's priority warning.
    std::string text = errorsToJournal_ ? "<4>" : "";
    text += "reriduru: standard output: ";
    text += std::strerror(failure);
    text += " (the transcript is incomplete)\n";
    writeAll(STDERR_FILENO, text.data(), text.size());
}

void PosixTerminal::sendHeld() {
    // Back in the foreground the terminal shows what was sent before; the held bytes follow.
    const bool foreground = followForeground();
    // The scroll region and the screen's image are kept as the terminal receives them, for
    // setting them again after a stop.
    if (screenRegion_ && screenForm_ == ScreenForm::kFull) keepScrollRegion(*screenRegion_);
    screenRegion_.reset();
    if (screenImage_) keepScreenImage(*screenImage_);
    screenImage_.reset();
    // Only the foreground job draws its screen; a transcript on a terminal goes out where the
    // terminal lets a job in the background write.
    const bool drawnScreen = screenForm_ == ScreenForm::kFull && screen_ == STDOUT_FILENO;
    if (drawnScreen ? foreground : writeGoesThrough(STDOUT_FILENO)) {
        heldStandard_->send();
    } else {
        heldStandard_->discard();
    }
    if (!heldScreen_) return;
    if (foreground) {
        heldScreen_->send();
    } else {
        heldScreen_->discard();
    }
}

Terminal::Clock::time_point PosixTerminal::now() {
    return Clock::now();
}

void PosixTerminal::waitForKey(Clock::time_point deadline) {
    const Clock::time_point began = Clock::now();
    sendHeld();
    // In slices, so that a run that comes back to the foreground meanwhile shows its screen.
    while (!keyWatch_->waitForKey(began, std::min(deadline, Clock::now() + kForegroundLook))) {
        if (Clock::now() >= deadline) return;
        followForeground();
    }
}

void PosixTerminal::awaitFreshKey() {
    sendHeld();
    // A run in the background has no keyboard: it waits for no key.
    if (!inputIsTerminal_ || !followForeground() || !keyWatch_->beginFreshKeyWait()) return;
    const Clock::time_point began = Clock::now();
    while (!keyWatch_->waitForFreshKey(began, Clock::now() + kForegroundLook)) {
        if (!followForeground()) return;
    }
}

LocalDate PosixTerminal::localDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void PosixTerminal::holdEndingSignals() {
    if (holdDepth_++ > 0) return;
    const sigset_t ending = endingSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

void PosixTerminal::releaseEndingSignals() {
    if (holdDepth_ == 0 || --holdDepth_ > 0) return;
    // A held signal acts as soon as it is released: what was shown goes out first.
    sendHeld();
    const sigset_t ending = endingSignalSet();
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

}  // namespace reriduru
