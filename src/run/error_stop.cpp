#include "run/error_stop.h"

#include <cerrno>
#include <string>

#include "files/file_errors.h"
#include "rules/live_directory.h"

namespace reriduru {
namespace {

void showErrorLine(Console& console, const RunError& error) {
    console.writeStopLineEnd();
    console.writeStopText(errorLine(error));
    console.writeStopLineEnd();
}

void reportError(ErrorReport& errors, Files& files, const RunError& error) {
    errors.reportError(errorReport(error, files.fs.directoryPath(), identityText(files.process)));
}

}  // namespace

std::string errorLine(const RunError& error) {
    return error.message + " in module " + std::string(kModuleName) + " at address " +
           formatLocation(error.location);
}

std::string errorPath(const RunError& error, std::string_view directory) {
    std::string path(directory);
    if (!error.cause.subject.empty()) {
        if (path.empty() || path.back() != '/') path += '/';
        path += error.cause.subject;
    }
    return path;
}

std::string errorReport(const RunError& error, std::string_view directory,
                        std::string_view identity) {
    std::string line = "reriduru: ";
    line += errorPath(error, directory);
    line += ": ";
    const std::string_view reason = error.cause.reason;
    if (reason.empty()) {
        line += error.message;
    } else {
        line += reason;
        // A refused access says whom it refused.
        if (!identity.empty() && (reason == systemReason(EACCES) || reason == systemReason(EPERM)))
            line += " to " + std::string(identity);
        // The message in parentheses where it tells more than the reason: not its repeat.
        if (!std::string_view(error.message).ends_with(reason)) {
            line += " (";
            line += error.message;
            line += ')';
        }
    }
    line += '\n';
    return line;
}

int errorStop(Console& console, const Terminal& terminal, Files& files, const RunError& error) {
    showErrorLine(console, error);
    reportError(terminal.errors, files, error);
    try {
        closeOpenFile(files);
    } catch (const RunError& closeError) {
        // Writing out the open file failed as well: that is reported too, after the first.
        showErrorLine(console, closeError);
        reportError(terminal.errors, files, closeError);
    }
    if (terminal.keys.inputIsTerminal() && terminal.output.outputIsTerminal()) {
        console.writeStopLineEnd();
        console.writeStopText("Hit any key to return to system");
        // A short moment, so that a key already on its way counts as typed before the wait.
        terminal.keys.waitForKey(terminal.keys.now() + ticksDuration(2));
        terminal.keys.awaitFreshKey();
        console.writeStopLineEnd();
    }
    return error.cause.kind == StopKind::DirectoryBusy ? kExitDirectoryBusy : kExitFailed;
}

}  // namespace reriduru
