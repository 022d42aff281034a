/*
 * Checks and compares registry names and maps value types to their REG_ names. Key paths are split
 * into names, each checked for emptiness, zero characters, length and depth; value names get the
 * same zero and length checks. foldName() and sameName() fold case the same way, so two names have
 * equal folded forms exactly when sameName() holds.
 */
#include "platform/sqlite/reg_names.h"

#include <array>
#include <utility>

namespace corvex::reg {

namespace {

// One entry for each RegType member; typeName(), typeFromName() and isKnownType() all search it,
// so a new type needs an entry here.
constexpr std::array<std::pair<RegType, const char*>, 6> kTypeNames = {{
    {RegType::None, "REG_NONE"},
    {RegType::Sz, "REG_SZ"},
    {RegType::ExpandSz, "REG_EXPAND_SZ"},
    {RegType::Binary, "REG_BINARY"},
    {RegType::Dword, "REG_DWORD"},
    {RegType::MultiSz, "REG_MULTI_SZ"},
}};

// Only ASCII capitals are lowered; bytes of UTF-8 letters pass unchanged, so "Ä" and "ä" are
// different names.
char foldChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const char* hiveRootName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

// Leading and trailing backslashes are dropped and inner ones kept: (LocalMachine,
// "\Software\Setup\") gives "HKEY_LOCAL_MACHINE\Software\Setup", and an empty path names the hive
// root alone.
std::string fullKeyName(Hive hive, std::string_view path) {
    while (!path.empty() && path.front() == '\\') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == '\\') {
        path.remove_suffix(1);
    }
    std::string name = hiveRootName(hive);
    if (!path.empty()) {
        name += '\\';
        name += path;
    }
    return name;
}

RegStatus splitKeyPath(std::string_view path, std::vector<std::string>& names) {
    names.clear();
    std::string_view rest = path;
    while (!rest.empty() && rest.front() == '\\') {
        rest.remove_prefix(1);
    }
    while (!rest.empty() && rest.back() == '\\') {
        rest.remove_suffix(1);
    }
    // "\SYSTEM\Setup\" gives {"SYSTEM", "Setup"}. "A\\B" fails on the empty name between its two
    // backslashes. An empty or all-backslash path gives no names, which is the root. On failure,
    // names keeps the names split so far.
    while (!rest.empty()) {
        std::size_t cut = rest.find('\\');
        std::string_view name = rest.substr(0, cut);
        if (name.empty()) {
            return {RegError::InvalidArgument,
                    "The key path \"" + std::string(path) + "\" has an empty key name"};
        }
        if (name.find('\0') != std::string_view::npos) {
            return {RegError::InvalidArgument, "A key name cannot hold a zero character"};
        }
        if (name.size() > kMaxKeyNameLength) {
            return {RegError::InvalidArgument,
                    "The key name \"" + std::string(name) + "\" is longer than " +
                        std::to_string(kMaxKeyNameLength) + " characters"};
        }
        // Checked before adding, so a path of exactly kMaxKeyDepth names passes and one more
        // fails.
        if (names.size() == kMaxKeyDepth) {
            return {RegError::InvalidArgument,
                    "The key path is deeper than " + std::to_string(kMaxKeyDepth) + " keys"};
        }
        names.emplace_back(name);
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
    return RegStatus::success();
}

RegStatus checkValueName(std::string_view name) {
    // Names travel as C strings (Windows' own interface, the programs' calls):
    // a zero would cut the name short and reach another value.
    if (name.find('\0') != std::string_view::npos) {
        return {RegError::InvalidArgument, "A value name cannot hold a zero character"};
    }
    if (name.size() > kMaxValueNameLength) {
        return {RegError::InvalidArgument, "The value name is longer than " +
                                               std::to_string(kMaxValueNameLength) + " characters"};
    }
    return RegStatus::success();
}

std::string foldName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        c = foldChar(c);
    }
    return folded;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldChar(a[i]) != foldChar(b[i])) {
            return false;
        }
    }
    return true;
}

// A number cast to RegType that has no entry gets "REG_UNKNOWN".
const char* typeName(RegType type) {
    for (const auto& [t, name] : kTypeNames) {
        if (t == type) {
            return name;
        }
    }
    return "REG_UNKNOWN";
}

// Matched case-insensitively: "reg_dword" gives Dword.
std::optional<RegType> typeFromName(std::string_view name) {
    for (const auto& [t, known] : kTypeNames) {
        if (sameName(name, known)) {
            return t;
        }
    }
    return std::nullopt;
}

// Only the numbers in kTypeNames count (0 to 4 and 7), so 5 and 6 are unknown.
bool isKnownType(std::uint32_t number) {
    for (const auto& entry : kTypeNames) {
        if (static_cast<std::uint32_t>(entry.first) == number) {
            return true;
        }
    }
    return false;
}

}  // namespace corvex::reg
