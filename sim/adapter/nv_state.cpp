#include "sim/adapter/nv_state.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace corvex::sim {

namespace {

constexpr int kFormat = 1;

std::string toHex(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> fromHex(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace

std::optional<NvState> loadNvState(const std::filesystem::path& path, std::string& error) {
    error.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path);
    if (!in) {
        error = "cannot open adapter state file " + path.string();
        return std::nullopt;
    }
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "adapter state file " + path.string() + " is not valid JSON";
        return std::nullopt;
    }
    try {
        NvState state;
        if (doc.at("format").get<int>() != kFormat) {
            error = "adapter state file " + path.string() + " has an unknown format";
            return std::nullopt;
        }
        struct Record {
            const char* name;
            std::vector<std::uint8_t>* into;
            std::size_t size;
        };
        for (const Record& r : {Record{"config", &state.cfg, 156},
                                Record{"ssids", &state.ssid, 104}, Record{"aps", &state.aps, 26}}) {
            auto bytes = fromHex(doc.at(r.name).get<std::string>());
            if (!bytes || bytes->size() != r.size) {
                error = std::string("adapter state file ") + path.string() + ": record '" + r.name +
                        "' is damaged";
                return std::nullopt;
            }
            *r.into = std::move(*bytes);
        }
        const auto& keys = doc.at("keys");
        if (!keys.is_array() || keys.size() != state.keys.size()) {
            error = "adapter state file " + path.string() + ": key table is damaged";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < state.keys.size(); ++i) {
            auto bytes = fromHex(keys[i].get<std::string>());
            if (!bytes || (bytes->size() != 0 && bytes->size() != 5 && bytes->size() != 13)) {
                error = "adapter state file " + path.string() + ": key table is damaged";
                return std::nullopt;
            }
            state.keys[i].length = static_cast<std::uint8_t>(bytes->size());
            std::copy(bytes->begin(), bytes->end(), state.keys[i].bytes.begin());
        }
        state.txKey = doc.at("txKey").get<std::uint16_t>();
        state.firmwareValid = doc.at("firmwareValid").get<bool>();
        state.firmwareVersion = doc.at("firmwareVersion").get<std::string>();
        state.firmwareChecksum = doc.at("firmwareChecksum").get<std::uint32_t>();
        if (state.txKey > 3 || state.firmwareVersion.size() > 8) {
            error = "adapter state file " + path.string() + " holds values out of range";
            return std::nullopt;
        }
        return state;
    } catch (const nlohmann::json::exception& e) {
        error = "adapter state file " + path.string() + " is incomplete: " + e.what();
        return std::nullopt;
    }
}

bool saveNvState(const std::filesystem::path& path, const NvState& state, std::string& error) {
    nlohmann::json doc;
    doc["format"] = kFormat;
    doc["config"] = toHex(state.cfg.data(), state.cfg.size());
    doc["ssids"] = toHex(state.ssid.data(), state.ssid.size());
    doc["aps"] = toHex(state.aps.data(), state.aps.size());
    nlohmann::json keys = nlohmann::json::array();
    for (const WepKey& k : state.keys) {
        keys.push_back(toHex(k.bytes.data(), std::min<std::size_t>(k.length, k.bytes.size())));
    }
    doc["keys"] = keys;
    doc["txKey"] = state.txKey;
    doc["firmwareValid"] = state.firmwareValid;
    doc["firmwareVersion"] = state.firmwareVersion;
    doc["firmwareChecksum"] = state.firmwareChecksum;

    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
    }
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!out) {
            error = "cannot write adapter state file " + temporary.string();
            return false;
        }
        out << doc.dump(2) << '\n';
        if (!out) {
            error = "cannot write adapter state file " + temporary.string();
            return false;
        }
    }
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        error = "cannot replace adapter state file " + path.string() + ": " + ec.message();
        return false;
    }
    return true;
}

}  // namespace corvex::sim
