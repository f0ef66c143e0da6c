// Reads arbitrary bytes as a record text file with a script of reads chosen by the input, and
// checks the scanner against its rules:
// - no read ever gets past the end of the content (the first 1Ah or the physical end), and no
//   field or line holds a NUL or a 1Ah, or more bytes than were consumed;
// - once the end test gives yes, every read fails with "Input past end of file", and the bytes
//   after the content are told apart from padding (1Ah, NUL, CR, LF and blanks);
// - every field and line read keeps its text once the scanner and every other hold of the
//   bytes are gone: a view must keep them itself (the address sanitizer watches);
// - a number field's bytes (read instead of its value when bit 2 of the step is set) hold no 1Ah
//   and no more bytes than the read consumed;
// - what a read notes of each text field and line (whether it reads back as written) is what
//   writing it and reading it back gives, and so is the answer taken from the text's bytes: a
//   field is written at the start, in the middle and at the end of a record, a line as a line.
//
// Input: byte 0 chooses the length of the script, then the script (each byte's two low bits:
// text field, number field, line, end test), then the file's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"
#include "files/file_system.h"
#include "files/record_file.h"
#include "files/record_scanner.h"

namespace {

using namespace reriduru;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "record reader: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what) {
    if (!condition) fail(what);
}

// Writes `text` as the first, a middle and the last field of a record and reads the record
// back: whether each field is the text again, the record one line and nothing after it.
bool fieldWrittenReadsBack(std::string_view text) {
    std::string record(text);
    for (int more = 0; more < 2; ++more) record.append(kFieldSeparator).append(text);
    record += "\r\n";
    RecordScanner scanner;
    scanner.bytes = record;
    try {
        for (int field = 0; field < 3; ++field) {
            if (scanIsAtEnd(scanner) || scanTextField(scanner) != text) return false;
        }
    } catch (const RunError&) {
        return false;
    }
    return scanner.linesEnded == 1 && scanIsAtEnd(scanner);
}

// Writes `text` as a line and reads it back: whether it is the one line and nothing follows.
bool lineWrittenReadsBack(std::string_view text) {
    const std::string written = std::string(text) + "\r\n";
    RecordScanner scanner;
    scanner.bytes = written;
    try {
        if (scanLine(scanner) != text) return false;
    } catch (const RunError&) {
        return false;
    }
    return scanner.linesEnded == 1 && scanIsAtEnd(scanner);
}

// Runs the script over and over until one round after the end was met, and returns every result.
std::vector<std::string> readByScript(std::string_view input, std::string_view script) {
    // The bytes are held as a file system holds a file it read: the texts must keep them.
    auto held = std::make_shared<const HeldBytes>(std::string(input));
    const std::string_view content = held->bytes();
    const std::size_t contentEnd = std::min(content.find('\x1A'), content.size());
    RecordScanner scanner;
    scanner.bytes = content;
    scanner.owner = held;
    scanner.name = "FUZZ.TXT";
    held.reset();

    std::vector<std::string> results;
    std::vector<FieldText> kept;  // every text read, in order
    std::uint64_t delivered = 0;
    bool ended = false;
    // Every read but the end test consumes a byte: a script of end tests alone ends here.
    const std::size_t rounds = content.size() + 2;
    for (std::size_t round = 0; round < rounds && !ended; ++round) {
        // One whole round of the script after the end has been met, then no more.
        if (scanner.endMet) ended = true;
        for (const char step : script) {
            const int kind = static_cast<unsigned char>(step) & 3;
            const bool endBefore = scanner.endMet;
            const std::uint64_t offsetBefore = scanner.position;
            std::string result;
            try {
                switch (kind) {
                    case 0: {
                        kept.push_back(scanTextField(scanner));
                        const FieldText& text = kept.back();
                        result = "T" + std::string(text);
                        const bool readsBack = fieldWrittenReadsBack(text);
                        check(readsBackAsField(text) == readsBack,
                              "a text field's note differs from its write and read");
                        check(fieldReadsBack(text) == readsBack,
                              "a text field's bytes tell otherwise than its write and read");
                        check(scanner.lastFieldHeldCr ==
                                  (text.view().find('\r') != std::string_view::npos),
                              "a CR in a text field was noted wrong");
                        break;
                    }
                    case 1: {
                        if ((static_cast<unsigned char>(step) & 4) != 0) {
                            kept.push_back(FieldText(scanner.owner, readNumberBytes(scanner)));
                            result = "B" + std::string(kept.back());
                            check(result.find('\x1A') == std::string::npos,
                                  "a 1Ah was among a number field's bytes");
                            check(kept.back().size() <= scanner.position - offsetBefore,
                                  "a number field's bytes were more than it consumed");
                            break;
                        }
                        readNumberBytes(scanner);
                        const float number = numberOfPieces(scanner);
                        char bits[sizeof number];
                        std::memcpy(bits, &number, sizeof number);
                        result = "N" + std::string(bits, sizeof bits);
                        break;
                    }
                    case 2: {
                        kept.push_back(scanLine(scanner));
                        const FieldText& line = kept.back();
                        result = "L" + std::string(line);
                        const bool readsBack = lineWrittenReadsBack(line);
                        check(readsBackAsLine(line) == readsBack,
                              "a line's note differs from its write and read");
                        check(lineReadsBack(line) == readsBack,
                              "a line's bytes tell otherwise than its write and read");
                        break;
                    }
                    default: {
                        const bool end = scanIsAtEnd(scanner);
                        check(end || !endBefore, "the end test said no after the end");
                        ended = ended || end;
                        result = end ? "E1" : "E0";
                        break;
                    }
                }
                check(kind == 3 || !endBefore, "a read after the end succeeded");
                if (kind == 0 || kind == 2) {
                    check(result.find('\0') == std::string::npos, "a NUL was delivered");
                    check(result.find('\x1A') == std::string::npos, "a 1Ah was delivered");
                    delivered += result.size() - 1;
                }
            } catch (const RunError& error) {
                check(kind != 3, "the end test failed");
                if (endBefore) {
                    check(error.message == message::kInputPastEndOfFile,
                          "a read after the end did not fail with Input past end of file");
                }
                result = "!" + error.message;
            }
            check(scanner.position <= contentEnd, "a read went past the end of the content");
            check(delivered <= scanner.position, "more bytes delivered than consumed");
            check(!ended || scanner.endMet, "the end test said yes without meeting the end");
            results.push_back(std::move(result));
        }
    }
    if (scanner.endMet) {
        check(scanner.position == contentEnd, "the end was met before the content's end");
        const std::string_view rest =
            contentEnd < content.size() ? content.substr(contentEnd + 1) : std::string_view();
        const bool data =
            rest.find_first_not_of(std::string_view("\x1A\0\r\n ", 5)) != std::string_view::npos;
        check(dataAfterScannedContent(scanner) == data, "data after the content told wrong");
        check(scanner.position == contentEnd, "looking after the content moved the scanner");
        try {
            scanLine(scanner);
            fail("a line was read after the end");
        } catch (const RunError& error) {
            check(error.message == message::kInputPastEndOfFile, "wrong failure after the end");
        }
    }
    // The last hold of the bytes but the texts' own.
    scanner = RecordScanner{};
    std::size_t next = 0;
    for (const std::string& result : results) {
        if (result[0] != 'T' && result[0] != 'L' && result[0] != 'B') continue;
        check(kept[next++] == std::string_view(result).substr(1),
              "a text read changed once its file was closed");
    }
    return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t scriptLength = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
    if (scriptLength == 0) return 0;
    const std::string_view script(reinterpret_cast<const char*>(data) + 1, scriptLength);
    const std::string_view content(reinterpret_cast<const char*>(data) + 1 + scriptLength,
                                   size - 1 - scriptLength);
    readByScript(content, script);
    return 0;
}
