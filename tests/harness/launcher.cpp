/*
 * Prepares programs to be run by tests, starts them and puts their end into words. What a child
 * needs (strings, argument and environment arrays) is built before the fork, so that the child
 * makes system calls and no allocations. A Command owns its strings together with the pointer
 * arrays into them, and its exec is meant for the forked child. startInOwnGroup is one such user:
 * it forks, redirects the streams and calls exec.
 */
#include "harness/launcher.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace reriduru::harness {

namespace {

// The pointers lead into the strings' own buffers, so `texts` must outlive them unchanged. The
// closing null marks the end of the array for execv and execve.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::filesystem::path defaultProgram() {
#ifdef RERIDURU_BINARY
    return RERIDURU_BINARY;
#else
    return {};
#endif
}

std::vector<std::string> fakeDateEnvironment(std::string_view date) {
#if defined(RERIDURU_LIBFAKETIME) && defined(RERIDURU_UNSHARED_FAKE_CLOCK)
    // The library that keeps the faked clock out of /dev/shm comes first (unshared_fake_clock).
    const std::string preload =
        std::string(RERIDURU_UNSHARED_FAKE_CLOCK) + " " + std::string(RERIDURU_LIBFAKETIME);
#else
    const std::string preload = "libfaketime.so.1";
#endif
    // "@": the clock starts at the date and runs on.
    return {"LD_PRELOAD=" + preload, "FAKETIME=@" + std::string(date), "DONT_FAKE_MONOTONIC=1"};
}

std::optional<std::filesystem::path> programOnPath(std::string_view name) {
    const char* path = ::getenv("PATH");
    std::string_view directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!directories.empty()) {
        const size_t end = directories.find(':');
        const std::string directory(directories.substr(0, end));
        // The last entry is handled apart because npos + 1 wraps to 0, and the search would begin
        // again with the same entry.
        directories =
            end == std::string_view::npos ? std::string_view{} : directories.substr(end + 1);
        const std::filesystem::path candidate =
            std::filesystem::path(directory.empty() ? "." : directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

ExitStatus ExitStatus::ofWaitStatus(int raw) {
    // On Linux a raw status of 9 becomes killedBy(9), and 256 becomes exited(1).
    return WIFSIGNALED(raw) ? killedBy(WTERMSIG(raw)) : exited(WEXITSTATUS(raw));
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
    if (status.signalled)
        return out << "killed by signal " << status.code << " (" << strsignal(status.code) << ")";
    return out << "exit status " << status.code;
}

std::string describe(const std::optional<ExitStatus>& status) {
    if (!status) return "did not end in time";
    std::ostringstream out;
    out << *status;
    return out.str();
}

Command::Command(std::vector<std::string> arguments,
                 std::optional<std::vector<std::string>> environment)
    : arguments_(std::move(arguments)), environment_(std::move(environment)) {
    if (arguments_.empty()) throw std::invalid_argument("a command without a program");
    // Taken from the members, not the parameters: a short string keeps its characters inside the
    // object, so a move leaves older pointers behind.
    argv_ = pointersTo(arguments_);
    if (environment_) envp_ = pointersTo(*environment_);
}

void Command::exec() const {
    // An environment that is present but empty still counts: the program then gets no variables.
    if (environment_) {
        ::execve(argv_[0], argv_.data(), envp_.data());
    } else {
        ::execv(argv_[0], argv_.data());
    }
}

pid_t startInOwnGroup(const Command& command, const std::filesystem::path& directory,
                      const std::filesystem::path& output, const std::filesystem::path& errors) {
    const std::string directoryName = directory.string(), outputName = output.string(),
                      errorsName = errors.string();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    const int input = ::open("/dev/null", O_RDONLY);
    // Opened before the chdir, so relative names count from the caller's directory.
    const int out = ::open(outputName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errorsName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input < 0 || out < 0 || err < 0 || ::chdir(directoryName.c_str()) != 0 ||
        ::dup2(input, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
        ::_exit(126);
    }
    command.exec();
    ::_exit(127);
}

}  // namespace reriduru::harness
