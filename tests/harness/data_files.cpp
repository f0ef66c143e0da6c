/*
 * Joins strings into the texts of the data files. Field contents go in unchecked; only the line
 * numbers given for a game index are validated.
 */
#include "harness/data_files.h"

#include <stdexcept>

namespace reriduru::harness {

std::string configText(std::string_view completedDays, std::string_view inactiveDays) {
    return std::string(completedDays) + "\r\n" + std::string(inactiveDays) + "\r\n";
}

std::string playerFileText(std::string_view header, const std::vector<PlayerFields>& players) {
    std::string text = std::string(header) + "\r\n";
    for (const PlayerFields& fields : players) {
        for (size_t i = 0; i < fields.size(); ++i) text += (i == 0 ? "" : ", ") + fields[i];
        text += "\r\n";
    }
    return text;
}

std::string gameIndexText(const std::map<int, std::string>& lines, int lineCount,
                          bool lastLineEnd) {
    for (const auto& [line, text] : lines) {
        if (line < 1 || line > lineCount)
            throw std::invalid_argument("game line outside the index");
    }
    std::string content;
    for (int line = 1; line <= lineCount; ++line) {
        if (const auto found = lines.find(line); found != lines.end()) content += found->second;
        if (line < lineCount || lastLineEnd) content += "\r\n";
    }
    return content;
}

std::string gameLine(std::string_view first, std::string_view second, std::string_view status,
                     std::string_view date) {
    return std::string(first) + ", " + std::string(second) + ", " + std::string(status) + ", " +
           std::string(date);
}

}  // namespace reriduru::harness
