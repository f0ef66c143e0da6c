/*
 * Tests the command line from arguments to written answer. A table drives readCommandLine through
 * the precedence rules, and further tests check the form of the version and usage texts. The
 * answer functions write to memory streams, whose contents are compared with the same text
 * functions, and to a device that refuses every write.
 */
#include "run/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace reriduru {
namespace {

// Each row is one command line without the program name. The rows with two options fix the
// precedence: misuse over help, the first of help and version, help over dry run and restore, last
// over dry run.
TEST(CommandLineTest, RequestFromArguments) {
    struct Row {
        const char* name;
        std::vector<const char*> arguments;
        CommandRequest expected;
    };
    const Row rows[] = {
        {"no arguments", {}, CommandRequest::Run},
        {"help", {"--help"}, CommandRequest::Help},
        {"version", {"--version"}, CommandRequest::Version},
        {"arguments without a dash are ignored", {"foo", "/srv/league", "-"}, CommandRequest::Run},
        {"an unknown short option", {"-d"}, CommandRequest::Misuse},
        {"an unknown long option", {"--dryrun"}, CommandRequest::Misuse},
        {"an unknown option after a dry run", {"-n", "-x"}, CommandRequest::Misuse},
        {"a known and an unknown short option grouped", {"-nd"}, CommandRequest::Misuse},
        {"grouped known short options", {"-nn"}, CommandRequest::DryRun},
        {"an unknown option wins over help", {"--help", "-x"}, CommandRequest::Misuse},
        {"after -- nothing is an option", {"--", "-x", "--help", "-n"}, CommandRequest::Run},
        {"options before -- count", {"-n", "--", "-x"}, CommandRequest::DryRun},
        {"help after an ignored argument", {"nightly", "--help"}, CommandRequest::Help},
        {"the first of the two decides", {"--version", "--help"}, CommandRequest::Version},
        {"the other order", {"--help", "--version"}, CommandRequest::Help},
        {"only the exact long forms", {"--HELP"}, CommandRequest::Misuse},
        {"no short form of help", {"-h"}, CommandRequest::Misuse},
        {"no short form of the version", {"-V"}, CommandRequest::Misuse},
        {"no value for help", {"--help=1"}, CommandRequest::Misuse},
        {"a word is no option", {"help", "version"}, CommandRequest::Run},
        {"a prefix is no abbreviation", {"--vers"}, CommandRequest::Misuse},
        {"the end of argv stops the scan", {nullptr, "--help"}, CommandRequest::Run},
        {"dry run", {"--dry-run"}, CommandRequest::DryRun},
        {"dry run, short form, among ignored arguments", {"nightly", "-n"}, CommandRequest::DryRun},
        {"help wins over a dry run", {"-n", "--help"}, CommandRequest::Help},
        {"only the exact forms of the dry run", {"-N"}, CommandRequest::Misuse},
        {"no value for the dry run", {"--dry-run=1"}, CommandRequest::Misuse},
        {"the last run", {"--last"}, CommandRequest::Last},
        {"the last run, a dry run beside it", {"-n", "--last"}, CommandRequest::Last},
        {"a restore", {"--restore"}, CommandRequest::Restore},
        {"a restore previewed", {"--restore", "--dry-run"}, CommandRequest::RestoreDryRun},
        {"a restore previewed, short form first",
         {"-n", "--restore"},
         CommandRequest::RestoreDryRun},
        {"help wins over a restore", {"--restore", "--help"}, CommandRequest::Help},
        {"no abbreviation of the restore", {"--rest"}, CommandRequest::Misuse},
    };
    for (const Row& row : rows) {
        // Adds the row's name to a failure message, since all rows share one expectation.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readCommandLine(row.arguments), row.expected);
    }
}

TEST(CommandLineTest, VersionTextNamesProgramAndDottedVersion) {
    // MatchesRegex must match the whole string, so a version with a suffix after the third number,
    // or a missing line end, fails.
    EXPECT_THAT(versionText(), testing::MatchesRegex("reriduru [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(CommandLineTest, UsageFitsEightyColumnsAndNamesBothOptions) {
    const std::string usage = usageText();
    EXPECT_THAT(usage, testing::StartsWith("Usage: reriduru "));
    EXPECT_THAT(usage, testing::HasSubstr("--help"));
    EXPECT_THAT(usage, testing::HasSubstr("--version"));
    // The loop below relies on this. Without a final line end, find would return npos, end + 1
    // would wrap to 0 and the loop would start over without end.
    ASSERT_EQ(usage.back(), '\n');
    std::size_t start = 0;
    while (start < usage.size()) {
        const std::size_t end = usage.find('\n', start);
        SCOPED_TRACE(usage.substr(start, end - start));
        // The difference leaves out the line end, so a line may show 79 characters and the
        // eightieth column stays free.
        EXPECT_LE(end - start, 79u);
        start = end + 1;
    }
}

// Writes the answer to a memory stream and returns what arrived.
std::string answerOf(CommandRequest request, int& status) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) throw std::runtime_error("open_memstream failed");
    status = answerRequest(request, out);
    // The buffer and its size are dependable after a flush or close, so the stream is closed
    // before they are read. The buffer is then the caller's to free, once its text has been
    // copied.
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(CommandLineTest, AnswerWritesTheRequestedText) {
    // Starts from a value that answerRequest does not return, so that a status left unset cannot
    // pass for success. It is reset before the second call, or the first 0 would linger.
    int status = -1;
    EXPECT_EQ(answerOf(CommandRequest::Help, status), usageText());
    EXPECT_EQ(status, 0);
    status = -1;
    EXPECT_EQ(answerOf(CommandRequest::Version, status), versionText());
    EXPECT_EQ(status, 0);
}

TEST(CommandLineTest, MisuseNamesTheOptionThenTheUsage) {
    // "nightly" is ignored and "-n" is known, so "--dryrun" is the first unknown option; "-d" is
    // unknown too but comes later and is not reported.
    const std::vector<const char*> arguments = {"nightly", "-n", "--dryrun", "-d"};
    EXPECT_EQ(firstUnknownOption(arguments), "--dryrun");
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* err = open_memstream(&buffer, &size);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(answerMisuse("--dryrun", err), 2);
    std::fclose(err);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text, "reriduru: unknown option --dryrun\n" + usageText());
}

TEST(CommandLineTest, AnswerThatCannotBeWrittenFails) {
    // On Linux this device opens normally and fails each write with "no space left", so the
    // failure arises in the write or flush within answerRequest and not at the opening.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    testing::internal::CaptureStderr();
    const int status = answerRequest(CommandRequest::Help, full);
    // Ends the capture before the expectations, so that their own output is not swallowed.
    const std::string note = testing::internal::GetCapturedStderr();
    std::fclose(full);
    EXPECT_EQ(status, 1);
    EXPECT_THAT(note, testing::HasSubstr("cannot write"));
}

}  // namespace
}  // namespace reriduru
