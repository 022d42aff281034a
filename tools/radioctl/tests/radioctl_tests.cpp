// radioctl against a stand-in driver behind a real server: the output of each
// command, its exit status, and its one-line reasons.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "adapter/session/ping_address.h"
#include "contract/byte_order.h"
#include "contract/firmware_image.h"
#include "contract/records.h"
#include "contract/requests.h"
#include "platform/clock/virtual_clock.h"
#include "platform/driverlink/testing/fake_driver.h"
#include "platform/driverlink/testing/server_rig.h"
#include "platform/eventlog/event_log.h"
#include "platform/posix/testing/temp_dir.h"
#include "tools/radioctl/radioctl.h"

namespace corvex::radioctl {
namespace {

using corvex::testing::TempDir;
using driverlink::testing::FakeDriver;
using driverlink::testing::ServerRig;
using nlohmann::json;

// A request code or record number as the command line takes it and the tool
// prints it: hexadecimal with its 0x.
std::string hexArg(std::uint32_t value, int digits) {
    // Sixteen bytes hold "0x", eight digits and the terminator; the star takes the width from
    // `digits`, so codeArg(0x1234) gives "0x00001234" and ridArg(0xFF50) gives "0xFF50".
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}
std::string codeArg(std::uint32_t code) {
    return hexArg(code, 8);
}
std::string ridArg(std::uint16_t record) {
    return hexArg(record, 4);
}

// One run of the tool: its exit status and both streams. object() parses the whole output as a
// single JSON value, so it only suits commands that print one object; lines() counts newlines, one
// per printed line.
struct Outcome {
    int code = 0;
    std::string out;
    std::string err;

    json object() const { return json::parse(out); }
    std::size_t lines() const {
        return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
    }
};

// A real server on a socket in a temporary folder, answering from the FakeDriver's hooks;
// radioctl() runs the tool in this process against it, with a virtual clock and the folder's own
// event log.
class RadioctlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driverlink::ServerOptions options;
        // The same path as the tool's card options below; the two must agree or every command
        // fails to find the host.
        options.socketPath = dir_.path() / "run" / "ornisn4d.sock";
        options.policy = driverlink::AccessPolicy::forThisProcess("");
        server_ = std::make_unique<ServerRig>(driver_.hooks(), options);
        // A server that did not start stops the test here, with the server's reason.
        ASSERT_FALSE(server_->startError()) << *server_->startError();
    }

    // `terminal` becomes Console::terminal, which decides whether progress bars are drawn on the
    // error stream.
    Outcome radioctl(std::vector<std::string> args, bool terminal = false) {
        std::ostringstream out;
        std::ostringstream err;
        Console console{out, err, terminal};
        Options options;
        options.card.socketPath = dir_.path() / "run" / "ornisn4d.sock";
        // The tool's waits go through clock_, which is why the ping test measures time with
        // clock_.now() and not with the wall clock.
        options.card.clock = &clock_;
        options.card.timing.replyTimeout = 5'000'000;
        options.card.timing.pollSliceMs = 20;
        options.card.timing.idleStepMs = 20;
        // The tool reads this file instead of the machine's event log, so the event-log and
        // damaged-state tests see only the entries they append themselves.
        options.eventLog = dir_.path() / "eventlog.jsonl";
        // Copied at each call, so a test sets interrupted_ before calling radioctl() for it to
        // apply to that run.
        options.interrupted = interrupted_;
        Outcome o;
        o.code = run(args, console, options);
        o.out = out.str();
        o.err = err.str();
        return o;
    }

    // All access to driver_ goes through this, reads included, so the fake driver is only touched
    // by the server's runSync and never directly from the test thread.
    void onHost(const std::function<void()>& fn) { server_->runSync(fn); }

    // The echoes the host was asked for.
    std::vector<driverlink::EchoRequest> echoes() {
        // Copied inside the host call so the caller gets a snapshot it can inspect afterwards.
        std::vector<driverlink::EchoRequest> seen;
        onHost([&] { seen = driver_.echoRequests; });
        return seen;
    }

    std::function<bool()> interrupted_;

    TempDir dir_{"dl-", TempDir::Place::TestRoot, TempDir::kOthersPassThrough};
    FakeDriver driver_;
    VirtualClock clock_;
    std::unique_ptr<ServerRig> server_;
};

TEST_F(RadioctlTest, ARequestPrintsOneJsonObject) {
    // The forced result makes the soft reset answer with a private result, which the tool prints
    // as "written"; the eight 0x50 bytes are what the record read in the --area case returns.
    onHost([&] {
        driver_.forcedResults[oid::kSoftReset] = private_result::kCannotWake;
        driver_.records[rid::kStatus] = std::vector<std::uint8_t>(8, 0x50);
    });
    struct Case {
        std::vector<std::string> args;
        json expected;
    };
    // A code may be given as hex or by name (with or without the OID_ prefix); a two-byte buffer
    // gets an invalid-length status with 4 needed; the record-read buffer is hex with spaces; a
    // missing adapter is still a host answer.
    const std::vector<Case> cases{
        {{"request", codeArg(oid::kMacEnabled)},
         {{"ndis_status", 0}, {"written", 4}, {"needed", 0}, {"data", "01000000"}}},
        {{"request", "MacEnabled"},
         {{"ndis_status", 0}, {"written", 4}, {"needed", 0}, {"data", "01000000"}}},
        {{"request", codeArg(oid::kSoftReset)},
         {{"ndis_status", 0},
          {"written", private_result::kCannotWake},
          {"needed", 0},
          {"data", ""}}},
        {{"request", codeArg(oid::kGenVendorDriverVersion), "--len", "2"},
         {{"ndis_status", driverlink::kStatusInvalidLength},
          {"written", 0},
          {"needed", 4},
          {"data", ""}}},
        {{"request", "OID_GEN_VENDOR_DRIVER_VERSION"},
         {{"ndis_status", 0}, {"written", 4}, {"needed", 0}, {"data", "15000600"}}},
        {{"request", codeArg(oid::kGenCurrentPacketFilter), "--set", "--in", "01000000"},
         {{"ndis_status", 0}, {"written", 4}, {"needed", 0}, {"data", ""}}},
        // The record-access buffer: data area 0x00010000, 8 bytes, record 0xFF50.
        {{"request", codeArg(oid::kRecordRead), "--in", "00000100 08000000 50FF", "--area", "8"},
         {{"ndis_status", 0},
          {"written", 8},
          {"needed", 0},
          {"data", "0000010008000000"},
          {"area", "5050505050505050"}}},
        {{"--adapter", "3", "request", codeArg(oid::kMacEnabled)},
         {{"ndis_status", driverlink::kStatusAdapterNotFound},
          {"written", 0},
          {"needed", 0},
          {"data", ""}}},
    };
    // Each case exits 0 because the host answered, whatever its NDIS status, and prints exactly
    // one line.
    for (const Case& c : cases) {
        const Outcome o = radioctl(c.args);
        // args[1] labels the failure; for the --adapter case it is the adapter number rather than
        // the command.
        EXPECT_EQ(o.code, 0) << c.args[1] << o.err;
        EXPECT_EQ(o.lines(), 1u) << c.args[1];
        EXPECT_EQ(o.object(), c.expected) << c.args[1] << ": " << o.out;
    }
}

// Each decoded command reads its own record from the fake driver; the values set here are checked
// in the tool's output below.
TEST_F(RadioctlTest, StatusCapsAndConfigurationAreDecoded) {
    onHost([&] {
        StatusRecord s;
        s.setLength(StatusRecord::kSize);
        s.setModeFlags(statusmode::kConfigured | statusmode::kAssociated);
        s.setSsid("Lobby");
        s.setApName("lobby-ap");
        s.setApMacAddress({0x00, 0x40, 0x96, 0x01, 0x02, 0x03});
        s.setChannel(6);
        // The rate is in half-megabit steps: 22 is printed as 11.0 Mbps, and the survey's 11 as
        // 5.5.
        s.setTransmitRate(22);
        s.setApIpAddress({10, 0, 0, 1});
        driver_.records[rid::kStatus] = bytesOf(s);
        CapsRecord c;
        c.setLength(CapsRecord::kSize);
        c.setManufacturerName("Brenn Wireless");
        c.setFirmwareVersion("4.25");
        c.setHardwareLevel(4);
        driver_.records[rid::kCapabilities] = bytesOf(c);
        CfgX200 cfg;
        cfg.setOperatingMode(opmode::kInfrastructure);
        cfg.setNodeName("DESK7");
        cfg.setChannel(3);
        driver_.records[rid::kConfiguration] = bytesOf(cfg);
        SsidList ssids;
        ssids.setSsid(0, "Lobby");
        driver_.records[rid::kSsidList] = bytesOf(ssids);
        ApList aps;
        aps.setAccessPoint(1, {0x00, 0x40, 0x96, 0x0A, 0x0B, 0x0C});
        driver_.records[rid::kApList] = bytesOf(aps);
    });
    Outcome o = radioctl({"status"});
    ASSERT_EQ(o.code, 0) << o.err;
    json j = o.object();
    EXPECT_EQ(j["associated"], true);
    EXPECT_EQ(j["ssid"], "Lobby");
    EXPECT_EQ(j["bssid"], "00:40:96:01:02:03");
    EXPECT_EQ(j["channel"], 6);
    EXPECT_EQ(j["transmit_rate_mbps"], 11.0);
    EXPECT_EQ(j["ap_ip"], "10.0.0.1");

    o = radioctl({"caps"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["manufacturer"], "Brenn Wireless");
    EXPECT_EQ(o.object()["hardware_level"], 4);

    o = radioctl({"config"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["operating_mode"], "infrastructure");
    EXPECT_EQ(o.object()["node_name"], "DESK7");
    EXPECT_EQ(o.object()["channel"], 3);

    EXPECT_EQ(radioctl({"ssids"}).object(), (json{{"ssids", {"Lobby"}}}));
    EXPECT_EQ(radioctl({"aps"}).object(), (json{{"access_points", {"00:40:96:0A:0B:0C"}}}));

    o = radioctl({"stats"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["rx_overrun_errors"], 0x69696969u)
        << "the delta reading, filled with 0x69";
}

// The key bytes must appear in neither upper nor lower case; only whether a key is set, its size
// in bits (5 bytes give 40) and the transmit key are printed.
TEST_F(RadioctlTest, KeysTellWhatIsSetButNeverTheKeys) {
    onHost([&] {
        const std::uint8_t secret[5] = {0xAB, 0xCD, 0xEF, 0x12, 0x34};
        auto first = WepKeyRecord::forKey(0, secret).value();
        driver_.records[rid::kFirstWepKey] = bytesOf(first);
        // The selector's 2 is zero-based: the tool prints the transmit key as 3, just as key index
        // 0 prints as key 1.
        auto selector = WepKeyRecord::transmitKeySelector(2);
        driver_.records[rid::kNextWepKey] = bytesOf(selector);
    });
    const Outcome o = radioctl({"keys"});
    ASSERT_EQ(o.code, 0) << o.err;
    const json j = o.object();
    EXPECT_EQ(j["keys"][0], (json{{"key", 1}, {"set", true}, {"bits", 40}}));
    EXPECT_EQ(j["keys"][1], (json{{"key", 2}, {"set", false}}));
    EXPECT_EQ(j["transmit_key"], 3);
    EXPECT_EQ(o.out.find("ABCDEF"), std::string::npos);
    EXPECT_EQ(o.out.find("abcdef"), std::string::npos);
}

TEST_F(RadioctlTest, RecordsAreReadByTheirLengthWordAndWrittenWithTheRightWrite) {
    // The record's first two bytes are its length word, little-endian; the other 28 are 0x21.
    onHost([&] {
        std::vector<std::uint8_t> record(30, 0x21);
        storeLe16(record, 0, 30);
        driver_.records[rid::kFactoryDefaultConfig] = record;
    });
    // Without LEN the tool reads as much as the length word says: 30 bytes, 60 hex digits.
    Outcome o = radioctl({"rid-read", ridArg(rid::kFactoryDefaultConfig)});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["length"], 30);
    EXPECT_EQ(o.object()["caption"], "Factory Default Config");
    EXPECT_EQ(o.object()["data"].get<std::string>().size(), 60u);

    // With LEN 4 only four bytes come back: the length word 30 (0x1E, 0x00) and two fill bytes.
    o = radioctl({"rid-read", ridArg(rid::kFactoryDefaultConfig), "4"});
    EXPECT_EQ(o.object()["data"], "1E002121");

    // Spaces in the hex are ignored: twelve bytes are written, and the host sees the write that
    // ignores the MAC state.
    o = radioctl({"rid-write", ridArg(rid::kFirstWepKey), "1900 0000 010000000000 0000"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object(), (json{{"rid", ridArg(rid::kFirstWepKey)}, {"bytes", 12}}));
    std::uint32_t code = 0;
    onHost([&] { code = driver_.seen.back().code; });
    EXPECT_EQ(code, oid::kRecordWriteIgnoreMac);

    // The fake driver refuses this write; the tool then exits 1, explains in one line and prints
    // nothing on stdout.
    o = radioctl({"rid-write", ridArg(rid::kConfiguration), "9C00"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "radioctl: cannot write record " + ridArg(rid::kConfiguration) +
                         ": the adapter operation failed\n");
    EXPECT_TRUE(o.out.empty());
}

TEST_F(RadioctlTest, RadioAndStateDump) {
    // Turning the radio off must reach the driver: its MAC is disabled afterwards.
    Outcome o = radioctl({"radio", "off"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object(), (json{{"radio", "off"}}));
    bool enabled = true;
    onHost([&] { enabled = driver_.macEnabled; });
    EXPECT_FALSE(enabled);

    const std::string file = (dir_.path() / "state.bin").string();
    o = radioctl({"state-dump", file});
    ASSERT_EQ(o.code, 0) << o.err;
    // The state dump is 139,136 bytes in a file readable and writable by the owner alone.
    EXPECT_EQ(o.object()["bytes"], 139136);
    EXPECT_EQ(std::filesystem::file_size(file), 139136u);
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(RadioctlTest, CoreDumpIsAPrivateFileWithTheKeyBytesBlanked) {
    // Memory filled with 0x77 and registers with 0x42, so blanked bytes (zero) and register bytes
    // can be told apart in the file.
    onHost([&] {
        std::fill(driver_.auxMemory.begin(), driver_.auxMemory.end(), std::uint8_t{0x77});
        driver_.registers.fill(0x42);
    });
    const std::string file = (dir_.path() / "Core7300.1").string();
    // An earlier file at that path must be replaced whole, not appended to or left in place.
    std::ofstream(file) << "earlier";
    Outcome o = radioctl({"core-dump", file});
    ASSERT_EQ(o.code, 0) << o.err;
    // 131,136 bytes: the 131,072 of memory followed by the 64 of registers.
    EXPECT_EQ(o.object(), (json{{"file", file}, {"bytes", 131136}}));
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 131136u);
    // Bytes 0x401 to 0x5FF are blanked while 0x400 and 0x601 keep the memory's 0x77, so the
    // blanking stays within the key area.
    EXPECT_EQ(bytes[0x400], 0x77);
    EXPECT_EQ(bytes[0x401], 0);
    EXPECT_EQ(bytes[0x5FF], 0);
    EXPECT_EQ(bytes[0x601], 0x77);
    // The registers start right after the memory, at offset 131072.
    EXPECT_EQ(bytes[131072], 0x42);
    EXPECT_EQ(std::filesystem::status(file).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // A folder that is not there: the command fails and leaves nothing.
    o = radioctl({"core-dump", (dir_.path() / "none" / "x").string()});
    // The tool reports "cannot write" for a folder that does not exist and exits 1.
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("cannot write"), std::string::npos) << o.err;
}

TEST_F(RadioctlTest, FlashDrawsItsBarOnlyOnATerminal) {
    // An image built from a default spec, written to a file for the flash command to load.
    const auto image = fw::buildImage(fw::ImageSpec{}).value();
    const std::string file = (dir_.path() / "new.img").string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    // Each flash run needs this first: it clears flashBegun and restores the steps; the last step
    // reaches stage 8 and 100 percent, which the output's "stage" reflects.
    auto script = [&] {
        onHost([&] {
            driver_.flashBegun = false;
            driver_.flashScript = {{2, 30, 10000}, {4, 70, 4000}, {8, 100, 0}};
        });
    };
    script();
    Outcome o = radioctl({"flash", file}, true);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["result"], 0);
    EXPECT_EQ(o.object()["stage"], 8);
    EXPECT_NE(o.err.find("Erasing Flash..."), std::string::npos);
    // The bar is 20 cells wide, so 70 percent gives 14 '#' and 6 spaces, followed by the stage's
    // words.
    EXPECT_NE(o.err.find("[##############      ]  70%  Writing Firmware..."), std::string::npos)
        << o.err;

    script();
    // Without a terminal nothing is drawn and the error stream stays empty.
    o = radioctl({"flash", file}, false);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_TRUE(o.err.empty());

    const std::string missing = (dir_.path() / "none.img").string();
    o = radioctl({"flash", missing});
    EXPECT_EQ(o.code, 1);
    // The loader's own reason follows the tool's, both naming the file.
    EXPECT_EQ(o.err, "radioctl: cannot load " + missing + ": Unable to Open " + missing + "\n");
}

TEST_F(RadioctlTest, EventsPrintOneLineEachAndEndAtTheirCount) {
    Outcome o;
    // The seconds only end a test that went wrong.
    std::thread watcher([&] { o = radioctl({"events", "--count", "2", "--seconds", "60"}); });
    std::size_t subscribers = 0;
    // Events are fired only after the tool has subscribed; fired earlier, they would be missed and
    // the tool would wait its 60 seconds and fail. Up to 1000 rounds are tried.
    for (int i = 0; i < 1000 && subscribers == 0; ++i) {
        server_->waitForClients(1);
        onHost([&] { subscribers = server_->server().subscriberCount(); });
    }
    ASSERT_EQ(subscribers, 1u);
    onHost([&] {
        server_->server().adapterRemoved(0);
        server_->server().adapterInserted(0);
    });
    // Two events meet --count 2, so the tool ends without waiting for the seconds.
    watcher.join();
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out,
              "{\"adapter\":0,\"event\":\"removed\"}\n{\"adapter\":0,\"event\":\"inserted\"}\n");
}

TEST_F(RadioctlTest, TheEventLogIsPrintedLineByLine) {
    eventlog::EventLog log(dir_.path() / "eventlog.jsonl");
    // append returns something false on success, hence ASSERT_FALSE.
    ASSERT_FALSE(log.append({"2001-05-14 09:30:00", "WL22501", 0xC000138A, {21845}}));
    ASSERT_FALSE(log.append({"2001-05-14 09:31:00", "WL22501", 0xC0001394, {1, 2}}));
    const Outcome o = radioctl({"event-log"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.lines(), 2u);
    // The tool prints each entry in the event log's own JSON line form.
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')),
              eventlog::toJsonLine({"2001-05-14 09:30:00", "WL22501", 0xC000138A, {21845}}));
}

// A card that lost its saved state (keys, firmware) says so in its status.
TEST_F(RadioctlTest, StatusTellsOfADamagedSavedState) {
    onHost([&] {
        StatusRecord s;
        s.setLength(StatusRecord::kSize);
        driver_.records[rid::kStatus] = bytesOf(s);
    });
    Outcome o = radioctl({"status"});
    ASSERT_EQ(o.code, 0) << o.err;
    // With no damage entry in the log, the status carries no "savedStateDamaged" field.
    EXPECT_FALSE(o.object().contains("savedStateDamaged"));

    eventlog::EventLogEntry damaged{
        "2001-05-14 09:30:00", "WL22501", eventlog::kAdapterStateDamaged, {}};
    damaged.message = "adapter state file card0.nv is damaged; kept as card0.nv.damaged";
    // The first entry belongs to this adapter's source; the second, a second later, comes from
    // another source and is not the one reported.
    ASSERT_FALSE(eventlog::EventLog(dir_.path() / "eventlog.jsonl").append(damaged));
    ASSERT_FALSE(eventlog::EventLog(dir_.path() / "eventlog.jsonl")
                     .append({"2001-05-14 09:30:01",
                              "WL22502",
                              eventlog::kAdapterStateDamaged,
                              {},
                              "another adapter's"}));
    o = radioctl({"status"});
    ASSERT_EQ(o.code, 0) << o.err;
    // The field is the entry's time, a colon and its message.
    EXPECT_EQ(o.object()["savedStateDamaged"],
              "2001-05-14 09:30:00: adapter state file card0.nv is damaged; kept as "
              "card0.nv.damaged");
}

TEST_F(RadioctlTest, WorldControlsAndTheirRefusals) {
    // An access point switched off is reported with the status "done".
    Outcome o = radioctl({"sim", "ap", "Lobby", "off"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["status"], "done");
    o = radioctl({"--adapter", "1", "sim", "move", "3.5", "-4"});
    ASSERT_EQ(o.code, 0) << o.err;
    // Attic is refused by the host, not by the tool: it still counts among the three world
    // requests seen below.
    o = radioctl({"sim", "ap", "Attic", "on"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err, "radioctl: sim ap: no access point named Attic\n");

    std::vector<driverlink::WorldRequest> seen;
    onHost([&] { seen = driver_.worldRequests; });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].op, driverlink::WorldOp::AccessPoint);
    EXPECT_FALSE(seen[0].on);
    EXPECT_EQ(seen[1].op, driverlink::WorldOp::Move);
    EXPECT_EQ(seen[1].adapter, 1u);
    EXPECT_EQ(seen[1].x, 3.5);
    EXPECT_EQ(seen[1].y, -4.0);
}

TEST_F(RadioctlTest, PcCardServicesControlsAndTheirAbsence) {
    // Before the fake driver has a socket report, each of these is refused with the same one-line
    // reason and exit 1; they are still recorded, which is why seven requests are seen below.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"sim", "sockets"}, {"sim", "suspend"}, {"sim", "reset-request", "1"}}) {
        const Outcome o = radioctl(args);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(o.err, "radioctl: sim " + args[1] + ": the world has no PC Card services\n");
    }
    // With a report present, the host's JSON is printed as given.
    onHost([&] { driver_.socketReport = R"({"sockets":[{"socket":1,"window":{"base":768}}]})"; });
    Outcome o = radioctl({"sim", "sockets", "--client-info-len", "10"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.object()["sockets"][0]["window"]["base"], 768);
    o = radioctl({"sim", "sockets"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = radioctl({"sim", "reset-request", "1"});
    ASSERT_EQ(o.code, 0) << o.err;
    o = radioctl({"sim", "resume"});
    ASSERT_EQ(o.code, 0) << o.err;
    std::vector<driverlink::WorldRequest> seen;
    onHost([&] { seen = driver_.worldRequests; });
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[3].op, driverlink::WorldOp::Sockets);
    // --client-info-len travels in the request's adapter field: 10 here, 256 when it is not given.
    EXPECT_EQ(seen[3].adapter, 10u);
    EXPECT_EQ(seen[4].adapter, 256u);
    EXPECT_EQ(seen[5].op, driverlink::WorldOp::ResetRequest);
    EXPECT_EQ(seen[5].adapter, 1u);
    EXPECT_EQ(seen[6].op, driverlink::WorldOp::Resume);
}

TEST_F(RadioctlTest, FailuresSayWhyInOneLine) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Each failure prints one line and nothing on stdout; an unknown command exits 2 with a single
    // line whose text is not checked.
    const std::vector<Case> cases{
        {{"request", "0xZZ"}, 1, "radioctl: bad request code: 0xZZ\n"},
        {{"request", codeArg(oid::kMacEnabled), "--in", "ABC"},
         1,
         "radioctl: bad --in: not hexadecimal bytes: ABC\n"},
        {{"radio", "sideways"}, 1, "radioctl: radio: say on or off\n"},
        {{"--adapter", "4", "status"},
         1,
         "radioctl: cannot open the adapter: the host has no adapter 4\n"},
        {{"unknown-command"}, 2, ""},
    };
    for (const Case& c : cases) {
        const Outcome o = radioctl(c.args);
        EXPECT_EQ(o.code, c.code) << c.args[0];
        if (!c.err.empty()) {
            EXPECT_EQ(o.err, c.err) << c.args[0];
        } else {
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        }
        EXPECT_TRUE(o.out.empty()) << c.args[0];
    }

    // A host with no room left is not a host that does not run.
    server_.reset();
    driverlink::ServerOptions full;
    full.socketPath = dir_.path() / "run" / "ornisn4d.sock";
    full.policy = driverlink::AccessPolicy::forThisProcess("");
    // No clients allowed: the host runs but turns the tool away, and the tool says to try again
    // later rather than that the host is not running.
    full.maxClients = 0;
    server_ = std::make_unique<ServerRig>(driver_.hooks(), full);
    const Outcome crowded = radioctl({"status"});
    EXPECT_EQ(crowded.code, 1);
    EXPECT_EQ(crowded.err.rfind("radioctl: cannot open the adapter: the driver host has too many "
                                "clients; try again later",
                                0),
              0u)
        << crowded.err;

    // A socket in a directory anyone may write is not the host's to trust.
    server_.reset();
    driverlink::ServerOptions open;
    open.socketPath = dir_.path() / "open" / "ornisn4d.sock";
    open.policy = driverlink::AccessPolicy::forThisProcess("");
    // The folder exists before the server starts; it is made writable by all only afterwards, so
    // the server runs but the tool refuses the socket.
    std::filesystem::create_directory(dir_.path() / "open");
    server_ = std::make_unique<ServerRig>(driver_.hooks(), open);
    std::filesystem::permissions(dir_.path() / "open", std::filesystem::perms::all);
    const Outcome untrusted = radioctl({"--socket", open.socketPath.string(), "status"});
    EXPECT_EQ(untrusted.code, 1);
    EXPECT_EQ(
        untrusted.err.rfind(
            "radioctl: cannot open the adapter: the driver host's socket cannot be trusted", 0),
        0u)
        << untrusted.err;
    EXPECT_NE(untrusted.err.find("may be written by others"), std::string::npos) << untrusted.err;

    // With the server gone the tool says the host is not running, still in exactly one line.
    server_.reset();
    const Outcome o = radioctl({"status"});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(o.err.rfind("radioctl: cannot open the adapter: the driver host is not running", 0),
              0u)
        << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1);
}

TEST_F(RadioctlTest, PingSendsOneEchoASecondAndSaysWhetherTheAddressAnswered) {
    const Micros start = clock_.now();
    // Three echoes of 100 bytes; the fake driver answers with round trips of 10001, 10002 and
    // 10003 µs. Each line's keys come out in alphabetical order, as the summary's do.
    Outcome o = radioctl({"ping", "-c", "3", "-s", "100", "10.0.0.1"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.out,
              "{\"replied\":true,\"rtt_us\":10001,\"seq\":1}\n"
              "{\"replied\":true,\"rtt_us\":10002,\"seq\":2}\n"
              "{\"replied\":true,\"rtt_us\":10003,\"seq\":3}\n"
              "{\"received\":3,\"sent\":3}\n");
    // A second between two echoes, none after the last.
    const Micros took = clock_.now() - start;
    // Two one-second waits lie between three echoes, none after the last: at least 2 s of virtual
    // time and under 2.5 s.
    EXPECT_GE(took, 2'000'000u);
    EXPECT_LT(took, 2'500'000u);
    const auto seen = echoes();
    ASSERT_EQ(seen.size(), 3u);
    // Adapter 0, the address, the 100-byte size; the other two values are what the tool passes on.
    EXPECT_EQ(seen[0], (driverlink::EchoRequest{0, {10, 0, 0, 1}, 100, 1, 1000}));

    o = radioctl({"--adapter", "0", "ping", "-c", "2", "10.0.0.9"});
    EXPECT_EQ(o.code, 1) << "nobody answered";
    EXPECT_EQ(o.out,
              "{\"replied\":false,\"rtt_us\":null,\"seq\":1}\n"
              "{\"replied\":false,\"rtt_us\":null,\"seq\":2}\n"
              "{\"received\":0,\"sent\":2}\n");
    EXPECT_EQ(echoes().back().payloadBytes, 56) << "the system ping's default size";
}

TEST_F(RadioctlTest, PingWithoutACountRunsUntilInterrupted) {
    // Stops after the fourth echo reaches the host: four echo lines and the summary make five.
    interrupted_ = [this] { return echoes().size() >= 4; };
    const Outcome o = radioctl({"ping", "10.0.0.1"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.lines(), 5u) << o.out;
    EXPECT_NE(o.out.find("{\"received\":4,\"sent\":4}\n"), std::string::npos) << o.out;
}

TEST_F(RadioctlTest, PingRefusesWhatTheLinktestRefusesAndNormalisesDecimally) {
    struct Case {
        std::string address;
        std::optional<std::array<std::uint8_t, 4>> sent;
    };
    // Parts are read as decimal, leading zeros and all; "1234" is read as 123. Each refused
    // address exits 2 and reaches the host not at all.
    const Case cases[] = {
        {"010.000.0.01", std::array<std::uint8_t, 4>{10, 0, 0, 1}},   // not octal
        {"10.0.0.1234", std::array<std::uint8_t, 4>{10, 0, 0, 123}},  // the rest not read
        {"256.0.0.1", std::nullopt},
        {"10.0.0", std::nullopt},
        {"10.0.0.1.5", std::nullopt},
        {"0.0.0.0", std::nullopt},
        {"255.255.255.255", std::nullopt},
        {"10.0.0.1x", std::nullopt},
        {"10..0.1", std::nullopt},
        {"1.2.3.", std::nullopt},
        {"1000.0.0.1", std::nullopt},
        {"host.example", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // The tool must agree with linktestAddress, which is checked directly against the same
        // table.
        EXPECT_EQ(session::linktestAddress(c.address), c.sent);
        const std::size_t before = echoes().size();
        const Outcome o = radioctl({"ping", "-c", "1", c.address});
        if (c.sent) {
            ASSERT_EQ(echoes().size(), before + 1);
            EXPECT_EQ(echoes().back().address, *c.sent);
        } else {
            EXPECT_EQ(o.code, 2);
            EXPECT_EQ(echoes().size(), before) << "nothing sent";
        }
    }
    struct Usage {
        std::vector<std::string> args;
        std::string reason;
    };
    // A count of 0 and a size over 2048 are usage errors: exit 2, the reason on the error stream,
    // nothing on stdout.
    const Usage usages[] = {
        {{"ping", "-c", "0", "10.0.0.1"}, "the count must be at least 1"},
        {{"ping", "-s", "2049", "10.0.0.1"}, "the size must be at most 2048"},
    };
    for (const Usage& u : usages) {
        const Outcome o = radioctl(u.args);
        EXPECT_EQ(o.code, 2);
        EXPECT_NE(o.err.find(u.reason), std::string::npos) << o.err;
        EXPECT_EQ(o.out, "");
    }
    // 2048 itself is accepted.
    EXPECT_EQ(radioctl({"ping", "-c", "1", "-s", "2048", "10.0.0.1"}).code, 0);
}

TEST_F(RadioctlTest, PingThroughAnAdapterThatDoesNotRunFails) {
    const Outcome o = radioctl({"--adapter", "1", "ping", "-c", "1", "10.0.0.1"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("radioctl: "), std::string::npos) << o.err;
}

// ---- Survey ---------------------------------------------------------------------------------

TEST(SurveyRows, EchoFiguresAndTheSuccessFigureWithinItsRange) {
    struct Case {
        std::uint16_t status, sent, lostToTarget, lostToSource, retries;
        const char* word;
        unsigned success;
    };
    // The success figure stays within 0..100: nothing sent gives 0, losses above the count give 0
    // rather than going negative, and 1000 sent with no loss gives 100.
    const Case cases[] = {
        {echostatus::kEchoComplete, 10, 1, 1, 3, "complete", 85},  // (2000 - 300) / 20
        {echostatus::kActive, 0, 0, 0, 0, "active", 0},            // nothing sent yet
        {echostatus::kAborted, 4, 9, 0, 0, "aborted", 0},          // losses above the count
        {echostatus::kError, 1000, 0, 0, 0, "error", 100},
    };
    for (const Case& c : cases) {
        EchoTestResult results;
        results.setTestStatus(c.status);
        results.setPacketsSent(c.sent);
        results.setLostToTarget(c.lostToTarget);
        results.setLostToSource(c.lostToSource);
        results.setTotalRetries(c.retries);
        session::Row row;
        addEchoResults(row, results);
        // The status word and the counts are copied as they are; only the success figure is
        // derived.
        EXPECT_EQ(row.echoStatus, c.word);
        EXPECT_EQ(row.sent, c.sent);
        EXPECT_EQ(row.retries, c.retries);
        EXPECT_EQ(row.successPct, c.success) << c.word;
    }
}

class SurveyTest : public RadioctlTest {
  protected:
    // One associated status for every survey; "Lobby,1" holds a comma so the CSV must quote it,
    // and the capabilities carry no signal-strength table.
    void SetUp() override {
        RadioctlTest::SetUp();
        onHost([&] {
            StatusRecord s;
            s.setLength(StatusRecord::kSize);
            s.setModeFlags(statusmode::kConfigured | statusmode::kAssociated);
            s.setApName("Lobby,1");
            s.setApMacAddress({0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01});
            s.setChannel(6);
            s.setTransmitRate(11);
            s.setRawSignalStrength(40);
            s.setNoiseDbm(96);
            driver_.records[rid::kStatus] = bytesOf(s);
            CapsRecord c;
            c.setLength(CapsRecord::kSize);
            driver_.records[rid::kCapabilities] = bytesOf(c);
            CfgX200 cfg;
            cfg.setOperatingMode(opmode::kInfrastructure);
            driver_.records[rid::kConfiguration] = bytesOf(cfg);
            driver_.records[rid::kSsidList] = bytesOf(SsidList{});
            driver_.records[rid::kApList] = bytesOf(ApList{});
            // An echo test still running, 10 sent and one lost each way; every sample reports it
            // as "active" with 85 percent.
            EchoTestResult results;
            results.setTestStatus(echostatus::kActive);
            results.setPacketsSent(10);
            results.setLostToTarget(1);
            results.setLostToSource(1);
            driver_.records[rid::kEchoTestResult] = bytesOf(results);
        });
    }
};

TEST_F(SurveyTest, SamplesEveryIntervalAsJsonLinesOrCsv) {
    Outcome o = radioctl({"survey", "--seconds", "1"});
    ASSERT_EQ(o.code, 0) << o.err;
    std::istringstream lines(o.out);
    std::vector<json> samples;
    for (std::string line; std::getline(lines, line);) {
        samples.push_back(json::parse(line));
    }
    // One second at 250 ms gives samples at 0, 250, 500 and 750 ms: four rows.
    ASSERT_EQ(samples.size(), 4u) << "every 250 ms for a second:\n" << o.out;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i]["elapsed_ms"], 250 * i);
    }
    const json& j = samples.front();
    EXPECT_EQ(j["state"], "Associated");
    EXPECT_EQ(j["ap_name"], "Lobby,1");
    EXPECT_EQ(j["ap_mac"], "00:1D:7A:A0:00:01");
    EXPECT_EQ(j["channel"], 6);
    EXPECT_EQ(j["rate_mbps"], 5.5);
    EXPECT_TRUE(j["strength_pct"].is_number());
    EXPECT_TRUE(j["rating"].is_string());
    EXPECT_TRUE(j["rx_ok"].is_null()) << "the linktest's counters do not apply";
    // Without a signal-strength table the signal has no dBm: no ratio to
    // give, and the noise is left out with it.
    EXPECT_TRUE(j["noise_dbm"].is_null());
    EXPECT_TRUE(j["snr_db"].is_null());
    EXPECT_EQ(j["echo_status"], "active");
    EXPECT_EQ(j["success_pct"], 85);
    // 19 characters: a local ISO 8601 time to the second, with no zone.
    EXPECT_EQ(j["time"].get<std::string>().size(), 19u);

    o = radioctl({"survey", "--seconds", "1", "--interval", "500", "--csv"});
    ASSERT_EQ(o.code, 0) << o.err;
    // At 500 ms for a second: the header and two rows.
    EXPECT_EQ(o.lines(), 3u) << o.out;
    EXPECT_EQ(o.out.substr(0, o.out.find('\n')), session::csvHeader());
    // The access point's name is quoted because of its comma; the other fields are printed as they
    // are.
    EXPECT_NE(o.out.find(",Associated,\"Lobby,1\",00:1D:7A:A0:00:01,6,5.5,"), std::string::npos)
        << o.out;
}

TEST_F(SurveyTest, RunsUntilInterruptedAndEndsAtAStatusThatCannotBeRead) {
    std::size_t polled = 0;
    // Interrupted after 40 polls; the run still ends with exit 0 and at least one row.
    interrupted_ = [&] { return ++polled > 40; };
    Outcome o = radioctl({"survey"});
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_GT(o.lines(), 0u);

    interrupted_ = nullptr;
    // Once the status record is gone, the first sample fails: exit 1 with the reason on the error
    // stream.
    onHost([&] { driver_.records.erase(rid::kStatus); });
    o = radioctl({"survey", "--seconds", "1"});
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.err.find("radioctl: cannot read the status"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace corvex::radioctl
