// Runs one command and prints what it cost: wall time, CPU time in user and system mode, and
// the peak resident memory, as one line of key=value pairs on standard error.
//
//   measure [-i INPUT] [-o OUTPUT] -- COMMAND [ARGUMENT...]
//
// INPUT and OUTPUT replace the command's standard input and output (default: /dev/null for
// both, so that a measured command never talks to a terminal).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

double seconds(const timeval& value) {
    return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
}

int usage() {
    std::fprintf(stderr, "usage: measure [-i INPUT] [-o OUTPUT] -- COMMAND [ARGUMENT...]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input = "/dev/null";
    std::string output = "/dev/null";
    int first = 1;
    for (; first < argc; ++first) {
        const std::string argument = argv[first];
        if (argument == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc) return usage();
        if (argument == "-i") {
            input = argv[++first];
        } else if (argument == "-o") {
            output = argv[++first];
        } else {
            return usage();
        }
    }
    if (first >= argc) return usage();

    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        const int in = open(input.c_str(), O_RDONLY);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            std::perror("measure: open");
            _exit(127);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        close(in);
        close(out);
        execvp(argv[first], argv + first);
        std::perror("measure: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 1;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "wall=%.6f user=%.6f sys=%.6f maxrss_kb=%ld\n", wall,
                 seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
