/*
 * Turns the program's arguments into one CommandRequest and writes the answers that need no run:
 * usage, version and the misuse message. Both firstUnknownOption and readCommandLine look at the
 * part cut out by optionPart, so they agree on where the options end. readCommandLine first asks
 * for an unknown option and interprets the rest when there is none. No state is kept between
 * calls.
 */
#include "run/command_line.h"

#include <string_view>

#ifndef RERIDURU_VERSION
#error "RERIDURU_VERSION is given by the build, from the project version"
#endif

namespace reriduru {

namespace {

// An option added here is no longer refused, but it also needs its own branch in readCommandLine:
// without one it would fall through to Run, which changes files.
constexpr std::string_view kLongOptions[] = {"--help", "--version", "--dry-run", "--last",
                                             "--restore"};
constexpr std::string_view kShortOptions = "n";

// A lone "-" is too short to count, so isKnownOption gets at least one character after the dash.
bool isOption(std::string_view text) {
    return text.size() > 1 && text.front() == '-';
}

bool isKnownOption(std::string_view text) {
    for (const std::string_view option : kLongOptions) {
        if (text == option) return true;
    }
    // Long options must match whole: "--vers" ends here and is not read as a group of short
    // letters.
    if (text.starts_with("--")) return false;
    // Each letter after the dash must be a short option: "-nn" passes, while in "-nd" the search
    // stops at "d" and the group is unknown.
    return text.substr(1).find_first_not_of(kShortOptions) == std::string_view::npos;
}

// The options among the arguments: those before the end of argv and before "--".
std::span<const char* const> optionPart(std::span<const char* const> arguments) {
    std::size_t end = 0;
    // The null test must come before the string_view is built, since building one from a null
    // pointer is undefined.
    while (end < arguments.size() && arguments[end] != nullptr &&
           std::string_view(arguments[end]) != "--") {
        ++end;
    }
    return arguments.first(end);
}

}  // namespace

std::string firstUnknownOption(std::span<const char* const> arguments) {
    for (const char* argument : optionPart(arguments)) {
        const std::string_view text = argument;
        if (isOption(text) && !isKnownOption(text)) return std::string(text);
    }
    return {};
}

CommandRequest readCommandLine(std::span<const char* const> arguments) {
    // The whole option part is checked before any option takes effect, so "--help -x" is a misuse
    // although the help comes first.
    if (!firstUnknownOption(arguments).empty()) return CommandRequest::Misuse;
    bool dryRun = false;
    bool last = false;
    bool restore = false;
    for (const char* argument : optionPart(arguments)) {
        const std::string_view text = argument;
        if (text == "--help") return CommandRequest::Help;
        if (text == "--version") return CommandRequest::Version;
        // After the misuse check a short group can hold nothing but "n", so its letters are not
        // examined. A second short option would need them told apart here.
        if (isOption(text) && !text.starts_with("--")) dryRun = true;
        if (text == "--dry-run") dryRun = true;
        if (text == "--last") last = true;
        if (text == "--restore") restore = true;
    }
    // The order ranks the requests: "--last" wins over "--restore" and makes a dry run irrelevant,
    // so "-n --last" gives Last.
    if (last) return CommandRequest::Last;
    if (restore) return dryRun ? CommandRequest::RestoreDryRun : CommandRequest::Restore;
    return dryRun ? CommandRequest::DryRun : CommandRequest::Run;
}

std::string usageText() {
    return "Usage: reriduru [--dry-run] [--last | --restore] | --help | --version\n"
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
           "  --last         show what the last run that rotated did\n"
           "  --restore      undo that run (with -n: say what it would do)\n"
           "  --help         show this text and exit\n"
           "  --version      show the version and exit\n"
           "\n"
           "Exit status: 0 when the run ended normally (also with nothing to remove, or\n"
           "abandoned with F2), 1 when it failed, 2 for an unknown option, 75 when another\n"
           "run holds the directory.\n"
           "\n"
           "Any other option is refused with exit status 2 before anything is opened;\n"
           "arguments that do not begin with - (and all after --) are ignored.\n"
           "See reriduru(8).\n";
}

std::string versionText() {
    // Joined by literal concatenation, so RERIDURU_VERSION must be defined as a quoted string.
    return "reriduru " RERIDURU_VERSION "\n";
}

int answerRequest(CommandRequest request, std::FILE* out) {
    const std::string text = request == CommandRequest::Version ? versionText() : usageText();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    // The text may still sit in the stream's buffer after fwrite, and a full device then shows up
    // at the flush. The flush stands first in the condition so that it also happens after a short
    // write.
    if (std::fflush(out) != 0 || !written) {
        std::fputs("reriduru: cannot write to standard output\n", stderr);
        return 1;
    }
    return 0;
}

int answerMisuse(std::string_view unknownOption, std::FILE* err) {
    const std::string text =
        "reriduru: unknown option " + std::string(unknownOption) + "\n" + usageText();
    // Write results are not checked: the status is 2 whether or not the message arrives.
    std::fwrite(text.data(), 1, text.size(), err);
    std::fflush(err);
    return 2;
}

}  // namespace reriduru
