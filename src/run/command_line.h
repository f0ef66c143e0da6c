#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace reriduru {

// What the command line asks of the program. A run takes no arguments, but callers (old
// scripts, schedulers) may pass some: every argument other than the ones below is ignored.
enum class CommandRequest {
    Run,
    DryRun,  // the whole job up to the first change of a file, on the real files, changing none
    Help,
    Version
};

// The first of "--help" and "--version" among the arguments (the program name left out)
// decides; without either, "--dry-run" or "-n" anywhere asks for a dry run, and without any of
// them the request is a run.
CommandRequest readCommandLine(std::span<const char* const> arguments);

std::string usageText();
std::string versionText();

// Writes the text that Help or Version asks for and returns the exit status: 0, or 1 with a
// note on standard error when the text could not be written in full. Touches no data file
// and leaves the terminal as it is.
int answerRequest(CommandRequest request, std::FILE* out);

}  // namespace reriduru
