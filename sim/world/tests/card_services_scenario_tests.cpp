// World files with PC Card services: the "cardServices" and "socket" keys,
// what they refuse, and the world the services run in.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock/virtual_clock.h"
#include "sim/world/scenario.h"
#include "sim/world/world.h"
#include "sim/world/world_files.h"

namespace corvex::sim {
namespace {

// Builds a world file text; a non-empty services string must end in ", " because it is spliced in
// before "adapters". For example, worldWith("", "{\"name\": \"a\"}") gives {"name": "w",
// "adapters": [{"name": "a"}]}.
std::string worldWith(const std::string& services, const std::string& adapters) {
    return "{\"name\": \"w\", " + services + "\"adapters\": [" + adapters + "]}";
}

// Each text must throw WorldFileError whose message contains the expected part. The "w.json"
// prefix comes from the name handed to parseScenario.
TEST(CardServicesWorld, BadServicesAndSocketsAreRefusedWithTheirPlace) {
    struct Case {
        std::string text;
        std::string says;
    };
    // Where two adapters appear, the second gets its own mac and resources, so the shared socket
    // is the only thing left to refuse. The last case has no cardServices key but does have a
    // suspend event.
    const Case cases[] = {
        {worldWith("\"cardServices\": \"pcmcia\", ", "{\"name\": \"a\"}"),
         "w.json: cardServices: \"pcmcia\" is not one of none, softex, other"},
        {worldWith("\"cardServices\": \"softex\", ", "{\"name\": \"a\", \"socket\": 2}"),
         "w.json: adapters[0].socket"},
        {worldWith("\"cardServices\": \"softex\", ",
                   "{\"name\": \"a\", \"socket\": 1}, {\"name\": \"b\", \"socket\": 1, "
                   "\"mac\": \"00:1D:7A:4C:30:02\", \"resources\": {\"ioBase\": \"0x340\", "
                   "\"attributeMemory\": \"0xD1000\"}}"),
         "w.json: adapters[1].socket: socket 1 already holds adapters[0]"},
        {worldWith("\"cardServices\": \"softex\", ",
                   "{\"name\": \"a\", \"bus\": \"isa\", \"socket\": 0}"),
         "w.json: adapters[0].socket: only a PC Card adapter sits in a socket"},
        {worldWith("\"cardServices\": \"softex\", ",
                   "{\"name\": \"a\", \"bus\": \"pci\", \"socket\": 0}"),
         "w.json: adapters[0].socket: only a PC Card adapter sits in a socket"},
        {"{\"name\": \"w\", \"adapters\": [{\"name\": \"a\"}], \"events\": [{\"at\": 1, \"do\": "
         "\"suspend\"}]}",
         "the world has no card services"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseScenario(c.text, "w.json");
            // Reached only when parsing did not throw. Any other exception type escapes the loop
            // and fails the test.
            ADD_FAILURE() << "accepted";
        } catch (const WorldFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// Adapter b claims socket 0, so adapter a, which names no socket, gets the first one left: 1.
TEST(CardServicesWorld, CardsTakeTheirSocketOrTheFirstOneLeft) {
    const Scenario s =
        parseScenario(worldWith("\"cardServices\": \"other\", ",
                                "{\"name\": \"a\"}, {\"name\": \"b\", \"socket\": 0, \"mac\": "
                                "\"00:1D:7A:4C:30:02\", \"resources\": {\"ioBase\": \"0x340\", "
                                "\"attributeMemory\": \"0xD1000\"}}"),
                      "w.json");
    EXPECT_EQ(s.cardServices, CardServicesKind::Other);
    EXPECT_EQ(s.adapters[0].socket, 1);
    EXPECT_EQ(s.adapters[1].socket, 0);
    // Leaving out the cardServices key gives None.
    EXPECT_EQ(parseScenario(worldWith("", "{\"name\": \"a\"}"), "w.json").cardServices,
              CardServicesKind::None);
}

TEST(CardServicesWorld, TheShippedWorldsCardAnswersOnlyThroughItsGrants) {
    VirtualClock clock;
    const auto file = findWorld("cardservices");
    ASSERT_TRUE(file);
    auto world = World::load(*file, clock);
    ASSERT_NE(world->cardServices(), nullptr);
    EXPECT_EQ(world->socketOf(0), 1);
    EXPECT_EQ(world->resources(0).ioBase, 0x300u);
    // Nothing answers at the keyword base until a client is granted it.
    EXPECT_EQ(world->machine().io().read16(0x300), 0xFFFF);
    EXPECT_TRUE(world->suspend());
}

}  // namespace
}  // namespace corvex::sim
