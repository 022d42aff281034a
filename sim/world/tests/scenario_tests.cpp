// World files: the shipped ones load, and every kind of mistake is reported
// with the file, the place and the problem.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "sim/world/frames.h"
#include "sim/world/scenario.h"
#include "sim/world/world_files.h"

namespace corvex::sim {
namespace {

// Every .json file under worldsDirectory is loaded. loadScenario throws WorldFileError on any
// problem, which fails the test, and each file must have a name and at least one adapter.
TEST(ShippedWorlds, EveryFileLoads) {
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(worldsDirectory())) {
        // Files with other extensions are skipped and not counted.
        if (entry.path().extension() != ".json")
            continue;
        ++files;
        Scenario s = loadScenario(entry.path());
        EXPECT_FALSE(s.name.empty()) << entry.path();
        EXPECT_FALSE(s.adapters.empty()) << entry.path();
    }
    // At least seven world files must exist. Each listed name must resolve through findWorld, and
    // an unknown name gives an empty result.
    EXPECT_GE(files, 7u);
    for (const char* name :
         {"default", "older-firmware", "short-capabilities", "pci", "isa", "adhoc"})
        EXPECT_TRUE(findWorld(name)) << name;
    EXPECT_FALSE(findWorld("no-such-world"));
    // defaultWorldFile points at default.json; only the file name part is compared.
    EXPECT_EQ(defaultWorldFile().filename(), "default.json");
}

TEST(ShippedWorlds, DefaultWorldIsTheOfficeFloor) {
    Scenario s = loadScenario(defaultWorldFile());
    // Three access points are expected, in channel order 1, 6, 11 as listed in the file.
    ASSERT_EQ(s.accessPoints.size(), 3u);
    std::vector<std::uint16_t> channels;
    int withWep = 0;
    for (const auto& ap : s.accessPoints) {
        channels.push_back(ap.channel);
        // The bool adds 1 for each access point with wep set to on. Mixed or off ones add nothing,
        // so exactly one must be fully on.
        withWep += ap.wep == WepMode::on;
    }
    EXPECT_EQ(channels, (std::vector<std::uint16_t>{1, 6, 11}));
    EXPECT_EQ(withWep, 1);
    // The first access point must be the open one.
    EXPECT_EQ(s.accessPoints[0].wep, WepMode::off) << "the open one is the strongest";
    ASSERT_EQ(s.adapters.size(), 1u);
    EXPECT_EQ(s.adapters[0].resources.bus, BusType::Pcmcia);
    EXPECT_EQ(s.adapters[0].profileName, "current");
    // Only the first five characters of the manufacturer string are compared, so the rest may
    // change freely.
    EXPECT_EQ(s.adapters[0].profile.manufacturer.substr(0, 5), "Brenn");
    // The default adapter's I/O base is 0x300, which is 768 decimal.
    EXPECT_EQ(s.adapters[0].resources.ioBase, 0x300u);
}

TEST(ShippedWorlds, SmallWorldsForTests) {
    auto older = loadScenario(*findWorld("older-firmware"));
    // Bit 0x0008 of hardwareCaps must be clear in the older-firmware profile and in no other check
    // here.
    EXPECT_EQ(older.adapters[0].profile.hardwareCaps & 0x0008, 0);
    EXPECT_EQ(loadScenario(*findWorld("short-capabilities")).adapters[0].profile.capabilitiesLength,
              128);
    auto pci = loadScenario(*findWorld("pci"));
    EXPECT_EQ(pci.adapters[0].resources.bus, BusType::Pci);
    // The PCI world sets slot 9, and the ISA world sets base 0x280 with IRQ 10.
    EXPECT_EQ(pci.adapters[0].resources.pciSlot, 9u);
    auto isa = loadScenario(*findWorld("isa"));
    EXPECT_EQ(isa.adapters[0].resources.bus, BusType::Isa);
    EXPECT_EQ(isa.adapters[0].resources.ioBase, 0x280u);
    EXPECT_EQ(isa.adapters[0].resources.irq, 10u);
    auto adhoc = loadScenario(*findWorld("adhoc"));
    // The adhoc world has no access points and exactly one peer.
    EXPECT_TRUE(adhoc.accessPoints.empty());
    ASSERT_EQ(adhoc.peers.size(), 1u);
    auto roaming = loadScenario(*findWorld("roaming"));
    ASSERT_EQ(roaming.events.size(), 6u);
    EXPECT_EQ(roaming.events[0].kind, WorldEventKind::move);
    // Event times are written in seconds and stored in microseconds, so 10'000'000 means 10 s.
    EXPECT_EQ(roaming.events[0].at, 10'000'000u);
    EXPECT_EQ(roaming.events[1].kind, WorldEventKind::accessPointDown);
}

TEST(WorldFile, AFullExampleReadsAsWritten) {
    // The second argument is the name that error messages start with. Parsing text needs no file
    // on disk.
    Scenario s = parseScenario(R"({
      "name": "n", "seed": 99,
      "radio": {"pathLossExponent": 2.5, "fadingDb": 0, "airtime": false},
      "accessPoints": [{"name": "A", "bssid": "00:1D:7A:A0:00:01", "ssid": "x", "ip": "10.1.2.3",
                        "channel": 6, "rates": [2, 22], "basicRates": [2], "wep": "mixed", "auth": "shared",
                        "keys": [null, "0102030405"], "txKey": 1, "beaconPeriod": 200, "dtimPeriod": 3,
                        "position": {"x": 1.5, "y": -2}, "txPowerDbm": 20, "up": false}],
      "peers": [{"name": "P", "mac": "00:1D:7A:B0:00:01", "ssid": "adhoc", "channel": 3}],
      "interference": [{"name": "oven", "channel": 9, "levelDbm": -60, "on": true}],
      "adapters": [{"bus": "isa", "resources": {"ioBase": 640, "irq": 7}, "profile": "older-firmware",
                    "firmwareVersion": "3.10", "signals": {"A": [[0, -50], [5, -70]]}}],
      "events": [{"at": 2, "do": "ap-up", "ap": "00:1D:7A:A0:00:01"}, {"at": 1, "do": "interference-off"}]
    })",
                               "example.json");
    EXPECT_EQ(s.seed, 99u);
    // The file's 2.5 comes back exactly, so the exponent is stored as written.
    EXPECT_EQ(s.radio.pathLossExponent, 2.5);
    EXPECT_FALSE(s.radio.airtime);
    const auto& ap = s.accessPoints[0];
    // The dotted string becomes an Ipv4Address, compared field by field.
    EXPECT_EQ(ap.ip, (Ipv4Address{10, 1, 2, 3}));
    EXPECT_EQ(ap.rates, (std::vector<std::uint8_t>{2, 22}));
    EXPECT_EQ(ap.wep, WepMode::mixed);
    EXPECT_EQ(ap.auth, AuthMode::sharedKey);
    // A null entry leaves slot 0 empty with length 0. The 10-hex-digit string fills slot 1 with 5
    // bytes.
    EXPECT_EQ(ap.keys[1].length, 5);
    EXPECT_EQ(ap.keys[0].length, 0);
    // The file key beaconPeriod is stored as beaconPeriodKus, so the value 200 is kept unchanged.
    EXPECT_EQ(ap.beaconPeriodKus, 200);
    EXPECT_FALSE(ap.up);
    // The adapter has no name in the file, so the default card0 is filled in.
    EXPECT_EQ(s.adapters[0].name, "card0");
    // 640 decimal is 0x280, a multiple of 0x40, so the I/O base passes that check.
    EXPECT_EQ(s.adapters[0].resources.ioBase, 640u);
    EXPECT_EQ(s.adapters[0].profile.firmwareVersion, "3.10");
    ASSERT_EQ(s.adapters[0].station.signals.at("A").size(), 2u);
    // Signal points are [time, dBm] pairs, and the second point's time 5 becomes 5'000'000
    // microseconds.
    EXPECT_EQ(s.adapters[0].station.signals.at("A")[1].at, 5'000'000u);
    ASSERT_EQ(s.events.size(), 2u);
    // The file lists the event at 2 before the one at 1. Parsing sorts events by time, so
    // interference-off comes first.
    EXPECT_EQ(s.events[0].kind, WorldEventKind::interferenceOff) << "events run in time order";
}

// Each rejected file pairs its JSON text with a piece that must appear in the error message.
struct BadFile {
    const char* json;
    const char* message;
};

class BadWorldFile : public ::testing::TestWithParam<BadFile> {};

// parseScenario must throw WorldFileError. If it returns instead, FAIL records the JSON that was
// accepted.
TEST_P(BadWorldFile, IsRefusedWithAClearMessage) {
    try {
        parseScenario(GetParam().json, "bad.json");
        FAIL() << "accepted: " << GetParam().json;
    } catch (const WorldFileError& e) {
        std::string what = e.what();
        // rfind starting at position 0 tests for a prefix: the message must begin with the file
        // name and ": ".
        EXPECT_EQ(what.rfind("bad.json: ", 0), 0u) << what;
        // The expected text is matched as a substring, so some cases give only its start, such as
        // "is not one of".
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
    }
}

// This builds one minimal access point on channel 1 and splices extra into its object before the
// closing braces. Because of the splice, extra must begin with a comma.
#define AP(extra)                                                                                      \
    R"({"accessPoints": [{"name": "A", "bssid": "00:1D:7A:A0:00:01", "ssid": "x", "channel": 1)" extra \
    "}]}"

// Each case runs as its own test instance. Messages name the place as a path of keys and [index]
// parts joined with dots, while unparsable JSON is placed by line number.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWorldFile,
    ::testing::Values(
        BadFile{"{\"name\": \"x\",\n \"seed\": }", "line 2: not valid JSON"},
        BadFile{"[1, 2]", "must be an object"},
        BadFile{R"({"acessPoints": []})", "acessPoints: unknown key"},
        BadFile{AP(R"(, "chanel": 3)"), "accessPoints[0].chanel: unknown key"},
        BadFile{AP(R"(, "channel": 15)"), "accessPoints[0].channel: 15 is out of range (1 to 14)"},
        BadFile{
            R"({"accessPoints": [{"name": "A", "bssid": "00:1D:7A:A0:00", "ssid": "x", "channel": 1}]})",
            "accessPoints[0].bssid: \"00:1D:7A:A0:00\" is not a MAC address"},
        BadFile{R"({"accessPoints": [{"bssid": "00:1D:7A:A0:00:01", "ssid": "x", "channel": 1}]})",
                "accessPoints[0].name: missing"},
        BadFile{AP(R"(, "wep": "yes")"),
                "accessPoints[0].wep: \"yes\" is not one of off, on, mixed"},
        BadFile{AP(R"(, "wep": "on")"),
                "accessPoints[0].keys: a WEP access point needs its transmit key"},
        BadFile{AP(R"(, "keys": ["0102"])"), "accessPoints[0].keys[0]: \"0102\" is not a WEP key"},
        BadFile{AP(R"(, "rates": [2, 5])"), "accessPoints[0].rates: 5 is not a rate"},
        BadFile{AP(R"(, "basicRates": [22], "rates": [2])"),
                "every basic rate must be one of the rates"},
        BadFile{AP(R"(, "ip": "10.0.0.256")"),
                "accessPoints[0].ip: \"10.0.0.256\" is not an IPv4 address"},
        BadFile{AP(R"(, "up": "yes")"), "accessPoints[0].up: must be true or false"},
        BadFile{AP(R"(, "position": {"x": 1, "z": 2})"), "accessPoints[0].position.z: unknown key"},
        BadFile{
            R"({"accessPoints": [{"name": "A", "bssid": "00:1D:7A:A0:00:01", "ssid": "x", "channel": 1},
                                     {"name": "A", "bssid": "00:1D:7A:A0:00:02", "ssid": "x", "channel": 1}]})",
            "accessPoints[1]: the name \"A\" is used twice"},
        BadFile{
            R"({"accessPoints": [{"name": "A", "bssid": "00:1D:7A:A0:00:01", "ssid": "x", "channel": 1}],
                    "adapters": [{"mac": "00:1D:7A:A0:00:01"}]})",
            "adapters[0]: the address 00:1D:7A:A0:00:01 is used twice"},
        BadFile{R"({"adapters": [{"bus": "usb"}]})",
                "adapters[0].bus: \"usb\" is not one of pccard, pci, isa"},
        BadFile{R"({"adapters": [{"profile": "newest"}]})",
                "adapters[0].profile: \"newest\" is not one of"},
        BadFile{R"({"adapters": [{"resources": {"ioBase": "0x310"}}]})",
                "adapters[0].resources.ioBase: must be a multiple of 0x40"},
        BadFile{R"({"adapters": [{"resources": {"ioBase": "0x3zz"}}]})",
                "adapters[0].resources.ioBase: \"0x3zz\" is not a number"},
        BadFile{R"({"adapters": [{"mac": "00:1D:7A:4C:30:01"}, {"mac": "00:1D:7A:4C:30:02"}]})",
                "adapters[1]: resources clash with adapters[0]: the I/O ranges overlap"},
        BadFile{R"({"adapters": [{"bus": "pci"}, {"bus": "pci", "mac": "00:1D:7A:4C:30:02"}]})",
                "adapters[1]: resources clash with adapters[0]: the same PCI slot"},
        BadFile{R"({"adapters": [{"signals": {"Nowhere": [[0, -50]]}}]})",
                "adapters[0].signals.Nowhere: no access point or peer of that name"},
        BadFile{
            R"({"accessPoints": [{"name": "A", "bssid": "00:1D:7A:A0:00:01", "ssid": "x", "channel": 1}],
                    "adapters": [{"signals": {"A": [[0, 5]]}}]})",
            "adapters[0].signals.A: level 5 dBm is out of range"},
        BadFile{R"({"events": [{"at": 1, "do": "explode"}]})",
                "events[0].do: \"explode\" is not one of"},
        BadFile{R"({"events": [{"at": 1, "do": "ap-down", "ap": "Nowhere"}]})",
                "events[0]: no access point \"Nowhere\""},
        BadFile{R"({"events": [{"at": 1, "do": "move", "adapter": "card0"}]})",
                "events[0].to: missing"},
        BadFile{R"({"events": [{"at": -1, "do": "eject", "adapter": "card0"}]})",
                "events[0].at: -1"},
        BadFile{R"({"events": [{"at": 1, "do": "eject", "adapter": "card7"}]})",
                "events[0]: no adapter \"card7\""},
        BadFile{R"({"events": [{"at": 1, "do": "interference-on", "name": "oven"}]})",
                "events[0]: no interference source \"oven\""},
        BadFile{R"({"radio": {"pathLossExponent": 9}})",
                "radio.pathLossExponent: 9 is out of range"}));

// A missing file gives the full path followed by a fixed text, and the whole message is compared
// exactly.
TEST(WorldFile, MissingFileIsNamed) {
    try {
        loadScenario("/nonexistent/world.json");
        FAIL();
    } catch (const WorldFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "/nonexistent/world.json: cannot be read (no such file, or no permission)");
    }
}

}  // namespace
}  // namespace corvex::sim
