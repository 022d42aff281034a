// The properties sheet and its enterprise pages on the fake desktop: which
// pages the sheet holds and when, what each page shows of the working set,
// the rules that enable its controls, what it writes on OK, and the values it
// refuses.
#include <gtest/gtest.h>

#include <functional>

#include "kestra/core/testing/kestra_rig.h"
#include "kestra/properties/property_sheet.h"

namespace corvex::kestra {
namespace {

using testing::KestraRig;

// Lists the dialog ids of the sheet's pages in their current order; the order changes when the
// network type swaps the advanced page.
std::vector<int> pageIds(const desktop::PropertySheet& sheet) {
    std::vector<int> ids;
    for (const desktop::PropertyPage* page : sheet.pages()) {
        ids.push_back(page->dialogId());
    }
    return ids;
}

class PropertyPagesTest : public ::testing::Test {
  protected:
    // Every test starts from the rig's typical adapter, configuration, SSIDs and capabilities with
    // a WEP key set. Cases then change only the fields they test.
    PropertyPagesTest() {
        rig.typicalAdapter();
        model.enterprise.config = testing::typicalConfig();
        model.enterprise.ssids = testing::typicalSsids();
        model.caps = testing::typicalCaps();
        model.keySet = true;
    }

    // Runs the sheet on the fake desktop with `script` while it is open;
    // returns how it ended.
    int run(const std::function<void(CRM7300PropertySheet&)>& script) {
        // Each run builds a new sheet over the same model, so what one run's OK writes is what the
        // next run opens on.
        CRM7300PropertySheet sheet(*rig.app, model);
        // The script runs from the dialog hook, while runModal has the sheet open. The window
        // title is caught before the script for the title test.
        rig.desktop.onDialog(CRM7300PropertySheet::kDialogId,
                             [&](desktop::Dialog&, fake::FakeWindow& window) {
                                 title = window.title();
                                 script(sheet);
                             });
        // Gives desktop::kIdOk when the script pressed OK and the sheet accepted it.
        return rig.desktop.runModal(sheet);
    }

    // Texts of every message box the fake desktop has shown so far, oldest first.
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : rig.desktop.messages()) {
            texts.push_back(m.text);
        }
        return texts;
    }

    KestraRig rig;
    PropertiesModel model;
    // Title of the last sheet window that run opened.
    std::string title;
};

// ---- The sheet ------------------------------------------------------------------------------

TEST_F(PropertyPagesTest, SheetHoldsThePagesInOrderWithTheModelNameInItsTitle) {
    std::vector<int> plain;
    // Without kCorvexOnlyPage the sheet holds four pages with the System page active, and the
    // infrastructure page 127 sits third.
    run([&](CRM7300PropertySheet& sheet) {
        plain = pageIds(sheet);
        EXPECT_EQ(sheet.activePage(), &sheet.systemPage());
    });
    EXPECT_EQ(title, "WL2250 Properties");
    EXPECT_EQ(plain, (std::vector<int>{194, 166, 127, 183}));

    // The flag adds page 152 at the end; the other bit set beside it does not stop that.
    model.kestraFlags = kCorvexOnlyPage | 0x1;
    run([&](CRM7300PropertySheet& sheet) { plain = pageIds(sheet); });
    EXPECT_EQ(plain, (std::vector<int>{194, 166, 127, 183, 152}));
}

TEST_F(PropertyPagesTest, OpeningOnAnyModeButExactlyInfrastructureShowsTheAdHocPage) {
    struct Case {
        std::uint16_t mode;
        int advanced;
    };
    model.kestraFlags = kCorvexOnlyPage;
    // Only operating mode 1 counts as infrastructure. 0, 2 and 0x0101 all get page 130, so the
    // stored value is compared whole, with no masking.
    for (const Case c : {Case{1, 127}, Case{0, 130}, Case{2, 130}, Case{0x0101, 130}}) {
        model.enterprise.config.setOperatingMode(c.mode);
        std::vector<int> ids;
        run([&](CRM7300PropertySheet& sheet) { ids = pageIds(sheet); });
        EXPECT_EQ(ids, (std::vector<int>{194, 166, c.advanced, 183, 152})) << c.mode;
    }
}

TEST_F(PropertyPagesTest, NetworkTypeSwapsTheAdvancedPageAndEachKeepsWhatItHolds) {
    model.kestraFlags = kCorvexOnlyPage;
    const int result = run([&](CRM7300PropertySheet& sheet) {
        // showPage returns false only when the page being left refuses, so each ASSERT also checks
        // that nothing typed so far was refused.
        ASSERT_TRUE(sheet.showPage(sheet.infrastructurePage()));
        sheet.infrastructurePage().rtsThreshold().setText("1000");
        ASSERT_TRUE(sheet.showPage(sheet.systemPage()));
        // Ad hoc puts page 130 in the place of 127. Switching back brings back the same
        // infrastructure page object, still holding its typed RTS threshold.
        sheet.systemPage().setInfrastructure(false);
        EXPECT_EQ(pageIds(sheet), (std::vector<int>{194, 166, 130, 183, 152}));
        ASSERT_TRUE(sheet.showPage(sheet.adHocPage()));
        sheet.adHocPage().beaconPeriod().setText("300");
        ASSERT_TRUE(sheet.showPage(sheet.systemPage()));
        sheet.systemPage().setInfrastructure(true);
        EXPECT_EQ(pageIds(sheet), (std::vector<int>{194, 166, 127, 183, 152}));
        EXPECT_EQ(sheet.infrastructurePage().rtsThreshold().text(), "1000");
        sheet.pressOk();
    });
    // kIdOk shows that OK was accepted with the ad hoc page out of the sheet.
    EXPECT_EQ(result, desktop::kIdOk);
    const CfgX200& config = model.enterprise.config;
    EXPECT_EQ(config.operatingMode(), opmode::kInfrastructure);
    EXPECT_EQ(config.rtsThreshold(), 1000);
    // The ad hoc page was opened but is not in the sheet at OK: not written.
    EXPECT_EQ(config.beaconPeriod(), 100);
}

TEST_F(PropertyPagesTest, OnlyPagesOpenedWriteOnOk) {
    // Values the RF and infrastructure pages would show and could rewrite. Neither page is shown
    // in this run, so all three must survive OK.
    model.enterprise.config.setLongRetryLimit(7);
    model.enterprise.config.setRtsThreshold(9);
    model.enterprise.config.setRadioHeaders(radioheaders::kLong);
    run([&](CRM7300PropertySheet& sheet) {
        // The System page is active from the start and so counts as opened; its SSID edit is
        // written.
        sheet.systemPage().setSsid(0, "office");
        sheet.pressOk();
    });
    EXPECT_EQ(model.enterprise.ssids.ssid(0), "office");
    EXPECT_EQ(model.enterprise.config.longRetryLimit(), 7);
    EXPECT_EQ(model.enterprise.config.rtsThreshold(), 9);
    EXPECT_EQ(model.enterprise.config.radioHeaders(), radioheaders::kLong);
}

TEST_F(PropertyPagesTest, RefusedValueKeepsItsPageWithTheFocusAndWritesNothing) {
    struct Case {
        std::function<void(CRM7300PropertySheet&)> enter;
        std::function<desktop::PropertyPage&(CRM7300PropertySheet&)> page;
        int control;
        std::string message;
    };
    const auto rf = [](CRM7300PropertySheet& s) -> desktop::PropertyPage& { return s.rfPage(); };
    const auto infra = [](CRM7300PropertySheet& s) -> desktop::PropertyPage& {
        return s.infrastructurePage();
    };
    // Each case types one value its page must refuse. 129 is above the data retry range, "12a" is
    // not an integer, -1 is below zero, and a three-octet MAC is too short. Each case also names
    // the control that must get the focus and the message that must appear.
    const std::vector<Case> cases{
        {[](auto& s) { s.rfPage().dataRetries().setText("129"); }, rf,
         CRM7300RFNetworkParameters::kDataRetries, "Please enter an integer between 0 and 128."},
        {[](auto& s) { s.rfPage().fragmentThreshold().setText("12a"); }, rf,
         CRM7300RFNetworkParameters::kFragmentThreshold,
         "Please enter an integer between 0 and 2312."},
        {[](auto& s) { s.infrastructurePage().rtsRetryLimit().setText("-1"); }, infra,
         CRM7300AdvancedParameters::kRtsRetryLimit, "Please enter an integer between 0 and 128."},
        {[](auto& s) { s.infrastructurePage().setAccessPoint(2, "00:1D:7A"); }, infra,
         CRM7300AdvancedInfrastructureParameters::kAccessPoint1 + 2,
         "Please Specify A Valid MAC Address"},
    };
    for (const Case& c : cases) {
        // Snapshot of the whole enterprise set, compared after the run to show the refused sheet
        // wrote nothing, not even the System page's SSID.
        const ConfigSet before = model.enterprise;
        const std::size_t shown = rig.desktop.messages().size();
        run([&](CRM7300PropertySheet& sheet) {
            desktop::PropertyPage& page = c.page(sheet);
            ASSERT_TRUE(sheet.showPage(page));
            // Drops any focus request made while showing the page, so the next take sees only what
            // the refusal asked for.
            page.takeFocusRequest();
            sheet.systemPage().setSsid(0, "changed");
            c.enter(sheet);
            // Leaving the page and OK are both refused.
            EXPECT_FALSE(sheet.showPage(sheet.systemPage()));
            // The refusing page asks for focus on the offending control each time it refuses.
            EXPECT_EQ(page.takeFocusRequest(), c.control);
            EXPECT_FALSE(sheet.pressOk());
            // A refused OK leaves the sheet on the refusing page.
            EXPECT_EQ(sheet.activePage(), &page);
            EXPECT_EQ(page.takeFocusRequest(), c.control);
        });
        // Two warnings per case: one for trying to leave and one for OK.
        ASSERT_EQ(rig.desktop.messages().size(), shown + 2) << c.message;
        EXPECT_EQ(rig.desktop.messages().back().text, c.message);
        EXPECT_EQ(rig.desktop.messages().back().options.icon, desktop::MsgIcon::Warning);
        EXPECT_EQ(model.enterprise, before) << c.message;
    }
}

// ---- System Parameters ---------------------------------------------------------------------

TEST_F(PropertyPagesTest, SystemPageMovesSsidsUpOverEmptyEntries) {
    struct Case {
        std::array<std::string, 3> typed;
        std::array<std::string, 3> written;
    };
    // A third SSID "old" is stored before each run, so the cases that end in an empty slot also
    // check that OK clears it. A 40-character SSID keeps its first 32.
    const std::vector<Case> cases{
        {{"", "a", "b"}, {"a", "b", ""}},
        {{"x", "", "y"}, {"x", "y", ""}},
        {{"", "", "z"}, {"z", "", ""}},
        {{"", "", ""}, {"", "", ""}},
        {{std::string(40, 'L'), "m", "n"}, {std::string(32, 'L'), "m", "n"}},
    };
    for (const Case& c : cases) {
        model.enterprise.ssids.setSsid(2, "old");
        run([&](CRM7300PropertySheet& sheet) {
            for (std::size_t i = 0; i < 3; ++i) {
                // All three edits are set in every run, so the page holds only what the case
                // typed.
                sheet.systemPage().setSsid(i, c.typed[i]);
            }
            sheet.pressOk();
        });
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(model.enterprise.ssids.ssid(i), c.written[i]) << c.typed[0] << i;
        }
    }
}

TEST_F(PropertyPagesTest, SystemPageShowsPowerSavingAndWritesItsFieldsOnOk) {
    struct Case {
        std::uint16_t stored;
        std::optional<std::uint16_t> shown;
    };
    for (const Case c :
         {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 1}, Case{4, 2}, Case{7, std::nullopt}}) {
        model.enterprise.config.setPowerSaveMode(c.stored);
        std::optional<std::uint16_t> shown;
        run([&](CRM7300PropertySheet& sheet) {
            shown = sheet.systemPage().powerSaveMode();
            sheet.pressOk();
        });
        EXPECT_EQ(shown, c.shown) << c.stored;
        // No button chosen leaves the field as it was.
        EXPECT_EQ(model.enterprise.config.powerSaveMode(), c.shown.value_or(c.stored));
    }

    // Profile flags start at 0x0013 and OK leaves 0x0010. maxPowerSave, set here, must be cleared.
    model.enterprise.config.setProfileFlags(0x0013);
    model.maxPowerSave = true;
    run([&](CRM7300PropertySheet& sheet) {
        CRM7300SystemParameters& page = sheet.systemPage();
        // Both values come from the typical configuration and SSID list.
        EXPECT_EQ(page.clientName(), "DESK-7");
        EXPECT_EQ(page.ssid(0), "corvex");
        // Twenty characters; the edit keeps 16, so the node name becomes "A-NAME-OF-20-CHA".
        page.setClientName("A-NAME-OF-20-CHARS!!");
        page.setPowerSaveMode(powersave::kFastPsp);
        page.setProfileChoice(profilechoice::kHome);
        sheet.pressOk();
    });
    EXPECT_EQ(model.enterprise.config.nodeName(), "A-NAME-OF-20-CHA");
    EXPECT_EQ(model.enterprise.config.powerSaveMode(), powersave::kFastPsp);
    EXPECT_EQ(model.enterprise.config.profileFlags(), 0x0010);
    EXPECT_EQ(model.profileChoice, profilechoice::kHome);
    EXPECT_FALSE(model.maxPowerSave);
}

TEST_F(PropertyPagesTest, SystemDefaultsTakeTheComputerNameAndPutBackInfrastructure) {
    // Also twenty characters, expected as its first 16 after Defaults.
    rig.desktop.setComputerName("WORKSTATION-NUMBER-9");
    model.enterprise.config.setOperatingMode(opmode::kAdHoc);
    model.enterprise.config.setPowerSaveMode(powersave::kPsp);
    model.profileChoice = profilechoice::kHome;
    run([&](CRM7300PropertySheet& sheet) {
        // Stored ad hoc opens with page 130. Defaults chooses infrastructure, and page 127 takes
        // the same place.
        EXPECT_EQ(pageIds(sheet)[2], 130);
        sheet.systemPage().onCommand(ModelPage::kDefaults);
        EXPECT_EQ(pageIds(sheet), (std::vector<int>{194, 166, 127, 183}));
        sheet.pressOk();
    });
    const CfgX200& config = model.enterprise.config;
    EXPECT_EQ(config.nodeName(), "WORKSTATION-NUMB");
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.enterprise.ssids.ssid(i), "");
    }
    EXPECT_EQ(config.powerSaveMode(), powersave::kCam);
    EXPECT_EQ(config.operatingMode(), opmode::kInfrastructure);
    EXPECT_EQ(model.profileChoice, profilechoice::kEnterprise);

    // An empty computer name makes Defaults leave the client name empty.
    rig.desktop.setComputerName("");
    run([&](CRM7300PropertySheet& sheet) {
        sheet.systemPage().onCommand(ModelPage::kDefaults);
        EXPECT_EQ(sheet.systemPage().clientName(), "");
    });
}

// ---- RF Network ------------------------------------------------------------------------------

TEST_F(PropertyPagesTest, RfChannelAndPowerListsFollowTheChannelSet) {
    struct Case {
        std::uint16_t channelSet;
        std::uint16_t firstChannel;
        std::vector<std::uint16_t> powers;  // levels 1, 5, 20, 30, 50, 100
    };
    // Typical levels are 1, 5, 20, 30, 50 and 100 mW. Israel and ETSI offer up to 50, and the
    // other sets offer all six. firstChannel is each set's first list entry.
    const std::vector<Case> cases{
        {channelset::kBelgium, 11, {1, 5, 20, 30, 50, 100}},
        {channelset::kIsrael, 3, {1, 5, 20, 30, 50}},
        {channelset::kEtsi, 1, {1, 5, 20, 30, 50}},
        {channelset::kJapan, 14, {1, 5, 20, 30, 50, 100}},
        {channelset::kNorthAmerica, 1, {1, 5, 20, 30, 50, 100}},
    };
    for (const Case& c : cases) {
        model.caps.setChannelSet(c.channelSet);
        // Channel 99 is in no list, so the page opens on index 0. Selecting index 0 then writes
        // that set's first channel.
        model.enterprise.config.setChannel(99);  // not listed: the first entry
        std::vector<std::uint16_t> powers;
        run([&](CRM7300PropertySheet& sheet) {
            CRM7300RFNetworkParameters& page = sheet.rfPage();
            ASSERT_TRUE(sheet.showPage(page));
            EXPECT_EQ(page.channelIndex(), 0u);
            powers = page.powers();
            page.setChannelIndex(0);
            sheet.pressOk();
        });
        EXPECT_EQ(model.enterprise.config.channel(), c.firstChannel) << c.channelSet;
        EXPECT_EQ(powers, c.powers) << c.channelSet;
    }
}

TEST_F(PropertyPagesTest, RfOpensOnTheStoredPowerOrTheCeiling) {
    struct Case {
        std::uint16_t stored;
        std::optional<std::size_t> shown;
        std::uint16_t written;
    };
    // ETSI with levels up to 100 mW: the ceiling is 50 mW (entry 4).
    for (const Case c : {Case{0, 4, 50}, Case{20, 2, 20}, Case{100, std::nullopt, 100},
                         Case{77, std::nullopt, 77}}) {
        // Stored 0 opens on the ceiling entry, and OK writes 50. 20 opens on entry 2. 100 lies
        // above the ceiling and 77 is not offered, so both select nothing and OK leaves them as
        // stored.
        model.enterprise.config.setTransmitPower(c.stored);
        std::optional<std::size_t> shown;
        run([&](CRM7300PropertySheet& sheet) {
            ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
            shown = sheet.rfPage().powerIndex();
            sheet.pressOk();
        });
        EXPECT_EQ(shown, c.shown) << c.stored;
        EXPECT_EQ(model.enterprise.config.transmitPower(), c.written) << c.stored;
    }
}

TEST_F(PropertyPagesTest, RfWepBoxFollowsKeyRateAndCapabilities) {
    using R = RateChoice;
    const std::string wired = CRM7300RFNetworkParameters::kWepCaption;
    const std::string slow = CRM7300RFNetworkParameters::kWepSlowRatesCaption;
    struct Case {
        const char* name;
        bool keySet;
        std::uint16_t hardware;  // 0x0004 or not
        std::uint16_t software;  // 0x0040 or not
        R stored;
        std::optional<R> clicked;
        bool enabled;
        std::string caption;
    };
    // Each case fixes the key, the two capability bits, the stored rate and an optional click. It
    // expects whether the WEP box is enabled and which caption it shows. Opening and clicking
    // differ for Auto: with 0x0004 and without 0x0040, Auto on opening holds WEP off, while
    // clicking Auto enables it.
    const std::vector<Case> cases{
        {"no key", false, 0x0004, 0x0040, R::k1, std::nullopt, false, wired},
        {"no key, click", false, 0x0004, 0x0040, R::k11, R::k2, false, wired},
        {"1 Mbps", true, 0, 0, R::k1, std::nullopt, true, wired},
        {"11 Mbps slow WEP", true, 0, 0x0040, R::k11, std::nullopt, false, slow},
        {"5.5 Mbps WEP at all rates", true, 0x0004, 0, R::k5_5, std::nullopt, true, wired},
        {"click 11 slow WEP", true, 0, 0x0040, R::k1, R::k11, false, slow},
        {"click 2 from 11", true, 0, 0, R::k11, R::k2, true, wired},
        {"open Auto, all rates, no auto WEP", true, 0x0004, 0, R::kAuto, std::nullopt, false,
         wired},
        {"click Auto, all rates, no auto WEP", true, 0x0004, 0, R::kAuto, R::kAuto, true, wired},
        {"open Auto, auto WEP", true, 0, 0x0040, R::kAuto, std::nullopt, true, wired},
        {"open Auto, neither", true, 0, 0, R::kAuto, std::nullopt, false, slow},
        {"click Auto, neither", true, 0, 0, R::k1, R::kAuto, false, slow},
    };
    for (const Case& c : cases) {
        model.keySet = c.keySet;
        // kCck is present in every case; only the bits the case names vary.
        model.caps.setHardwareCaps(static_cast<std::uint16_t>(hwcaps::kCck | c.hardware));
        model.caps.setSoftwareCaps(c.software);
        writeRateChoice(model.enterprise.config, c.stored);
        // WEP with Shared Key is stored, so every case also shows whether opening unchecks them.
        model.enterprise.config.setAuthFlags(auth::kWepEnabled | auth::kSharedKey);
        run([&](CRM7300PropertySheet& sheet) {
            CRM7300RFNetworkParameters& page = sheet.rfPage();
            ASSERT_TRUE(sheet.showPage(page));
            if (c.clicked) {
                page.setRate(*c.clicked);
            }
            EXPECT_EQ(page.wepEnabled(), c.enabled) << c.name;
            EXPECT_EQ(page.wepCaption(), c.caption) << c.name;
            if (!c.clicked) {
                // Stored WEP stays checked only where the box is enabled;
                // Shared Key goes with it.
                EXPECT_EQ(page.wep(), c.enabled) << c.name;
                EXPECT_EQ(page.sharedKeyEnabled(), c.enabled) << c.name;
            }
            // Checking WEP and Shared Key takes effect only where the box is enabled.
            page.setWep(true);
            page.setSharedKey(true);
            EXPECT_EQ(page.wep(), c.enabled) << c.name;
            EXPECT_EQ(page.sharedKey(), c.enabled) << c.name;
            sheet.pressOk();
        });
        const std::uint16_t flags = model.enterprise.config.authFlags();
        // OK writes WEP with Shared Key where the box was enabled, and open system alone
        // elsewhere.
        EXPECT_EQ(flags, c.enabled ? (auth::kWepEnabled | auth::kSharedKey) : auth::kOpenSystem)
            << c.name;
    }
}

TEST_F(PropertyPagesTest, RfUncheckingWepSetsOpenAndKeyLineTellsWhetherAKeyIsSet) {
    model.enterprise.config.setAuthFlags(auth::kWepEnabled | auth::kSharedKey);
    run([&](CRM7300PropertySheet& sheet) {
        CRM7300RFNetworkParameters& page = sheet.rfPage();
        ASSERT_TRUE(sheet.showPage(page));
        // Typical adapter: no WEP at automatic rates, so Auto holds it off
        // on opening; a fixed rate lets it on.
        page.setRate(RateChoice::k2);
        // With WEP on, Shared Key can be checked. Unchecking WEP unchecks it, and later clicks on
        // it do nothing, since sharedKeyEnabled follows WEP.
        page.setWep(true);
        page.setSharedKey(true);
        EXPECT_EQ(page.sharedKey(), true);
        page.setWep(false);
        EXPECT_EQ(page.sharedKey(), false);
        page.setSharedKey(true);
        EXPECT_EQ(page.sharedKey(), false);
        // The key line depends only on model.keySet.
        EXPECT_EQ(page.keyStateText(), "The WEP Key Is Set");
    });
    model.keySet = false;
    run([&](CRM7300PropertySheet& sheet) {
        ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
        EXPECT_EQ(sheet.rfPage().keyStateText(), "The WEP Key Is Not Set!");
    });
}

TEST_F(PropertyPagesTest, RfRatesReadAndWriteAsTheButtons) {
    struct Case {
        std::vector<std::uint8_t> stored;
        std::optional<RateChoice> shown;
    };
    // Stored entries are 802.11 rates in 500 kbps units with bit 7 ignored: 0x82 reads as 2, which
    // is 1 Mbps, and 0x8B as 11, which is 5.5 Mbps. A nonzero second entry means Auto whatever the
    // values, as {0x82, 0x84} shows. 7 matches no button.
    const std::vector<Case> cases{
        {{2, 4, 11, 22}, RateChoice::kAuto},
        {{0x82, 0x84}, RateChoice::kAuto},
        {{0x82}, RateChoice::k1},
        {{4}, RateChoice::k2},
        {{0x8B}, RateChoice::k5_5},
        {{22}, RateChoice::k11},
        {{7}, std::nullopt},
    };
    for (const Case& c : cases) {
        model.enterprise.config.setRates(c.stored);
        // The raw bytes before the run, to check that OK leaves an unmatched rate set byte for
        // byte.
        const auto before = model.enterprise.config.rawRates();
        std::optional<RateChoice> shown;
        run([&](CRM7300PropertySheet& sheet) {
            ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
            shown = sheet.rfPage().rate();
            sheet.pressOk();
        });
        EXPECT_EQ(shown, c.shown);
        if (!c.shown) {
            EXPECT_EQ(model.enterprise.config.rawRates(), before);
        }
    }
    // Writes are checked as eight raw bytes: Auto fills four of them, a fixed rate one, and the
    // rest stay zero.
    const std::vector<std::pair<RateChoice, std::array<std::uint8_t, 8>>> writes{
        {RateChoice::kAuto, {2, 4, 11, 22, 0, 0, 0, 0}},
        {RateChoice::k1, {2, 0, 0, 0, 0, 0, 0, 0}},
        {RateChoice::k2, {4, 0, 0, 0, 0, 0, 0, 0}},
        {RateChoice::k5_5, {11, 0, 0, 0, 0, 0, 0, 0}},
        {RateChoice::k11, {22, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& [choice, rates] : writes) {
        run([&](CRM7300PropertySheet& sheet) {
            ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
            sheet.rfPage().setRate(choice);
            sheet.pressOk();
        });
        EXPECT_EQ(model.enterprise.config.rawRates(), rates);
    }
}

TEST_F(PropertyPagesTest, RfRadioHeadersModulationAndMixedCellsByCapabilitiesAndNetworkType) {
    struct Case {
        const char* name;
        std::uint16_t hardware;
        std::uint16_t software;
        std::uint16_t mode;  // the System page's choice
        std::uint16_t storedHeaders;
        bool headersShown;
        bool headersEnabled;
        std::uint16_t headersWritten;
        bool mixedEnabled;
    };
    // A newer radio with CCK; the older cases have CCK alone.
    const std::uint16_t newer = hwcaps::kNewerRadio | hwcaps::kCck;
    // Short headers show checked only on a newer radio in infrastructure with 2 stored, or with 0
    // stored, which OK turns into 2. Ad hoc disables them and writes 1, and an older radio
    // disables them and writes 0. Mixed cells are enabled only in infrastructure with software bit
    // 0x0080.
    const std::vector<Case> cases{
        {"newer, infrastructure, short", newer, 0x0080, 1, 2, true, true, 2, true},
        {"newer, infrastructure, long", newer, 0x0080, 1, 1, false, true, 1, true},
        {"newer, infrastructure, none", newer, 0, 1, 0, true, true, 2, false},
        {"newer, ad hoc", newer, 0x0080, 0, 2, false, false, 1, false},
        {"older, infrastructure", hwcaps::kCck, 0x0080, 1, 2, false, false, 0, true},
        {"older, ad hoc", hwcaps::kCck, 0x0080, 0, 1, false, false, 0, false},
    };
    for (const Case& c : cases) {
        model.caps.setHardwareCaps(c.hardware);
        model.caps.setSoftwareCaps(c.software);
        model.enterprise.config.setRadioHeaders(c.storedHeaders);
        // The stored mode is always infrastructure, so the network type under test comes from the
        // System page's choice.
        model.enterprise.config.setOperatingMode(1);
        // Mixed cells are stored checked, so mixedCells must equal mixedCellsEnabled: opening
        // unchecks the box wherever it is disabled.
        model.enterprise.config.setAuthFlags(auth::kOpenSystem | auth::kMixedCells);
        run([&](CRM7300PropertySheet& sheet) {
            // The System page is active from the start, so this choice is what infrastructure()
            // reports to the RF page's rules.
            sheet.systemPage().setInfrastructure(c.mode == 1);
            CRM7300RFNetworkParameters& page = sheet.rfPage();
            ASSERT_TRUE(sheet.showPage(page));
            EXPECT_EQ(page.shortHeaders(), c.headersShown) << c.name;
            EXPECT_EQ(page.shortHeadersEnabled(), c.headersEnabled) << c.name;
            EXPECT_EQ(page.mixedCellsEnabled(), c.mixedEnabled) << c.name;
            EXPECT_EQ(page.mixedCells(), c.mixedEnabled) << c.name;
            sheet.pressOk();
        });
        EXPECT_EQ(model.enterprise.config.radioHeaders(), c.headersWritten) << c.name;
        EXPECT_EQ((model.enterprise.config.authFlags() & auth::kMixedCells) != 0, c.mixedEnabled)
            << c.name;
    }

    // Switching to ad hoc after the page was opened still writes long
    // headers and no mixed cells.
    model.caps.setHardwareCaps(newer);
    model.caps.setSoftwareCaps(0x0080);
    model.enterprise.config.setRadioHeaders(2);
    // The values written therefore follow the network type as it stands at OK, not as it stood
    // when the RF page opened.
    run([&](CRM7300PropertySheet& sheet) {
        ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
        ASSERT_TRUE(sheet.showPage(sheet.systemPage()));
        sheet.systemPage().setInfrastructure(false);
        sheet.pressOk();
    });
    EXPECT_EQ(model.enterprise.config.radioHeaders(), 1);
    EXPECT_EQ(model.enterprise.config.authFlags() & auth::kMixedCells, 0);
}

TEST_F(PropertyPagesTest, RfModulationByHardware) {
    struct Case {
        std::uint16_t hardware;
        std::uint16_t stored;
        bool cck;
        bool mok;
        std::uint16_t written;  // after a click on MOK
    };
    // With CCK hardware both buttons are enabled and the MOK click is taken. Without CCK hardware
    // only MOK is enabled, and an unset stored value becomes MOK. On a newer radio with CCK, MOK
    // is disabled, so the click is ignored and CCK is written over the stored MOK.
    for (const Case c : {Case{hwcaps::kCck, modulation::kCck, true, true, modulation::kMok},
                         Case{0, modulation::kUnset, false, true, modulation::kMok},
                         Case{hwcaps::kCck | hwcaps::kNewerRadio, modulation::kMok, true, false,
                              modulation::kCck}}) {
        model.caps.setHardwareCaps(c.hardware);
        model.enterprise.config.setModulation(c.stored);
        run([&](CRM7300PropertySheet& sheet) {
            CRM7300RFNetworkParameters& page = sheet.rfPage();
            ASSERT_TRUE(sheet.showPage(page));
            EXPECT_EQ(page.cckEnabled(), c.cck);
            EXPECT_EQ(page.mokEnabled(), c.mok);
            page.setModulation(modulation::kMok);
            sheet.pressOk();
        });
        EXPECT_EQ(model.enterprise.config.modulation(), c.written) << c.hardware;
    }
}

TEST_F(PropertyPagesTest, SlidersAndEditsFollowEachOther) {
    // Stored 0 lies below the retry slider's range of 1..128.
    model.enterprise.config.setLongRetryLimit(0);
    run([&](CRM7300PropertySheet& sheet) {
        CRM7300RFNetworkParameters& page = sheet.rfPage();
        ASSERT_TRUE(sheet.showPage(page));
        SliderField& retries = page.dataRetries();
        // The edit shows 0 while the slider sits at its lowest position, 1.
        EXPECT_EQ(retries.text(), "0");
        EXPECT_EQ(retries.slider(), 1);
        retries.setText("64");
        EXPECT_EQ(retries.slider(), 64);
        retries.setText("0");  // accepted, below the slider
        EXPECT_EQ(retries.slider(), 64);
        retries.setSlider(100);
        EXPECT_EQ(retries.text(), "100");
        // Text below the fragmentation slider's lowest value, 256, puts the slider at 256 but is
        // kept as typed.
        page.fragmentThreshold().setText("100");
        EXPECT_EQ(page.fragmentThreshold().slider(), 256);
        sheet.pressOk();
    });
    // Neither 0 nor 100 raised a message. The edit texts, not the slider positions, are what OK
    // writes.
    EXPECT_TRUE(rig.desktop.messages().empty());
    EXPECT_EQ(model.enterprise.config.longRetryLimit(), 100);
    EXPECT_EQ(model.enterprise.config.fragmentationThreshold(), 100);
}

TEST_F(PropertyPagesTest, RfDefaultsByChannelSet) {
    struct Case {
        std::uint16_t channelSet;
        std::uint16_t channel;
        std::uint16_t power;
    };
    // Levels 1..100 mW; Japan Wideband's 100 mW is offered (ceiling 100).
    for (const Case c : {Case{channelset::kEtsi, 7, 50}, Case{channelset::kJapan, 14, 100},
                         Case{channelset::kBelgium, 11, 50}, Case{channelset::kIsrael, 6, 50},
                         Case{channelset::kJapanWideband, 7, 100},
                         Case{channelset::kCanada, 6, 100}, Case{11, 3, 20}}) {
        model.caps.setChannelSet(c.channelSet);
        model.caps.setHardwareCaps(hwcaps::kNewerRadio | hwcaps::kCck);
        // Each run starts from values unlike the defaults: channel 3, 20 mW, fixed 11 Mbps, WEP
        // with Shared Key, 3 retries and threshold 500. So every field checked after OK must have
        // been written by Defaults.
        model.enterprise.config.setChannel(3);
        model.enterprise.config.setTransmitPower(20);
        model.enterprise.config.setFixedRate(rate::k11M);
        model.enterprise.config.setAuthFlags(auth::kSharedKey | auth::kWepEnabled);
        model.enterprise.config.setLongRetryLimit(3);
        model.enterprise.config.setFragmentationThreshold(500);
        run([&](CRM7300PropertySheet& sheet) {
            ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
            sheet.rfPage().onCommand(ModelPage::kDefaults);
            // Defaults checks short headers on this newer radio.
            EXPECT_TRUE(sheet.rfPage().shortHeaders());
            sheet.pressOk();
        });
        const CfgX200& config = model.enterprise.config;
        // Set 11 has no radio defaults, so its case expects the stored channel 3 and 20 mW to
        // stay.
        EXPECT_EQ(config.channel(), c.channel) << c.channelSet;
        EXPECT_EQ(config.transmitPower(), c.power) << c.channelSet;
        EXPECT_TRUE(config.isAutomaticRate());
        EXPECT_EQ(config.authFlags(), auth::kOpenSystem);
        EXPECT_EQ(config.longRetryLimit(), 16);
        EXPECT_EQ(config.fragmentationThreshold(), 2312);
        EXPECT_EQ(config.modulation(), modulation::kCck);
        EXPECT_EQ(config.radioHeaders(), radioheaders::kShort);
    }
    // Without CCK the default modulation is MOK; a default power the list
    // lacks selects nothing and leaves the stored power.
    model.caps.setChannelSet(channelset::kNorthAmerica);
    model.caps.setHardwareCaps(0);
    for (std::size_t i = 0; i < 8; ++i) {
        // Levels 10, 20 and 30 mW, then zeros. The North America default power is not among them,
        // so nothing is selected and OK keeps 20 mW, while the default channel 6 is still written.
        model.caps.setPowerLevel(i, i < 3 ? static_cast<std::uint16_t>(10 * (i + 1)) : 0);
    }
    run([&](CRM7300PropertySheet& sheet) {
        ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
        sheet.rfPage().onCommand(ModelPage::kDefaults);
        EXPECT_EQ(sheet.rfPage().powerIndex(), std::nullopt);
        sheet.pressOk();
    });
    EXPECT_EQ(model.enterprise.config.modulation(), modulation::kMok);
    EXPECT_EQ(model.enterprise.config.transmitPower(), 20);
    EXPECT_EQ(model.enterprise.config.channel(), 6);
}

// ---- Advanced pages ----------------------------------------------------------------------------

TEST(AccessPointText, ReadsTwelveDigitsAndRefusesWhatIsNoStationAddress) {
    struct Case {
        const char* text;
        std::string result;  // the address in colon form, or the message
    };
    // Dashes, bare digits and colons all read, and digits past the twelfth are ignored. Too few
    // digits, a non-hex digit, all zeros and all ones are refused as invalid. Any other address
    // with the group bit of its first octet set, such as FF-FF-FF-FF-FF-FE or 01:00:5E:00:00:01,
    // gets the multicast message.
    const std::vector<Case> cases{
        {"00-1d-7a-12-34-56", "00:1D:7A:12:34:56"},    {"001D7A123456", "00:1D:7A:12:34:56"},
        {"00:1D:7A:12:34:56:78", "00:1D:7A:12:34:56"}, {"00:1D:7A:12:34", kInvalidMacMessage},
        {"00:1G:7A:12:34:56", kInvalidMacMessage},     {"00:00:00:00:00:00", kInvalidMacMessage},
        {"FF:FF:FF:FF:FF:FF", kInvalidMacMessage},     {"ff-ff-ff-ff-ff-fe", kMulticastMacMessage},
        {"01:00:5E:00:00:01", kMulticastMacMessage},
    };
    for (const Case& c : cases) {
        const auto read = readAccessPoint(c.text);
        // readAccessPoint returns either an address, shown here in colon form, or the message
        // text.
        const std::string result = std::holds_alternative<MacAddress>(read)
                                       ? macText(std::get<MacAddress>(read))
                                       : std::get<std::string>(read);
        EXPECT_EQ(result, c.result) << c.text;
    }
}

TEST_F(PropertyPagesTest, InfrastructurePageMovesAccessPointsUpAndShowsThemWithColons) {
    // Access points are stored in slots 0 and 3 only.
    model.enterprise.aps.setAccessPoint(0, {0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01});
    model.enterprise.aps.setAccessPoint(3, {0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x04});
    run([&](CRM7300PropertySheet& sheet) {
        CRM7300AdvancedInfrastructureParameters& page = sheet.infrastructurePage();
        ASSERT_TRUE(sheet.showPage(page));
        EXPECT_EQ(page.accessPoint(0), "00:1D:7A:A0:00:01");
        EXPECT_EQ(page.accessPoint(1), "");
        // Clears slot 0 and fills slot 2 in dash form.
        page.setAccessPoint(0, "");
        page.setAccessPoint(2, "00-1d-7a-a0-00-03");
        // Leaving the page rewrites the accepted text in upper-case colon form.
        ASSERT_TRUE(sheet.showPage(sheet.rfPage()));
        EXPECT_EQ(page.accessPoint(2), "00:1D:7A:A0:00:03");
        ASSERT_TRUE(sheet.showPage(page));
        page.setAccessPoint(1, "01:00:5E:00:00:01");
        // A multicast address in slot 1 refuses OK and asks for focus on that edit; clearing it
        // lets OK through.
        EXPECT_FALSE(sheet.pressOk());
        EXPECT_EQ(page.takeFocusRequest(),
                  CRM7300AdvancedInfrastructureParameters::kAccessPoint1 + 1);
        page.setAccessPoint(1, "");
        EXPECT_TRUE(sheet.pressOk());
    });
    // Only the multicast refusal raised a message; leaving the page with valid entries raised
    // none.
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kMulticastMacMessage});
    const ApList& aps = model.enterprise.aps;
    // OK moves entries up over empty slots. Slot 2's address lands in slot 0 and slot 3's in slot
    // 1, and the rest are written empty.
    EXPECT_EQ(aps.accessPoint(0), (MacAddress{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x03}));
    EXPECT_EQ(aps.accessPoint(1), (MacAddress{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x04}));
    EXPECT_EQ(aps.accessPoint(2), MacAddress{});
    EXPECT_EQ(aps.accessPoint(3), MacAddress{});
}

TEST_F(PropertyPagesTest, AdvancedPagesShowAntennasByBusAndWriteTheirDefaults) {
    struct Case {
        bool pcCard;
        std::uint16_t stored;
        std::uint8_t receive;
        std::uint8_t transmit;
        std::uint8_t byDefault;
    };
    // Receive sits in the low byte and transmit in the high byte. A zero byte shows the bus
    // default: 3 on a PC card and 1 otherwise. For example, 0x0203 shows receive 3 and transmit 2.
    for (const Case c : {Case{true, 0x0000, 3, 3, 3}, Case{false, 0x0000, 1, 1, 1},
                         Case{false, 0x0203, 3, 2, 1}, Case{true, 0x0102, 2, 1, 3}}) {
        model.pcCard = c.pcCard;
        // 0x1000 is set in every case and expected back after Defaults, so bits outside the two
        // antenna bytes are kept.
        model.enterprise.config.setAntennaSelection(static_cast<std::uint16_t>(c.stored | 0x1000));
        run([&](CRM7300PropertySheet& sheet) {
            ASSERT_TRUE(sheet.showPage(sheet.infrastructurePage()));
            EXPECT_EQ(sheet.infrastructurePage().receiveAntenna(), c.receive);
            EXPECT_EQ(sheet.infrastructurePage().transmitAntenna(), c.transmit);
        });
        run([&](CRM7300PropertySheet& sheet) {
            ASSERT_TRUE(sheet.showPage(sheet.infrastructurePage()));
            sheet.infrastructurePage().onCommand(ModelPage::kDefaults);
            sheet.pressOk();
        });
        // Defaults puts the bus default into both bytes; a PC card, for example, writes 0x1303.
        EXPECT_EQ(model.enterprise.config.antennaSelection(),
                  0x1000 | c.byDefault << 8 | c.byDefault);
    }

    // Now the ad hoc page. Just opening it and pressing OK writes hop dwell 50 back as 0, keeps
    // beacon period 400 and shows ATIM 0 as "0".
    model.enterprise.config.setOperatingMode(opmode::kAdHoc);
    model.enterprise.config.setHopDwellPeriod(50);
    model.enterprise.config.setBeaconPeriod(400);
    model.enterprise.config.setAtimDuration(0);
    std::string atimText;
    run([&](CRM7300PropertySheet& sheet) {
        ASSERT_TRUE(sheet.showPage(sheet.adHocPage()));
        atimText = sheet.adHocPage().wakeDuration().text();
        sheet.pressOk();
    });
    EXPECT_EQ(atimText, "0");
    EXPECT_EQ(model.enterprise.config.hopDwellPeriod(), 0);
    EXPECT_EQ(model.enterprise.config.beaconPeriod(), 400);

    model.enterprise.config.setShortRetryLimit(3);
    model.enterprise.config.setRtsThreshold(10);
    run([&](CRM7300PropertySheet& sheet) {
        ASSERT_TRUE(sheet.showPage(sheet.adHocPage()));
        // Ad hoc Defaults writes hop dwell 200, beacon 100, ATIM 5, short retries 16 and RTS 2312,
        // over the 3 and 10 stored just before.
        sheet.adHocPage().onCommand(ModelPage::kDefaults);
        sheet.pressOk();
    });
    const CfgX200& config = model.enterprise.config;
    EXPECT_EQ(config.hopDwellPeriod(), 200);
    EXPECT_EQ(config.beaconPeriod(), 100);
    EXPECT_EQ(config.atimDuration(), 5);
    EXPECT_EQ(config.shortRetryLimit(), 16);
    EXPECT_EQ(config.rtsThreshold(), 2312);
}

TEST_F(PropertyPagesTest, InfrastructureDefaultsEmptyOnlyTheFirstAccessPoint) {
    // Four distinct access points whose last bytes are 1 to 4.
    for (std::size_t i = 0; i < 4; ++i) {
        model.enterprise.aps.setAccessPoint(
            i, {0x00, 0x1D, 0x7A, 0, 0, static_cast<std::uint8_t>(i + 1)});
    }
    run([&](CRM7300PropertySheet& sheet) {
        ASSERT_TRUE(sheet.showPage(sheet.infrastructurePage()));
        sheet.infrastructurePage().onCommand(ModelPage::kDefaults);
        sheet.pressOk();
    });
    // Defaults empties only the first slot, and OK moves the other three up: slots 0..2 end in 2,
    // 3 and 4, and slot 3 is empty.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.enterprise.aps.accessPoint(i)[5], i + 2);
    }
    EXPECT_EQ(model.enterprise.aps.accessPoint(3), MacAddress{});
}

}  // namespace
}  // namespace corvex::kestra
