// The linktest's and the site survey's rules, case by case.
#include "kestra/link/link_rules.h"

#include <gtest/gtest.h>

#include "kestra/link/ping_route.h"

namespace corvex::kestra::link {
namespace {

// Groups are read as decimal, so leading zeros drop. An empty text comes back empty rather than
// refused. All-zero, all-ones, three or five groups, an empty group, a sign, a letter and any
// trailing non-digit (even a space) are refused, while extra digits end the last group at three.
TEST(LinkRulesTest, AddressesAreReadAsDecimalGroupsAndNormalised) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", ""},
        {"10.0.0.1", "10.0.0.1"},
        {"010.0.0.1", "10.0.0.1"},  // decimal, not octal
        {"192.168.010.001", "192.168.10.1"},
        {"1.2.3.2545", "1.2.3.254"},   // the last group is read up to three digits
        {"1.2.3.4567", std::nullopt},  // 456
        {"255.255.255.254", "255.255.255.254"},
        {"10.0.0.256", std::nullopt},
        {"256.0.0.1", std::nullopt},
        {"10.0.1", std::nullopt},
        {"10.0.0.1.5", std::nullopt},
        {"0.0.0.0", std::nullopt},
        {"000.00.0.0", std::nullopt},
        {"255.255.255.255", std::nullopt},
        {"1.2.3.4x", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1234.1.1.1", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"-1.2.3.4", std::nullopt},
    };
    for (const auto& [text, normal] : cases) {
        EXPECT_EQ(normalizeIpAddress(text), normal) << text;
    }
}

// Percentages come from the counter differences since the start. With count 4 and one new failure,
// received is 1 of 4 (25) and sent is 3 of 4 (75). Received above the count caps at 100, failures
// at or above the count give 0, and count 0 gives 0.
TEST(LinkRulesTest, PercentagesOfTheLinktest) {
    struct Case {
        const char* name;
        std::uint32_t count, rxNow, rxAtStart, failedNow, failedAtStart, txCounter;
        unsigned received, transmitted;
    };
    const Case cases[] = {
        {"four replies of four", 4, 104, 100, 7, 7, 50, 100, 100},
        {"received above count", 4, 110, 100, 7, 7, 50, 100, 100},
        {"one failure of four", 4, 101, 100, 8, 7, 50, 25, 75},
        {"failures at the count", 4, 104, 100, 11, 7, 50, 100, 0},
        {"failures above the count", 4, 104, 100, 20, 7, 50, 100, 0},
        {"count 0", 0, 104, 100, 7, 7, 50, 0, 0},
        {"no unicast transmitted at all", 4, 104, 100, 7, 7, 0, 100, 0},
        {"counters wrapped", 4, 2, 0xFFFFFFFE, 1, 0xFFFFFFFF, 50, 100, 50},
        {"a count past 32-bit products", 50'000'000, 100, 100, 7, 7, 50, 0, 100},
    };
    // Unsigned differences survive a wrap: 2 - 0xFFFFFFFE is 4 received (100), and 1 - 0xFFFFFFFF
    // is 2 failures (50). A count of 50,000,000 times 100 passes 32 bits, yet the results stay 0
    // and 100.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentReceived(c.rxNow, c.rxAtStart, c.count), c.received);
        // A transmit counter of 0 gives 0 sent even with no failures.
        EXPECT_EQ(percentTransmitted(c.failedNow, c.failedAtStart, c.count, c.txCounter),
                  c.transmitted);
    }
}

TEST(LinkRulesTest, StatesRatesAndChannels) {
    EXPECT_EQ(associationState(0x8020, 1), "Error");
    EXPECT_EQ(associationState(0x0021, 1), "Associated");
    // With the same flags, mode 0 reads as ad hoc and mode 1 as configured.
    EXPECT_EQ(associationState(0x0001, 0), "Ad Hoc Mode");
    EXPECT_EQ(associationState(0x0001, 1), "Configured");
    EXPECT_EQ(associationState(0x0000, 1), "Not Associated");
    // Only operating mode 0 is ad hoc for the linktest.
    EXPECT_EQ(associationState(0x0000, 0x0100), "Not Associated");

    // Rate codes count 500 Kbps steps, so 11 is 5.5 Mbps. The bar moves 25 points per listed rate
    // above 500 Kbps. Code 3 is not listed: the linktest still says 1 Mbps, while the survey shows
    // no text and a 0 bar.
    const std::vector<std::tuple<std::uint16_t, std::string, std::string, int>> rates = {
        {1, "500 Kbps", "500 Kbps", 0},  {2, "1 Mbps", "1 Mbps", 25},
        {4, "2 Mbps", "2 Mbps", 50},     {11, "5.5 Mbps", "5.5 Mbps", 75},
        {22, "11 Mbps", "11 Mbps", 100}, {3, "1 Mbps", "", 0}};
    for (const auto& [rate, linktest, survey, bar] : rates) {
        EXPECT_EQ(rateText(rate), linktest) << rate;
        EXPECT_EQ(surveyRateText(rate), survey) << rate;
        EXPECT_EQ(surveyRateBar(rate), bar) << rate;
    }
    EXPECT_EQ(rateMbps(11), 5.5);

    // Channels 1 to 13 step 5 MHz from 2412 (13 gives 2412 + 60 = 2472), and 14 sits at 2484. The
    // second argument can turn a channel into Unknown.
    EXPECT_EQ(channelText(1, 0), "1    (2412 MHz)");
    EXPECT_EQ(channelText(13, 0), "13    (2472 MHz)");
    EXPECT_EQ(channelText(14, 9), "14    (2484 MHz)");
    EXPECT_EQ(channelText(14, 6), "Unknown");
    EXPECT_EQ(channelText(3, 2), "3    (2484 MHz)");
    EXPECT_EQ(channelText(3, 11), "Unknown");
    EXPECT_EQ(channelText(3, 12), "Unknown");
}

TEST(LinkRulesTest, EchoTestFigures) {
    // Count 0 gives 0 instead of dividing, no losses give 100, and a negative figure holds at 0
    // even at the 16-bit maximum.
    EXPECT_EQ(successPercent(10, 1, 1), 85);  // (2000 - 300) / 20
    EXPECT_EQ(successPercent(0, 0, 0), 0);
    EXPECT_EQ(successPercent(10, 0, 0), 100);
    EXPECT_EQ(successPercent(10, 10, 10), 0);  // would be -50
    EXPECT_EQ(successPercent(65535, 65535, 65535), 0);
    // Done over total as a percent, capped at 100, and 0 for a total of 0.
    EXPECT_EQ(percentComplete(5, 10), 50);
    EXPECT_EQ(percentComplete(12, 10), 100);
    EXPECT_EQ(percentComplete(3, 0), 0);
}

// Colons, dashes or spaced groups in either case are read. Too few or too many bytes, or a non-hex
// digit, give the all-zero address, as an empty text does.
TEST(LinkRulesTest, DestinationsAsBytesAndAsTexts) {
    const MacAddress mac{0x00, 0x40, 0x96, 0xAB, 0xCD, 0xEF};
    const MacAddress zero{};
    EXPECT_EQ(destinationBytes("00-40-96-ab-cd-ef"), mac);
    EXPECT_EQ(destinationBytes("00:40:96:AB:CD:EF"), mac);
    EXPECT_EQ(destinationBytes("0040 96AB CDEF"), mac);
    EXPECT_EQ(destinationBytes("FF:FF:FF:FF:FF:FF"),
              (MacAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(destinationBytes(""), zero);
    EXPECT_EQ(destinationBytes("00:00:00:00:00:00"), zero);
    EXPECT_EQ(destinationBytes("00:40:96"), zero);
    EXPECT_EQ(destinationBytes("00:40:96:AB:CD:EF:12"), zero);
    EXPECT_EQ(destinationBytes("00:40:96:AB:CD:EG"), zero);

    // Any spelling, even bracketed dotted groups, comes out upper case with colons. An empty text
    // stays empty, while broadcast, all-zero and short addresses are refused.
    EXPECT_EQ(normalizeMacText("00-40-96-ab-cd-ef"), "00:40:96:AB:CD:EF");
    EXPECT_EQ(normalizeMacText("[0040.96ab.cdef]"), "00:40:96:AB:CD:EF");
    EXPECT_EQ(normalizeMacText(""), "");
    EXPECT_EQ(normalizeMacText("FF:FF:FF:FF:FF:FF"), std::nullopt);
    EXPECT_EQ(normalizeMacText("ff-ff-ff-ff-ff-ff"), std::nullopt);
    EXPECT_EQ(normalizeMacText("00:00:00:00:00:00"), std::nullopt);
    EXPECT_EQ(normalizeMacText("00:40:96:AB:CD"), std::nullopt);
}

// The host's ping puts the adapter index before the ping arguments. The system's ping adds -n and
// binds to the interface with -I.
TEST(PingRoutesTest, TheSystemPingOnlyThroughTheAdaptersInterface) {
    PingRequest request{"10.0.0.1", 4, 100, false};
    PingRequest continuous{"10.0.0.1", 4, 100, true};
    const std::vector<std::string> host = {
        "/opt/radioctl", "--adapter", "1", "ping", "-c", "4", "-s", "100", "10.0.0.1"};
    const std::vector<std::string> system = {"ping", "-n", "-c",   "4",       "-s",
                                             "100",  "-I", "tap0", "10.0.0.1"};
    EXPECT_EQ(hostPingArgs(request, "/opt/radioctl", 1), host);
    EXPECT_EQ(systemPingArgs(request, "tap0"), system);
    // Continuous: no count, and never -t (the TTL on this system).
    EXPECT_EQ(
        hostPingArgs(continuous, "radioctl", 0),
        (std::vector<std::string>{"radioctl", "--adapter", "0", "ping", "-s", "100", "10.0.0.1"}));
    EXPECT_EQ(systemPingArgs(continuous, "tap0"),
              (std::vector<std::string>{"ping", "-n", "-s", "100", "-I", "tap0", "10.0.0.1"}));

    // The lookup is asked with the adapter's MAC. When it names an interface, the system ping
    // comes first with the host's as fallback; forcing host leaves only the host's.
    const MacAddress mac{0x00, 0x40, 0x96, 0x01, 0x02, 0x03};
    PingRoutes routes;
    routes.radioctl = "/opt/radioctl";
    MacAddress asked{};
    routes.interfaceFor = [&](const MacAddress& m) -> std::optional<std::string> {
        asked = m;
        return "tap0";
    };
    EXPECT_EQ(routes.commands(request, mac, 1),
              (std::vector<std::vector<std::string>>{system, host}));
    EXPECT_EQ(asked, mac);
    routes.forced = "host";
    EXPECT_EQ(routes.commands(request, mac, 1), (std::vector<std::vector<std::string>>{host}));

    // With no interface, only the host's ping runs unless system is forced. Then the system ping
    // goes without -I, still ahead of the host's.
    routes.interfaceFor = [](const MacAddress&) { return std::optional<std::string>(); };
    routes.forced = "";
    EXPECT_EQ(routes.commands(request, mac, 1), (std::vector<std::vector<std::string>>{host}));
    routes.forced = "system";
    EXPECT_EQ(routes.commands(request, mac, 1),
              (std::vector<std::vector<std::string>>{
                  {"ping", "-n", "-c", "4", "-s", "100", "10.0.0.1"}, host}));
}

// Through the system's own interface list: the loopback carries the
// all-zero address, is up and has 127.0.0.1; no interface carries a made-up
// address.
TEST(PingRoutesTest, TheInterfaceIsFoundByItsAddressUpAndWithIpv4) {
    EXPECT_EQ(interfaceCarrying(MacAddress{}), "lo");
    EXPECT_EQ(interfaceCarrying({0x02, 0xC0, 0xFF, 0xEE, 0x00, 0x01}), std::nullopt);
}

}  // namespace
}  // namespace corvex::kestra::link
