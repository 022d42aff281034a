/*
 * Implements the kreg command line for the registry: run() lower-cases the operation word and
 * hands the whole argument list to one Command method. Each method sorts its words with
 * parseWords, turns the key text into a hive, path and display name with key(), then calls the
 * Registry and reports through the Console. The key() call must come before any Registry call,
 * because it fills the hive_, path_ and display_ fields that every later call reads. Failures are
 * printed in the style of the Windows "reg" command and give exit status 1; confirmations are
 * refused when no person can answer.
 */
#include "tools/kreg/kreg.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/sqlite/reg_names.h"
#include "tools/kreg/reg_file.h"

namespace corvex::kreg {

namespace {

constexpr const char* kSuccess = "The operation completed successfully.\n";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";
constexpr const char* kCanceled = "The operation was canceled by the user.\n";

constexpr const char* kUsage = R"(KREG operation [parameters]

  KREG QUERY  KeyName [/v ValueName | /ve] [/s]
  KREG ADD    KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]
  KREG DELETE KeyName [/v ValueName | /ve | /va] [/f]
  KREG EXPORT KeyName FileName [/y]
  KREG IMPORT FileName

  KeyName    ROOTKEY[\SubKey]; ROOTKEY is HKLM or HKCU
             (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER)
  /v, /ve    the value named ValueName; the key's default value
  /va        every value of the key
  /s         QUERY: every subkey too.  ADD: the REG_MULTI_SZ separator (default \0)
  /t         REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_BINARY,
             REG_NONE
  /d         the data: text, a number (0x for hexadecimal) or hexadecimal bytes
  /f, /y     overwrite or delete without asking
  FileName   a REGEDIT4 registry script

The machine hive is kept in /var/lib/corvex, the user's in ~/.local/share/corvex;
both move below $CORVEX_ROOT when it is set.

Return code: 0 success, 1 failure.
)";

// Switch names are compared after this folding, so "/V" and "/v" select the same switch.
std::string lower(std::string s) {
    return reg::foldName(s);
}

// Only ASCII letters change; the result is used to print the operation name in usage hints, for
// example "query" becomes "QUERY".
std::string upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// An empty value name is the key's default value, and is shown as "(Default)".
std::string displayName(const std::string& name) {
    return name.empty() ? "(Default)" : name;
}

// The value's data as the "reg" command shows it.
std::string dataText(const RegValue& value) {
    if (const std::string* s = value.text()) {
        return *s;
    }
    if (const std::uint32_t* n = value.number()) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(*n));
        return text;
    }
    if (const auto* bytes = value.bytes()) {
        std::string text;
        for (std::uint8_t b : *bytes) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", b);
            text += pair;
        }
        return text;
    }
    std::string text;
    const auto& list = *value.texts();
    // REG_MULTI_SZ strings are joined with the two characters backslash and zero, so {"a","b"}
    // prints as a\0b, the same form that split() reads back from /d.
    for (std::size_t i = 0; i < list.size(); ++i) {
        text += (i > 0 ? "\\0" : "") + list[i];
    }
    return text;
}

// One listing line with four-space gaps between name, type and data, for example "    Count
// REG_DWORD    0x1a".
std::string valueLine(const std::string& name, const RegValue& value) {
    return "    " + displayName(name) + "    " + reg::typeName(value.type) + "    " +
           dataText(value) + "\n";
}

// One switch a command accepts; when takesValue is set, the word after the switch is its value.
struct Switch {
    const char* name;
    bool takesValue;
};

// Plain words keep their order, so each command reads its key name and file name by position.
struct Words {
    std::vector<std::string> plain;
    std::map<std::string, std::string> switches;  // lower-case name -> value
    bool has(const char* name) const { return switches.count(name) > 0; }
    const std::string& get(const char* name) const { return switches.at(name); }
};

// True for "/v", "-ve" and the like; "/tmp/x.reg" is a file name.
bool looksLikeSwitch(const std::string& a) {
    // A single slash or dash is a plain word, and so is "/?" or "-5", because every character
    // after the first must be a letter.
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) {
        return false;
    }
    return std::all_of(a.begin() + 1, a.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Sorts the words after the command into plain words and known switches.
bool parseWords(const std::vector<std::string>& args, std::initializer_list<Switch> known,
                Words& out) {
    // Index 0 is the operation word and is skipped.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!looksLikeSwitch(a)) {
            out.plain.push_back(a);
            continue;
        }
        std::string name = lower(a.substr(1));
        const Switch* match = nullptr;
        for (const Switch& s : known) {
            if (name == s.name) {
                match = &s;
            }
        }
        // An unknown switch or a repeated one makes the whole command line invalid, so "/v a /v b"
        // is a syntax error.
        if (match == nullptr || out.has(match->name)) {
            return false;
        }
        if (match->takesValue) {
            if (i + 1 >= args.size()) {
                return false;
            }
            // The next word is taken as the value even if it looks like a switch, so "/d -x"
            // stores "-x"; a switch with no word after it fails.
            out.switches[name] = args[++i];
        } else {
            out.switches[name] = "";
        }
    }
    return true;
}

// Needs an even count of hex digits with no separators, so "00FF1A" gives three bytes and "0F1"
// fails; empty text gives no bytes, which stores an empty REG_BINARY.
std::optional<std::vector<std::uint8_t>> hexBytes(const std::string& text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    auto digit = [](char c) {
        return (c >= '0' && c <= '9')   ? c - '0'
               : (c >= 'a' && c <= 'f') ? c - 'a' + 10
               : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                        : -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]);
        int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

// Accepts decimal or 0x-prefixed hexadecimal; "0x" alone is read as decimal text and fails the
// digit check.
std::optional<std::uint32_t> number(const std::string& text) {
    if (text.empty()) {
        return std::nullopt;
    }
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") !=
            std::string::npos ||
        digits.size() > 10) {
        return std::nullopt;
    }
    unsigned long long v = std::stoull(digits, nullptr, hex ? 16 : 10);
    if (v > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// Empty text gives no strings at all, and a separator at either end gives an empty string there;
// for example "a\0\0b" with separator "\0" gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (text.empty()) {
        return parts;
    }
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) {
            return parts;
        }
        start = at + separator.size();
    }
}

// State for one operation: the name is used in error hints, and hive_, path_ and display_ hold the
// key that key() parsed last.
class Command {
  public:
    Command(std::string name, Registry& reg, Console& console)
        : name_(std::move(name)), reg_(reg), console_(console) {}

    int query(const std::vector<std::string>& args);
    int add(const std::vector<std::string>& args);
    int remove(const std::vector<std::string>& args);
    int exportFile(const std::vector<std::string>& args);
    int importFile(const std::vector<std::string>& args);

  private:
    // Always returns 1, so a caller can return it directly; the hint repeats the operation name in
    // capitals.
    int syntaxError(const std::string& detail = "") {
        console_.err << "ERROR: Invalid syntax." << (detail.empty() ? "" : " " + detail)
                     << "\nType \"KREG " << upper(name_) << " /?\" for usage.\n";
        return 1;
    }
    int invalidKey() {
        console_.err << "ERROR: Invalid key name.\nType \"KREG " << upper(name_)
                     << " /?\" for usage.\n";
        return 1;
    }
    // NotFound is reported with the fixed "unable to find" text; any other failure shows the
    // Registry's message.
    int failed(const RegStatus& s) {
        if (s.code == RegError::NotFound) {
            console_.err << kNotFound;
        } else if (s.code == RegError::AccessDenied) {
            console_.err << "ERROR: Access is denied.\n" << s.message << "\n";
        } else {
            console_.err << "ERROR: " << s.message << "\n";
        }
        return 1;
    }
    int succeeded() {
        console_.out << kSuccess;
        return 0;
    }

    // Reads and checks the key name; false after reporting a bad one.
    bool key(const std::string& text) {
        std::vector<std::string> names;
        // The path must both parse as a key name and split into valid segments; nothing is stored
        // in display_ if either step fails.
        if (!parseKeyName(text, hive_, path_) || !reg::splitKeyPath(path_, names)) {
            return false;
        }
        display_ = reg::fullKeyName(hive_, path_);
        return true;
    }

    // Asks the person to confirm. When nobody can answer, refuses and says
    // which switch forces the operation.
    bool confirm(const std::string& question, const char* force) {
        // Without a terminal or a line reader, the question text up to " (Yes/No)?" is used in the
        // refusal message, and the operation does not go ahead.
        if (!console_.interactive || !console_.readLine) {
            console_.err << "ERROR: " << question.substr(0, question.find(" (Yes/No)?"))
                         << ": this needs confirmation and there is no terminal to ask. Add "
                         << force << " to go ahead without asking.\n";
            return false;
        }
        console_.out << question << " " << std::flush;
        std::optional<std::string> answer = console_.readLine();
        // End of input counts as an empty reply, which cancels; the answer is lower-cased and
        // trailing spaces or a carriage return are dropped, so "YES\r" is accepted.
        std::string reply = answer ? lower(*answer) : "";
        while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\r')) {
            reply.pop_back();
        }
        if (reply == "y" || reply == "yes") {
            return true;
        }
        console_.out << kCanceled;
        return false;
    }

    // Enumerates by index until the Registry reports NotFound, which ends the list rather than
    // failing; results are appended to out.
    RegStatus values(const std::string& path, std::vector<std::pair<std::string, RegValue>>& out) {
        std::string name;
        RegValue value;
        for (std::uint32_t i = 0;; ++i) {
            RegStatus s = reg_.enumValue(hive_, path, i, name, value);
            if (s.code == RegError::NotFound) {
                return RegStatus::success();
            }
            if (!s) {
                return s;
            }
            out.emplace_back(name, value);
        }
    }

    RegStatus subkeys(const std::string& path, std::vector<std::string>& out) {
        std::string name;
        for (std::uint32_t i = 0;; ++i) {
            RegStatus s = reg_.enumSubkey(hive_, path, i, name);
            if (s.code == RegError::NotFound) {
                return RegStatus::success();
            }
            if (!s) {
                return s;
            }
            out.push_back(name);
        }
    }

    // Prints one key and, below it, every subkey: all values, or only the
    // value `only` names, counting the matches.
    RegStatus search(const std::string& path, const std::string& display,
                     const std::optional<std::string>& only, int& matches, std::string& listing) {
        std::vector<std::pair<std::string, RegValue>> all;
        // Values are gathered before subkeys so that the key's own lines come before any subkey's.
        if (RegStatus s = values(path, all); !s) {
            return s;
        }
        std::string lines;
        for (const auto& [name, value] : all) {
            if (!only || reg::sameName(name, *only)) {
                lines += valueLine(name, value);
                ++matches;
            }
        }
        // With no value name given, every key is listed even when empty; with a name, only keys
        // that hold a match get a heading.
        if (!only || !lines.empty()) {
            listing += display + "\n" + lines + "\n";
        }
        std::vector<std::string> names;
        if (RegStatus s = subkeys(path, names); !s) {
            return s;
        }
        for (const std::string& name : names) {
            // At the hive's root the path is empty, so a child's path is just its name and gets no
            // leading backslash.
            RegStatus s = search(path.empty() ? name : path + "\\" + name, display + "\\" + name,
                                 only, matches, listing);
            if (!s) {
                return s;
            }
        }
        return RegStatus::success();
    }

    std::string name_;
    Registry& reg_;
    Console& console_;
    Hive hive_ = Hive::CurrentUser;
    std::string path_;
    std::string display_;
};

// Accepts one key name and at most one of /v and /ve; the key is opened first so that a missing
// key is reported as not found before anything is printed.
int Command::query(const std::vector<std::string>& args) {
    Words w;
    if (!parseWords(args, {{"v", true}, {"ve", false}, {"s", false}}, w) || w.plain.size() != 1 ||
        (w.has("v") && w.has("ve"))) {
        return syntaxError();
    }
    if (!key(w.plain[0])) {
        return invalidKey();
    }
    if (RegStatus s = reg_.openKey(hive_, path_); !s) {
        return failed(s);
    }
    std::optional<std::string> only;
    if (w.has("v") || w.has("ve")) {
        // /ve selects the default value, which has the empty name.
        only = w.has("v") ? w.get("v") : std::string();
    }
    if (w.has("s")) {
        // Gathered first, so that a failure prints no half listing.
        std::string listing = "\n";
        int matches = 0;
        if (RegStatus s = search(path_, display_, only, matches, listing); !s) {
            return failed(s);
        }
        console_.out << listing;
        if (only) {
            console_.out << "End of search: " << matches << " match(es) found.\n";
        }
        return 0;
    }
    std::vector<std::pair<std::string, RegValue>> all;
    std::vector<std::string> names;
    if (RegStatus s = values(path_, all); !s) {
        return failed(s);
    }
    // Without /s only the first value whose name matches is printed; no match is an error with
    // exit status 1.
    if (only) {
        for (const auto& [name, value] : all) {
            if (reg::sameName(name, *only)) {
                console_.out << "\n" << display_ << "\n" << valueLine(name, value) << "\n";
                return 0;
            }
        }
        console_.err << kNotFound;
        return 1;
    }
    // Subkeys are read only after every value has been read, so a failure in either prints
    // nothing.
    if (RegStatus s = subkeys(path_, names); !s) {
        return failed(s);
    }
    console_.out << "\n";
    if (!all.empty()) {
        console_.out << display_ << "\n";
        for (const auto& [name, value] : all) {
            console_.out << valueLine(name, value);
        }
        console_.out << "\n";
    }
    // Subkeys are printed as full key names, without their values.
    for (const std::string& name : names) {
        console_.out << display_ << "\\" << name << "\n";
    }
    return 0;
}

// Creates the key when needed and sets one value; with none of /v, /ve, /t or /d it only creates
// the key.
int Command::add(const std::vector<std::string>& args) {
    Words w;
    if (!parseWords(
            args, {{"v", true}, {"ve", false}, {"t", true}, {"s", true}, {"d", true}, {"f", false}},
            w) ||
        w.plain.size() != 1 || (w.has("v") && w.has("ve"))) {
        return syntaxError();
    }
    if (!key(w.plain[0])) {
        return invalidKey();
    }
    if (!(w.has("v") || w.has("ve") || w.has("t") || w.has("d"))) {
        RegStatus s = reg_.createKey(hive_, path_);
        return s ? succeeded() : failed(s);
    }
    RegType type = RegType::Sz;
    if (w.has("t")) {
        auto named = reg::typeFromName(w.get("t"));
        if (!named) {
            return syntaxError(
                "Specify a valid type: REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, "
                "REG_BINARY or REG_NONE.");
        }
        type = *named;
    }
    // /s is the separator for REG_MULTI_SZ only and must be exactly one character.
    if (w.has("s") && (type != RegType::MultiSz || w.get("s").size() != 1)) {
        return syntaxError("/s takes one separator character, for REG_MULTI_SZ only.");
    }
    // A missing /d stores empty text, no bytes, or no strings, depending on the type.
    const std::string data = w.has("d") ? w.get("d") : "";
    RegValue value;
    switch (type) {
        case RegType::Sz:
        case RegType::ExpandSz:
            value = RegValue{type, data};
            break;
        case RegType::Dword: {
            // A REG_DWORD with no /d is 0; a /d that is present must parse as a number.
            auto n = w.has("d") ? number(data) : std::optional<std::uint32_t>(0);
            if (!n) {
                return syntaxError("Specify a valid numeric value for '/d' (0 to 4294967295).");
            }
            value = RegValue::dword(*n);
            break;
        }
        case RegType::Binary:
        case RegType::None: {
            auto bytes = hexBytes(data);
            if (!bytes) {
                return syntaxError("Specify valid hexadecimal bytes for '/d', such as 00FF1A.");
            }
            value = RegValue{type, std::move(*bytes)};
            break;
        }
        case RegType::MultiSz:
            // With no /s the separator is the two characters backslash and zero.
            value = RegValue::multiSz(split(data, w.has("s") ? w.get("s") : "\\0"));
            break;
    }
    const std::string name = w.has("v") ? w.get("v") : "";
    RegValue existing;
    // Only an existing value asks for confirmation; a failed lookup counts as no value, so nothing
    // is asked.
    if (!w.has("f") && reg_.queryValue(hive_, path_, name, existing).ok() &&
        !confirm("Value " + displayName(name) + " exists, overwrite(Yes/No)?", "/f")) {
        return 1;
    }
    // The key is created before the value is set, so adding under a new key path works in one
    // step.
    RegStatus s = reg_.createKey(hive_, path_);
    if (s) {
        s = reg_.setValue(hive_, path_, name, value);
    }
    return s ? succeeded() : failed(s);
}

// Deletes one value, every value, or the whole key, depending on /v, /ve or /va; at most one of
// these three may be given.
int Command::remove(const std::vector<std::string>& args) {
    Words w;
    if (!parseWords(args, {{"v", true}, {"ve", false}, {"va", false}, {"f", false}}, w) ||
        w.plain.size() != 1 || w.has("v") + w.has("ve") + w.has("va") > 1) {
        return syntaxError();
    }
    if (!key(w.plain[0])) {
        return invalidKey();
    }
    if (RegStatus s = reg_.openKey(hive_, path_); !s) {
        return failed(s);
    }
    const bool force = w.has("f");
    if (w.has("v") || w.has("ve")) {
        const std::string name = w.has("v") ? w.get("v") : "";
        RegValue existing;
        // Looking up the value first means a missing value is reported as not found before any
        // question is asked.
        if (RegStatus s = reg_.queryValue(hive_, path_, name, existing); !s) {
            return failed(s);
        }
        if (!force &&
            !confirm("Delete the registry value " + displayName(name) + " (Yes/No)?", "/f")) {
            return 1;
        }
        RegStatus s = reg_.deleteValue(hive_, path_, name);
        return s ? succeeded() : failed(s);
    }
    if (w.has("va")) {
        if (!force &&
            !confirm("Delete all values under the registry key " + display_ + " (Yes/No)?", "/f")) {
            return 1;
        }
        // All values are listed before any is deleted, so deletions cannot shift the enumeration
        // indices; deletion stops at the first failure, and the key itself stays.
        std::vector<std::pair<std::string, RegValue>> all;
        RegStatus s = values(path_, all);
        for (std::size_t i = 0; s && i < all.size(); ++i) {
            s = reg_.deleteValue(hive_, path_, all[i].first);
        }
        return s ? succeeded() : failed(s);
    }
    // With no value switch the key is deleted; what deleteKey does with subkeys is up to the
    // Registry.
    if (!force &&
        !confirm("Permanently delete the registry key " + display_ + " (Yes/No)?", "/f")) {
        return 1;
    }
    RegStatus s = reg_.deleteKey(hive_, path_);
    return s ? succeeded() : failed(s);
}

// Takes exactly two plain words, the key and the file name; /y skips the overwrite question.
int Command::exportFile(const std::vector<std::string>& args) {
    Words w;
    if (!parseWords(args, {{"y", false}}, w) || w.plain.size() != 2) {
        return syntaxError();
    }
    if (!key(w.plain[0])) {
        return invalidKey();
    }
    const std::filesystem::path file = w.plain[1];
    std::string text;
    // The script is built before the file is checked or touched, so a missing key leaves any
    // existing file as it was.
    if (RegStatus s = exportKey(reg_, hive_, path_, text); !s) {
        return failed(s);
    }
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && !w.has("y") &&
        !confirm("File " + file.string() + " already exists. Overwrite (Yes/No)?", "/y")) {
        return 1;
    }
    // Written beside the target and renamed over it: the file is whole or untouched.
    const std::string temp = file.string() + ".kreg-" + std::to_string(::getpid());
    // O_EXCL makes open fail instead of writing into a file that already has this name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int error = fd < 0 ? errno : 0;
    // write may store fewer bytes than asked, so the loop continues from where it stopped; a call
    // interrupted by a signal is tried again.
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR) {
            error = errno;
        } else if (n > 0) {
            done += static_cast<std::size_t>(n);
        }
    }
    // A close failure is kept only when no earlier error was recorded, so the first cause is the
    // one reported.
    if (fd >= 0 && ::close(fd) != 0 && error == 0) {
        error = errno;
    }
    // POSIX rename replaces the target in one step, so readers see either the old file or the
    // whole new one.
    if (error == 0 && ::rename(temp.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        // The temporary file is removed only when this run created it.
        if (fd >= 0) {
            ::unlink(temp.c_str());
        }
        console_.err << "ERROR: Cannot write the file " << file.string() << ": "
                     << std::strerror(error) << "\n";
        return 1;
    }
    return succeeded();
}

// The whole file is read and parsed before anything is applied, so a syntax error anywhere changes
// no key.
int Command::importFile(const std::vector<std::string>& args) {
    Words w;
    if (!parseWords(args, {}, w) || w.plain.size() != 1) {
        return syntaxError();
    }
    const std::string& file = w.plain[0];
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        console_.err << "ERROR: Cannot open the file " << file << ": " << std::strerror(errno)
                     << "\n";
        return 1;
    }
    // The file is read as raw bytes, so parseRegFile can detect a UTF-16 or UTF-8 byte order mark
    // itself.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<RegFileEntry> entries;
    if (RegStatus s = parseRegFile(bytes, entries); !s) {
        console_.err << "ERROR: " << file << ": " << s.message << "\n";
        return 1;
    }
    if (RegStatus s = applyRegFile(reg_, entries); !s) {
        // Access denied gets its own first line, as in failed(), before the script's message.
        console_.err << (s.code == RegError::AccessDenied ? "ERROR: Access is denied.\n" : "")
                     << "ERROR: " << file << ": " << s.message << "\n";
        return 1;
    }
    return succeeded();
}

}  // namespace

// The first word selects the operation, compared without regard to case.
int run(const std::vector<std::string>& args, Registry& reg, Console& console) {
    if (args.empty()) {
        console.err << "ERROR: Invalid syntax.\n\n" << kUsage;
        return 1;
    }
    const std::string command = lower(args[0]);
    // "/?" alone, or one word followed by "/?", prints the usage; "/?" with more words is passed
    // on and is a syntax error there.
    const bool help = args[0] == "/?" || args[0] == "-?" ||
                      (args.size() == 2 && (args[1] == "/?" || args[1] == "-?"));
    if (help) {
        console.out << kUsage;
        return 0;
    }
    // The whole argument list is passed on, operation word included; parseWords skips it.
    Command c(command, reg, console);
    if (command == "query") {
        return c.query(args);
    }
    if (command == "add") {
        return c.add(args);
    }
    if (command == "delete") {
        return c.remove(args);
    }
    if (command == "export") {
        return c.exportFile(args);
    }
    if (command == "import") {
        return c.importFile(args);
    }
    console.err << "ERROR: Invalid syntax: unknown operation \"" << args[0]
                << "\".\nType \"KREG /?\" for usage.\n";
    return 1;
}

}  // namespace corvex::kreg
