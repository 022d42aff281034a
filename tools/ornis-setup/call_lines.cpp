/*
 * Turns the text fed to `ornis-setup calls` into a list of entry-point calls. Each line is split
 * into words at blanks, with double quotes grouping blanks into one word, and the first word must
 * name a known entry point. The first bad line clears every call parsed so far and sets an error
 * carrying the line's 1-based number, so a caller gets all the lines or none.
 */
#include "tools/ornis-setup/call_lines.h"

#include <fmt/format.h>

#include "ornis/entry_points.h"

namespace corvex::ornis {

namespace {

// Treating '\r' as a blank keeps the CR of a CRLF line end out of the last word.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Splits one line into words; false when a quote is left open.
bool splitWords(std::string_view line, std::vector<std::string>& words) {
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && blank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string word;
        if (line[i] == '"') {
            const auto close = line.find('"', i + 1);
            if (close == std::string_view::npos) {
                return false;
            }
            word = std::string(line.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            while (i < line.size() && !blank(line[i])) {
                word += line[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return true;
}

}  // namespace

ParsedCalls parseCallLines(std::string_view text) {
    ParsedCalls parsed;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // A final line without '\n' is still read, and a trailing '\n' adds no extra line. Blank
        // lines are still counted in `number`.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        std::vector<std::string> words;
        if (!splitWords(line, words)) {
            parsed.error = fmt::format("line {}: a quote is not closed: {}", number, line);
            parsed.calls.clear();
            return parsed;
        }
        if (words.empty()) {
            continue;
        }
        // The tests show the name is matched with case, so "getvalue" is refused.
        if (findEntryPoint(words.front().c_str()) == nullptr) {
            parsed.error = fmt::format("line {}: no entry point {}", number, words.front());
            parsed.calls.clear();
            return parsed;
        }
        CallLine call;
        call.entry = words.front();
        call.arguments.assign(words.begin() + 1, words.end());
        parsed.calls.push_back(std::move(call));
    }
    return parsed;
}

}  // namespace corvex::ornis
