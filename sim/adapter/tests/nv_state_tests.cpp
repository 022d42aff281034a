// The adapter's state file: it holds the persistent keys, so it is private,
// never written through a link, read with its numbers checked, and a damaged
// one is kept aside and reported rather than silently replaced.
#include "sim/adapter/nv_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/adapter/testing/adapter_rig.h"

namespace corvex::sim {
namespace {

NvState sampleState() {
    NvState s;
    s.cfg.assign(156, 0x11);
    s.ssid.assign(104, 0x22);
    s.aps.assign(26, 0x33);
    s.keys[0].length = 5;
    s.keys[0].bytes[0] = 0xAB;
    s.txKey = 1;
    s.firmwareVersion = "4.28";
    s.firmwareChecksum = 0x12345678;
    return s;
}

std::string contentsOf(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes a good state file with one field replaced by `value` (JSON text).
void writeWith(const std::filesystem::path& file, const char* field, const char* value) {
    std::string error;
    ASSERT_TRUE(saveNvState(file, sampleState(), error)) << error;
    nlohmann::json doc = nlohmann::json::parse(contentsOf(file));
    doc[field] = nlohmann::json::parse(value);
    std::ofstream(file, std::ios::trunc) << doc.dump();
}

TEST(NvStateFile, RoundTripsWithPrivateModes) {
    corvex::testing::TempDir dir;
    corvex::testing::EnvGuard env;
    const auto file = dir / "card0.nv";
    std::string error;
    struct Case {
        std::optional<std::string> group;
        mode_t mode;
    };
    // Without the administrators' group the file is the host user's alone;
    // with it (group 0 here) the group may read it too.
    for (const Case& c : {Case{"corvex-no-such-group-here", 0600}, Case{"root", 0640}}) {
        env.set("CORVEX_ADMIN_GROUP", c.group);
        ASSERT_TRUE(saveNvState(file, sampleState(), error)) << error;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << *c.group;
        auto loaded = loadNvState(file, error);
        ASSERT_TRUE(loaded) << error;
        const NvState want = sampleState();
        EXPECT_EQ(loaded->cfg, want.cfg);
        EXPECT_EQ(loaded->txKey, want.txKey);
        EXPECT_EQ(loaded->firmwareChecksum, want.firmwareChecksum);
        EXPECT_EQ(loaded->keys[0].length, 5);
        EXPECT_EQ(loaded->keys[0].bytes, want.keys[0].bytes);
    }
}

TEST(NvStateFile, NumbersOutOfRangeAreRefusedNotWrapped) {
    corvex::testing::TempDir dir;
    const auto file = dir / "card0.nv";
    struct Case {
        const char* field;
        const char* value;
    };
    for (const Case& c :
         {Case{"txKey", "65538"}, Case{"txKey", "4"}, Case{"txKey", "-1"}, Case{"txKey", "1.5"},
          Case{"firmwareChecksum", "4294967296"}, Case{"format", "4294967297"}}) {
        writeWith(file, c.field, c.value);
        std::string error;
        EXPECT_FALSE(loadNvState(file, error)) << c.field << "=" << c.value;
        EXPECT_NE(error.find("out of range"), std::string::npos) << error;
        EXPECT_NE(error.find(c.field), std::string::npos) << error;
    }
}

TEST(NvStateFile, LinksAreNeitherReadNorWrittenThrough) {
    corvex::testing::TempDir dir;
    const auto victim = dir / "victim";
    std::ofstream(victim) << "precious";
    std::filesystem::create_symlink(victim, dir / "card0.nv.new");
    std::string error;
    ASSERT_TRUE(saveNvState(dir / "card0.nv", sampleState(), error)) << error;
    EXPECT_EQ(contentsOf(victim), "precious");

    // A state file that is a link to another adapter's (or any) file.
    std::filesystem::create_symlink(dir / "card0.nv", dir / "card1.nv");
    EXPECT_FALSE(loadNvState(dir / "card1.nv", error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST(NvStateFile, AdapterNamesBecomeFileNamesOnlyWhenHarmless) {
    EXPECT_EQ(nvStateFileName("card0"), "card0.nv");
    EXPECT_EQ(nvStateFileName("WL-2_b.1"), "WL-2_b.1.nv");
    for (const char* bad :
         {"", "../../../../tmp/x", "a/b", "..", ".hidden", "card 0", "c\n", "x\\y"}) {
        EXPECT_FALSE(nvStateFileName(bad)) << bad;
    }
    EXPECT_FALSE(nvStateFileName(std::string(65, 'a')));
}

// A damaged file is kept beside the new one and the reason is told, so the
// keys it held can still be recovered by a person.
TEST(NvStateFile, DamagedFileIsKeptAsideAndReported) {
    corvex::testing::TempDir dir;
    const auto file = dir / "card0.nv";
    writeWith(file, "txKey", "65538");
    const std::string damaged = contentsOf(file);

    testing::AdapterRig rig(AdapterProfile::current(), AdapterResources::pcCard(), file);
    const auto problem = rig.adapter->stateProblem();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("out of range"), std::string::npos) << *problem;
    EXPECT_NE(problem->find("card0.nv.damaged"), std::string::npos) << *problem;
    EXPECT_EQ(contentsOf(dir / "card0.nv.damaged"), damaged);

    // A good file raises nothing.
    std::string error;
    ASSERT_TRUE(saveNvState(file, sampleState(), error)) << error;
    testing::AdapterRig good(AdapterProfile::current(), AdapterResources::pcCard(), file);
    EXPECT_FALSE(good.adapter->stateProblem());
    EXPECT_EQ(good.adapter->installedFirmware(), "4.28");
}

}  // namespace
}  // namespace corvex::sim
