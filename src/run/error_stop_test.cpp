/*
 * Checks the one-line report that errorReport builds from a RunError, a directory and an identity.
 * Each table row holds these inputs and the exact line expected, and together they cover how the
 * path is joined, when the message follows in parentheses and when the identity is added.
 */
#include "run/error_stop.h"

#include <gtest/gtest.h>

#include <string>

namespace reriduru {
namespace {

TEST(ErrorReportTest, OneLinePerFailure) {
    struct Row {
        const char* label;
        // The braces give the message, the location and the cause, which holds subject, reason
        // and, where needed, the kind. The location stays empty because errorReport does not use
        // it.
        RunError error;
        std::string directory;
        std::string identity;
        std::string expected;
    };
    // The subject is joined to "/srv/league" with a slash but to "/" without a second one, and an
    // empty subject leaves the directory alone. The limit row's message ends with its reason, so
    // the parentheses are dropped. The disk row passes an identity that must not appear, because
    // its reason is not a refused access.
    const Row rows[] = {
        {"a file in a league",
         {"File not found", {}, {"player.bgn", "No such file or directory"}},
         "/srv/reriduru/north",
         "",
         "reriduru: /srv/reriduru/north/player.bgn: No such file or directory (File not found)\n"},
        {"a file in the root directory: one slash",
         {"File not found", {}, {"RERIDURU.CFG", "No such file or directory"}},
         "/",
         "",
         "reriduru: /RERIDURU.CFG: No such file or directory (File not found)\n"},
        {"the directory itself",
         {"Permission denied",
          {},
          {"", "another run holds this directory", StopKind::DirectoryBusy}},
         "/srv/league",
         "",
         "reriduru: /srv/league: another run holds this directory (Permission denied)\n"},
        {"no reason: the message alone",
         {"Illegal function call", {}, {}},
         "/srv/league",
         "",
         "reriduru: /srv/league: Illegal function call\n"},
        {"a message that only repeats the reason with the file's name is left out",
         {"RERIDURU.CFG completed limit \"abc\" is not a number of days",
          {},
          {"RERIDURU.CFG", "completed limit \"abc\" is not a number of days"}},
         "/srv/league",
         "",
         "reriduru: /srv/league/RERIDURU.CFG: completed limit \"abc\" is not a number of days\n"},
        {"a refused access names who was refused",
         {"Path/File access error", {}, {"RERIDURU.CFG", "Permission denied"}},
         "/srv/league",
         "pipdancer in groups pipdancer, league",
         "reriduru: /srv/league/RERIDURU.CFG: Permission denied to pipdancer in groups pipdancer, "
         "league (Path/File access error)\n"},
        {"other reasons name nobody",
         {"Disk full", {}, {"PLAYER.BBU", "No space left on device"}},
         "/srv/league",
         "gamesrv in groups gamesrv",
         "reriduru: /srv/league/PLAYER.BBU: No space left on device (Disk full)\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(errorReport(row.error, row.directory, row.identity), row.expected);
    }
}

}  // namespace
}  // namespace reriduru
