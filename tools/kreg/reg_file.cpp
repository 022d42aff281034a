/*
 * Converts between Registry keys and registry scripts. Export walks a key tree depth-first through
 * exportTree and writes a REGEDIT4 script with CRLF line ends, using quoted text, dword: or
 * comma-separated hex bytes for each value. Import runs in two stages: parseRegFile removes a byte
 * order mark, splits lines, checks the header and uses Parser to turn every key and value line
 * into a RegFileEntry, and it fails without output on the first bad line. applyRegFile then
 * applies the entries in file order inside one nested Registry transaction per hive.
 */
#include "tools/kreg/reg_file.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "platform/sqlite/reg_names.h"
#include "platform/sqlite/value_codec.h"
#include "platform/text/utf16.h"

namespace corvex::kreg {

namespace {

constexpr std::string_view kRegedit4 = "REGEDIT4";
constexpr std::string_view kRegedit5 = "Windows Registry Editor Version 5.00";
// Limit on the length of one written hex line, including the prefix.
constexpr std::size_t kHexLineWidth = 76;  // regedit wraps hex data near here

// ---------------------------------------------------------------- writing

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

// Appends byte tokens to the line that holds the "name=hex:" prefix; when the next token would
// pass the width, the line ends with a backslash and CRLF and the next one starts with two spaces.
// Every token but the last ends with a comma.
std::string hexData(std::string line, const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
        std::string token = pair;
        if (i + 1 < bytes.size()) {
            token += ',';
        }
        if (line.size() + token.size() > kHexLineWidth) {
            out += line + "\\\r\n";
            line = "  ";
        }
        line += token;
    }
    return out + line + "\r\n";
}

std::string valueLine(const std::string& name, const RegValue& value) {
    std::string line = (name.empty() ? std::string("@") : quote(name)) + "=";
    const std::vector<std::uint8_t> bytes = reg::encodeValue(value);
    switch (value.type) {
        case RegType::Sz:
            // Quoted text cannot cover more than one line, so text that holds CR or LF is written
            // as hex(1) bytes from the encoded value instead.
            if (value.text()->find_first_of("\r\n") == std::string::npos) {
                return line + quote(*value.text()) + "\r\n";
            }
            return hexData(line + "hex(1):", bytes);
        case RegType::Dword: {
            char digits[16];
            // Always eight lower-case hex digits, for example 26 becomes dword:0000001a.
            std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(*value.number()));
            return line + "dword:" + digits + "\r\n";
        }
        case RegType::Binary:
            return hexData(line + "hex:", bytes);
        // Every other type, including REG_EXPAND_SZ, REG_MULTI_SZ and REG_NONE, is written as hex
        // bytes tagged with its type number.
        default:
            return hexData(line + "hex(" + std::to_string(static_cast<unsigned>(value.type)) + "):",
                           bytes);
    }
}

// Writes the key line, its values and a blank line, then each subkey's whole tree in enumeration
// order; the first failure stops the walk and is returned.
RegStatus exportTree(Registry& reg, Hive hive, const std::string& path, std::string& text) {
    text += "[" + reg::fullKeyName(hive, path) + "]\r\n";
    std::string name;
    RegValue value;
    for (std::uint32_t i = 0;; ++i) {
        RegStatus s = reg.enumValue(hive, path, i, name, value);
        if (s.code == RegError::NotFound) {
            break;
        }
        if (!s) {
            return s;
        }
        text += valueLine(name, value);
    }
    text += "\r\n";
    for (std::uint32_t i = 0;; ++i) {
        RegStatus s = reg.enumSubkey(hive, path, i, name);
        if (s.code == RegError::NotFound) {
            break;
        }
        if (!s) {
            return s;
        }
        if (RegStatus sub = exportTree(reg, hive, path.empty() ? name : path + "\\" + name, text);
            !sub) {
            return sub;
        }
    }
    return RegStatus::success();
}

// ---------------------------------------------------------------- reading

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD and an odd last
// byte is dropped.
std::string utf16ToUtf8(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Bytes are paired low byte first.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return text::utf16ToUtf8(units);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    // Trailing carriage returns are removed, so lines that end in CRLF parse like lines that end
    // in LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && reg::sameName(s.substr(0, prefix.size()), prefix);
}

// Reads a quoted text at the start of `s`, removing it from `s`.
std::optional<std::string> takeQuoted(std::string_view& s) {
    if (s.empty() || s.front() != '"') {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < s.size()) {
            out += s[++i];
        } else if (c == '"') {
            s.remove_prefix(i + 1);
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
        // Setting bit 0x20 turns 'A'..'F' into 'a'..'f', so both cases share one subtraction.
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// Each item is one or two hex digits with optional spaces around it; for example " 00, ff ," gives
// {0x00, 0xFF}, blank input gives no bytes, and an empty item between commas fails.
std::optional<std::vector<std::uint8_t>> parseHexList(std::string_view s) {
    std::vector<std::uint8_t> bytes;
    s = trim(s);
    while (!s.empty()) {
        std::size_t comma = s.find(',');
        std::string_view item = trim(s.substr(0, comma));
        if (item.empty() || item.size() > 2) {
            return std::nullopt;
        }
        unsigned v = 0;
        for (char c : item) {
            int d = hexDigit(c);
            if (d < 0) {
                return std::nullopt;
            }
            v = v * 16 + static_cast<unsigned>(d);
        }
        bytes.push_back(static_cast<std::uint8_t>(v));
        if (comma == std::string_view::npos) {
            break;
        }
        s = s.substr(comma + 1);
        if (trim(s).empty()) {
            break;  // a trailing comma
        }
    }
    return bytes;
}

struct Parser {
    bool unicode = false;  // a version 5 file: hex texts are UTF-16
    std::vector<RegFileEntry>& entries;
    // Line number from 1, set by parseRegFile before each line and used in every fault message.
    int line = 0;
    // Each value line is stored under this key; it is replaced by every key line.
    std::optional<RegFileEntry> key;  // the current [KEY] or [-KEY]

    RegStatus fault(const std::string& what) const {
        return {RegError::InvalidArgument, "line " + std::to_string(line) + ": " + what};
    }

    RegStatus keyLine(std::string_view text) {
        std::string_view inner = text.substr(1);
        // The last ']' closes the name, so a key name may itself hold ']' as long as nothing but
        // spaces follows the final one.
        std::size_t close = inner.rfind(']');
        if (close == std::string_view::npos || !trim(inner.substr(close + 1)).empty()) {
            return fault("a key line must end with ']'");
        }
        inner = inner.substr(0, close);
        RegFileEntry entry;
        entry.kind = RegFileEntry::Kind::Key;
        // "[-KEY]" asks for the key to be deleted instead of created.
        if (!inner.empty() && inner.front() == '-') {
            entry.kind = RegFileEntry::Kind::DeleteKey;
            inner.remove_prefix(1);
        }
        if (!parseKeyName(inner, entry.hive, entry.path)) {
            return fault("\"" + std::string(inner) + "\" is not a key of HKEY_LOCAL_MACHINE or " +
                         "HKEY_CURRENT_USER");
        }
        std::vector<std::string> names;
        if (RegStatus s = reg::splitKeyPath(entry.path, names); !s) {
            return fault(s.message);
        }
        // A delete line that names only a hive, with no subkey, is refused.
        if (entry.kind == RegFileEntry::Kind::DeleteKey && names.empty()) {
            return fault("a hive's root cannot be deleted");
        }
        entry.line = line;
        key = entry;
        entries.push_back(std::move(entry));
        return RegStatus::success();
    }

    RegStatus valueLine(std::string_view text) {
        if (!key) {
            return fault("a value before the first key");
        }
        if (key->kind == RegFileEntry::Kind::DeleteKey) {
            return fault("a value under a key that is being deleted");
        }
        RegFileEntry entry;
        entry.hive = key->hive;
        entry.path = key->path;
        entry.line = line;
        std::string_view rest = text;
        // '@' names the default value, whose name stays empty.
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            auto name = takeQuoted(rest);
            if (!name) {
                return fault("the value name has no closing quote");
            }
            entry.name = *name;
        }
        rest = trim(rest);
        if (rest.empty() || rest.front() != '=') {
            return fault("'=' expected after the value name");
        }
        rest = trim(rest.substr(1));
        RegStatus data = valueData(rest, entry);
        if (!data) {
            return data;
        }
        entries.push_back(std::move(entry));
        return RegStatus::success();
    }

    RegStatus valueData(std::string_view rest, RegFileEntry& entry) {
        entry.kind = RegFileEntry::Kind::Value;
        // "name=-" asks for the value to be deleted.
        if (rest == "-") {
            entry.kind = RegFileEntry::Kind::DeleteValue;
            return RegStatus::success();
        }
        if (!rest.empty() && rest.front() == '"') {
            auto text = takeQuoted(rest);
            if (!text || !trim(rest).empty()) {
                return fault("the text has no closing quote, or something follows it");
            }
            entry.value = RegValue::sz(std::move(*text));
            return reg::checkValue(entry.value) ? RegStatus::success()
                                                : fault("a text cannot hold a zero character");
        }
        if (startsWithNoCase(rest, "dword:")) {
            std::string_view digits = trim(rest.substr(6));
            // At most eight hex digits fit 32 bits, so stoul cannot go past the dword range.
            if (digits.empty() || digits.size() > 8 ||
                digits.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                return fault("dword: needs one to eight hexadecimal digits");
            }
            entry.value = RegValue::dword(
                static_cast<std::uint32_t>(std::stoul(std::string(digits), nullptr, 16)));
            return RegStatus::success();
        }
        if (!startsWithNoCase(rest, "hex")) {
            return fault("unrecognised value data \"" + std::string(rest) + "\"");
        }
        rest.remove_prefix(3);
        std::uint32_t type = static_cast<std::uint32_t>(RegType::Binary);
        // "hex:" alone means REG_BINARY; "hex(N):" gives the type number in hexadecimal.
        if (!rest.empty() && rest.front() == '(') {
            std::size_t close = rest.find(')');
            std::string_view number =
                close == std::string_view::npos ? "" : rest.substr(1, close - 1);
            if (number.empty() || number.size() > 8 ||
                number.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
                return fault("hex(...) needs a hexadecimal type number");
            }
            type = static_cast<std::uint32_t>(std::stoul(std::string(number), nullptr, 16));
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':') {
            return fault("':' expected after hex");
        }
        if (!reg::isKnownType(type)) {
            return fault("value type hex(" + std::to_string(type) + ") is not supported");
        }
        auto bytes = parseHexList(rest.substr(1));
        if (!bytes) {
            return fault("hex data must be two-digit hexadecimal bytes separated by commas");
        }
        const auto regType = static_cast<RegType>(type);
        const bool isText =
            regType == RegType::Sz || regType == RegType::ExpandSz || regType == RegType::MultiSz;
        // Version 5 scripts store text types as UTF-16LE bytes; they are turned into UTF-8 before
        // decoding, and REGEDIT4 text bytes are decoded as they are.
        if (unicode && isText) {
            std::string utf8 = utf16ToUtf8(
                std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
            bytes->assign(utf8.begin(), utf8.end());
        }
        auto value = reg::decodeValue(regType, *bytes);
        if (!value) {
            return fault(std::string(reg::typeName(regType)) + " data has the wrong length");
        }
        entry.value = std::move(*value);
        return RegStatus::success();
    }
};

}  // namespace

// Root names are matched without regard to case and trailing backslashes are dropped, so
// "hkcu\Software\" gives CurrentUser and "Software", and "HKLM" alone gives an empty path.
bool parseKeyName(std::string_view text, Hive& hive, std::string& path) {
    std::size_t cut = text.find('\\');
    std::string_view root = text.substr(0, cut);
    if (reg::sameName(root, "HKLM") || reg::sameName(root, "HKEY_LOCAL_MACHINE")) {
        hive = Hive::LocalMachine;
    } else if (reg::sameName(root, "HKCU") || reg::sameName(root, "HKEY_CURRENT_USER")) {
        hive = Hive::CurrentUser;
    } else {
        return false;
    }
    path = cut == std::string_view::npos ? std::string() : std::string(text.substr(cut + 1));
    while (!path.empty() && path.back() == '\\') {
        path.pop_back();
    }
    return true;
}

// Opening the key first makes a missing key fail before any text is produced; text is only set on
// success.
RegStatus exportKey(Registry& reg, Hive hive, std::string_view path, std::string& text) {
    std::string body;
    std::string start(path);
    while (!start.empty() && start.back() == '\\') {
        start.pop_back();
    }
    while (!start.empty() && start.front() == '\\') {
        start.erase(0, 1);
    }
    if (RegStatus s = reg.openKey(hive, start); !s) {
        return s;
    }
    if (RegStatus s = exportTree(reg, hive, start, body); !s) {
        return s;
    }
    text = std::string(kRegedit4) + "\r\n\r\n" + body;
    return RegStatus::success();
}

RegStatus parseRegFile(std::string_view bytes, std::vector<RegFileEntry>& entries) {
    std::string decoded;
    // A UTF-16LE byte order mark makes the rest of the file UTF-16; a UTF-8 mark is dropped; any
    // other file is read as it is.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        decoded = utf16ToUtf8(bytes.substr(2));
    } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        decoded = bytes.substr(3);
    } else {
        decoded = bytes;
    }

    std::vector<std::string_view> lines;
    std::string_view text = decoded;
    // Lines end at LF; a final line without one is still kept, and the CR of a CRLF is removed
    // later by trim.
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }

    std::vector<RegFileEntry> parsed;
    Parser parser{false, parsed, 0, std::nullopt};
    bool header = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        parser.line = static_cast<int>(i + 1);
        std::string_view line = trim(lines[i]);
        // Blank lines and ';' comments are skipped everywhere, even before the header.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (!header) {
            if (line != kRegedit4 && line != kRegedit5) {
                return {RegError::InvalidArgument,
                        "this is not a registry script: it must begin with \"REGEDIT4\" or \"" +
                            std::string(kRegedit5) + "\""};
            }
            header = true;
            // Only a version 5 header makes hex text data UTF-16.
            parser.unicode = line == kRegedit5;
            continue;
        }
        RegStatus s;
        if (line.front() == '[') {
            s = parser.keyLine(line);
        } else if (line.front() == '"' || line.front() == '@') {
            // Hex data may go on over lines that end with a backslash.
            std::string joined(line);
            // Joining happens only for lines with hex data, so a quoted text ending in a backslash
            // is not merged with the next line.
            while (!joined.empty() && joined.back() == '\\' && i + 1 < lines.size() &&
                   joined.find("=hex") != std::string::npos) {
                joined.pop_back();
                joined += trim(lines[++i]);
            }
            s = parser.valueLine(joined);
        } else {
            s = parser.fault("a line must be a [key], a \"name\"=value or @=value");
        }
        if (!s) {
            return s;
        }
    }
    if (!header) {
        return {RegError::InvalidArgument, "this is not a registry script: it is empty"};
    }
    // entries is replaced only when the whole file parsed.
    entries = std::move(parsed);
    return RegStatus::success();
}

namespace {

RegStatus applyInOrder(Registry& reg, const std::vector<RegFileEntry>& entries) {
    for (const RegFileEntry& e : entries) {
        RegStatus s;
        switch (e.kind) {
            case RegFileEntry::Kind::Key:
                s = reg.createKey(e.hive, e.path);
                break;
            case RegFileEntry::Kind::DeleteKey:
                s = reg.deleteKey(e.hive, e.path);
                break;
            case RegFileEntry::Kind::Value:
                s = reg.setValue(e.hive, e.path, e.name, e.value);
                break;
            case RegFileEntry::Kind::DeleteValue:
                s = reg.deleteValue(e.hive, e.path, e.name);
                break;
        }
        // Deleting a key or value that is already missing counts as done, so a script can be
        // applied twice.
        const bool goneAlready =
            s.code == RegError::NotFound &&
            (e.kind == RegFileEntry::Kind::DeleteKey || e.kind == RegFileEntry::Kind::DeleteValue);
        if (!s && !goneAlready) {
            s.message = "line " + std::to_string(e.line) + ": " + s.message;
            return s;
        }
    }
    return RegStatus::success();
}

}  // namespace

RegStatus applyRegFile(Registry& reg, const std::vector<RegFileEntry>& entries) {
    // One transaction for each hive the script names, the one inside the
    // other: the script happens whole or not at all, and its entries cost
    // one commit instead of one each.
    std::vector<Hive> hives;
    // Hives are kept in the order the script first names them, each once.
    for (const RegFileEntry& e : entries) {
        if (std::find(hives.begin(), hives.end(), e.hive) == hives.end()) {
            hives.push_back(e.hive);
        }
    }
    std::function<RegStatus(std::size_t)> within = [&](std::size_t n) -> RegStatus {
        if (n == hives.size()) {
            return applyInOrder(reg, entries);
        }
        // Each hive's transaction wraps the next, so the innermost call applies every entry; a
        // failure inside leaves every transaction to the Registry's handling, and with no entries
        // no transaction is opened.
        return reg.transaction(hives[n], [&] { return within(n + 1); });
    };
    return within(0);
}

}  // namespace corvex::kreg
