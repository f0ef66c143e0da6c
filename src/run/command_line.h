#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace reriduru {

// What the command line asks of the program. A run takes no arguments, but callers (old
// scripts, schedulers) may pass some: every argument that does not begin with "-" is ignored.
enum class CommandRequest {
    Run,
    DryRun,   // the whole job up to the first change of a file, on the real files, changing none
    Last,     // the record of the last run that rotated, and the files against it
    Restore,  // the league put back as it was before that run
    RestoreDryRun,  // what a restore would do, changing nothing
    Help,
    Version,
    Misuse  // an option the program does not have: nothing is run
};

// What the arguments (the program name left out) ask. An argument that begins with "-" and is
// none of "--help", "--version", "--dry-run" and "-n" (short options may be grouped: "-nn") is
// a misuse, wherever it stands, and nothing else counts; "--" ends the options, and every
// argument after it is ignored like any other that does not begin with "-" (so is "-" alone).
// Otherwise the first of "--help" and "--version" decides; without either, "--last" asks for the
// record of the last run, "--restore" for a restore ("--restore" with "--dry-run" or "-n" for its
// preview), "--dry-run" or "-n" anywhere for a dry run, and without any of them the request is
// a run.
CommandRequest readCommandLine(std::span<const char* const> arguments);
// The first argument that makes the command line a misuse; empty when there is none.
std::string firstUnknownOption(std::span<const char* const> arguments);

std::string usageText();
std::string versionText();

// Writes the text that Help or Version asks for and returns the exit status: 0, or 1 with a
// note on standard error when the text could not be written in full. Touches no data file
// and leaves the terminal as it is.
int answerRequest(CommandRequest request, std::FILE* out);

// Tells `err` which option is unknown, followed by the usage, and returns the exit status of a
// misuse, 2.
int answerMisuse(std::string_view unknownOption, std::FILE* err);

}  // namespace reriduru
