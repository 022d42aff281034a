/*
 * Tests the kreg command through KregFixture, which runs each command against hives of the test's
 * own and returns its exit code, standard output and standard error. The cases check that query,
 * add and delete print the reg command's wording, and that confirmation prompts follow scripted
 * answers. They also check that a damaged hive file is reported as damage, that import is all or
 * nothing, that export then import rebuilds a tree exactly, and that export replaces a file only
 * with /y.
 */
#include <fstream>
#include <set>

#include "platform/sqlite/value_codec.h"

#include "tools/kreg/tests/kreg_fixture.h"

namespace corvex {
namespace {

using Kreg = testing::KregFixture;

// Both texts are compared in full: kDone against standard output, kNotFound against standard
// error.
constexpr const char* kDone = "The operation completed successfully.\n";
constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.\n";

// One command in a scripted sequence, with the exit code it must return.
struct Step {
    std::vector<std::string> args;
    int code;
    std::string out;  // exact, when given
    std::string err;  // a part of it, when given
};

// The steps share one set of hives and run in order, so each query sees what the adds and deletes
// above it left. Names match in any case: "ADD hkcu\\software\\corvex\\kestra" writes into the key
// the first step made, and "/v mode" finds Mode.
TEST_F(Kreg, CommandsPrintWhatTheRegCommandPrints) {
    const std::string kestra = "HKEY_CURRENT_USER\\Software\\Corvex\\Kestra";
    // The values are listed in the order the first three steps set them, and the default value is
    // shown as (Default).
    const std::string kestraValues =
        "    NodeName    REG_SZ    AP 1\n"
        "    Mode    REG_DWORD    0x1f\n"
        "    (Default)    REG_SZ    def\n";
    // REG_MULTI_SZ members are joined with a literal \0, and binary data is printed as uppercase
    // hex: the input "00ff1A" comes back as 00FF1A.
    const std::string homeValues =
        "    List    REG_MULTI_SZ    a\\0b\n"
        "    Bytes    REG_BINARY    00FF1A\n";
    // Among these steps, a trailing backslash on a key is accepted, and "-v" works like "/v". An
    // empty path part ("a\\\\b") is an invalid key name. The dword 4294967296 is one more than 32
    // bits can hold. None of the failed adds creates HKCU\X. Without /f and with nobody to ask,
    // delete is refused. /va removes every value but keeps the Home subkey. Once Corvex is
    // deleted, Software is listed as just "\n".
    const Step steps[] = {
        {{"add", "HKCU\\Software\\Corvex\\Kestra", "/v", "NodeName", "/d", "AP 1"}, 0, kDone, ""},
        {{"ADD", "hkcu\\software\\corvex\\kestra", "/V", "Mode", "/T", "reg_dword", "/D", "0x1F"},
         0,
         kDone,
         ""},
        {{"add", "HKEY_CURRENT_USER\\Software\\Corvex\\Kestra", "/ve", "/d", "def"}, 0, kDone, ""},
        {{"add", "HKCU\\Software\\Corvex\\Kestra\\Home", "/v", "List", "/t", "REG_MULTI_SZ", "/d",
          "a\\0b"},
         0,
         kDone,
         ""},
        {{"add", "HKCU\\Software\\Corvex\\Kestra\\Home", "-v", "Bytes", "/t", "REG_BINARY", "/d",
          "00ff1A"},
         0,
         kDone,
         ""},
        {{"add", "HKCU\\Software\\Corvex\\Empty\\"}, 0, kDone, ""},
        {{"query", "HKCU\\Software\\Corvex\\Kestra"},
         0,
         "\n" + kestra + "\n" + kestraValues + "\n" + kestra + "\\Home\n",
         ""},
        {{"query", "HKCU\\Software\\Corvex\\Kestra", "/v", "mode"},
         0,
         "\n" + kestra + "\n    Mode    REG_DWORD    0x1f\n\n",
         ""},
        {{"query", "HKCU\\Software\\Corvex", "/s"},
         0,
         "\nHKEY_CURRENT_USER\\Software\\Corvex\n\n" + kestra + "\n" + kestraValues + "\n" +
             kestra + "\\Home\n" + homeValues + "\nHKEY_CURRENT_USER\\Software\\Corvex\\Empty\n\n",
         ""},
        {{"query", "HKCU\\Software", "/v", "LIST", "/s"},
         0,
         "\n" + kestra + "\\Home\n    List    REG_MULTI_SZ    a\\0b\n\n" +
             "End of search: 1 match(es) found.\n",
         ""},
        {{"query", "HKCU\\Software\\Nope"}, 1, "", kNotFound},
        {{"query", "HKCU\\Software\\Corvex\\Kestra", "/v", "Missing"}, 1, "", kNotFound},
        {{"query", "HKXX\\Software"}, 1, "", "ERROR: Invalid key name."},
        {{"query", "HKCU\\a\\\\b"}, 1, "", "ERROR: Invalid key name."},
        {{"query"}, 1, "", "ERROR: Invalid syntax."},
        {{"query", "HKCU", "/v", "a", "/ve"}, 1, "", "ERROR: Invalid syntax."},
        {{"query", "HKCU", "/x"}, 1, "", "Type \"KREG QUERY /?\" for usage."},
        {{"add", "HKCU\\X", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"}, 1, "", "numeric"},
        {{"add", "HKCU\\X", "/v", "n", "/t", "REG_QWORD"}, 1, "", "valid type"},
        {{"add", "HKCU\\X", "/v", "n", "/t", "REG_BINARY", "/d", "0g"}, 1, "", "hexadecimal"},
        {{"add", "HKCU\\X", "/v", "n", "/d"}, 1, "", "ERROR: Invalid syntax."},
        {{"query", "HKCU\\X"}, 1, "", kNotFound},  // bad adds made nothing
        {{"delete", "HKCU\\Software\\Corvex\\Kestra", "/v", "NodeName"}, 1, "", "Add /f"},
        {{"query", "HKCU\\Software\\Corvex\\Kestra", "/v", "NodeName"},
         0,
         "\n" + kestra + "\n    NodeName    REG_SZ    AP 1\n\n",
         ""},
        {{"delete", "HKCU\\Software\\Corvex\\Kestra", "/v", "nodename", "/f"}, 0, kDone, ""},
        {{"delete", "HKCU\\Software\\Corvex\\Kestra", "/v", "nodename", "/f"}, 1, "", kNotFound},
        {{"delete", "HKCU\\Software\\Corvex\\Kestra", "/va", "/f"}, 0, kDone, ""},
        {{"query", "HKCU\\Software\\Corvex\\Kestra"}, 0, "\n" + kestra + "\\Home\n", ""},
        {{"delete", "HKCU\\Software\\Corvex", "/f"}, 0, kDone, ""},
        {{"query", "HKCU\\Software\\Corvex"}, 1, "", kNotFound},
        {{"query", "HKCU\\Software"}, 0, "\n", ""},
        {{"delete", "HKLM", "/f"}, 1, "", "cannot be deleted"},
        {{"frobnicate", "HKCU"}, 1, "", "unknown operation"},
    };
    // The command text is built only to label a failure message.
    for (const Step& step : steps) {
        std::string command;
        for (const std::string& a : step.args) {
            command += a + " ";
        }
        auto r = kreg(step.args);
        EXPECT_EQ(r.code, step.code) << command << "\n" << r.err;
        // A failing step must also leave standard output empty, because every failing step gives
        // "" as its out.
        if (!step.out.empty() || step.code != 0) {
            EXPECT_EQ(r.out, step.out) << command;
        }
        // An empty err means the command must write nothing to standard error; it does not mean
        // err goes unchecked.
        if (step.err.empty()) {
            EXPECT_EQ(r.err, "") << command;
        } else {
            EXPECT_NE(r.err.find(step.err), std::string::npos) << command << "\n" << r.err;
        }
    }
}

// "/?" must print the usage both on its own and after an operation. The check that the user hive
// file still does not exist shows that help never opens a hive.
TEST_F(Kreg, HelpNeedsNoHive) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"/?"}, std::vector<std::string>{"query", "/?"}}) {
        auto r = kreg(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_NE(r.out.find("KREG EXPORT KeyName FileName [/y]"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(files_.user));
}

// Without answers the console reports nobody present, so an overwrite is refused and the error
// mentions /f. With answers, each question takes the next line. "v" names the existing value "V",
// because names match in any case.
TEST_F(Kreg, OverwritingAndDeletingAskAPersonFirst) {
    ASSERT_EQ(kreg({"add", "HKCU\\K", "/v", "V", "/d", "old"}).code, 0);
    // Nobody at a terminal: refused, nothing changed.
    auto refused = kreg({"add", "HKCU\\K", "/v", "v", "/d", "new"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("/f"), std::string::npos);

    // "n" declines: the question and the cancel message go to standard output, the code is 1 and
    // the value stays "old".
    auto no = kreg({"add", "HKCU\\K", "/v", "v", "/d", "new"}, std::deque<std::string>{"n"});
    EXPECT_EQ(no.code, 1);
    EXPECT_EQ(no.out,
              "Value v exists, overwrite(Yes/No)? The operation was canceled by the user.\n");
    RegValue v;
    ASSERT_TRUE(reg_->queryValue(Hive::CurrentUser, "K", "V", v));
    EXPECT_EQ(v, RegValue::sz("old"));

    // "Yes" accepts, and the success message follows the question on the same line.
    auto yes = kreg({"add", "HKCU\\K", "/v", "v", "/d", "new"}, std::deque<std::string>{"Yes"});
    EXPECT_EQ(yes.code, 0);
    EXPECT_EQ(yes.out, std::string("Value v exists, overwrite(Yes/No)? ") + kDone);
    ASSERT_TRUE(reg_->queryValue(Hive::CurrentUser, "K", "V", v));
    EXPECT_EQ(v, RegValue::sz("new"));

    // End of input counts as "no".
    EXPECT_EQ(kreg({"delete", "HKCU\\K"}, std::deque<std::string>{}).code, 1);
    // The key survives the delete that ended on empty input.
    EXPECT_TRUE(reg_->keyExists(Hive::CurrentUser, "K"));
    // A plain "y" is accepted as well.
    auto deleted = kreg({"delete", "HKCU\\K"}, std::deque<std::string>{"y"});
    EXPECT_EQ(deleted.code, 0);
    EXPECT_EQ(
        deleted.out,
        std::string("Permanently delete the registry key HKEY_CURRENT_USER\\K (Yes/No)? ") + kDone);
    EXPECT_FALSE(reg_->keyExists(Hive::CurrentUser, "K"));
}

// A hive file holding text or nothing at all must make query, delete and export fail. Each error
// must say "is damaged" and name the file, rather than report a missing key.
TEST_F(Kreg, AHiveFaultIsShownAsItIsNotAsAMissingKey) {
    // The directory is created so that the damaged file can be written where the fixture's user
    // hive lives.
    std::filesystem::create_directories(files_.user.parent_path());
    // Text where the database should be, and an empty file.
    for (const std::string& damage : {std::string(5000, 'x'), std::string()}) {
        std::ofstream(files_.user, std::ios::trunc) << damage;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"query", "HKCU\\Software"},
              std::vector<std::string>{"delete", "HKCU\\Software", "/f"},
              std::vector<std::string>{"export", "HKCU\\Software", (dir_ / "x.reg").string()}}) {
            auto r = kreg(args);
            EXPECT_EQ(r.code, 1) << args[0];
            EXPECT_NE(r.err.find("is damaged"), std::string::npos) << args[0] << ": " << r.err;
            EXPECT_NE(r.err.find(files_.user.string()), std::string::npos)
                << args[0] << ": " << r.err;
        }
        // The unchanged size shows that no command repaired, rewrote or truncated the damaged
        // file.
        EXPECT_EQ(std::filesystem::file_size(files_.user), damage.size()) << "left as it was";
    }
}

// A script is carried out whole or not at all: a fault on its last line
// leaves nothing of the lines before.
TEST_F(Kreg, ImportIsAllOrNothingAndRefusesValuesOverTheLimit) {
    ASSERT_TRUE(reg_->createKey(Hive::CurrentUser, "Software\\Corvex"));
    std::string big = "hex:";
    // The loop runs kMaxValueBytes + 1 times, so the value is one byte over the limit; only the
    // first byte has no leading comma.
    for (std::size_t i = 0; i <= reg::kMaxValueBytes; ++i) {
        big += i == 0 ? "00" : ",00";
    }
    const auto file = dir_ / "import.reg";
    std::ofstream(file) << "REGEDIT4\r\n\r\n"
                        << "[HKEY_CURRENT_USER\\Software\\Corvex\\Imported]\r\n"
                        << "\"First\"=dword:00000001\r\n"
                        << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvex]\r\n"
                        << "\"Second\"=\"two\"\r\n"
                        << "[HKEY_CURRENT_USER\\Software\\Corvex]\r\n"
                        << "\"Huge\"=" << big << "\r\n";
    const auto r = kreg({"import", file.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("line 8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("at most 1048576 bytes (1 MB)"), std::string::npos) << r.err;
    // Earlier lines wrote into both HKCU and HKLM, so both hives are checked for leftovers.
    EXPECT_FALSE(reg_->keyExists(Hive::CurrentUser, "Software\\Corvex\\Imported"));
    EXPECT_FALSE(reg_->keyExists(Hive::LocalMachine, "SOFTWARE\\Corvex"));
}

// Every key and value below `path`, in order, for comparing whole trees.
std::vector<std::string> dump(Registry& reg, Hive hive, const std::string& path) {
    std::vector<std::string> lines{"[" + path + "]"};
    std::string name;
    RegValue value;
    // Values are read by index until enumValue stops returning ok. Each value becomes its name,
    // numeric type and encoded bytes, so two dumps match only if names, types and bytes all match.
    for (std::uint32_t i = 0; reg.enumValue(hive, path, i, name, value).ok(); ++i) {
        std::string bytes;
        for (std::uint8_t b : reg::encodeValue(value)) {
            bytes += std::to_string(b) + ",";
        }
        lines.push_back(name + "=" + std::to_string(static_cast<int>(value.type)) + ":" + bytes);
    }
    // Subkeys are walked depth first after the key's own values, with their paths joined by a
    // backslash.
    for (std::uint32_t i = 0; reg.enumSubkey(hive, path, i, name).ok(); ++i) {
        auto sub = dump(reg, hive, path + "\\" + name);
        lines.insert(lines.end(), sub.begin(), sub.end());
    }
    return lines;
}

// The tree has a key name with a space in it, an empty key, and values at two levels.
TEST_F(Kreg, ExportThenImportReproducesEveryValueAndType) {
    const Hive hku = Hive::CurrentUser;
    const std::string top = "Software\\Corvex";
    ASSERT_TRUE(reg_->createKey(hku, top + "\\Config\\WL2250 Series\\Home"));
    ASSERT_TRUE(reg_->createKey(hku, top + "\\Empty"));
    // Each byte is i * 7 taken modulo 256. At 300 bytes the hex far exceeds 80 columns, so export
    // has to use continuation lines.
    std::vector<std::uint8_t> image(300);
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(i * 7);
    }
    // The edge cases here are the default value, quotes and backslashes in both name and data, a
    // CRLF inside text, an empty text, UTF-8 "é", an expand string, a dword with its high bit set,
    // empty binary, type None, a multi string with an empty member, and an empty multi string.
    const std::pair<std::string, RegValue> values[] = {
        {"", RegValue::sz("default")},
        {"Quote \"and\" back\\slash", RegValue::sz("C:\\Program Files\\\"Corvex\"\\")},
        {"Lines", RegValue::sz("one\r\ntwo")},
        {"Empty", RegValue::sz("")},
        {"Unicode", RegValue::sz("caf\xc3\xa9")},
        {"Expand", RegValue{RegType::ExpandSz, std::string("%SystemRoot%\\x")}},
        {"Dword", RegValue::dword(0xDEADBEEF)},
        {"zFlags1", RegValue::binary(image)},
        {"NoBytes", RegValue::binary({})},
        {"None", RegValue{RegType::None, std::vector<std::uint8_t>{1, 2}}},
        {"Multi", RegValue::multiSz({"a", "", "c d"})},
        {"NoMulti", RegValue::multiSz({})},
    };
    const std::string home = top + "\\Config\\WL2250 Series\\Home";
    for (const auto& [name, value] : values) {
        ASSERT_TRUE(reg_->setValue(hku, home, name, value)) << name;
    }
    ASSERT_TRUE(reg_->setValue(hku, top, "Top", RegValue::dword(1)));
    // The tree is recorded before export and compared after delete and import.
    const auto before = dump(*reg_, hku, top);

    const std::string file = (dir_ / "corvex.reg").string();
    auto exported = kreg({"export", "HKCU\\" + top, file});
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_EQ(exported.out, kDone);
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // rfind with a start of 0 tests for a prefix. The file must open with the header, then the top
    // key, its one value, and a blank line before any subkey.
    EXPECT_EQ(text.rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Corvex]\r\n"
                         "\"Top\"=dword:00000001\r\n\r\n",
                         0),
              0u)
        << text;
    // In these lines, quotes and backslashes are escaped in both name and data. The CRLF text
    // becomes hex(1) bytes ending in 00. The empty member of Multi shows as a single 00 between
    // "a\0" and "c d\0\0". Empty binary leaves "hex:" with nothing after it.
    for (const char* line :
         {"\"Quote \\\"and\\\" back\\\\slash\"=\"C:\\\\Program Files\\\\\\\"Corvex\\\"\\\\\"\r\n",
          "@=\"default\"\r\n", "\"Dword\"=dword:deadbeef\r\n",
          "\"Lines\"=hex(1):6f,6e,65,0d,0a,74,77,6f,00\r\n",
          "\"Multi\"=hex(7):61,00,00,63,20,64,00,00\r\n", "\"NoBytes\"=hex:\r\n",
          "\"None\"=hex(0):01,02\r\n", "[HKEY_CURRENT_USER\\Software\\Corvex\\Empty]\r\n\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Each CRLF-ended line must fit in 80 characters.
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t end = text.find("\r\n", lineStart);
        EXPECT_LE(end - lineStart, 80u) << text.substr(lineStart, end - lineStart);
        lineStart = end + 2;
    }

    // The whole tree is deleted first, so the import must rebuild every key, value and type from
    // the file alone.
    ASSERT_EQ(kreg({"delete", "HKCU\\" + top, "/f"}).code, 0);
    auto imported = kreg({"import", file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(imported.out, kDone);
    EXPECT_EQ(dump(*reg_, hku, top), before);
}

TEST_F(Kreg, ExportNeverLeavesAHalfFileAndAsksBeforeReplacing) {
    ASSERT_TRUE(reg_->createKey(Hive::LocalMachine, "SYSTEM"));
    const std::string file = (dir_ / "old.reg").string();
    std::ofstream(file) << "precious";
    // With no person present and no /y, export is refused, the error mentions /y, and the old
    // contents stay byte for byte.
    auto refused = kreg({"export", "HKLM\\SYSTEM", file});
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("/y"), std::string::npos) << refused.err;
    EXPECT_EQ(contents(file), std::vector<char>({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    // A missing key reports not found even with /y.
    EXPECT_EQ(kreg({"export", "HKLM\\NoSuchKey", file, "/y"}).err, kNotFound);
    // A target in a directory that does not exist fails.
    EXPECT_EQ(kreg({"export", "HKLM\\SYSTEM", (dir_ / "nodir" / "x.reg").string()}).code, 1);
    ASSERT_EQ(kreg({"export", "HKLM\\SYSTEM", file, "/y"}).code, 0);
    // SYSTEM has no values or subkeys, so the file holds only the header, the key line and a blank
    // line.
    EXPECT_EQ(contents(file).size(),
              std::string("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SYSTEM]\r\n\r\n").size());
    // No temporary file is left behind.
    std::set<std::string> names;
    // Only machine and old.reg may remain: no temporary file from the exports and no nodir from
    // the failed one.
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
        names.insert(e.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"machine", "old.reg"}));
}

}  // namespace
}  // namespace corvex
