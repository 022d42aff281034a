// The rows of a link session: what the linktest, the site survey and
// `radioctl survey` log at every refresh or sample, written as CSV or as JSON
// lines so that a session can be kept and opened in a spreadsheet.
//
// Every column is optional: a field that does not apply to the window that
// logs the row stays empty in CSV and null in JSON. Texts that come from the
// air (the access point's name) may hold any byte; they are quoted or escaped
// so that no name can break a row, add a column or start a spreadsheet
// formula.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace corvex::session {

struct Row {
    std::optional<std::string> time;  // local ISO 8601 to the second (isoLocalText)
    std::optional<std::int64_t> elapsedMs;
    std::optional<std::string> state;  // in the linktest's words: "Associated", "Ad Hoc Mode", ...
    std::optional<std::string> apName;
    std::optional<std::string> apMac;  // "00:40:96:12:34:56"
    std::optional<std::int64_t> channel;
    std::optional<double> rateMbps;  // 0.5, 1, 2, 5.5, 11
    std::optional<std::int64_t> strengthPct;
    std::optional<std::int64_t> qualityPct;
    std::optional<std::int64_t> noiseDbm;
    std::optional<std::int64_t> snrDb;
    std::optional<std::string> rating;  // "Excellent", "Good", "Fair", "Poor"
    std::optional<std::int64_t> rxOk;
    std::optional<std::int64_t> txOk;
    std::optional<std::int64_t> rxPct;
    std::optional<std::int64_t> txPct;
    std::optional<std::string> echoStatus;  // echoStatusWord
    std::optional<std::int64_t> sent;
    std::optional<std::int64_t> lostToTarget;
    std::optional<std::int64_t> lostToSource;
    std::optional<std::int64_t> retries;
    std::optional<std::int64_t> successPct;
};

// The column names, in order, joined by commas (no trailing newline).
std::string csvHeader();
// One row as CSV (RFC 4180 quoting), no trailing newline.
std::string csvLine(const Row& row);
// One row as one JSON object with the column names as keys, no trailing
// newline.
std::string jsonLine(const Row& row);

// Local time as ISO 8601 to the second: "2026-03-01T14:05:09".
std::string isoLocalText(int year, int month, int day, int hour, int minute, int second);
// `t` in the machine's local time, as isoLocalText.
std::string localTimeText(std::time_t t);

// The echo test status of the results record in words: 0 "inactive",
// 1 "active", 2 "complete", 4 "survey complete", 0x4000 "error",
// 0x8000 "aborted", anything else its number.
std::string echoStatusWord(std::uint16_t status);

enum class Format { Csv, JsonLines };

// The rows a window has logged: at most `limit`, the oldest dropped first.
class SessionLog {
  public:
    static constexpr std::size_t kDefaultLimit = 100000;

    explicit SessionLog(std::size_t limit = kDefaultLimit) : limit_(limit == 0 ? 1 : limit) {}

    void add(Row row);
    void clear() { rows_.clear(); }
    const std::deque<Row>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }

    // The whole log as a file's text: CSV with its header line, or one JSON
    // object a line; every line ends with a newline.
    std::string text(Format format) const;

  private:
    std::size_t limit_;
    std::deque<Row> rows_;
};

// Writes `contents` to `path` whole or not at all: a temporary file in the
// same folder, flushed, renamed over `path`. Returns the reason on failure
// (the temporary is removed; an existing file at `path` is left as it was).
std::optional<std::string> writeWholeFile(const std::string& path, std::string_view contents);

}  // namespace corvex::session
