#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace reriduru::harness {

// The built program under test.
std::filesystem::path defaultProgram();

// The environment that fakes the local date and the system clock of a program from `date`
// ("YYYY-MM-DD hh:mm:ss") on, its clock running from there; the monotonic clock stays true, so
// that waits on it last what they should. The faking library is preloaded into the program
// itself: no wrapper process stands between it and its signals, and nothing of its clock is
// kept in /dev/shm, where a killed run could leave it for a later one to trip over.
std::vector<std::string> fakeDateEnvironment(std::string_view date);

// The first executable file called `name` on the PATH; nothing when there is none.
std::optional<std::filesystem::path> programOnPath(std::string_view name);

// How a process ended: with an exit status, or killed by a signal.
struct ExitStatus {
    bool signalled = false;
    int code = 0;  // the exit status, or the signal number when signalled

    static ExitStatus exited(int status) { return {false, status}; }
    static ExitStatus killedBy(int signal) { return {true, signal}; }
    // From the status that waitpid gives.
    static ExitStatus ofWaitStatus(int raw);
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);
// "did not end in time" for nothing.
std::string describe(const std::optional<ExitStatus>& status);

// A command line made ready before a fork, so that the child only has to call exec: after the
// fork of a process with threads only async-signal-safe calls may follow.
class Command {
  public:
    // arguments[0] names the executable. Without an environment the command gets the test's own.
    explicit Command(std::vector<std::string> arguments,
                     std::optional<std::vector<std::string>> environment = std::nullopt);
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    const std::string& executable() const { return arguments_.front(); }
    // Replaces the calling process; returns only when that failed, with errno set.
    void exec() const;

  private:
    std::vector<std::string> arguments_;
    std::optional<std::vector<std::string>> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

// Starts `command` in a process group of its own, in `directory`, with standard input from
// /dev/null and standard output and standard error into the given files (created or emptied).
// The caller waits for it.
pid_t startInOwnGroup(const Command& command, const std::filesystem::path& directory,
                      const std::filesystem::path& output, const std::filesystem::path& errors);

}  // namespace reriduru::harness
