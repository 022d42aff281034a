// The Home Networking page on the fake desktop: what it shows of the home
// working set, the key rule, the base station rules, the random key, the
// defaults, and loading a profile file (and refusing a bad one).
#include "kestra/properties/home_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "adapter/profile/rad_file.h"
#include "kestra/core/testing/kestra_rig.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/posix/users.h"

namespace corvex::kestra {
namespace {

using testing::KestraRig;
using Page = CRM7300HomeNetworkParameters;
using Rate = Page::Rate;

constexpr int kSheetId = 7300;

// Each test gets this fixture, whose home set differs from the enterprise set and from labProfile
// in mode, channel, rate, name and beacon, so an assertion can tell which source a value came
// from.
class HomePageTest : public ::testing::Test {
  protected:
    HomePageTest() {
        rig.typicalAdapter();
        model.caps = testing::typicalCaps();  // ETSI: channels 1-13
        model.enterprise.config = testing::typicalConfig();
        model.enterprise.config.setNodeName("OFFICE-PC");
        model.enterprise.ssids = testing::typicalSsids();
        CfgX200& home = model.home.config;
        home = testing::typicalConfig();
        // An empty home node name lets the tests see the page show the enterprise name OFFICE-PC
        // instead.
        home.setNodeName("");
        home.setOperatingMode(opmode::kAdHoc);
        home.setChannel(11);
        home.setFixedRate(rate::k11M | 0x80);  // bit 7 is not part of the rate
        // Shared key plus mixed cells lets the OK test show the page rewriting the authentication
        // bits to WEP with open system while mixed cells is carried through.
        home.setAuthFlags(auth::kSharedKey | auth::kMixedCells);
        home.setProfileFlags(0x0012);  // bits other than 0-1 are carried
        home.setBeaconPeriod(123);
        model.home.ssids.setSsid(0, "homenet");
        model.home.ssids.setSsid(1, "second");
        // With a home key marked found, opening the page must show this key and must not call the
        // random source, whose default below fails the test if used.
        model.homeKeyFound = true;
        model.homeKeyText = "0A1B2C3D4E";
    }

    // Runs a sheet holding the page; `script` acts while it is open.
    int run(const std::function<void(desktop::PropertySheet&, Page&)>& script) {
        desktop::PropertySheet sheet(kSheetId, "WL2250 Properties");
        Page page(*rig.app, model);
        // The page draws key digits only from this injected source, so each test controls or
        // forbids randomness.
        page.setRandomSource(random_);
        // Each run starts with no media roots; the tests that exercise Load set their own while
        // the sheet is open.
        page.setMediaRoots({});
        sheet.addPage(page);
        // The script runs inside the modal loop once the dialog with kSheetId opens, so it acts on
        // a live page; runModal then returns the id of the button that closed the sheet, such as
        // kIdOk.
        rig.desktop.onDialog(kSheetId,
                             [&](desktop::Dialog&, fake::FakeWindow&) { script(sheet, page); });
        return rig.desktop.runModal(sheet);
    }

    // Encodes the profile as a .rad image, writes it byte for byte into the temp directory and
    // returns the path to queue for the fake file dialog.
    std::string writeRad(const std::string& name, const profile::RadProfile& p) {
        const auto path = dir / name;
        const auto image = profile::encodeRadFile(p);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
        return path.string();
    }

    // Every field the page shows differs from the fixture's home set, and the 14-character node
    // name leaves room to test how this computer's name is laid over it.
    static profile::RadProfile labProfile() {
        profile::RadProfile p;
        CfgX200& c = p.home.config;
        c.setOperatingMode(opmode::kInfrastructure);
        c.setChannel(3);
        c.setAutomaticRates();
        c.setAuthFlags(auth::kSharedKey);
        c.setNodeName("LAPTOP-OF-ANNA");
        c.setBeaconPeriod(777);
        p.home.ssids.setSsid(0, "corvex-lab");
        p.key = "0123456789";
        return p;
    }

    KestraRig rig;
    PropertiesModel model;
    // Default source that fails any test which draws from it; the random-key test replaces it with
    // a counting one.
    RandomBytes random_ = [](std::span<std::uint8_t>) {
        ADD_FAILURE() << "the random source was used";
    };
    corvex::testing::TempDir dir{"homepage."};
};

TEST_F(HomePageTest, ShowsTheHomeSetAndOkWritesTheHomeProfileRules) {
    const ConfigSet enterprise = model.enterprise;
    EXPECT_EQ(run([&](desktop::PropertySheet& sheet, Page& page) {
                  EXPECT_EQ(page.computerName(), "OFFICE-PC");  // the home name is empty
                  EXPECT_EQ(page.networkName(), "homenet");
                  EXPECT_EQ(page.keyText(), "0A1B2C3D4E");
                  EXPECT_FALSE(page.baseStation());
                  EXPECT_TRUE(page.channelShown());
                  ASSERT_TRUE(page.channelIndex().has_value());
                  EXPECT_EQ(page.channels()[*page.channelIndex()].channel, 11);
                  EXPECT_EQ(page.rate(), Rate::M11);

                  page.setComputerName("den-pc-with-a-very-long-name");
                  page.setNetworkName("corvex-lab");
                  page.setKeyText("abcdef0123");
                  page.selectChannel(0);
                  page.setRate(Rate::M2);
                  EXPECT_TRUE(sheet.pressOk());
              }),
              desktop::kIdOk);
    const CfgX200& home = model.home.config;
    // Shared key becomes WEP enabled with open system, and mixed cells, which the page does not
    // show, survives.
    EXPECT_EQ(home.authFlags(), auth::kWepEnabled | auth::kOpenSystem | auth::kMixedCells);
    // 0x0012 becomes 0x0011: bits 0-1 go from 2 to 1 and the 0x0010 bit is carried.
    EXPECT_EQ(home.profileFlags(), 0x0011);
    EXPECT_EQ(model.home.ssids.ssid(0), "corvex-lab");
    EXPECT_EQ(model.home.ssids.ssid(1), "second");
    // The 28-character name is cut to its first 16 characters.
    EXPECT_EQ(home.nodeName(), "den-pc-with-a-ve");
    EXPECT_EQ(home.operatingMode(), opmode::kAdHoc);
    // Index 0 of the ETSI list is channel 1.
    EXPECT_EQ(home.channel(), 1);
    EXPECT_FALSE(home.isAutomaticRate());
    EXPECT_EQ(home.rate(0), rate::k2M);
    EXPECT_EQ(home.beaconPeriod(), 123);  // not on the page: kept
    // The key is stored upper-cased.
    EXPECT_EQ(model.homeKeyText, "ABCDEF0123");
    EXPECT_EQ(model.homeComputerName, "den-pc-with-a-ve");
    EXPECT_EQ(model.enterprise, enterprise) << "the page edits only the home set";
}

TEST_F(HomePageTest, KeyMustBeTenHexadecimalDigits) {
    const ConfigSet before = model.home;
    // The cases are empty, nine digits, a non-hex letter, a space and a 0x prefix; each must fail
    // either the length or the hex check.
    for (const char* key : {"", "012345678", "01234567G9", "01234 6789", "0x23456789"}) {
        SCOPED_TRACE(key);
        const std::size_t messages = rig.desktop.messages().size();
        run([&](desktop::PropertySheet& sheet, Page& page) {
            page.setKeyText(key);
            EXPECT_FALSE(sheet.pressOk());
            EXPECT_EQ(page.takeFocusRequest(), Page::kKey);
            sheet.pressCancel();
        });
        // Each refused OK raises exactly one message, and Cancel then leaves the model and the
        // stored key untouched.
        ASSERT_EQ(rig.desktop.messages().size(), messages + 1);
        EXPECT_EQ(rig.desktop.messages().back().text,
                  "You Must Specify a 10 digit Encryption Key!");
        EXPECT_EQ(model.home, before);
        EXPECT_EQ(model.homeKeyText, "0A1B2C3D4E");
    }
}

// Without a home key found since the start, the page opens with ten decimal
// digits from the random source (bytes 250-255 are skipped so that every
// digit is equally likely); with one, it shows that key and draws nothing.
TEST_F(HomePageTest, MakesUpADecimalKeyOnlyWhenNoHomeKeyWasFound) {
    int draws = 0;
    random_ = [&](std::span<std::uint8_t> out) {
        ++draws;
        // Traced: 255 and 250 are skipped, 9, 19, 0, 249, 123 and 77 give 9, 9, 0, 9, 3, 7, 251 is
        // skipped, and 41, 32, 88, 16 give 1, 2, 8, 6, each kept byte taken modulo 10, which
        // yields 9909371286.
        const std::uint8_t bytes[] = {255, 250, 9, 19, 0, 249, 123, 77, 251, 41, 32, 88, 16, 5};
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = bytes[i % std::size(bytes)];
        }
    };
    model.homeKeyFound = false;
    run([&](desktop::PropertySheet&, Page& page) { EXPECT_EQ(page.keyText(), "9909371286"); });
    // A single call supplied every byte the page needed, skipped ones included.
    EXPECT_EQ(draws, 1);

    model.homeKeyFound = true;
    run([&](desktop::PropertySheet&, Page& page) { EXPECT_EQ(page.keyText(), "0A1B2C3D4E"); });
    EXPECT_EQ(draws, 1);

    // With the system source only the shape is checked: ten decimal digits, and two calls that
    // differ.
    const std::string a = randomKeyDigits(&systemRandomBytes);
    const std::string b = randomKeyDigits(&systemRandomBytes);
    for (const std::string& key : {a, b}) {
        EXPECT_EQ(key.size(), 10u);
        EXPECT_EQ(key.find_first_not_of("0123456789"), std::string::npos) << key;
    }
    EXPECT_NE(a, b);  // equal with a chance of one in 10^10
}

TEST_F(HomePageTest, BaseStationHidesTheChannelsAndAllowsOnlyAutoRate) {
    run([&](desktop::PropertySheet& sheet, Page& page) {
        page.setRate(Rate::M2);
        // Turning base station on hides the channels, disables fixed rates and replaces the M2
        // choice with Auto.
        page.setBaseStation(true);
        EXPECT_FALSE(page.channelShown());
        EXPECT_FALSE(page.fixedRatesEnabled());
        EXPECT_EQ(page.rate(), Rate::Auto);
        page.setRate(Rate::M1);  // disabled
        EXPECT_EQ(page.rate(), Rate::Auto);
        page.setBaseStation(false);
        EXPECT_TRUE(page.channelShown());
        EXPECT_TRUE(page.fixedRatesEnabled());
        page.setRate(Rate::M1);
        EXPECT_EQ(page.rate(), Rate::M1);
        // Switching back on before OK forces Auto again, so the M1 choice is not written.
        page.setBaseStation(true);
        sheet.pressOk();
    });
    EXPECT_EQ(model.home.config.operatingMode(), opmode::kInfrastructure);
    EXPECT_TRUE(model.home.config.isAutomaticRate());

    // A base station always opens as Auto, whatever rate is stored.
    model.home.config.setFixedRate(rate::k1M);
    // The first run stored infrastructure mode, so the page now opens as base station even though
    // a fixed 1M rate is stored.
    run([&](desktop::PropertySheet&, Page& page) {
        EXPECT_TRUE(page.baseStation());
        EXPECT_EQ(page.rate(), Rate::Auto);
        EXPECT_FALSE(page.channelShown());
    });
}

// Defaults resets the computer name, clears the network name, picks base station with Auto and
// leaves the key alone; the channel written on OK depends on the adapter's channel set.
TEST_F(HomePageTest, DefaultsChooseBaseStationAutoAndTheRfNetworkChannel) {
    struct Case {
        std::uint16_t channelSet;
        std::uint16_t channel;  // chosen by Defaults
    };
    // Channel set 11 has no named constant here; for the named sets Defaults replaces the stored
    // channel 4.
    for (const Case c : {Case{channelset::kEtsi, 7}, Case{channelset::kBelgium, 11},
                         Case{channelset::kNorthAmerica, 6}, Case{11, 4}}) {
        SCOPED_TRACE(c.channelSet);
        model.caps.setChannelSet(c.channelSet);
        model.home.config.setChannel(4);  // kept by channel set 11
        run([&](desktop::PropertySheet& sheet, Page& page) {
            page.setKeyText("FFFFFFFFFF");
            page.setNetworkName("x");
            page.onCommand(Page::kDefaults);
            // CORVEX-PC is the fake desktop's computer name, the same one laid over the loaded
            // node name in the load tests.
            EXPECT_EQ(page.computerName(), "CORVEX-PC");
            EXPECT_EQ(page.keyText(), "FFFFFFFFFF");
            EXPECT_EQ(page.networkName(), "");
            EXPECT_TRUE(page.baseStation());
            EXPECT_EQ(page.rate(), Rate::Auto);
            sheet.pressOk();
        });
        // The channel is written on OK even though base station mode hides the channel list.
        EXPECT_EQ(model.home.config.channel(), c.channel);
    }
}

TEST_F(HomePageTest, LoadAsksForAHomeConfigFileOnRemovableMedia) {
    const auto media = dir / "media";
    std::filesystem::create_directories(media / posix::currentUserName());
    std::filesystem::create_directories(dir / "run-media");
    run([&](desktop::PropertySheet&, Page& page) {
        // run-media has no folder for the current user, so the dialog must start in media's user
        // folder, the first root that has one.
        page.setMediaRoots({dir / "run-media", media});
        page.onCommand(Page::kLoad);  // no file chosen: nothing happens
        // With no existing root the dialog starts in the user's home directory, as the second
        // request shows.
        page.setMediaRoots({dir / "nowhere"});
        page.onCommand(Page::kLoad);
    });
    // Both Load commands reached the file dialog even though neither chose a file.
    ASSERT_EQ(rig.desktop.fileRequests().size(), 2u);
    const desktop::FileDialogRequest& r = rig.desktop.fileRequests()[0];
    EXPECT_EQ(r.title, "Open Home Wireless LAN Setup");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].description, "Wireless LAN Setup Files (*.rad)");
    EXPECT_EQ(r.filters[0].patterns, std::vector<std::string>{"*.rad"});
    EXPECT_EQ(r.filters[1].description, "All Files (*.*)");
    EXPECT_EQ(r.filters[1].patterns, std::vector<std::string>{"*.*"});
    EXPECT_EQ(r.initialFileName, "HomeConfig.rad");
    EXPECT_EQ(r.defaultExtension, "rad");
    EXPECT_TRUE(r.fileMustExist);
    EXPECT_EQ(r.initialDirectory, (media / posix::currentUserName()).string());
    EXPECT_EQ(rig.desktop.fileRequests()[1].initialDirectory,
              posix::homeDirectory().value_or("").string());
    EXPECT_FALSE(model.loadedHome.has_value());
}

TEST_F(HomePageTest, ALoadedFileFillsThePageAndOkKeepsTheWorkingSetsOtherFields) {
    // The queued name is what the next file dialog returns, standing in for the user's choice.
    rig.desktop.nextFileName(writeRad("HomeConfig.rad", labProfile()));
    run([&](desktop::PropertySheet& sheet, Page& page) {
        page.onCommand(Page::kLoad);
        EXPECT_EQ(page.keyText(), "0123456789");
        EXPECT_EQ(page.networkName(), "corvex-lab");
        EXPECT_TRUE(page.baseStation());
        EXPECT_FALSE(page.channelShown());
        EXPECT_EQ(page.rate(), Rate::Auto);
        ASSERT_TRUE(page.channelIndex().has_value());
        EXPECT_EQ(page.channels()[*page.channelIndex()].channel, 3);
        EXPECT_EQ(page.computerName(), "OFFICE-PC");  // the field is not the file's
        EXPECT_EQ(model.home.config.channel(), 11) << "the working set changes only on OK";
        sheet.pressOk();
    });
    EXPECT_TRUE(rig.desktop.messages().empty());
    ASSERT_TRUE(model.loadedHome.has_value());
    const CfgX200& loaded = model.loadedHome->config;
    // The loaded set is marked as a home profile in the bits under kMask.
    EXPECT_EQ(loaded.profileFlags() & profile::kMask, profile::kHome);
    // As with OK on the page, the file's shared key becomes WEP with open system.
    EXPECT_EQ(loaded.authFlags(), auth::kWepEnabled | auth::kOpenSystem);
    EXPECT_EQ(loaded.nodeName(), "CORVEX-PC-ANNA");  // this computer's name over the first
    // The loaded copy keeps the file's beacon period while the working set below keeps 123.
    EXPECT_EQ(loaded.beaconPeriod(), 777);

    const CfgX200& home = model.home.config;
    EXPECT_EQ(model.home.ssids.ssid(0), "corvex-lab");
    EXPECT_EQ(home.channel(), 3);
    EXPECT_EQ(home.operatingMode(), opmode::kInfrastructure);
    EXPECT_TRUE(home.isAutomaticRate());
    EXPECT_EQ(home.beaconPeriod(), 123) << "fields the page does not show are the working set's";
    EXPECT_EQ(model.homeKeyText, "0123456789");
}

TEST_F(HomePageTest, ALoadedFileGetsThisComputersNameOrTheEnterpriseOne) {
    struct Case {
        const char* computer;
        const char* nodeName;
    };
    // The computer name is written over the start of the file's 14-character node name: PC
    // replaces its first two letters, an empty name falls back to the enterprise name, seventeen
    // characters are too many so the file's name stays, and exactly sixteen replace it whole.
    for (const Case c : {Case{"PC", "PCPTOP-OF-ANNA"}, Case{"", "OFFICE-PC"},
                         Case{"SEVENTEEN-LETTERS", "LAPTOP-OF-ANNA"},
                         Case{"SIXTEEN-LETTERS!", "SIXTEEN-LETTERS!"}}) {
        SCOPED_TRACE(c.computer);
        rig.desktop.setComputerName(c.computer);
        rig.desktop.nextFileName(writeRad("HomeConfig.rad", labProfile()));
        run([&](desktop::PropertySheet&, Page& page) { page.onCommand(Page::kLoad); });
        ASSERT_TRUE(model.loadedHome.has_value());
        EXPECT_EQ(model.loadedHome->config.nodeName(), c.nodeName);
    }
}

TEST_F(HomePageTest, ABadFileGetsItsMessageAndChangesNothing) {
    auto image = profile::encodeRadFile(labProfile());
    const auto damagedPath = dir / "damaged.rad";
    // Flipping one bit of the encoded image is expected to be reported as a checksum error.
    image[100] ^= 0x40;
    std::ofstream(damagedPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
    const auto foreignPath = dir / "foreign.rad";
    // A plain text file, expected to be rejected as not a radio configuration file.
    std::ofstream(foreignPath) << "[network]\nssid=corvex-lab\n";
    // Never created, so opening it must fail.
    const auto missingPath = dir / "missing.rad";

    const struct {
        std::string path;
        std::string message;
    } cases[] = {
        {damagedPath.string(),
         "ERROR: File \"" + damagedPath.string() + "\" has a Checksum Error."},
        {foreignPath.string(),
         "ERROR: File \"" + foreignPath.string() + "\" is not a Radio Configuration File."},
        {missingPath.string(),
         "ERROR: Cannot Open File \"" + missingPath.string() + "\" for Input."},
    };
    const ConfigSet before = model.home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        rig.desktop.nextFileName(c.path);
        run([&](desktop::PropertySheet& sheet, Page& page) {
            page.onCommand(Page::kLoad);
            // After a failed load the page still shows the fixture's values, and Cancel keeps
            // anything from being written.
            EXPECT_EQ(page.keyText(), "0A1B2C3D4E");
            EXPECT_EQ(page.networkName(), "homenet");
            EXPECT_FALSE(page.baseStation());
            EXPECT_EQ(page.rate(), Rate::M11);
            sheet.pressCancel();
        });
        ASSERT_FALSE(rig.desktop.messages().empty());
        EXPECT_EQ(rig.desktop.messages().back().text, c.message);
        // Each load error offers only an OK button.
        EXPECT_EQ(rig.desktop.messages().back().options.buttons, desktop::MsgButtons::Ok);
        EXPECT_FALSE(model.loadedHome.has_value());
        EXPECT_EQ(model.home, before);
    }
}

}  // namespace
}  // namespace corvex::kestra
