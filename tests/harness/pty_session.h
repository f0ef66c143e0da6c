#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/launcher.h"
#include "harness/screen.h"

namespace reriduru::harness {

// Long enough for a loaded machine; a test that expects something waits at most this long,
// and usually only milliseconds.
inline constexpr std::chrono::milliseconds kLongWait{30000};

// The modes of a terminal that `stty -a` shows, apart from the line settings (c_cflag).
struct TerminalModes {
    tcflag_t inputFlags = 0;
    tcflag_t outputFlags = 0;
    tcflag_t localFlags = 0;
    std::array<cc_t, NCCS> controlChars{};

    friend bool operator==(const TerminalModes&, const TerminalModes&) = default;
};
TerminalModes modesOf(const termios& settings);
std::ostream& operator<<(std::ostream& out, const TerminalModes& modes);

enum class StandardInput { Terminal, Null };
enum class StandardOutput { Terminal, Pipe, File };

struct SessionOptions {
    std::filesystem::path directory;      // the program's current directory
    std::string term = "xterm-256color";  // TERM of the program; empty: no TERM at all
    std::string fakeDate;                 // "YYYY-MM-DD hh:mm:ss": the date faked from there on
    StandardInput input = StandardInput::Terminal;
    StandardOutput output = StandardOutput::Terminal;
    std::filesystem::path outputFile = "transcript.out";  // for File, relative to directory
    // Standard error into this file (created or emptied) instead of the terminal.
    std::optional<std::filesystem::path> errorFile;
    std::string keysBeforeStart;  // typed on the terminal before the program starts
    std::string screenBefore;     // shown on the screen before the program starts
    bool boldIsBright = false;    // see Screen::Options
    int rows = 25;                // the terminal's window
    int columns = 80;
    // Further environment of the program ("LC_ALL=C", ...), after TERM and PATH.
    std::vector<std::string> environment;
    // Without one the program runs in a session of its own (through setsid), as under cron:
    // standard input and output may still be the terminal, but /dev/tty cannot be opened.
    bool controllingTerminal = true;
    std::filesystem::path program = defaultProgram();
    std::vector<std::string> arguments;
};

// The program running on a pseudo-terminal (of 25 rows and 80 columns unless the options say
// otherwise) whose output is shown
// on a terminal emulator (Screen). A reader thread takes everything the program writes to the
// terminal (and to its redirected standard output) from the start to the end, so the program
// never blocks on a full terminal. A fake date is given to the program itself
// (fakeDateEnvironment).
class PtySession {
  public:
    explicit PtySession(SessionOptions options);
    ~PtySession();  // kills the program's process group if it still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }

    // Waits until `done` holds for the screen; false at the timeout, or at once when the
    // program has ended and the screen does not satisfy it. `done` runs while the session is
    // locked, so it must not call the session.
    bool waitUntil(const std::function<bool(const ScreenImage&)>& done,
                   std::chrono::milliseconds timeout = kLongWait);
    bool waitForText(std::string_view text, std::chrono::milliseconds timeout = kLongWait);
    // Waits until `done` holds for the bytes of the redirected standard output.
    bool waitForOutput(const std::function<bool(std::string_view)>& done,
                       std::chrono::milliseconds timeout = kLongWait);
    // Waits until the program has taken the terminal out of canonical input: from then on keys
    // reach it at once. False when it ends first or at the timeout.
    bool waitForRawMode(std::chrono::milliseconds timeout = kLongWait);

    void sendKeys(std::string_view keys);
    void sendSignal(int signal);

    // How the program ended, once it has ended and its output has been read to the end;
    // nothing at the timeout.
    std::optional<ExitStatus> waitForExit(std::chrono::milliseconds timeout = kLongWait);
    // True when the program is still running after `duration`.
    bool stillRunningAfter(std::chrono::milliseconds duration) { return !waitForExit(duration); }

    ScreenImage screen() const;
    std::string terminalBytes() const;  // every byte read from the terminal so far
    std::string outputBytes() const;    // the redirected standard output so far
    const TerminalModes& modesBefore() const { return modesBefore_; }
    // The terminal's modes after the program ended (waitForExit must have returned a status).
    TerminalModes modesAfter() const;
    // See Screen::probeWholeScreenScrolls; only after the program has ended.
    bool probeWholeScreenScrolls();

    // The screen, the exit state and the last bytes received, for failure messages.
    std::string describe() const;

  private:
    void start();
    void readLoop();
    void writeToTerminal(std::string_view bytes);
    bool reapIfEnded();
    TerminalModes slaveModes() const;

    SessionOptions options_;
    pid_t pid_ = -1;
    int master_ = -1;
    int outputRead_ = -1;  // read end of the output pipe
    int wake_[2] = {-1, -1};
    std::string slaveName_;
    TerminalModes modesBefore_;
    std::optional<TerminalModes> modesAfter_;
    std::optional<ExitStatus> status_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    Screen screen_;
    std::string terminalBytes_;
    std::string outputBytes_;
    bool readerDone_ = false;

    std::mutex writeMutex_;
    std::thread reader_;
};

struct RunResult {
    std::optional<ExitStatus> status;  // nothing when the program did not end in time
    std::string output;                // the redirected standard output
    std::string terminalBytes;
    ScreenImage screen;
};

// Runs the program to its end without touching it (no key is sent).
RunResult runToEnd(SessionOptions options, std::chrono::milliseconds timeout = kLongWait);

// Bytes with control characters written as escapes, for messages.
std::string visibleBytes(std::string_view bytes);

}  // namespace reriduru::harness
