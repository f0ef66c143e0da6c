// Runs a command under a pseudo-terminal of 25 rows and 80 columns and reports what came out:
//
//   pty_run [--key-after-quiet MS] [--save FILE] -- COMMAND [ARGUMENT...]
//   pty_run --echo-reference KEYS MS
//
// Printed on standard output, one key=value pair a line:
//   bytes    every byte the terminal received
//   gaps_ms  the silences of more than 100 ms between two pieces of output, in order
//   keys_ms  for each key sent: the time from sending it to the next output
//
// With --key-after-quiet, a blank is typed each time the output has been silent for MS
// milliseconds (once the command has taken the terminal out of canonical mode), so that every
// pause the command makes is ended by a key. --echo-reference runs, in place of a command, a
// raw-mode loop that writes back each byte it reads, and types KEYS keys at it: the terminal's
// own round trip, the reference for the key figures.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

void echoLoop() {
    termios modes{};
    tcgetattr(STDIN_FILENO, &modes);
    cfmakeraw(&modes);
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
    char byte = 0;
    while (read(STDIN_FILENO, &byte, 1) == 1) {
        if (write(STDOUT_FILENO, &byte, 1) != 1) break;
    }
    _exit(0);
}

std::string joined(const std::vector<double>& values) {
    std::string text;
    char number[32];
    for (const double value : values) {
        std::snprintf(number, sizeof number, "%s%.3f", text.empty() ? "" : ",", value);
        text += number;
    }
    return text;
}

int usage() {
    std::fprintf(stderr,
                 "usage: pty_run [--key-after-quiet MS] [--save FILE] -- COMMAND [ARGUMENT...]\n"
                 "       pty_run --echo-reference KEYS MS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<int> quietMs;
    std::string savePath;
    int echoKeys = 0;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string argument = argv[first];
        if (argument == "--") {
            ++first;
            break;
        }
        if (argument == "--key-after-quiet" && first + 1 < argc) {
            quietMs = std::atoi(argv[++first]);
        } else if (argument == "--save" && first + 1 < argc) {
            savePath = argv[++first];
        } else if (argument == "--echo-reference" && first + 2 < argc) {
            echoKeys = std::atoi(argv[++first]);
            quietMs = std::atoi(argv[++first]);
            first = argc;
            break;
        } else {
            return usage();
        }
    }
    if (echoKeys == 0 && first >= argc) return usage();

    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (child == 0) {
        if (echoKeys > 0) echoLoop();
        setenv("TERM", "xterm-256color", 1);
        execvp(argv[first], argv + first);
        std::perror("pty_run: exec");
        _exit(127);
    }

    std::FILE* save = savePath.empty() ? nullptr : std::fopen(savePath.c_str(), "wb");
    std::vector<double> gaps;
    std::vector<double> keys;
    std::size_t bytes = 0;
    std::optional<Clock::time_point> lastOutput;
    bool keyPending = false;
    Clock::time_point keySentAt{};
    int keysSent = 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::minutes(10);
    char buffer[65536];
    while (Clock::now() < deadline) {
        int timeout = 100;
        if (quietMs) timeout = keyPending ? 3000 : *quietMs;
        pollfd watched{master, POLLIN, 0};
        const int ready = poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        if (ready == 0) {
            if (!quietMs) continue;
            if (echoKeys > 0 && keysSent >= echoKeys) break;
            termios modes{};
            // Keys only once the command reads them raw; a key typed earlier would be echoed.
            if (tcgetattr(master, &modes) != 0 || (modes.c_lflag & ICANON) != 0) continue;
            const char key = ' ';
            if (write(master, &key, 1) == 1) {
                keySentAt = Clock::now();
                keyPending = true;
                ++keysSent;
            }
            continue;
        }
        const ssize_t count = read(master, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;  // EIO: the command has ended and closed the terminal
        const Clock::time_point at = Clock::now();
        bytes += static_cast<std::size_t>(count);
        if (save) std::fwrite(buffer, 1, static_cast<std::size_t>(count), save);
        if (lastOutput && millisecondsBetween(*lastOutput, at) > 100) {
            gaps.push_back(millisecondsBetween(*lastOutput, at));
        }
        if (keyPending) {
            keys.push_back(millisecondsBetween(keySentAt, at));
            keyPending = false;
        }
        lastOutput = at;
    }
    if (echoKeys > 0) kill(child, SIGTERM);
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    if (save) std::fclose(save);
    std::printf("bytes=%zu\ngaps_ms=%s\nkeys_ms=%s\n", bytes, joined(gaps).c_str(),
                joined(keys).c_str());
    return 0;
}
