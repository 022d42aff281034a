// The system event log as the driver host keeps it: every NDIS error-log
// entry a driver writes, one JSON object per line in a file that outlives the
// host, so that `ornisn4d --event-log` and a person can read it later.
//
// Line format: {"time":"2001-05-14 09:30:00","adapter":"WL22501",
//               "code":3221230474,"value":21845}
// with "values" added when an entry carries other than exactly one value, and
// "message" when the host itself wrote the entry with words for a person.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace corvex::eventlog {

// The code of the host's own entry for an adapter whose saved state was
// damaged and set aside (the value of NDIS_ERROR_CODE_INVALID_VALUE_FROM_ADAPTER).
inline constexpr std::uint32_t kAdapterStateDamaged = 0xC0001392;

struct EventLogEntry {
    std::string time;     // local time "YYYY-MM-DD HH:MM:SS"
    std::string adapter;  // instance name, such as "WL22501"
    std::uint32_t code = 0;
    std::vector<std::uint32_t> values;
    std::string message = {};  // empty for a driver's entry

    std::uint32_t value() const { return values.empty() ? 0 : values.front(); }
    bool operator==(const EventLogEntry&) const = default;
};

// "YYYY-MM-DD HH:MM:SS".
std::string formatLocalTime(const LocalTime& t);

// One entry as its JSON line (no newline), and back. A line that is not an
// entry gives nothing.
std::string toJsonLine(const EventLogEntry& entry);
std::optional<EventLogEntry> fromJsonLine(const std::string& line);

class EventLog {
  public:
    explicit EventLog(std::filesystem::path file) : file_(std::move(file)) {}

    // The machine's event log below the machine data directory (CORVEX_ROOT).
    static std::filesystem::path defaultPath();

    const std::filesystem::path& path() const { return file_; }

    // Appends one entry, creating the file and its directory when needed.
    // Returns a message naming the file when it cannot be written.
    std::optional<std::string> append(const EventLogEntry& entry);

    struct Contents {
        std::vector<EventLogEntry> entries;
        std::size_t badLines = 0;  // lines that are not entries (skipped)
    };
    // Every entry in the order written. A missing file is an empty log; an
    // unreadable one gives a message.
    std::optional<std::string> read(Contents& out) const;

  private:
    std::filesystem::path file_;
};

}  // namespace corvex::eventlog
