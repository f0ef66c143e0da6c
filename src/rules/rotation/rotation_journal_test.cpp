#include "rules/rotation/rotation_journal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "fakes/faulty_file_system.h"
#include "harness/file_rig.h"
#include "harness/run_error_probe.h"

namespace reriduru {
namespace {

using namespace harness;

TEST(RotationJournal, ChecksumOfKnownTexts) {
    const struct {
        const char* text;
        std::uint64_t hash;
    } rows[] = {
        {"", 0x2d06800538d394c2ULL},
        {"a", 0xe6c632b61e964e1fULL},
        {"foobar", 0xd78fda63144c5c84ULL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(checksum64(row.text), row.hash);
    }
    // Every byte counts, NUL and 1Ah included.
    EXPECT_NE(checksum64(std::string("a\0b", 3)), checksum64(std::string("a\0c", 3)));
    EXPECT_EQ(stampOf(std::string("x\x1Ay", 3)).size, 3u);
}

const RotationJournal kJournal{{1234, 0x0123456789ABCDEFULL},
                               {5, 0xFEDCBA9876543210ULL},
                               {1230, 0x1111111111111111ULL},
                               {77, 0x2222222222222222ULL},
                               12,
                               7};

std::string withEndLine(const std::string& body) {
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llX", static_cast<unsigned long long>(checksum64(body)));
    return body + "END, " + sum + "\r\n";
}

constexpr std::string_view kStampLines =
    "PLAYER.BBU, 00000000000000001234, 0123456789ABCDEF\r\n"
    "DRIM.IBU, 00000000000000000005, FEDCBA9876543210\r\n"
    "PLAYER.BGN, 00000000000000001230, 1111111111111111\r\n"
    "DRIM.IDX, 00000000000000000077, 2222222222222222\r\n";

TEST(RotationJournal, TextIsSevenCrLfLinesOfOneLengthAndReadsBack) {
    const std::string text = journalText(kJournal);
    EXPECT_EQ(text, withEndLine("RERIDURU BACKUP JOURNAL 2\r\n" + std::string(kStampLines) +
                                "READ, 12 PLAYERS, 07 GAMES\r\n"));
    EXPECT_EQ(parseJournal(text), kJournal);
    const RotationJournal extremes{{0, 0}, {UINT64_MAX, UINT64_MAX}, {UINT64_MAX, 0}, {0, 1}, 99,
                                   0};
    EXPECT_EQ(parseJournal(journalText(extremes)), extremes);
    // Whatever it records, a journal has the one length that the reservation keeps for it.
    EXPECT_EQ(text.size(), kJournalSize);
    EXPECT_EQ(journalText(extremes).size(), kJournalSize);
    EXPECT_EQ(reservationText().size(), kJournalSize);
}

// A journal of the earlier version, without the counts of what was read, is read as such; so is
// its reservation, and a count that is not two digits makes none.
TEST(RotationJournal, AJournalOfTheEarlierVersionReadsBackWithoutCounts) {
    const std::string earlier =
        withEndLine("RERIDURU BACKUP JOURNAL\r\n" + std::string(kStampLines));
    EXPECT_EQ(earlier.size(), kEarlierJournalSize);
    RotationJournal withoutCounts = kJournal;
    withoutCounts.playersRead = withoutCounts.gamesRead = std::nullopt;
    EXPECT_EQ(parseJournal(earlier), withoutCounts);
    EXPECT_EQ(journalText(withoutCounts), earlier);
    std::string earlierReservation =
        "RERIDURU BACKUP JOURNAL\r\nSPACE RESERVED, NO BACKUP BEGUN\r\n";
    earlierReservation.append(kEarlierJournalSize - earlierReservation.size() - 2, ' ');
    earlierReservation += "\r\n";
    EXPECT_TRUE(isReservation(earlierReservation));
    EXPECT_TRUE(isReservation(earlierReservation.substr(0, 30)));
    for (const char* counts : {"READ, 1A PLAYERS, 07 GAMES\r\n", "READ, 12 PLAYERS, 7 GAMES \r\n",
                               "READ, 12 PLAYERS, 07 GAMEZ\r\n"}) {
        SCOPED_TRACE(counts);
        EXPECT_EQ(parseJournal(withEndLine("RERIDURU BACKUP JOURNAL 2\r\n" +
                                           std::string(kStampLines) + counts)),
                  std::nullopt);
    }
}

// The reservation and each first part of it (a power cut while it was written) read as such;
// a journal, or a journal written over part of the reservation, does not.
TEST(RotationJournal, AReservationIsToldFromAJournal) {
    const std::string reservation(reservationText());
    for (std::size_t length = 0; length <= reservation.size(); ++length) {
        SCOPED_TRACE("the first " + std::to_string(length) + " bytes");
        EXPECT_TRUE(isReservation(reservation.substr(0, length)));
        EXPECT_EQ(parseJournal(reservation.substr(0, length)), std::nullopt);
    }
    const std::string journal = journalText(kJournal);
    EXPECT_FALSE(isReservation(journal));
    EXPECT_FALSE(isReservation(journal.substr(0, 40) + reservation.substr(40)));
    EXPECT_FALSE(isReservation(reservation + " "));
}

// A journal whose writing was cut off anywhere, or whose bytes are not exactly those of a journal,
// is none.
TEST(RotationJournal, OnlyAWholeJournalCounts) {
    const std::string text = journalText(kJournal);
    for (std::size_t length = 0; length < text.size(); ++length) {
        SCOPED_TRACE("cut off after " + std::to_string(length) + " bytes");
        EXPECT_EQ(parseJournal(text.substr(0, length)), std::nullopt);
    }
    for (std::size_t at = 0; at < text.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at) + " changed");
        std::string changed = text;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(parseJournal(changed), std::nullopt);
    }
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const struct {
        const char* name;
        std::string text;
    } rows[] = {
        {"zeros of its length", std::string(text.size(), '\0')},
        {"bytes after the end line", text + "\r\n"},
        {"an end mark after it", text + "\x1A"},
        {"a size without its leading zeros", replaced("00000000000000001234", "1234")},
        {"a size with a sign", replaced("00000000000000001234", "+0000000000000001234")},
        {"a checksum in lower case", replaced("0123456789ABCDEF", "0123456789abcdef")},
        {"LF line ends", replaced("\r\n", "\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseJournal(row.text), std::nullopt);
    }
}

// A file of several blocks is hashed block by block to the same stamp as its bytes at once.
TEST(RotationJournal, StampOfAFileOfSeveralBlocks) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += static_cast<char>('A' + i % 26);
    FileRig rig;
    rig.fs.putFile("PLAYER.BBU", text);
    EXPECT_EQ(stampOfFile(rig.files, "player.bbu"), (FileStamp{200000, 0x1b9379bdf4d57a39ULL}));
    EXPECT_EQ(stampOf(text), (FileStamp{200000, 0x1b9379bdf4d57a39ULL}));
}

TEST(RotationJournal, ReservedThenWrittenInPlaceAndRemovedOnStableStorage) {
    FileRig rig;
    rig.fs.putFile("PLAYER.BBU", "new players\r\n");
    reserveJournal(rig.files);
    EXPECT_EQ(rig.fs.content("RERIDURU.JNL"), std::string(reservationText()));
    EXPECT_EQ(rig.fs.openHandles(), 0u);
    MemoryFileSystem reservedAtPowerCut = rig.fs;
    const auto reserved = reservedAtPowerCut.crash(0);
    // Its content is on stable storage; its entry may or may not have been kept.
    if (reserved.contains("RERIDURU.JNL")) {
        EXPECT_EQ(reserved.at("RERIDURU.JNL"), std::string(reservationText()));
    }

    writeJournal(rig.files, kJournal);
    EXPECT_EQ(rig.fs.content("RERIDURU.JNL"), journalText(kJournal));
    EXPECT_EQ(rig.fs.openHandles(), 0u);
    EXPECT_EQ(rig.fs.unsyncedDirectoryChanges(), 0u);
    MemoryFileSystem afterPowerCut = rig.fs;
    EXPECT_EQ(afterPowerCut.crash().at("RERIDURU.JNL"), journalText(kJournal));

    EXPECT_EQ(stampOfFile(rig.files, "player.bbu"), stampOf("new players\r\n"));
    // A file only checked is not a file the run read.
    EXPECT_EQ(fileRead(rig.files, "player.bbu"), nullptr);

    removeJournal(rig.files);
    EXPECT_EQ(rig.fs.content("RERIDURU.JNL"), std::nullopt);
    EXPECT_EQ(rig.fs.unsyncedDirectoryChanges(), 0u);
}

// The stamp a run keeps of each file it read is taken from the bytes its first read took.
TEST(RotationJournal, TheFirstReadOfAFileStampsTheBytesItTook) {
    FileRig rig;
    rig.fs.putFile("player.bgn", "KRV\r\nANN LEE, 1, 2, 3, 4, A\r\n");
    RecordReader& reader = openForReading(rig.files, "PLAYER.BGN");
    EXPECT_EQ(fileRead(rig.files, "player.bgn")->stamp, std::nullopt);
    readLine(rig.files, reader);
    rig.fs.putFile("player.bgn", "changed on the disk after the read");
    close(rig.files, reader);
    EXPECT_EQ(fileRead(rig.files, "player.bgn")->stamp,
              stampOf("KRV\r\nANN LEE, 1, 2, 3, 4, A\r\n"));
    // A second opening keeps what the first one took.
    RecordReader& again = openForReading(rig.files, "player.bgn");
    readLine(rig.files, again);
    close(rig.files, again);
    EXPECT_EQ(fileRead(rig.files, "player.bgn")->stamp,
              stampOf("KRV\r\nANN LEE, 1, 2, 3, 4, A\r\n"));
}

// The scan stamps the bytes as it reads them, block by block: however far the reads go before the
// close, and past an end mark, the stamp is that of every byte of the file.
TEST(RotationJournal, TheFirstReadStampsEveryByteHoweverFarItReads) {
    std::string content;
    for (int i = 0; content.size() < 300000; ++i) {
        content += std::string(static_cast<std::size_t>(i * 7919 % 90000),
                               static_cast<char>('a' + i % 26)) +
                   ", ";
    }
    content += "last\r\n\x1A after the end mark";
    for (const std::size_t fields : {std::size_t{0}, std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
        SCOPED_TRACE(fields);
        FileRig rig;
        rig.fs.putFile("player.bgn", content);
        RecordReader& reader = openForReading(rig.files, "player.bgn");
        for (std::size_t read = 0; read < fields && !atEnd(rig.files, reader); ++read) {
            readTextField(rig.files, reader);
        }
        close(rig.files, reader);
        EXPECT_EQ(fileRead(rig.files, "player.bgn")->stamp,
                  fields == 0 ? std::nullopt : std::optional(stampOf(content)));
    }
}

// The whole bytes of a file, as stored: an end mark, NUL bytes and bytes beyond the first block
// are all there.
TEST(RotationJournal, ReadAllBytesReadsToThePhysicalEnd) {
    FileRig rig;
    std::string content = std::string("a\x1A\0b", 4) + std::string(kFileBlockSize + 7, 'x');
    rig.fs.putFile("DRIM.IBU", content);
    rig.fs.setReadLimit(1000);
    EXPECT_EQ(readAllBytes(rig.files, "drim.ibu"), content);
    EXPECT_EQ(rig.fs.openHandles(), 0u);
    // A file only checked is not a file the run read.
    EXPECT_EQ(fileRead(rig.files, "drim.ibu"), nullptr);
    EXPECT_TRUE(fileExists(rig.files, "Drim.Ibu"));
    EXPECT_FALSE(fileExists(rig.files, "drim.idx"));

    EXPECT_EQ(failureOf([&] { readAllBytes(rig.files, "drim.idx"); }), message::kFileNotFound);
    FaultyFileSystem faulty(rig.fs, rig.fs);
    faulty.failOperation(FsOperation::ReadAt, "DRIM.IBU", EIO);
    Files breaking(faulty, faulty, rig.boundary);
    EXPECT_EQ(failureOf([&] { readAllBytes(breaking, "DRIM.IBU"); }),
              message::kPathFileAccessError);
    // The file stays open for the run's end to close, as after every failed read.
    closeOpenFile(breaking);
    EXPECT_EQ(rig.fs.openHandles(), 0u);
}

}  // namespace
}  // namespace reriduru
