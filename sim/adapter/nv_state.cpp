/*
 * Keeps an adapter's non-volatile state as a JSON object of hex strings and numbers. loadNvState
 * reads the file through readFile without following a link, parses it with exceptions turned off,
 * then checks the format number, each fixed-size record, the key table and the scalar fields,
 * turning any range or JSON exception into a message in `error`. saveNvState builds the same
 * object from an NvState and passes the indented text to posix::writeFileSafely, choosing the
 * file's group and mode first. nvStateFileName limits adapter names to one plain path component.
 */
#include "sim/adapter/nv_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/posix/safe_file.h"
#include "platform/posix/users.h"

namespace corvex::sim {

namespace {

// The format number saveNvState writes and the only one loadNvState accepts; any other value is
// refused.
constexpr int kFormat = 1;

// Upper-case hex, two digits per byte, high nibble first: byte 0x3C gives "3C"; a zero count gives
// an empty string.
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

// The inverse of toHex, taking either case; an odd length or any non-hex character gives nullopt,
// and empty text gives an empty vector.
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
        // For "A5", high 10 and low 5 give 10 * 16 + 5 = 165.
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// A number of the file, refused (not wrapped) when it is not a whole number
// between 0 and `max`.
std::uint64_t number(const nlohmann::json& doc, const char* name, std::uint64_t max) {
    // at() throws a json exception when the field is missing, which loadNvState reports as an
    // incomplete file.
    const nlohmann::json& v = doc.at(name);
    // is_number_unsigned refuses negative and fractional values, so -1 or 1.5 throws here rather
    // than being converted.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) {
        throw std::range_error(std::string("'") + name + "' is " + v.dump() + ", not 0 to " +
                               std::to_string(max));
    }
    return v.get<std::uint64_t>();
}

// The whole file, never through a symbolic link.
std::optional<std::string> readFile(const std::filesystem::path& path, std::string& error) {
    // O_NOFOLLOW makes a link in the last component fail with ELOOP, named in the message below;
    // O_NONBLOCK keeps open from waiting on a FIFO at the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file leaves `error` empty, which is how the caller tells it from a damaged
        // one.
        if (errno == ENOENT) {
            return std::nullopt;
        }
        error = "cannot open adapter state file " + path.string() + ": " +
                (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
        return std::nullopt;
    }
    // A file left readable by everyone by an earlier version loses that now.
    struct stat st {};
    // Only the owner may chmod; the mask keeps at most 0640, so a 0644 file leaves 0004 over and
    // becomes 0640. A failing fstat or fchmod is ignored.
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
        (st.st_mode & 07777 & ~kNvStateGroupFileMode) != 0) {
        ::fchmod(fd, st.st_mode & kNvStateGroupFileMode);
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = "cannot read adapter state file " + path.string() + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        // Reading stops once more than 64 KiB is held, so at most one further chunk is kept and
        // the rest of a larger file is not read.
        if (n == 0 || text.size() > 64 * 1024) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

std::optional<std::string> nvStateFileName(const std::string& adapterName) {
    // Refusing a leading '.' rules out "." and ".."; '/' is not in the allowed set, so the name
    // stays one component.
    if (adapterName.empty() || adapterName.size() > 64 || adapterName.front() == '.') {
        return std::nullopt;
    }
    for (const char c : adapterName) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!safe) {
            return std::nullopt;
        }
    }
    return adapterName + ".nv";
}

std::optional<NvState> loadNvState(const std::filesystem::path& path, std::string& error) {
    error.clear();
    const std::optional<std::string> text = readFile(path, error);
    if (!text) {
        return std::nullopt;
    }
    // With exceptions off a syntax error gives a discarded value; a top level that is not an
    // object is refused too.
    const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = "adapter state file " + path.string() + " is not valid JSON";
        return std::nullopt;
    }
    try {
        NvState state;
        // Checked against the 32-bit maximum so that a negative or huge value is a range error.
        if (number(doc, "format", std::numeric_limits<std::uint32_t>::max()) != kFormat) {
            error = "adapter state file " + path.string() + " has an unknown format";
            return std::nullopt;
        }
        struct Record {
            const char* name;
            std::vector<std::uint8_t>* into;
            std::size_t size;
        };
        // Each record must decode to its exact size: 156 config bytes are 312 hex digits.
        for (const Record& r : {Record{"config", &state.cfg, 156},
                                Record{"ssids", &state.ssid, 104}, Record{"aps", &state.aps, 26}}) {
            // A value that is not a string throws a json type error, reported as incomplete.
            auto bytes = fromHex(doc.at(r.name).get<std::string>());
            if (!bytes || bytes->size() != r.size) {
                error = std::string("adapter state file ") + path.string() + ": record '" + r.name +
                        "' is damaged";
                return std::nullopt;
            }
            *r.into = std::move(*bytes);
        }
        const auto& keys = doc.at("keys");
        // The table must have exactly as many entries as state.keys (five).
        if (!keys.is_array() || keys.size() != state.keys.size()) {
            error = "adapter state file " + path.string() + ": key table is damaged";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < state.keys.size(); ++i) {
            auto bytes = fromHex(keys[i].get<std::string>());
            // Only lengths 0, 5 and 13 bytes are accepted.
            if (!bytes || (bytes->size() != 0 && bytes->size() != 5 && bytes->size() != 13)) {
                error = "adapter state file " + path.string() + ": key table is damaged";
                return std::nullopt;
            }
            state.keys[i].length = static_cast<std::uint8_t>(bytes->size());
            std::copy(bytes->begin(), bytes->end(), state.keys[i].bytes.begin());
        }
        // The transmit key index must be 0 to 3.
        state.txKey = static_cast<std::uint16_t>(number(doc, "txKey", 3));
        state.firmwareValid = doc.at("firmwareValid").get<bool>();
        state.firmwareVersion = doc.at("firmwareVersion").get<std::string>();
        state.firmwareChecksum =
            static_cast<std::uint32_t>(number(doc, "firmwareChecksum", 0xFFFFFFFFu));
        if (state.firmwareVersion.size() > 8) {
            error = "adapter state file " + path.string() + " holds values out of range";
            return std::nullopt;
        }
        return state;
    } catch (const std::range_error& e) {
        error = "adapter state file " + path.string() + " holds values out of range: " + e.what();
        return std::nullopt;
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
        // min keeps a length larger than the byte array from reading past it.
        keys.push_back(toHex(k.bytes.data(), std::min<std::size_t>(k.length, k.bytes.size())));
    }
    doc["keys"] = keys;
    doc["txKey"] = state.txKey;
    doc["firmwareValid"] = state.firmwareValid;
    doc["firmwareVersion"] = state.firmwareVersion;
    doc["firmwareChecksum"] = state.firmwareChecksum;

    posix::FileWrite how;
    how.mode = kNvStateFileMode;
    // Administrators read the keys through the host anyway; the group may
    // read the file too, when this process may hand the file to it.
    if (const auto admins = posix::groupId(posix::adminGroupName());
        admins && (posix::isSuperuser() || posix::inGroup(*admins))) {
        how.group = admins;
        how.mode = kNvStateGroupFileMode;
    }
    // A returned string is the failure reason; the text is indented by two spaces and ends in a
    // newline.
    if (auto problem = posix::writeFileSafely(path, doc.dump(2) + "\n", how)) {
        error = "cannot write adapter state file: " + *problem;
        return false;
    }
    return true;
}

}  // namespace corvex::sim
