/*
 * Turns the program's arguments into one request and writes the answer to the two requests that
 * need no run. The request is the only link between the two steps: readCommandLine produces it,
 * and a caller hands it to answerRequest only when it is Help or Version. Any value other than
 * Version gets the usage text there, so Run and DryRun have to be dealt with before the call.
 */
#include "run/command_line.h"

#include <string_view>

#ifndef RERIDURU_VERSION
#error "RERIDURU_VERSION is given by the build, from the project version"
#endif

namespace reriduru {

CommandRequest readCommandLine(std::span<const char* const> arguments) {
    CommandRequest request = CommandRequest::Run;
    for (const char* argument : arguments) {
        // A null entry ends the scan, as at the end of argv. The test must come before the
        // string_view is built, since that reads through the pointer.
        if (argument == nullptr) break;
        const std::string_view text = argument;
        if (text == "--help") return CommandRequest::Help;
        if (text == "--version") return CommandRequest::Version;
        // No return here, so that a later --help or --version can still win: "-n --help" gives
        // Help, "-n foo" stays DryRun.
        if (text == "--dry-run" || text == "-n") request = CommandRequest::DryRun;
    }
    return request;
}

std::string usageText() {
    return "Usage: reriduru [--dry-run | --help | --version]\n"
           "\n"
           "Daily maintenance of a game league. Run it in the league's data directory:\n"
           "it reads RERIDURU.CFG, player.bgn and drim.idx, removes completed games older\n"
           "than the first limit of RERIDURU.CFG and any game inactive for longer than the\n"
           "second, credits the player whose turn it was with one loss for each abandoned\n"
           "game, and keeps the previous files as player.bku and drim.bku. It asks nothing\n"
           "and ends by itself; F2 abandons a run on the terminal.\n"
           "\n"
           "  -n, --dry-run  do the whole job on the real files up to the first change\n"
           "                 and say what a run would do; nothing is written\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 when the run ended normally (also with nothing to remove, or\n"
           "abandoned with F2), 1 when it failed, 75 when another run holds the directory.\n"
           "A failure is also told in one line on standard error when that is not the\n"
           "screen's terminal.\n"
           "\n"
           "Every other argument is ignored. See reriduru(8).\n";
}

std::string versionText() {
    // The pieces are joined at compile time, so RERIDURU_VERSION must be a string literal.
    return "reriduru " RERIDURU_VERSION "\n";
}

int answerRequest(CommandRequest request, std::FILE* out) {
    const std::string text = request == CommandRequest::Version ? versionText() : usageText();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // fwrite may leave the text in the stream's buffer, so a full disk can show only at the flush.
    // The flush comes first in the condition so that it is tried even after a short write.
    if (std::fflush(out) != 0 || !written) {
        std::fputs("reriduru: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

}  // namespace reriduru
