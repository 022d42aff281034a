/*
 * Checks the session rows from the reader's side: CSV lines are split again by a small RFC 4180
 * reader and JSON lines are parsed with nlohmann::json, so the tests catch a name that breaks a
 * row or shifts a column. Further tests pin the number and time formats, the echo status words,
 * the log's limit and the whole-or-nothing file write.
 */
#include "adapter/session/session_rows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex::session {
namespace {

// Reads one CSV record the way a spreadsheet does (RFC 4180).
std::vector<std::string> parseCsv(const std::string& line) {
    // Starts with one empty field, so an empty line reads as one empty cell and each comma outside
    // quotes opens the next field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Inside quotes a doubled quote is one literal quote, and a single one closes the
            // quoted part.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back().push_back(c);
        }
    }
    // A line that ends inside quotes fails the test.
    EXPECT_FALSE(quoted) << line;
    return fields;
}

// Must match the order in forEachColumn, since the tests index fields by it: 3 is ap_name, 6
// rate_mbps, 12 rx_ok, 21 success_pct.
const std::vector<std::string> kColumns = {
    "time",           "elapsed_ms",     "state",       "ap_name",    "ap_mac",      "channel",
    "rate_mbps",      "strength_pct",   "quality_pct", "noise_dbm",  "snr_db",      "rating",
    "rx_ok",          "tx_ok",          "rx_pct",      "tx_pct",     "echo_status", "sent",
    "lost_to_target", "lost_to_source", "retries",     "success_pct"};

TEST(SessionRowsTest, ColumnsAreTheSameInCsvAndJsonAndEmptyWhereNothingApplies) {
    EXPECT_EQ(parseCsv(csvHeader()), kColumns);

    Row row;
    row.time = "2026-03-01T14:05:09";
    row.elapsedMs = 250;
    row.state = "Associated";
    row.channel = 14;
    row.rateMbps = 5.5;
    row.strengthPct = 80;
    row.successPct = 85;
    const auto fields = parseCsv(csvLine(row));
    ASSERT_EQ(fields.size(), kColumns.size());
    const auto json = nlohmann::json::parse(jsonLine(row));
    ASSERT_EQ(json.size(), kColumns.size());
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        SCOPED_TRACE(kColumns[i]);
        ASSERT_TRUE(json.contains(kColumns[i]));
        // Only empty CSV cells are checked against JSON null, because a present but empty text
        // would also read as empty in CSV.
        if (fields[i].empty()) {
            EXPECT_TRUE(json[kColumns[i]].is_null());
        }
    }
    EXPECT_EQ(fields[0], "2026-03-01T14:05:09");
    EXPECT_EQ(fields[2], "Associated");
    EXPECT_EQ(fields[5], "14");
    EXPECT_EQ(fields[6], "5.5");
    EXPECT_EQ(fields[21], "85");
    EXPECT_TRUE(fields[3].empty());
    EXPECT_EQ(json["channel"], 14);
    EXPECT_EQ(json["rate_mbps"], 5.5);
    EXPECT_EQ(json["state"], "Associated");
    EXPECT_TRUE(json["ap_name"].is_null());
}

TEST(SessionRowsTest, RatesAreWrittenAsPlainNumbers) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "0.5"}, {1, "1"}, {2, "2"}, {5.5, "5.5"}, {11, "11"}};
    for (const auto& [rate, text] : cases) {
        Row row;
        row.rateMbps = rate;
        // The CSV cell and the JSON number both carry the shortest form, with no trailing zeros
        // such as 5.500000.
        EXPECT_EQ(parseCsv(csvLine(row))[6], text);
        EXPECT_EQ(nlohmann::json::parse(jsonLine(row))["rate_mbps"], rate);
    }
}

TEST(SessionRowsTest, NamesFromTheAirNeverBreakARow) {
    struct Case {
        std::string name;
        std::string csv;   // the cell a spreadsheet reads
        std::string json;  // the text a JSON reader gets
    };
    // csv is the cell once quoting is undone, with control bytes turned to spaces and formula
    // starts given a leading apostrophe; json keeps the control bytes, which the reader gets back
    // from their escapes.
    const std::vector<Case> cases = {
        {"Lobby", "Lobby", "Lobby"},
        {"a,b", "a,b", "a,b"},
        {"say \"hi\"", "say \"hi\"", "say \"hi\""},
        {"two\r\nlines", "two  lines", "two\r\nlines"},
        {"tab\there\x01", "tab here ", "tab\there\x01"},
        {"back\\slash", "back\\slash", "back\\slash"},
        // A spreadsheet would run these as formulas.
        {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")", "=HYPERLINK(\"x\")"},
        {"+1", "'+1", "+1"},
        {"-2", "'-2", "-2"},
        {"@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
        // A single-byte name is read as Latin-1; valid UTF-8 stays.
        {"Caf\xE9", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Caf\xC3\xA9", "Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"\xFF\xC3", "\xC3\xBF\xC3\x83", "\xC3\xBF\xC3\x83"},
        {" padded ", " padded ", " padded "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Row row;
        row.apName = c.name;
        // A later column, checked in both forms, shows that the name moved no column.
        row.rxOk = 7;
        const std::string csv = csvLine(row);
        // Nothing in the raw line may end it early, whatever the name holds.
        EXPECT_EQ(csv.find_first_of("\r\n"), std::string::npos);
        const auto fields = parseCsv(csv);
        ASSERT_EQ(fields.size(), kColumns.size());
        EXPECT_EQ(fields[3], c.csv);
        EXPECT_EQ(fields[12], "7");

        const std::string line = jsonLine(row);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        const auto json = nlohmann::json::parse(line);
        EXPECT_EQ(json["ap_name"].get<std::string>(), c.json);
        EXPECT_EQ(json["rx_ok"], 7);
    }
}

TEST(SessionRowsTest, TimeIsLocalIso8601ToTheSecond) {
    EXPECT_EQ(isoLocalText(2026, 3, 1, 14, 5, 9), "2026-03-01T14:05:09");
    testing::EnvGuard env;
    // POSIX TZ offsets count west of UTC, so XST-1 is one hour east and time 0 shows 01:00, while
    // YST+5:30 is five and a half hours west and 86400 (midnight UTC on 2 January) shows 18:30 on
    // 1 January; tzset after each change makes localtime_r read the new TZ.
    env.set("TZ", "XST-1");
    ::tzset();
    EXPECT_EQ(localTimeText(0), "1970-01-01T01:00:00");
    env.set("TZ", "YST+5:30");
    ::tzset();
    EXPECT_EQ(localTimeText(86400), "1970-01-01T18:30:00");
}

TEST(SessionRowsTest, EchoStatusWords) {
    const std::vector<std::pair<std::uint16_t, std::string>> cases = {
        {0, "inactive"},   {1, "active"},       {2, "complete"}, {4, "survey complete"},
        {0x4000, "error"}, {0x8000, "aborted"}, {3, "3"}};
    for (const auto& [status, word] : cases) {
        EXPECT_EQ(echoStatusWord(status), word);
    }
}

TEST(SessionLogTest, KeepsTheNewestRowsUpToItsLimit) {
    // A limit of 3 with five rows keeps elapsed 3 to 5, with the oldest two dropped.
    SessionLog log(3);
    for (int i = 1; i <= 5; ++i) {
        Row row;
        row.elapsedMs = i;
        log.add(row);
    }
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.rows().front().elapsedMs, 3);
    EXPECT_EQ(log.rows().back().elapsedMs, 5);

    const std::string csv = log.text(Format::Csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')), csvHeader());
    std::istringstream lines(log.text(Format::JsonLines));
    std::string line;
    std::int64_t expected = 3;
    while (std::getline(lines, line)) {
        EXPECT_EQ(nlohmann::json::parse(line)["elapsed_ms"], expected++);
    }
    // expected reaching 6 shows exactly three JSON lines, in order.
    EXPECT_EQ(expected, 6);
    // A fresh log gives no text at all as JSON lines.
    EXPECT_EQ(SessionLog().text(Format::JsonLines), "");
}

TEST(WriteWholeFileTest, WritesWholeOrLeavesNothing) {
    testing::TempDir dir("session-");
    const auto file = dir.path() / "survey.csv";
    // Success returns nullopt, and the file holds exactly the bytes given.
    ASSERT_EQ(writeWholeFile(file.string(), "a,b\n1,2\n"), std::nullopt);
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "a,b\n1,2\n");

    // A missing folder: the reason names the file.
    const auto missing = dir.path() / "no-such-folder" / "x.csv";
    // open fails with ENOENT before any temporary exists; the message carries the path and
    // strerror's text.
    const auto err = writeWholeFile(missing.string(), "data");
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find(missing.string()), std::string::npos) << *err;
    EXPECT_NE(err->find("No such file"), std::string::npos) << *err;

    // The target is a folder: the rename fails, the folder stays and no
    // temporary is left beside it.
    const auto folder = dir.path() / "taken";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder / "inside");
    // The temporary is written, then the rename fails because the target is a folder.
    ASSERT_TRUE(writeWholeFile(folder.string(), "data").has_value());
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the saved file and the folder remain, so neither the successful write nor the failed
    // one left a temporary behind.
    EXPECT_EQ(names, (std::vector<std::string>{"survey.csv", "taken"}));
}

}  // namespace
}  // namespace corvex::session
