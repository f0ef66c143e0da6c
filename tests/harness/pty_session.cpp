/*
 * Runs a program on a pseudo-terminal, types keys to it, and lets a test wait for its screen, its
 * output and its end. The constructor forks a child that waits on a pipe until the terminal's
 * first modes are recorded and the early keys typed; after that a reader thread starts. The reader
 * feeds terminal bytes to the screen emulator and collects piped output under mutex_, waking
 * waiters through changed_, while writes to the terminal have a lock of their own. modesAfter and
 * probeWholeScreenScrolls need a waitForExit that returned a status. The destructor stops the
 * program, then the reader, and closes the descriptors last.
 */
#include "harness/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace reriduru::harness {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void failSystem(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The value -1 marks a descriptor as closed or never opened, so a repeated call cannot close a
// number that the system has since given to another file.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void setCloseOnExec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// The program found on the PATH, or its name alone when there is none: exec then fails.
std::string onPath(const std::string& name) {
    return programOnPath(name).value_or(name).string();
}

// The program with its arguments and its environment, under setsid unless it is to have the
// terminal as its controlling terminal.
Command commandOf(const SessionOptions& options) {
    // Made absolute while still in the test's directory, since the child changes to
    // options.directory before the exec.
    const std::filesystem::path program = std::filesystem::absolute(options.program);
    std::vector<std::string> arguments;
    if (!options.controllingTerminal) {
        // setsid forks when its caller leads a process group, and with -w passes on the exit.
        arguments.insert(arguments.end(), {onPath("setsid"), "-w"});
    }
    arguments.push_back(program.string());
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    // This list replaces the test's environment altogether: a variable such as HOME reaches the
    // program only if options.environment names it.
    std::vector<std::string> environment;
    if (!options.term.empty()) environment.push_back("TERM=" + options.term);
    const char* path = ::getenv("PATH");
    environment.push_back(std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"));
    if (!options.fakeDate.empty()) {
        const std::vector<std::string> faked = fakeDateEnvironment(options.fakeDate);
        environment.insert(environment.end(), faked.begin(), faked.end());
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    return Command(std::move(arguments), std::move(environment));
}

// The child's ends of its standard streams where they are not the terminal; -1: the terminal.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int error = -1;
};

// Opens the child's standard streams that the options redirect; the parent's end of an output
// pipe goes to `outputRead`.
ChildStreams openChildStreams(const SessionOptions& options, int& outputRead) {
    ChildStreams streams;
    if (options.output == StandardOutput::Pipe) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) failSystem("pipe2");
        outputRead = ends[0];
        streams.output = ends[1];
    } else if (options.output == StandardOutput::File) {
        const std::filesystem::path file = options.directory / options.outputFile;
        streams.output = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (streams.output < 0) failSystem("open " + file.string());
    }
    if (options.errorFile) {
        // The parent opens this name as given, so a relative one counts from the test's directory,
        // unlike outputFile, which is joined to options.directory.
        streams.error =
            ::open(options.errorFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (streams.error < 0) failSystem("open " + options.errorFile->string());
    }
    if (options.input == StandardInput::Null) {
        streams.input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (streams.input < 0) failSystem("open /dev/null");
    }
    return streams;
}

// Only async-signal-safe calls from here on: the child of a process with threads.
[[noreturn]] void childFail(int reportFd) {
    // Saved first, because the write may change errno. The parent reads an int of the same size in
    // start and throws it as a system error.
    const int error = errno;
    [[maybe_unused]] const ssize_t ignored = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

// The child, once forked: waits for the parent's go on `go`, then runs the program in
// `directory` with default signal dispositions, no signal blocked, no core file and its streams
// in place; a failure before the program runs is reported on `report`.
[[noreturn]] void runChild(const int go[2], const int report[2], const std::string& directory,
                           const ChildStreams& streams, const Command& command) {
    // The child waits for the parent to take the terminal's modes and type the early keys.
    ::close(go[1]);
    ::close(report[0]);
    char byte = 0;
    // The child has closed its own write end above, so if the parent dies without giving the go,
    // this read meets the end of the pipe. `byte` then stays 0 and the program is not run.
    while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    if (byte != 'g') ::_exit(126);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // An exec resets caught signals but keeps ignored ones, so a SIGINT ignored by the test runner
    // would stay ignored in the program. SIGKILL and SIGSTOP refuse the change, which does no harm
    // here.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (::chdir(directory.c_str()) != 0) childFail(report[1]);
    // A stream of -1 keeps the terminal that forkpty put in place. dup2 gives the copy no
    // close-on-exec flag, so the copy survives the exec while the descriptor it was made from is
    // closed.
    if (streams.input >= 0 && ::dup2(streams.input, STDIN_FILENO) < 0) childFail(report[1]);
    if (streams.output >= 0 && ::dup2(streams.output, STDOUT_FILENO) < 0) childFail(report[1]);
    if (streams.error >= 0 && ::dup2(streams.error, STDERR_FILENO) < 0) childFail(report[1]);
    // Success closes report[1] through close-on-exec, which the parent sees as the end of the
    // pipe. With setsid in front, that tells only that setsid itself was started.
    command.exec();
    childFail(report[1]);
}

}  // namespace

TerminalModes modesOf(const termios& settings) {
    TerminalModes modes;
    modes.inputFlags = settings.c_iflag;
    modes.outputFlags = settings.c_oflag;
    modes.localFlags = settings.c_lflag;
    std::copy(std::begin(settings.c_cc), std::end(settings.c_cc), modes.controlChars.begin());
    return modes;
}

std::ostream& operator<<(std::ostream& out, const TerminalModes& modes) {
    char text[80];
    // Octal with a leading 0: flags of 8 show as 010. A 32-bit value takes at most 12 characters,
    // so the longest text is 59 characters and fits the buffer.
    std::snprintf(text, sizeof text, "iflag %#o oflag %#o lflag %#o cc", modes.inputFlags,
                  modes.outputFlags, modes.localFlags);
    out << text;
    // cc_t is a character type; without the cast the stream would write raw control bytes instead
    // of numbers.
    for (const cc_t c : modes.controlChars) out << ' ' << static_cast<int>(c);
    return out;
}

std::string visibleBytes(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xC3 would be negative and pass for a control
        // character below 0x20. As unsigned it is copied as it is, so UTF-8 text stays readable.
        // Backslashes are not escaped, so the result is for reading and cannot be turned back with
        // certainty.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte == 0x1B) {
            out += "\\e";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

PtySession::PtySession(SessionOptions options)
    : options_(std::move(options)),
      screen_(Screen::Options{.rows = options_.rows,
                              .columns = options_.columns,
                              .boldIsBright = options_.boldIsBright}) {
    // The reader thread holds mutex_ while it feeds the screen. writeToTerminal takes writeMutex_
    // instead, so an answer given during the feed does not lock mutex_ a second time.
    screen_.setAnswerSink([this](std::string_view answers) { writeToTerminal(answers); });
    // There is no terminal yet and master_ is still -1, so an answer drawn by this text goes
    // nowhere. The text does not enter terminalBytes_ either.
    screen_.feed(options_.screenBefore);
    try {
        start();
    } catch (...) {
        // No destructor runs for a constructor that throws, so the child and the descriptors are
        // dealt with here. The test for a positive pid matters: after a failed fork pid_ is -1,
        // and kill would take that as all processes it may signal.
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        closeFd(master_);
        closeFd(outputRead_);
        closeFd(wake_[0]);
        closeFd(wake_[1]);
        throw;
    }
    // Started after the try block, because an exception with the thread already running would
    // destroy a joinable std::thread, and that terminates the whole test process.
    reader_ = std::thread([this] { readLoop(); });
}

void PtySession::start() {
    if (options_.program.empty()) throw std::invalid_argument("no program to run");
    // Everything the child needs is prepared here, before the fork.
    const Command command = commandOf(options_);
    const std::string directory = options_.directory.string();
    ChildStreams streams = openChildStreams(options_, outputRead_);
    int go[2];
    int report[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) failSystem("pipe2");
    if (::pipe2(wake_, O_CLOEXEC) != 0) failSystem("pipe2");

    // Given to forkpty, the size is there when the program first asks for it, and no SIGWINCH is
    // needed to announce it.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) failSystem("forkpty");
    if (pid_ == 0) runChild(go, report, directory, streams, command);

    // forkpty cannot be asked for close-on-exec as pipe2 can, so the flag is set afterwards.
    // Non-blocking mode keeps the reader from hanging in a read, where it would miss the wake
    // byte, and lets writeToTerminal keep its deadline.
    setCloseOnExec(master_);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (outputRead_ >= 0) ::fcntl(outputRead_, F_SETFL, ::fcntl(outputRead_, F_GETFL) | O_NONBLOCK);
    // While the parent held the write end of the output pipe, the reader would get no end of file,
    // and readerDone_ would stay false after the program's end.
    closeFd(streams.output);
    closeFd(streams.error);
    closeFd(streams.input);
    closeFd(go[0]);
    // Must be closed before the read from report[0] below, which would otherwise wait for ever
    // after a successful exec.
    closeFd(report[1]);
    const char* name = ::ptsname(master_);
    if (name == nullptr) failSystem("ptsname");
    slaveName_ = name;
    modesBefore_ = slaveModes();
    if (!options_.keysBeforeStart.empty()) writeToTerminal(options_.keysBeforeStart);

    const char goByte = 'g';
    if (::write(go[1], &goByte, 1) != 1) failSystem("write");
    closeFd(go[1]);
    int error = 0;
    ssize_t got;
    while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    closeFd(report[0]);
    // No bytes mean that the exec succeeded. Otherwise the child sent the errno of the step that
    // failed; it is put back because failSystem reads it from there, and the constructor's handler
    // then reaps the child.
    if (got > 0) {
        errno = error;
        failSystem("starting " + command.executable() + " in " + directory);
    }
}

PtySession::~PtySession() {
    // A child that has been reaped must not be signalled, as its pid may belong to another process
    // by now. The negative pid addresses the process group that the child leads since forkpty gave
    // it a new session.
    if (!status_ && !reapIfEnded()) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
    // Needed even after the kill: some other process may still hold the terminal or the pipe open,
    // and then no end of file would release the reader.
    const char byte = 'w';
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    // Joined before the descriptors are closed, since the reader still polls them and a closed
    // number could be reused for another file.
    if (reader_.joinable()) reader_.join();
    closeFd(master_);
    closeFd(outputRead_);
    closeFd(wake_[0]);
    closeFd(wake_[1]);
}

void PtySession::readLoop() {
    std::array<char, 4096> buffer;
    bool masterOpen = true;
    bool outputOpen = outputRead_ >= 0;
    while (masterOpen || outputOpen) {
        // Filled anew in each round because an ended stream drops out. With the terminal gone and
        // the pipe still open, the pipe has index 0 and the wake pipe index 1.
        pollfd fds[3];
        nfds_t count = 0;
        const int masterIndex = masterOpen ? static_cast<int>(count++) : -1;
        if (masterIndex >= 0) fds[masterIndex] = {master_, POLLIN, 0};
        const int outputIndex = outputOpen ? static_cast<int>(count++) : -1;
        if (outputIndex >= 0) fds[outputIndex] = {outputRead_, POLLIN, 0};
        const int wakeIndex = static_cast<int>(count++);
        fds[wakeIndex] = {wake_[0], POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[wakeIndex].revents != 0) break;
        // Any event leads to a read, not just POLLIN: a hang-up can come alone, and the read then
        // returns the 0 or the error that takes the stream out of the loop. Testing for POLLIN
        // would leave poll returning at once, over and over.
        if (masterIndex >= 0 && fds[masterIndex].revents != 0) {
            const ssize_t got = ::read(master_, buffer.data(), buffer.size());
            if (got > 0) {
                const std::string_view bytes(buffer.data(), static_cast<size_t>(got));
                // The bytes and the screen change under one lock, so a waiter that wakes finds
                // them in step.
                std::lock_guard lock(mutex_);
                terminalBytes_ += bytes;
                screen_.feed(bytes);
                changed_.notify_all();
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                masterOpen = false;  // EIO: every holder of the terminal has gone
            }
        }
        if (outputIndex >= 0 && fds[outputIndex].revents != 0) {
            const ssize_t got = ::read(outputRead_, buffer.data(), buffer.size());
            if (got > 0) {
                std::lock_guard lock(mutex_);
                outputBytes_.append(buffer.data(), static_cast<size_t>(got));
                changed_.notify_all();
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                outputOpen = false;
            }
        }
    }
    // Reached from the breaks as well, so that waiters learn in each case that nothing more will
    // come.
    std::lock_guard lock(mutex_);
    readerDone_ = true;
    changed_.notify_all();
}

// Keys from the test and answers from the screen can come from different threads; the lock keeps
// the bytes of one call together. What the terminal has not taken after 5 seconds is dropped.
void PtySession::writeToTerminal(std::string_view bytes) {
    std::lock_guard lock(writeMutex_);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty() && Clock::now() < deadline) {
        const ssize_t written = ::write(master_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
        } else if (errno == EAGAIN) {
            // The terminal's input queue is full. The wait for room is cut to 10 ms so that the
            // loop looks at its deadline again.
            pollfd fd{master_, POLLOUT, 0};
            ::poll(&fd, 1, 10);
        } else if (errno != EINTR) {
            return;  // the terminal has gone
        }
    }
}

// waitpid hands out the status of a child once, so status_ keeps it and later calls answer from
// there. With WNOHANG a result of 0 means that the child still runs.
bool PtySession::reapIfEnded() {
    if (status_) return true;
    int raw = 0;
    const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got != pid_) return false;
    status_ = ExitStatus::ofWaitStatus(raw);
    return true;
}

TerminalModes PtySession::slaveModes() const {
    // Opened for the moment only: a slave descriptor kept by the parent would hold back the EIO by
    // which the reader learns that the terminal is done. O_NOCTTY keeps it from becoming the
    // test's controlling terminal.
    const int slave = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) failSystem("open " + slaveName_);
    termios settings{};
    const int result = ::tcgetattr(slave, &settings);
    ::close(slave);
    if (result != 0) failSystem("tcgetattr " + slaveName_);
    return modesOf(settings);
}

bool PtySession::waitUntil(const std::function<bool(const ScreenImage&)>& done,
                           std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looked at before readerDone_, so that text which arrived just before the end still
        // counts.
        if (done(screen_.image())) return true;
        if (readerDone_) return false;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            // The screen may have changed between the timeout and getting the lock back, hence one
            // last look.
            return done(screen_.image());
        }
    }
}

bool PtySession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
    return waitUntil([&](const ScreenImage& screen) { return screen.find(text).has_value(); },
                     timeout);
}

bool PtySession::waitForOutput(const std::function<bool(std::string_view)>& done,
                               std::chrono::milliseconds timeout) {
    // A file gives no notice of its growth: look at it again every few milliseconds.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Read before the output, not after it: bytes that arrive in between are then found by
        // this round's `done` or by another round, and not lost to an early false.
        const bool ended = [&] {
            std::lock_guard lock(mutex_);
            return readerDone_;
        }();
        if (done(outputBytes())) return true;
        if (ended || Clock::now() >= deadline) return false;
        // `done` ran without the lock, so a notification may have passed unheard since; the limit
        // of 10 ms makes up for that as well.
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(10)));
    }
}

bool PtySession::waitForRawMode(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        termios settings{};
        // On Linux the master reports the modes that the program sets on the slave side, so the
        // slave need not be opened here.
        if (::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ICANON) == 0) return true;
        if (reapIfEnded() || Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PtySession::sendKeys(std::string_view keys) {
    writeToTerminal(keys);
}

void PtySession::sendSignal(int signal) {
    // Until status_ is set the child has not been reaped, so even if it has ended its pid is still
    // its own and the signal cannot hit a stranger.
    if (!status_) ::kill(pid_, signal);
}

std::optional<ExitStatus> PtySession::waitForExit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    // The child is looked at before the clock, so a timeout of 0 still notices a program that has
    // already ended.
    while (!reapIfEnded()) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Also the mark that the output has been waited for: a later call skips this block and returns
    // the kept status at once.
    if (!modesAfter_) {
        // Output written just before the end is still on its way: read on to the end of the
        // terminal (EIO) and of the pipe, a little past the deadline if need be.
        std::unique_lock lock(mutex_);
        // The later of the two limits counts. With a timeout of 30 s and an end after 2 s, up to
        // 28 s remain for the output; with an end right at the deadline, 5 s do. The wait stops as
        // soon as the reader is done.
        changed_.wait_until(lock, std::max(deadline, Clock::now() + std::chrono::seconds(5)),
                            [&] { return readerDone_; });
        lock.unlock();
        modesAfter_ = slaveModes();
    }
    return status_;
}

ScreenImage PtySession::screen() const {
    std::lock_guard lock(mutex_);
    return screen_.image();
}

std::string PtySession::terminalBytes() const {
    std::lock_guard lock(mutex_);
    return terminalBytes_;
}

std::string PtySession::outputBytes() const {
    // A redirected file bypasses the reader, so it is read afresh from the disk on each call. When
    // standard output is the terminal, the result is empty and the text is in terminalBytes_.
    if (options_.output == StandardOutput::File) {
        std::ifstream in(options_.directory / options_.outputFile, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::lock_guard lock(mutex_);
    return outputBytes_;
}

TerminalModes PtySession::modesAfter() const {
    if (!modesAfter_) throw std::logic_error("the program has not been seen to end");
    return *modesAfter_;
}

bool PtySession::probeWholeScreenScrolls() {
    if (!modesAfter_) throw std::logic_error("the program has not been seen to end");
    std::lock_guard lock(mutex_);
    return screen_.probeWholeScreenScrolls();
}

std::string PtySession::describe() const {
    // Each getter takes mutex_ for itself, so the parts may stem from slightly different moments,
    // and a call from inside the `done` of waitUntil would lock the mutex twice.
    std::string text = "screen:\n" + screen().dump();
    text += status_ ? "ended: " : "no end seen yet\n";
    if (status_) {
        text += status_->signalled ? "signal " + std::to_string(status_->code) + "\n"
                                   : "exit status " + std::to_string(status_->code) + "\n";
    }
    const std::string bytes = terminalBytes();
    // Of 1000 bytes the last 400 are shown, from offset 600; a shorter text is shown whole. The
    // cut may fall inside an escape sequence.
    const size_t tail = bytes.size() > 400 ? bytes.size() - 400 : 0;
    text += "last terminal bytes: " + visibleBytes(std::string_view(bytes).substr(tail)) + "\n";
    if (options_.output != StandardOutput::Terminal) {
        text += "standard output: " + visibleBytes(outputBytes()) + "\n";
    }
    return text;
}

RunResult runToEnd(SessionOptions options, std::chrono::milliseconds timeout) {
    PtySession session(std::move(options));
    RunResult result;
    // Comes first, because on success it has waited for the rest of the output. After a timeout
    // the status is empty, the other fields hold what has arrived so far, and the session's
    // destructor ends the run.
    result.status = session.waitForExit(timeout);
    result.output = session.outputBytes();
    result.terminalBytes = session.terminalBytes();
    result.screen = session.screen();
    return result;
}

}  // namespace reriduru::harness
