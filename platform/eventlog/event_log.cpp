/*
 * Converts event-log entries to and from single JSON lines and keeps them in a file that only
 * grows, one entry per line. toJsonLine writes the fields in a fixed order and adds "values" and
 * "message" only when needed. fromJsonLine is its strict inverse: it rejects any line whose fields
 * are missing, of the wrong type or beyond 32 bits. EventLog::append checks the parent directory
 * through the posix helpers on every call before appending, and read parses the whole file,
 * keeping good entries in order and counting the rest.
 */
#include "platform/eventlog/event_log.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/posix/paths.h"
#include "platform/posix/safe_file.h"

namespace corvex::eventlog {

namespace {
constexpr const char* kEventLogFile = "eventlog.jsonl";
constexpr mode_t kDirectoryMode = 0755;
// Everyone may read the log (radioctl shows it); it holds no key material.
constexpr mode_t kFileMode = 0644;
}  // namespace

std::string formatLocalTime(const LocalTime& t) {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour,
                       t.minute, t.second);
}

std::string toJsonLine(const EventLogEntry& entry) {
    nlohmann::ordered_json j;
    j["time"] = entry.time;
    j["adapter"] = entry.adapter;
    j["code"] = entry.code;
    // value() is 0 for an empty list, so an entry with no values writes "value":0 plus
    // "values":[], one with {1,2} writes "value":1 plus "values":[1,2], and a single value appears
    // only as "value".
    j["value"] = entry.value();
    if (entry.values.size() != 1) {
        j["values"] = entry.values;
    }
    if (!entry.message.empty()) {
        j["message"] = entry.message;
    }
    // Compact output with no indent; invalid UTF-8 inside a string is replaced instead of
    // throwing, so an entry with bad bytes is still written.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<EventLogEntry> fromJsonLine(const std::string& line) {
    // With exceptions turned off, malformed text yields a discarded value rather than throwing.
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        return std::nullopt;
    }
    const auto time = j.find("time");
    const auto adapter = j.find("adapter");
    const auto code = j.find("code");
    const auto value = j.find("value");
    // A negative number fails is_number_unsigned, so "code":-1 is rejected here; 4294967296 passes
    // here and is rejected by the range check below.
    if (time == j.end() || !time->is_string() || adapter == j.end() || !adapter->is_string() ||
        code == j.end() || !code->is_number_unsigned() || value == j.end() ||
        !value->is_number_unsigned()) {
        return std::nullopt;
    }
    EventLogEntry e;
    e.time = time->get<std::string>();
    e.adapter = adapter->get<std::string>();
    const auto codeValue = code->get<std::uint64_t>();
    if (codeValue > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    e.code = static_cast<std::uint32_t>(codeValue);
    if (const auto message = j.find("message"); message != j.end()) {
        if (!message->is_string()) {
            return std::nullopt;
        }
        e.message = message->get<std::string>();
    }
    // When "values" is present it wins, and "value" is only checked for type, not read; otherwise
    // the single "value" becomes the list.
    if (const auto values = j.find("values"); values != j.end()) {
        if (!values->is_array()) {
            return std::nullopt;
        }
        for (const auto& v : *values) {
            if (!v.is_number_unsigned() || v.get<std::uint64_t>() > 0xFFFFFFFFu) {
                return std::nullopt;
            }
            e.values.push_back(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
        }
    } else {
        const auto v = value->get<std::uint64_t>();
        if (v > 0xFFFFFFFFu) {
            return std::nullopt;
        }
        e.values.push_back(static_cast<std::uint32_t>(v));
    }
    return e;
}

std::filesystem::path EventLog::defaultPath() {
    return paths::machineDataDir() / kEventLogFile;
}

std::optional<std::string> EventLog::append(const EventLogEntry& entry) {
    const posix::DirectoryTrust trust = posix::DirectoryTrust::forThisProcess();
    if (auto error = posix::ensureTrustedDirectory(file_.parent_path(), kDirectoryMode, trust)) {
        return "cannot write the event log " + file_.string() + ": " + *error;
    }
    posix::FileWrite how;
    how.mode = kFileMode;
    how.trust = trust;
    if (auto error = posix::appendToFile(file_, toJsonLine(entry) + "\n", how)) {
        return "cannot write the event log: " + *error;
    }
    return std::nullopt;
}

std::optional<std::string> EventLog::read(Contents& out) const {
    // Cleared first so a reused Contents never keeps entries or counts from an earlier read.
    out = {};
    std::error_code ec;
    // An error while checking existence is also treated as no file, giving an empty log.
    if (!std::filesystem::exists(file_, ec)) {
        return std::nullopt;
    }
    std::ifstream in(file_, std::ios::binary);
    if (!in) {
        return fmt::format("cannot open the event log {}: {}", file_.string(),
                           std::strerror(errno));
    }
    std::string line;
    // A last line without a newline, as a crash can leave, is still read and counted as bad if it
    // does not parse.
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        if (auto entry = fromJsonLine(line)) {
            out.entries.push_back(std::move(*entry));
        } else {
            ++out.badLines;
        }
    }
    return std::nullopt;
}

}  // namespace corvex::eventlog
