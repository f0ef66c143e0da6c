#include "files/config_file.h"

#include <gtest/gtest.h>

#include <string>

#include "base/run_error.h"
#include "fakes/memory_file_system.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;

struct Limits {
    float completed;
    float inactive;
};

struct LimitsRow {
    const char* name;
    std::string content;
    Limits expected;
    std::string storedName = "RERIDURU.CFG";
};

Limits load(MemoryFileSystem& fs) {
    NoStepBoundary boundary;
    Files files(fs, boundary);
    const MaintenanceLimits limits = loadLimits(files);
    EXPECT_EQ(files.reader, nullptr) << "the file stays open";
    EXPECT_EQ(fs.openHandles(), 0u);
    return {limits.completedDays, limits.inactiveDays};
}

TEST(LoadLimits, ReadsTheFirstTwoNumberFields) {
    const LimitsRow rows[] = {
        {"two lines", "7\r\n30\r\n", {7, 30}},
        {"one line with a comma", "7,30\r\n", {7, 30}},
        {"one line with blanks between", "7   30\r\n", {7, 30}},
        {"leading blanks, no last line end", "  7\r\n  30", {7, 30}},
        {"a word after each number", "7 days\r\n30 days\r\n", {7, 0}},
        {"empty first line", "\r\n7\r\n30\r\n", {0, 7}},
        {"single number and an empty line", "7\r\n\r\n", {7, 0}},
        {"a field that is no number", "abc\r\n30\r\n", {0, 30}},
        {"fraction and negative value", "7.5\r\n-3\r\n", {7.5f, -3}},
        {"text after the second field", "7\r\n30\r\n45\r\nsome comment\r\n", {7, 30}},
        {"stored name in lower case", "1,2\r\n", {1, 2}, "reriduru.cfg"},
    };
    for (const LimitsRow& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryFileSystem fs;
        fs.putFile(row.storedName, row.content);
        const Limits limits = load(fs);
        EXPECT_EQ(limits.completed, row.expected.completed);
        EXPECT_EQ(limits.inactive, row.expected.inactive);
        EXPECT_EQ(fs.content(row.storedName), row.content) << "the configuration is only read";
    }
}

TEST(LoadLimits, FailsWithoutTwoFields) {
    struct Row {
        const char* name;
        const char* content;  // nullptr: no file
        std::string_view message;
    };
    const Row rows[] = {
        {"no file", nullptr, message::kFileNotFound},
        {"empty file", "", message::kInputPastEndOfFile},
        {"only a Ctrl-Z", "\x1A", message::kInputPastEndOfFile},
        {"a single number and its line end", "7\r\n", message::kInputPastEndOfFile},
        {"lines ended by LF alone", "7\n30\n", message::kInputPastEndOfFile},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryFileSystem fs;
        if (row.content != nullptr) fs.putFile("RERIDURU.CFG", row.content);
        NoStepBoundary boundary;
        Files files(fs, boundary);
        EXPECT_EQ(failureOf([&] { loadLimits(files); }), row.message);
    }
}

}  // namespace
}  // namespace reriduru
