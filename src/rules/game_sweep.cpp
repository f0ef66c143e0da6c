/*
 * Walks the game slots from 1 to the last one in use, reads each from the open index into the game
 * table, and keeps it or empties its slot by its age and status. sweepGames drives the loop: the
 * date becomes a day number, judge picks the verdict, and the matching remove or show function
 * carries it out. An abandoned game may also raise a loss count in the player table through
 * creditLoss. Counts and copies of the removed games gather in the SweepCounts that is returned.
 */
#include "rules/game_sweep.h"

#include <optional>
#include <string>

#include "base/number_text.h"
#include "base/shown_text.h"

namespace reriduru {
namespace {

enum class Verdict { Completed, Inactive, Stays };

// An X game within the completed limit still faces the inactive test. With limits of 60 and 30
// days, an X game 40 days old fails 40 > 60, passes 40 > 30 and is judged Inactive.
Verdict judge(const GameSlot& game, DayNumber gameDay, const SweepGround& input) {
    // Both sums in double precision, not rounded before the comparison; both tests strict.
    const double today = input.today;
    // With today at 12501 and a limit of 7, a game of day 12494 stays and one of day 12493 goes.
    if (game.status == "X" && today > double{gameDay} + double{input.limits.completedDays}) {
        return Verdict::Completed;
    }
    if (today > double{gameDay} + double{input.limits.inactiveDays}) return Verdict::Inactive;
    return Verdict::Stays;
}

void showRemoval(Console& console, std::string_view label, const GameSlot& game, float gameAge) {
    console.printText(label);
    console.printText(game.firstPlayer);
    console.printText(" ");
    console.printText(game.secondPlayer);
    console.printText(" ");
    console.printText(game.status);
    console.printText(" ");
    console.printText(game.gameDate);
    console.setForeground(kBrightWhite);
    console.printText(" Days=");
    console.printNumber(gameAge);
    console.lineBreak();
}

// Copies the texts into strings of their own, because both callers empty the slot afterwards. The
// last member, creditedPlayer, starts empty and is set by removeInactive once a loss is credited.
RemovedGame removedGame(RemovalKind kind, int slot, const GameSlot& game, float gameAge) {
    return {kind,
            slot,
            std::string(game.firstPlayer),
            std::string(game.secondPlayer),
            std::string(game.status),
            std::string(game.gameDate),
            gameAge,
            {}};
}

// The player who abandoned an inactive game: the one whose turn it was.
std::optional<FieldText> loserOf(const GameSlot& game) {
    // The letters are compared exactly: a status of "w", "X" or nothing names nobody.
    if (game.status == "W") return game.firstPlayer;
    if (game.status == "B") return game.secondPlayer;
    return std::nullopt;
}

void showSummary(Console& console, float count, std::string_view what, bool preview) {
    console.printText(preview ? "The KRV Maintenance Program would Delete"
                              : "The KRV Maintenance Program has Deleted");
    console.printNumber(count);
    console.printText(what);
    console.lineBreak();
}

}  // namespace

bool creditLoss(Console& console, PlayerTable& players, std::string_view loserName) {
    for (std::size_t index = 0; index < players.slots.size(); ++index) {
        PlayerSlot& player = players.slots[index];
        // The comparison is exact, so "bob" does not find BOB. The return at the end of the body
        // stops at the first match and leaves later slots of the same name alone.
        if (player.playerName() != loserName) continue;
        // The header is the file's first line, the first player its second.
        const NumberSource source{kPlayerFileName, "line " + std::to_string(index + 2) +
                                                       ": losses field " +
                                                       shownText(player.lossCount())};
        // The count goes from text to number and back: "12" becomes "13", "2.5" becomes "3.5" and
        // an empty field becomes "1".
        player.lossCount() =
            trimLeadingBlanks(numberToText(textToNumber(player.lossCount(), source) + 1.0));
        console.setForeground(kLightRed);
        console.printText("    Game Abandoned.. Player ");
        console.setForeground(kBrightWhite);
        console.printText(loserName);
        console.setForeground(kLightRed);
        console.printText(" Credited with one LOSS.");
        console.lineBreak();
        console.setForeground(kYellow);
        console.beep(888, 1);
        return true;
    }
    return false;
}

namespace {

void showFreeSlot(Console& console, int slot) {
    console.setForeground(kBrightWhite);
    console.printGameNumber(slot);
    console.printText("No Game");
    console.lineBreak();
    console.pause(1);
}

// The day of the game in `slot`; a date that is no number stops the run, naming the field.
DayNumber gameDayOf(const GameSlot& game, int slot) {
    return dayNumberOf(game.gameDate, NumberSource{kGameIndexName, "line " + std::to_string(slot) +
                                                                       ": date field " +
                                                                       shownText(game.gameDate)});
}

// The game has to be shown and copied before its slot is overwritten, since both steps read from
// the slot itself.
void removeCompleted(StepBoundary& decided, Console& console, GameSlot& game, int slot,
                     float gameAge, SweepCounts& counts) {
    counts.completedCount += 1;
    decided.stepDone();
    showRemoval(console, kCompletedRemovedLabel, game, gameAge);
    counts.removedGames.push_back(removedGame(RemovalKind::Completed, slot, game, gameAge));
    game = GameSlot{};
    decided.stepDone();
}

// Removes the abandoned game and credits its loser with a loss.
void removeInactive(StepBoundary& decided, Console& console, GameSlot& game, int slot,
                    float gameAge, PlayerTable& players, SweepCounts& counts) {
    counts.inactiveCount += 1;
    decided.stepDone();
    showRemoval(console, kInactiveRemovedLabel, game, gameAge);
    // The reference stays valid because nothing more is added to the vector before the credited
    // name is set.
    RemovedGame& removed =
        counts.removedGames.emplace_back(removedGame(RemovalKind::Inactive, slot, game, gameAge));
    // Taken before the slot is emptied, as loserOf needs the status and the names.
    const std::optional<FieldText> loserName = loserOf(game);
    game = GameSlot{};
    decided.stepDone();
    // A "B" game without a second player names nobody: an empty name would match the first free
    // player slot, so nobody is credited.
    if (loserName && !loserName->empty() && creditLoss(console, players, *loserName)) {
        ++counts.creditedLosses;
        removed.creditedPlayer = std::string(*loserName);
    }
}

void showStays(Console& console) {
    console.setForeground(kLightGreen);
    console.printText("Game still in progress OR not yet scheduled for deletion..");
    console.lineBreak();
}

}  // namespace

SweepCounts sweepGames(Files& files, Console& console, RecordReader& gameIndex, GameTable& games,
                       PlayerTable& players, const SweepGround& input) {
    StepBoundary& decided = files.boundary;
    SweepCounts counts;
    for (int slot = 1; slot <= input.lastGame; ++slot) {
        readGameSlot(files, gameIndex, games, slot);
        // Slots count from 1 and the table from 0, so lastGame must not exceed the size of the
        // table.
        GameSlot& game = games.slots[slot - 1];
        // An empty first player marks a free slot. It is passed over before its date is looked at,
        // because an empty date would make it hundreds of thousands of days old and count it as an
        // inactive game.
        if (game.firstPlayer.empty()) {
            showFreeSlot(console, slot);
            continue;
        }
        const DayNumber gameDay = gameDayOf(game, slot);
        decided.stepDone();
        console.setForeground(kBrightWhite);
        console.printGameNumber(slot);
        console.setForeground(kYellow);

        const Verdict verdict = judge(game, gameDay, input);
        decided.stepDone();
        // The age is for the shown line and the RemovedGame; judge does its own sums. It is
        // negative for a game dated after today.
        const auto gameAge = static_cast<float>(double{input.today} - double{gameDay});
        switch (verdict) {
            case Verdict::Completed:
                removeCompleted(decided, console, game, slot, gameAge, counts);
                break;
            case Verdict::Inactive:
                removeInactive(decided, console, game, slot, gameAge, players, counts);
                break;
            case Verdict::Stays:
                showStays(console);
                break;
        }
        console.pause(1);
    }
    closeGameIndex(files, gameIndex);
    console.setForeground(kBrightWhite);
    // The preview flag changes only the wording of these two lines: the tables and counts are
    // altered in a preview just as in a real run.
    showSummary(console, counts.completedCount, "Completed DRIM Games..", input.preview);
    showSummary(console, counts.inactiveCount, "Inactive DRIM Games..", input.preview);
    return counts;
}

}  // namespace reriduru
