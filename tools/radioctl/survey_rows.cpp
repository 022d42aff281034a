#include "tools/radioctl/survey_rows.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

namespace corvex::radioctl::rows {
namespace {

using nlohmann::ordered_json;

// One column: its name and the row's value as JSON (null: does not apply).
std::vector<std::pair<const char*, ordered_json>> columns(const Row& r) {
    auto opt = [](const auto& v) { return v ? ordered_json(*v) : ordered_json(nullptr); };
    return {
        {"time", r.time},
        {"elapsed_ms", r.elapsedMs},
        {"state", r.state},
        {"ap_name", opt(r.apName)},
        {"ap_mac", opt(r.apMac)},
        {"channel", opt(r.channel)},
        {"rate_mbps", opt(r.rateMbps)},
        {"strength_pct", opt(r.strengthPct)},
        {"quality_pct", opt(r.qualityPct)},
        {"noise_dbm", opt(r.noiseDbm)},
        {"snr_db", opt(r.snrDb)},
        {"rating", opt(r.rating)},
        {"rx_ok", opt(r.rxOk)},
        {"tx_ok", opt(r.txOk)},
        {"rx_pct", opt(r.rxPct)},
        {"tx_pct", opt(r.txPct)},
        {"echo_status", opt(r.echoStatus)},
        {"sent", opt(r.sent)},
        {"lost_to_target", opt(r.lostToTarget)},
        {"lost_to_source", opt(r.lostToSource)},
        {"retries", opt(r.retries)},
        {"success_pct", opt(r.successPct)},
    };
}

// A CSV field: text quoted when it holds a separator, a quote or a line
// break, its quotes doubled; numbers as they are; nothing for null.
std::string csvField(const ordered_json& v) {
    if (v.is_null()) {
        return {};
    }
    if (v.is_number_float()) {
        return fmt::format("{}", v.get<double>());
    }
    if (!v.is_string()) {
        return v.dump();
    }
    const std::string text = v.get<std::string>();
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string csvHeader() {
    std::string line;
    for (const auto& [name, value] : columns(Row{})) {
        line += line.empty() ? name : fmt::format(",{}", name);
    }
    return line;
}

std::string csvLine(const Row& row) {
    std::string line;
    bool first = true;
    for (const auto& [name, value] : columns(row)) {
        if (!first) {
            line += ',';
        }
        first = false;
        line += csvField(value);
    }
    return line;
}

std::string jsonLine(const Row& row) {
    ordered_json j = ordered_json::object();
    for (auto& [name, value] : columns(row)) {
        j[name] = std::move(value);
    }
    // Names from the air may hold any byte: replaced, never an exception.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corvex::radioctl::rows
