// The rows of a survey session as radioctl prints them: one sample of the
// link a row, as CSV (RFC 4180) or as JSON lines, with the columns the
// programs' session export uses. A field that does not apply to a sample is
// empty in CSV and null in JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvex::radioctl::rows {

struct Row {
    std::string time;  // local ISO 8601, to the second
    std::uint64_t elapsedMs = 0;
    std::string state;  // the linktest's words: "Associated", "Ad Hoc Mode", ...
    std::optional<std::string> apName;
    std::optional<std::string> apMac;
    std::optional<int> channel;
    std::optional<double> rateMbps;
    std::optional<unsigned> strengthPct;
    std::optional<unsigned> qualityPct;
    std::optional<int> noiseDbm;
    std::optional<unsigned> snrDb;
    std::optional<std::string> rating;
    std::optional<std::uint64_t> rxOk;
    std::optional<std::uint64_t> txOk;
    std::optional<std::uint64_t> rxPct;
    std::optional<std::uint64_t> txPct;
    std::optional<std::string> echoStatus;
    std::optional<unsigned> sent;
    std::optional<unsigned> lostToTarget;
    std::optional<unsigned> lostToSource;
    std::optional<unsigned> retries;
    std::optional<unsigned> successPct;
};

std::string csvHeader();
std::string csvLine(const Row& row);   // no trailing newline
std::string jsonLine(const Row& row);  // one JSON object, no trailing newline

}  // namespace corvex::radioctl::rows
