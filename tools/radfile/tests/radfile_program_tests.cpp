// The program itself, run as a child process: what it writes is what the
// Home Networking page reads, written 0600 through a rename; what it refuses
// leaves no file; `show` prints the fields or the reader's own message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/profile/rad_file.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/temp_dir.h"

namespace corvex {
namespace {

using corvex::testing::ChildProgram;
using corvex::testing::TempDir;

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs the built program, whose path comes from the RADFILE_PROGRAM macro, as argv[0];
// Output::Both gathers stdout and stderr into one string so error messages can be searched, and
// the wait is bounded at 30 seconds.
RunResult radfile(std::vector<std::string> args) {
    args.insert(args.begin(), RADFILE_PROGRAM);
    ChildProgram program(std::move(args), {}, ChildProgram::Output::Both);
    RunResult run;
    run.status = program.waitExit(std::chrono::seconds(30));
    run.output = program.output();
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Uses EXPECT because gtest's ASSERT cannot be used in a function that returns a value; the mask
// drops the file type bits and keeps the permission bits.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Counts every entry, so a temporary file left behind by a write would show up here.
std::size_t entriesIn(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                  std::filesystem::directory_iterator()));
}

TEST(RadfileProgram, WritesAHomeProfileThePageReadsAndShowsIt) {
    const TempDir dir{"radfile."};
    const auto file = dir / "HomeConfig.rad";
    // No channel or rate is given, so the defaults apply: channel 6, automatic rates and a base
    // station.
    const RunResult write =
        radfile({"write", file.string(), "--ssid", "corvex-lab", "--key", "0123456789"});
    ASSERT_EQ(write.status, 0) << write.output;
    // 346 bytes is the size the program's help text gives for a .rad file.
    EXPECT_EQ(std::filesystem::file_size(file), 346u);
    EXPECT_EQ(modeOf(file), 0600u);

    const profile::RadRead read = profile::readRadFile(file);
    ASSERT_TRUE(read.profile.has_value());
    const CfgX200& c = read.profile->home.config;
    EXPECT_EQ(read.profile->home.ssids.ssid(0), "corvex-lab");
    EXPECT_EQ(read.profile->key, "0123456789");
    EXPECT_EQ(c.operatingMode(), opmode::kInfrastructure);
    EXPECT_EQ(c.channel(), 6);
    EXPECT_TRUE(c.isAutomaticRate());
    EXPECT_EQ(c.authFlags(), auth::kWepEnabled | auth::kOpenSystem);
    EXPECT_EQ(c.profileFlags() & profile::kMask, profile::kHome);

    // Output is checked line by line with substring matches, so other lines show prints, such as
    // the computer name, do not affect the test.
    const RunResult show = radfile({"show", file.string()});
    ASSERT_EQ(show.status, 0) << show.output;
    for (const char* line : {"home network name: corvex-lab", "key: 0123456789",
                             "network type: base station (infrastructure)", "channel: 6",
                             "rate: auto", "WEP: on, open system", "profile marker: 1"}) {
        EXPECT_TRUE(contains(show.output, line)) << line << "\n" << show.output;
    }
}

TEST(RadfileProgram, WritesChannelRateAndNoBaseStationAsAsked) {
    const TempDir dir{"radfile."};
    const auto file = dir / "adhoc.rad";
    const RunResult write = radfile({"write", file.string(), "--ssid", "den", "--key", "abcdef0123",
                                     "--channel", "11", "--no-base-station", "--rate", "5.5"});
    ASSERT_EQ(write.status, 0) << write.output;
    const profile::RadRead read = profile::readRadFile(file);
    ASSERT_TRUE(read.profile.has_value());
    const CfgX200& c = read.profile->home.config;
    EXPECT_EQ(c.operatingMode(), opmode::kAdHoc);
    EXPECT_EQ(c.channel(), 11);
    EXPECT_FALSE(c.isAutomaticRate());
    EXPECT_EQ(c.rate(0), rate::k5M5);
    // The key was given in lower case and reads back upper-cased by homeProfile.
    EXPECT_EQ(read.profile->key, "ABCDEF0123");
}

// An existing file, readable by others, is replaced by a new one that only
// its owner can read; no temporary file stays behind.
TEST(RadfileProgram, ReplacesAnExistingFileThroughARenameWithMode0600) {
    const TempDir dir{"radfile."};
    const auto file = dir / "HomeConfig.rad";
    { std::ofstream(file) << "an older file"; }
    std::filesystem::permissions(file, std::filesystem::perms(0644));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const RunResult write = radfile({"write", file.string(), "--ssid", "x", "--key", "0000000001"});
    ASSERT_EQ(write.status, 0) << write.output;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // Writing into the old file would keep its inode, while a rename puts a different inode under
    // the same name.
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    // A single entry means the temporary file was renamed rather than left beside the target.
    EXPECT_EQ(entriesIn(dir.path()), 1u);
    EXPECT_TRUE(profile::readRadFile(file).profile.has_value());
}

TEST(RadfileProgram, RefusesBadValuesAndWritesNothing) {
    const TempDir dir{"radfile."};
    const auto file = (dir / "bad.rad").string();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each case trips one check: "--rate 54" carries --no-base-station, so the rate spelling check
    // fails rather than the base station check, while "--rate 2" without it reaches the base
    // station check.
    const std::vector<Case> cases = {
        {{"--ssid", "n", "--key", "012345678"}, "10 hexadecimal digits"},
        {{"--ssid", "n", "--key", "01234567890"}, "10 hexadecimal digits"},
        {{"--ssid", "n", "--key", "012345678G"}, "10 hexadecimal digits"},
        {{"--ssid", "", "--key", "0123456789"}, "1 to 32 characters"},
        {{"--ssid", std::string(33, 's'), "--key", "0123456789"}, "1 to 32 characters"},
        {{"--ssid", "n", "--key", "0123456789", "--channel", "15"}, "1 to 14"},
        {{"--ssid", "n", "--key", "0123456789", "--channel", "0"}, "1 to 14"},
        {{"--ssid", "n", "--key", "0123456789", "--rate", "54", "--no-base-station"},
         "auto, 1, 2, 5.5 or 11"},
        {{"--ssid", "n", "--key", "0123456789", "--rate", "2"}, "needs --no-base-station"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"write", file};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult run = radfile(args);
        SCOPED_TRACE(run.output);
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(contains(run.output, c.message));
    }
    // No file exists because homeProfile refuses each request before writeImage runs.
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}

TEST(RadfileProgram, ShowGivesTheReadersMessageAndExitOneForABadFile) {
    const TempDir dir{"radfile."};
    const auto good = dir / "good.rad";
    ASSERT_EQ(radfile({"write", good.string(), "--ssid", "n", "--key", "0123456789"}).status, 0);
    std::vector<char> bytes(346);
    std::ifstream(good, std::ios::binary).read(bytes.data(), 346);

    const auto damaged = dir / "damaged.rad";
    // Flipping one bit keeps the size at 346 bytes, so the file still looks like a profile and the
    // reader reports a checksum error.
    bytes[100] ^= 0x01;
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), 346);
    const auto foreign = dir / "foreign.rad";
    // Short text in another format, which the reader must refuse as not a profile file.
    std::ofstream(foreign, std::ios::binary) << "PK\x03\x04 something else entirely";
    // Never created, so the reader's open failure is exercised.
    const auto missing = dir / "missing.rad";

    const struct {
        std::filesystem::path file;
        std::string message;
    } cases[] = {
        {damaged, "ERROR: File \"" + damaged.string() + "\" has a Checksum Error."},
        {foreign, "ERROR: File \"" + foreign.string() + "\" is not a Radio Configuration File."},
        {missing, "ERROR: Cannot Open File \"" + missing.string() + "\" for Input."},
    };
    for (const auto& c : cases) {
        const RunResult run = radfile({"show", c.file.string()});
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_TRUE(contains(run.output, c.message)) << run.output;
        // No profile field may be printed when reading fails.
        EXPECT_FALSE(contains(run.output, "home network name")) << run.output;
    }
}

}  // namespace
}  // namespace corvex
