// Whole worlds from their files, driven at register level as a driver drives
// the adapter: association shows in the status record, frames go through
// the adapter to the access point and back, timed events and card controls.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "contract/byte_order.h"
#include "contract/records.h"
#include "platform/clock/virtual_clock.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "sim/world/frames.h"
#include "sim/world/world.h"
#include "sim/world/world_files.h"

namespace corvex::sim {
namespace {

// Register offsets and events of the adapter's host interface.
constexpr std::uint32_t kCommand = 0x00, kParam0 = 0x02, kCommandStatus = 0x08, kSelect0 = 0x18,
                        kSelect1 = 0x1A, kOffset0 = 0x1C, kOffset1 = 0x1E, kRxFid = 0x20,
                        kTxAllocFid = 0x22, kEvStat = 0x30, kIntEn = 0x32, kEvAck = 0x34,
                        kData0 = 0x36, kData1 = 0x38;
// Each event is one bit of the event status register. Host clears an event by writing that same
// bit to the acknowledge register, as command, allocate and receive do once they have seen it.
constexpr std::uint16_t kEvRx = 0x0001, kEvTx = 0x0002, kEvAlloc = 0x0008, kEvCmd = 0x0010,
                        kEvLink = 0x0080;

// The few register-level procedures these tests need, written as a driver
// writes them: bounded polling on the clock.
class Host {
  public:
    // Binds to adapter n's I/O base on the world's machine bus and adds every register offset
    // below to that base. The members are references, so the World and clock must outlive the
    // Host.
    Host(World& world, std::size_t n, VirtualClock& clock)
        : io_(world.machine()), base_(world.resources(n).ioBase), clock_(clock) {}

    std::uint16_t r16(std::uint32_t reg) { return io_.read16(base_ + reg); }
    void w16(std::uint32_t reg, std::uint16_t v) { io_.write16(base_ + reg, v); }

    // Checks the condition before each step, so a condition that is already true costs no
    // simulated time. Each failed check advances the clock by 10 µs. A budget of 1000 gives 101
    // checks and up to 1010 µs of advance before returning false.
    bool waitFor(const std::function<bool()>& cond, Micros budget) {
        for (Micros t = 0; t <= budget; t += 10) {
            if (cond())
                return true;
            clock_.advance(10);
        }
        return false;
    }
    // Runs one command handshake and returns the command status word, or nullopt if either wait
    // runs out. It first waits up to 100 ms for bit 15 of the command register to clear. It then
    // acknowledges any stale command event, so the later wait sees only this command's completion.
    // The parameter is written before the code, and the command event is awaited for up to 2 s and
    // acknowledged. Callers judge success from the returned status word.
    std::optional<std::uint16_t> command(std::uint16_t code,
                                         std::optional<std::uint16_t> param = {}) {
        if (!waitFor([&] { return (r16(kCommand) & 0x8000) == 0; }, 100'000))
            return std::nullopt;
        w16(kEvAck, kEvCmd);
        if (param)
            w16(kParam0, *param);
        w16(kCommand, code);
        if (!waitFor([&] { return (r16(kEvStat) & kEvCmd) != 0; }, 2'000'000))
            return std::nullopt;
        w16(kEvAck, kEvCmd);
        return r16(kCommandStatus);
    }
    // Points a select/offset pair at a buffer or record id; select + 4 is the matching offset
    // register, so 0x18 pairs with 0x1C and 0x1A with 0x1E. It polls until bit 15 of the offset
    // register clears and accepts only when the top three bits read 001. After a timeout, st keeps
    // the last read, whose bit 15 makes the check fail.
    bool bap(std::uint32_t select, std::uint16_t id, std::uint16_t offset) {
        w16(select, id);
        w16(select + 4, offset);
        std::uint16_t st = 0;
        waitFor([&] { return ((st = r16(select + 4)) & 0x8000) == 0; }, 1000);
        return (st & 0xE000) == 0x2000;
    }
    // Reads a record in whole 16-bit words after command 0x0021 and a seek to offset 0 through the
    // second select pair. An odd length reads one extra word and trims it: 5 bytes read 3 words,
    // or 6 bytes, which are then cut to 5. Any failure returns an empty vector, which is why the
    // tests compare the size before decoding.
    std::vector<std::uint8_t> readRecord(std::uint16_t rid, std::size_t length) {
        auto st = command(0x0021, rid);
        // Any bit set within 0x7F00 of the status counts as a failed command.
        if (!st || (*st & 0x7F00) || !bap(kSelect1, rid, 0))
            return {};
        std::vector<std::uint16_t> words((length + 1) / 2);
        io_.readString16(base_ + kData1, words.data(), words.size());
        std::vector<std::uint8_t> b;
        for (auto w : words) {
            appendLe16(b, w);
        }
        b.resize(length);
        return b;
    }
    // Uses the same command and seek as readRecord, then issues 0x0121 with no parameter. Only
    // completion of the two commands and of the seek decides the result; neither status word is
    // examined.
    bool writeRecord(std::uint16_t rid, std::vector<std::uint8_t> bytes) {
        auto st = command(0x0021, rid);
        if (!st || !bap(kSelect1, rid, 0))
            return false;
        // An odd-sized record gains one zero byte so it packs into whole little-endian words.
        bytes.resize((bytes.size() + 1) / 2 * 2);
        std::vector<std::uint16_t> words;
        for (std::size_t i = 0; i < bytes.size(); i += 2)
            words.push_back(loadLe16(bytes, i));
        io_.writeString16(base_ + kData1, words.data(), words.size());
        return command(0x0121).has_value();
    }
    // Issues command 0x000A with parameter 0x0836. On a clean status it waits up to 100 ms for the
    // allocation event. The id then read from the allocation register is the buffer that send
    // fills and transmits.
    std::optional<std::uint16_t> allocate() {
        auto st = command(0x000A, 0x0836);
        if (!st || (*st & 0x7F00))
            return std::nullopt;
        if (!waitFor([&] { return (r16(kEvStat) & kEvAlloc) != 0; }, 100'000))
            return std::nullopt;
        std::uint16_t fid = r16(kTxAllocFid);
        w16(kEvAck, kEvAlloc);
        return fid;
    }
    // Frames shorter than 60 bytes are zero-padded, then written into the buffer from offset 0x36,
    // and command 0x000B is issued with the buffer id. The word written ahead of the frame is its
    // size less 12, so a 42-byte ARP request, padded to 60, is announced as 48.
    bool send(std::uint16_t fid, std::vector<std::uint8_t> frame) {
        if (frame.size() < 60)
            frame.resize(60, 0);
        if (!bap(kSelect1, fid, 0x36))
            return false;
        // The length is taken before the even-size padding below, so an odd frame announces its
        // true size while one extra zero byte is written.
        w16(kData1, static_cast<std::uint16_t>(frame.size() - 12));
        frame.resize((frame.size() + 1) / 2 * 2);
        std::vector<std::uint16_t> words;
        for (std::size_t i = 0; i < frame.size(); i += 2)
            words.push_back(loadLe16(frame, i));
        io_.writeString16(base_ + kData1, words.data(), words.size());
        auto st = command(0x000B, fid);
        return st && !(*st & 0x7F00);
    }
    // The next received frame (Ethernet header and payload), if one comes.
    std::optional<std::vector<std::uint8_t>> receive(Micros budget) {
        if (!waitFor([&] { return (r16(kEvStat) & kEvRx) != 0; }, budget))
            return std::nullopt;
        std::uint16_t fid = r16(kRxFid);
        std::vector<std::uint8_t> frame;
        // Seeks to offset 0x34 of the received buffer. The first word there is skipped, the next
        // is a length from which 2 is taken, and 14 + length bytes follow. A length word of 30
        // gives 28, so 42 bytes are read as 21 words and none trimmed.
        if (bap(kSelect0, fid, 0x34)) {
            r16(kData0);
            std::size_t length = r16(kData0) - 2u;
            std::vector<std::uint16_t> words((14 + length + 1) / 2);
            io_.readString16(base_ + kData0, words.data(), words.size());
            for (auto w : words) {
                appendLe16(frame, w);
            }
            frame.resize(14 + length);
        }
        // The receive event is acknowledged even when the seek fails; the caller then gets an
        // empty frame, not nullopt.
        w16(kEvAck, kEvRx);
        return frame;
    }
    void ackEvents(std::uint16_t bits) { w16(kEvAck, bits); }

  private:
    IoBus& io_;
    std::uint32_t base_;
    VirtualClock& clock_;
};

// Every world a test opens runs on this one virtual clock, so time carries across worlds opened in
// the same test, including loop iterations. trace gathers what each opened world reports.
class WorldTest : public ::testing::Test {
  protected:
    // Loads the named world file on the shared clock and routes its trace into trace, each line
    // prefixed with the clock time, so failed expectations can print dumpTrace. A name that finds
    // no file is recorded as a test failure.
    std::unique_ptr<World> open(const std::string& name, WorldOptions options = {}) {
        auto file = findWorld(name);
        EXPECT_TRUE(file) << name;
        auto w = World::load(*file, clock, options);
        w->setTrace([this](Micros at, const std::string& line) {
            trace.push_back(std::to_string(at) + " " + line);
        });
        return w;
    }
    // Lets the adapter boot and enables its MAC; true when the enable completed.
    bool bringUp(Host& host) {
        // Three seconds of clock are given for boot before any register is touched. Interrupts are
        // then masked with a zero enable mask, since Host works only by polling.
        clock.advance(3'000'000);
        host.w16(kIntEn, 0);
        auto st = host.command(0x0701);
        // Success means the command completed; its status bits are not checked.
        return st.has_value();
    }
    std::string dumpTrace() const {
        std::string s;
        for (const auto& l : trace)
            s += l + "\n";
        return s;
    }

    VirtualClock clock;
    std::vector<std::string> trace;
};

TEST_F(WorldTest, DefaultWorldAssociatesWithTheOpenLobbyAccessPoint) {
    auto world = open("default");
    ASSERT_EQ(world->adapterCount(), 1u);
    Host host(*world, 0, clock);
    ASSERT_TRUE(bringUp(host));
    // A further second lets the enabled MAC join before the status record is read.
    clock.advance(1'000'000);
    EXPECT_TRUE(host.r16(kEvStat) & kEvLink) << "the link change is signalled";
    const auto image = host.readRecord(rid::kStatus, StatusRecord::kSize);
    ASSERT_EQ(image.size(), StatusRecord::kSize) << dumpTrace();
    const auto status = recordFrom<StatusRecord>(image);
    EXPECT_TRUE(status.isAssociated()) << "associated\n" << dumpTrace();
    EXPECT_EQ(status.ssid(), "corvex");
    EXPECT_EQ(status.apName(), "Lobby");
    EXPECT_EQ(dot11::formatMac(status.apMacAddress()), "00:1D:7A:A0:00:01");
    EXPECT_EQ(status.channel(), 1) << "channel";
    EXPECT_EQ(status.beaconPeriod(), 100) << "beacon period";
    EXPECT_EQ(status.transmitRate(), 22) << "11 Mbit/s";
    ASSERT_TRUE(status.apIpAddress());
    EXPECT_EQ((*status.apIpAddress())[0], 10);
    EXPECT_EQ((*status.apIpAddress())[3], 1);
    // About -44 dBm at 5 m, give or take the slow fading: a strong, clean link.
    int dbm = -signalTableEntry(status.rawSignalStrength()).dbmMagnitude;
    EXPECT_GE(dbm, -47);
    EXPECT_LE(dbm, -41);
    EXPECT_GT(status.signalStrengthPercent(), 75) << "excellent strength";
    EXPECT_GT(status.signalQuality(), 100) << "excellent quality";
    EXPECT_EQ(status.noiseDbm(), 96) << "noise floor";

    // The beacon count is cumulative, so the difference across 1.024 s is taken. At a beacon
    // period of 100 time units of 1024 µs each, that window spans ten beacons; the range 9 to 11
    // allows for where the window falls between them.
    auto before =
        recordFrom<Statistics32>(host.readRecord(rid::kStats32Cumulative, rid_size::kStats32));
    clock.advance(1'024'000);
    const auto afterImage = host.readRecord(rid::kStats32Cumulative, rid_size::kStats32);
    ASSERT_EQ(afterImage.size(), rid_size::kStats32);
    const auto after = recordFrom<Statistics32>(afterImage);
    std::uint32_t beacons =
        after.value(Statistics32::kRxBeacons) - before.value(Statistics32::kRxBeacons);
    EXPECT_GE(beacons, 9u);
    EXPECT_LE(beacons, 11u);
}

TEST_F(WorldTest, PingTheAccessPointThroughTheAdapter) {
    auto world = open("default");
    Host host(*world, 0, clock);
    ASSERT_TRUE(bringUp(host));
    clock.advance(1'000'000);
    // A transmit buffer is allocated once the link is up, and send fills it with the request.
    auto fid = host.allocate();
    ASSERT_TRUE(fid);
    MacAddress self = world->adapter(0).profile().factoryAddress;
    // ARP for the Lobby access point's address.
    std::vector<std::uint8_t> arp(6, 0xFF);
    arp.insert(arp.end(), self.begin(), self.end());
    arp.insert(arp.end(), {0x08, 0x06, 0, 1, 8, 0, 6, 4, 0, 1});
    arp.insert(arp.end(), self.begin(), self.end());
    arp.insert(arp.end(), {10, 0, 0, 50, 0, 0, 0, 0, 0, 0, 10, 0, 0, 1});
    // Clears the pending link and other events, so receive waits for an event raised after the
    // request.
    host.ackEvents(0xFFFF);
    ASSERT_TRUE(host.send(*fid, arp));
    auto reply = host.receive(100'000);
    ASSERT_TRUE(reply) << dumpTrace();
    // Bytes 12 and 13 are the EtherType, byte 21 the low byte of the ARP opcode, and bytes 22 to
    // 27 the sender hardware address. All of them fall within the 42 bytes asserted here.
    ASSERT_GE(reply->size(), 42u);
    EXPECT_EQ((*reply)[12], 0x08);
    EXPECT_EQ((*reply)[13], 0x06);
    EXPECT_EQ((*reply)[21], 2) << "ARP reply";
    EXPECT_EQ(dot11::formatMac({(*reply)[22], (*reply)[23], (*reply)[24], (*reply)[25],
                                (*reply)[26], (*reply)[27]}),
              "00:1D:7A:A0:00:01");
}

// The default world's Lab encrypts with key id 0 = 0123456789 and answers
// ARP for 10.0.0.2. A home profile whose home key (key table index 4) is that
// key reaches it; the same key in index 4 of an enterprise configuration,
// whose own key 0 is not set, is never used.
TEST_F(WorldTest, TheHomeProfileSendsAndReceivesWithTheHomeKey) {
    // Each marker gets a freshly opened world, so the adapter starts from the world file's records
    // both times; only the clock carries over.
    for (const std::uint16_t marker : {profile::kHome, profile::kEnterprise}) {
        SCOPED_TRACE(marker == profile::kHome ? "home profile" : "enterprise profile");
        auto world = open("default");
        Host host(*world, 0, clock);
        ASSERT_TRUE(bringUp(host));
        ASSERT_TRUE(host.command(0x0002));  // disable: the records take effect at enable

        // The configuration is read, changed and written back whole, so fields this test does not
        // set keep the values the card reported.
        auto cfg = recordFrom<CfgX200>(host.readRecord(rid::kConfiguration, CfgX200::kSize));
        cfg.setAuthFlags(auth::kWepEnabled | auth::kOpenSystem);
        cfg.setProfileFlags(0x0100);  // a bit above the marker, carried along
        cfg.setProfile(marker);
        ASSERT_TRUE(host.writeRecord(rid::kConfiguration, bytesOf(cfg)));
        SsidList ssids;
        ASSERT_TRUE(ssids.setSsid(0, "corvex-lab"));
        ASSERT_TRUE(host.writeRecord(rid::kSsidList, bytesOf(ssids)));
        const std::uint8_t homeKey[] = {0x01, 0x23, 0x45, 0x67, 0x89};
        const auto entry = WepKeyRecord::forKey(WepKeyRecord::kHomeKeyIndex, homeKey);
        ASSERT_TRUE(entry);
        // Like the configuration and SSID list, the key is written while the MAC is disabled, so
        // all three apply at the enable that follows.
        ASSERT_TRUE(host.writeRecord(rid::kNextWepKey, bytesOf(*entry)));
        ASSERT_TRUE(host.command(0x0701));
        clock.advance(1'000'000);
        // The link is read straight from the world's station instead of through the status record.
        const LinkState link = world->station(0).link();
        ASSERT_TRUE(link.associated) << dumpTrace();
        EXPECT_EQ(link.apName, "Lab");

        // ARP for the Lab's address.
        const MacAddress self = world->adapter(0).profile().factoryAddress;
        std::vector<std::uint8_t> arp(6, 0xFF);
        arp.insert(arp.end(), self.begin(), self.end());
        arp.insert(arp.end(), {0x08, 0x06, 0, 1, 8, 0, 6, 4, 0, 1});
        arp.insert(arp.end(), self.begin(), self.end());
        arp.insert(arp.end(), {10, 0, 0, 50, 0, 0, 0, 0, 0, 0, 10, 0, 0, 2});
        const auto fid = host.allocate();
        ASSERT_TRUE(fid);
        host.ackEvents(0xFFFF);
        // The send result is not asserted; under the enterprise profile the outcome is judged only
        // by the missing reply.
        host.send(*fid, arp);
        const auto reply = host.receive(200'000);
        if (marker == profile::kEnterprise) {
            EXPECT_FALSE(reply) << "no frame gets through without a key 0";
            continue;
        }
        ASSERT_TRUE(reply) << dumpTrace();
        ASSERT_GE(reply->size(), 42u);
        EXPECT_EQ((*reply)[21], 2) << "ARP reply";
        EXPECT_EQ(std::vector<std::uint8_t>(reply->begin() + 28, reply->begin() + 32),
                  (std::vector<std::uint8_t>{10, 0, 0, 2}));
    }
}

TEST_F(WorldTest, EchoTestThroughTheRecords) {
    auto world = open("default");
    Host host(*world, 0, clock);
    ASSERT_TRUE(bringUp(host));
    clock.advance(1'000'000);
    // The echo test targets the Lobby access point's MAC and starts on the record write alone,
    // with no command.
    EchoTestRequest req;
    req.setControl(echocontrol::kStart);
    req.setParameterLength(EchoTestRequest::kParameterBytes);
    req.setDestination({0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01});
    req.setDataRate(22);     // 11 Mbit/s
    req.setPacketSize(512);  // bytes
    req.setCount(20);        // packets
    req.setRetries(1);       // default retries
    req.setDelay(10);        // ms apart
    ASSERT_TRUE(host.writeRecord(rid::kEchoTestRequest, bytesOf(req)));
    // At 50 ms only some of the twenty packets, sent 10 ms apart, have gone, so the test is still
    // active. The whole run takes about 200 ms, well inside the further second.
    clock.advance(50'000);
    auto mid = host.readRecord(rid::kEchoTestResult, EchoTestResult::kSize);
    ASSERT_EQ(mid.size(), EchoTestResult::kSize);
    EXPECT_EQ(recordFrom<EchoTestResult>(mid).testStatus(), echostatus::kActive) << "active";
    clock.advance(1'000'000);
    const auto done =
        recordFrom<EchoTestResult>(host.readRecord(rid::kEchoTestResult, EchoTestResult::kSize));
    EXPECT_EQ(done.testStatus(), echostatus::kEchoComplete) << "complete\n" << dumpTrace();
    EXPECT_EQ(done.packetsSent(), 20);
    // Losses in both directions must add up to zero on this clean link.
    EXPECT_EQ(done.lostToTarget() + done.lostToSource(), 0);
    EXPECT_GT(done.minStrength(), 0) << "minimum strength of the replies";
}

TEST_F(WorldTest, EjectAndInsertThroughTheWorld) {
    auto world = open("default");
    std::vector<std::pair<std::size_t, bool>> cardEvents;
    // Each card event is recorded as the adapter index and whether the card is now present.
    world->onCardEvent([&](std::size_t n, bool in) { cardEvents.emplace_back(n, in); });
    Host host(*world, 0, clock);
    ASSERT_TRUE(bringUp(host));
    clock.advance(1'000'000);
    ASSERT_TRUE(world->station(0).link().associated);
    ASSERT_TRUE(world->eject(0));
    // With the card out, register reads return all ones. The interrupt enable register was written
    // 0 during bringUp, so reading 0xFFFF there shows the card is gone.
    EXPECT_EQ(host.r16(kIntEn), 0xFFFF) << "no card answers";
    EXPECT_FALSE(world->station(0).link().associated) << "the radio left its cell";
    ASSERT_TRUE(world->insert(0));
    EXPECT_NE(host.r16(kIntEn), 0xFFFF);
    EXPECT_EQ(cardEvents, (std::vector<std::pair<std::size_t, bool>>{{0, false}, {0, true}}));
    // Unknown adapter indexes, access point names and interference names are refused with false,
    // while microwave names an interference source that the default world accepts.
    EXPECT_FALSE(world->eject(5));
    EXPECT_FALSE(world->moveStation(5, 0, 0));
    EXPECT_FALSE(world->setAccessPoint("Nowhere", false));
    EXPECT_FALSE(world->setInterference("nothing", true));
    EXPECT_TRUE(world->setInterference("microwave", true));
}

TEST_F(WorldTest, TimedEventsOfTheRoamingWorld) {
    auto world = open("roaming");
    std::vector<std::pair<std::size_t, bool>> cardEvents;
    world->onCardEvent([&](std::size_t n, bool in) { cardEvents.emplace_back(n, in); });
    Host host(*world, 0, clock);
    ASSERT_TRUE(bringUp(host));  // at 3 s
    clock.advance(2'000'000);
    // Reads the BSSID from the station's link state at each checkpoint below.
    auto bssidNow = [&] { return dot11::formatMac(world->station(0).link().bssid); };
    EXPECT_EQ(bssidNow(), "00:1D:7A:A0:00:01") << dumpTrace();
    clock.advance(8'000'000);  // 13 s: carried east at 10 s
    EXPECT_EQ(bssidNow(), "00:1D:7A:A0:00:06") << dumpTrace();
    clock.advance(10'000'000);  // 23 s: East switched off at 20 s
    EXPECT_EQ(bssidNow(), "00:1D:7A:A0:00:01") << dumpTrace();
    clock.advance(10'000'000);  // 33 s: pulled at 30 s
    EXPECT_EQ(host.r16(kIntEn), 0xFFFF);
    clock.advance(5'000'000);  // 38 s: back at 35 s, as a power-on card
    EXPECT_NE(host.r16(kIntEn), 0xFFFF);
    EXPECT_FALSE(world->station(0).link().associated) << "its MAC is not enabled yet";
    EXPECT_EQ(cardEvents, (std::vector<std::pair<std::size_t, bool>>{{0, false}, {0, true}}));
    clock.advance(7'000'000);  // 45 s: the microwave runs
    // Channel 1 noise is sampled twice: during the interference, and ten seconds later, when it
    // must be back under -95 dBm.
    EXPECT_LT(world->radio().air().noiseDbm(1), -79.0);
    EXPECT_GT(world->radio().air().noiseDbm(1), -81.0);
    clock.advance(10'000'000);
    EXPECT_LT(world->radio().air().noiseDbm(1), -95.0);
}

TEST_F(WorldTest, BusesOfTheSmallWorlds) {
    // An ioBase of 0 means the case skips the I/O base check; the pci world's base is still taken
    // from its resources.
    struct Case {
        const char* world;
        std::uint32_t ioBase;
    } cases[] = {
        {"isa", 0x280}, {"pci", 0}, {"older-firmware", 0x300}, {"short-capabilities", 0x300}};
    for (const auto& c : cases) {
        auto world = open(c.world);
        const AdapterResources& r = world->resources(0);
        if (c.ioBase) {
            EXPECT_EQ(r.ioBase, c.ioBase) << c.world;
        }
        if (r.bus == BusType::Pci) {
            // A PCI adapter answers once its bridge and configuration option
            // register are set up, as the driver's probe does.
            MemBus& mem = world->machine().memory();
            // Bit 13 of the bridge register at 0x38 is set without disturbing the other bits. Then
            // 0x45 is written to the attribute memory byte at 0x3E0, all before any I/O register
            // is read.
            mem.write16(r.bridgeBase + 0x38,
                        static_cast<std::uint16_t>(mem.read16(r.bridgeBase + 0x38) | 0x2000));
            mem.write8(r.attributeBase + 0x3E0, 0x45);
        }
        Host host(*world, 0, clock);
        // A value written to the parameter register reads back unchanged only if an adapter
        // decodes that I/O base.
        host.w16(kParam0, 0xAA55);
        EXPECT_EQ(host.r16(kParam0), 0xAA55) << c.world << ": the adapter answers at its I/O base";
        ASSERT_TRUE(bringUp(host)) << c.world;
        clock.advance(1'000'000);
        EXPECT_TRUE(world->station(0).link().associated) << c.world << "\n" << dumpTrace();
        const auto image = host.readRecord(rid::kCapabilities, rid_size::kCapabilities);
        ASSERT_EQ(image.size(), rid_size::kCapabilities);
        const auto caps = recordFrom<CapsRecord>(image);
        // Both records are read at the full capabilities size. short-capabilities must still
        // report the driver-sized length, and older-firmware must lack the active-survey software
        // bit.
        if (std::string(c.world) == "short-capabilities") {
            EXPECT_EQ(caps.length(), rid_size::kCapabilitiesDriver);
        }
        if (std::string(c.world) == "older-firmware") {
            EXPECT_FALSE(caps.hasSoftware(swcaps::kActiveSurvey)) << "no echo test";
        }
    }
}

TEST_F(WorldTest, AdHocWorldNeedsAnAdHocConfiguration) {
    auto world = open("adhoc");
    Host host(*world, 0, clock);
    ASSERT_TRUE(bringUp(host));
    clock.advance(1'000'000);
    EXPECT_FALSE(world->station(0).link().associated) << "infrastructure finds no access point";
    const auto image = host.readRecord(rid::kConfiguration, CfgX200::kSize);
    ASSERT_EQ(image.size(), CfgX200::kSize);
    auto cfg = recordFrom<CfgX200>(image);
    // Only the low byte of the operating mode is replaced by the ad hoc value; the high byte stays
    // as the card reported it.
    cfg.setOperatingMode(
        static_cast<std::uint16_t>((cfg.operatingMode() & 0xFF00) | opmode::kAdHoc));
    ASSERT_TRUE(host.writeRecord(rid::kConfiguration, bytesOf(cfg)));
    // Disable and enable again so the changed configuration takes effect.
    ASSERT_TRUE(host.command(0x0002));
    ASSERT_TRUE(host.command(0x0701));
    clock.advance(1'000'000);
    LinkState l = world->station(0).link();
    EXPECT_TRUE(l.associated) << dumpTrace();
    // The expected BSSID has the locally administered bit, 0x02, set in its first octet, as 802.11
    // IBSS identifiers do. The cell runs on channel 3.
    EXPECT_EQ(dot11::formatMac(l.bssid), "02:1D:7A:B0:00:01");
    EXPECT_EQ(l.channel, 3);
}

TEST_F(WorldTest, StateDirectoryAndCaptureAreTheCallers) {
    corvex::testing::TempDir dir("corvex-world-");
    WorldOptions o;
    o.stateDirectory = dir / "state";
    o.capture = dir / "air.pcap";
    // A fixed seed must reach the radio unchanged, as checked inside the block.
    o.seed = 1234;
    {
        // The world exists only inside this block, so the files are checked after it has been
        // destroyed.
        auto world = open("default", o);
        EXPECT_EQ(world->radio().seed(), 1234u);
        Host host(*world, 0, clock);
        ASSERT_TRUE(bringUp(host));
        clock.advance(500'000);
        ASSERT_TRUE(host.command(0x0108));  // save the configuration to non-volatile memory
        clock.advance(100'000);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "state" / "card0.nv"));
    // More than 1000 bytes of capture means frames were written, not just a file header.
    EXPECT_GT(std::filesystem::file_size(dir / "air.pcap"), 1000u);

    WorldOptions bad;
    // A directory under /proc cannot be created, so loading must throw instead of running without
    // state.
    bad.stateDirectory = "/proc/no-such-place/state";
    EXPECT_THROW(open("default", bad), std::runtime_error);
}

// The state files hold the persistent keys: a private directory, private
// files, and a world file's adapter name never places one elsewhere.
TEST_F(WorldTest, StateFilesArePrivateAndStayInTheirDirectory) {
    corvex::testing::TempDir dir("corvex-world-");
    // EnvGuard sets an admin group name that matches no group for the length of this test; the
    // modes below are checked under that setting.
    corvex::testing::EnvGuard env;
    env.set("CORVEX_ADMIN_GROUP", "corvex-no-such-group-here");
    WorldOptions o;
    // The state directory lies two levels below the temporary directory, and the stat below
    // requires it to exist afterwards.
    o.stateDirectory = dir / "machine" / "adapters";
    {
        auto world = open("default", o);
        Host host(*world, 0, clock);
        ASSERT_TRUE(bringUp(host));
        ASSERT_TRUE(host.command(0x0108));  // save the configuration to non-volatile memory
        clock.advance(100'000);
    }
    struct stat st {};
    ASSERT_EQ(::stat(o.stateDirectory->c_str(), &st), 0);
    // Masking with 07777 compares the setuid, setgid and sticky bits as well as the permission
    // bits: 0750 on the directory and 0600 on the card's file.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat((*o.stateDirectory / "card0.nv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::ifstream in(*findWorld("default"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The adapter name card0 is swapped for a path that climbs out of the state directory. Only a
    // copy of the default world's text changes, never the file itself.
    const std::string name = "\"name\": \"card0\"";
    ASSERT_NE(text.find(name), std::string::npos);
    text.replace(text.find(name), name.size(), "\"name\": \"../../../../tmp/x\"");
    try {
        // Building the world from the parsed scenario must throw WorldFileError; any other
        // exception type escapes and fails the test.
        World world(parseScenario(text, "escape.json"), clock, o);
        ADD_FAILURE() << "a world whose adapter name leaves the state directory was built";
    } catch (const WorldFileError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot name a state file"), std::string::npos)
            << e.what();
    }
    // The file must exist neither inside the temporary directory nor in /tmp afterwards.
    EXPECT_FALSE(std::filesystem::exists(dir / "x.nv"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/x.nv"));

    // A link left where the state directory goes is not followed.
    std::filesystem::create_directory(dir / "elsewhere");
    // The link points at an existing empty directory. The world must refuse it and leave the
    // target empty.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked");
    WorldOptions linked;
    linked.stateDirectory = dir / "linked";
    try {
        open("default", linked);
        ADD_FAILURE() << "a world kept its state through a link";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace corvex::sim
