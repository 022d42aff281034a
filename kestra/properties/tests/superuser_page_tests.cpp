// The Corvex Only Parameters page on the fake desktop: the 31 fields it
// writes, the two fields it shares with other pages, the defaults and the
// values it refuses.
#include "kestra/properties/superuser_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "adapter/card/number_field.h"
#include "kestra/core/testing/kestra_rig.h"

namespace corvex::kestra {
namespace {

using testing::KestraRig;
using Page = CRM7300SuperuserParameters;

// The same id names the sheet and the desktop's onDialog hook, so the script runs when this sheet
// opens.
constexpr int kSheetId = 7300;

// Searches the page's field table for an exact label match. A missing label records a failure and
// falls back to index 0, so the test keeps running.
std::size_t indexOf(std::string_view label) {
    const auto& f = Page::fields();
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i].label == label) {
            return i;
        }
    }
    ADD_FAILURE() << "no field " << label;
    return 0;
}

// A page before the Corvex Only page that, on OK, writes the transmit power
// and the ATIM duration as RF Network and Advanced (Ad Hoc) do.
class RadioPage : public desktop::PropertyPage {
  public:
    explicit RadioPage(PropertiesModel& model) : model_(model) {}
    // RadioPage shares RF Network's id and caption and is added first, so its onOk writes come
    // before the Corvex Only page's.
    int dialogId() const override { return 166; }
    std::string caption() const override { return "RF Network"; }
    void onOk() override {
        model_.enterprise.config.setTransmitPower(50);
        model_.enterprise.config.setAtimDuration(20);
    }

  private:
    PropertiesModel& model_;
};

class SuperuserPageTest : public ::testing::Test {
  protected:
    // The page shows transmit power 100 and ATIM duration 5. RadioPage's 50 and 20 must stay
    // unless a value is changed on this page.
    SuperuserPageTest() {
        rig.typicalAdapter();
        model.caps = testing::typicalCaps();
        model.enterprise.config = testing::typicalConfig();
        model.enterprise.config.setTransmitPower(100);
        model.enterprise.config.setAtimDuration(5);
        model.kestraFlags = kCorvexOnlyPage;
    }

    // Builds a fresh sheet, RadioPage and page on the stack for each call, registers the script to
    // run once the desktop opens the sheet, and returns runModal's result. The model lives on
    // between calls, so tests reset it themselves.
    int run(const std::function<void(desktop::PropertySheet&, RadioPage&, Page&)>& script) {
        desktop::PropertySheet sheet(kSheetId, "WL2250 Properties");
        RadioPage radio(model);
        Page page(*rig.app, model);
        sheet.addPage(radio);
        sheet.addPage(page);
        rig.desktop.onDialog(
            kSheetId, [&](desktop::Dialog&, fake::FakeWindow&) { script(sheet, radio, page); });
        return rig.desktop.runModal(sheet);
    }

    KestraRig rig;
    PropertiesModel model;
};

TEST_F(SuperuserPageTest, ShowsAndWritesTheConfigurationFieldsNamedByTheLabels) {
    CfgX200& c = model.enterprise.config;
    c.setReceiveMode(7);
    c.setFastListenDelay(4321);
    c.setDtimPeriod(3);
    run([&](desktop::PropertySheet& sheet, RadioPage&, Page& page) {
        sheet.showPage(page);
        EXPECT_EQ(page.text(indexOf("Receive Mode:")), "7");
        EXPECT_EQ(page.text(indexOf("Fast Listen Delay")), "4321");
        EXPECT_EQ(page.text(indexOf("DTIM Period:")), "3");
        EXPECT_EQ(page.text(indexOf("Transmit Power:")), "100");
        // 65535 is the top of the range and 0 the bottom, and the spaces around " 1500 " are
        // trimmed.
        page.setText(indexOf("Receive Mode:"), "65535");
        page.setText(indexOf("TxMSDULifetime:"), " 1500 ");
        page.setText(indexOf("Specified AP T/O:"), "0");
        page.setText(indexOf("Magic Mode:"), "1");
        page.setText(indexOf("ARL Decay:"), "300");
        page.setText(indexOf("Sleep for DTIMs:"), "2");
        page.setText(indexOf("DTIM Period:"), "9");
        EXPECT_TRUE(sheet.pressOk());
    });
    EXPECT_EQ(c.receiveMode(), 65535);
    EXPECT_EQ(c.txMsduLifetime(), 1500);
    EXPECT_EQ(c.specifiedApTimeout(), 0);
    EXPECT_EQ(c.magicPacketMode(), 1);
    EXPECT_EQ(c.arlDecay(), 300);
    EXPECT_EQ(c.sleepForDtims(), 2);
    EXPECT_EQ(c.dtimPeriod(), 9);
    // Fast Listen Delay was shown but never typed, so it keeps 4321.
    EXPECT_EQ(c.fastListenDelay(), 4321);
}

// The page comes last: merely viewing it never undoes what RF Network or
// Advanced (Ad Hoc) wrote before it; a value typed here still wins.
TEST_F(SuperuserPageTest, TransmitPowerAndAtimDurationAreWrittenOnlyWhenChangedHere) {
    struct Case {
        const char* what;
        const char* power;  // typed on this page; nullptr: left as shown
        const char* atim;
        std::uint16_t expectedPower;
        std::uint16_t expectedAtim;
    };
    // In the last case the shown values are typed back. A typed value equal to the one shown
    // counts as unchanged, so RF Network's 50 and 20 survive.
    const Case cases[] = {
        {"only viewed", nullptr, nullptr, 50, 20},
        {"power typed", "30", nullptr, 30, 20},
        {"ATIM typed", nullptr, "40", 50, 40},
        {"typed back to what was shown", "100", "5", 50, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // run changes the model, so each case starts from the same shown values.
        model.enterprise.config.setTransmitPower(100);
        model.enterprise.config.setAtimDuration(5);
        run([&](desktop::PropertySheet& sheet, RadioPage&, Page& page) {
            sheet.showPage(page);
            if (c.power != nullptr) {
                page.setText(indexOf("Transmit Power:"), c.power);
            }
            if (c.atim != nullptr) {
                page.setText(indexOf("ATIM Duration:"), c.atim);
            }
            sheet.pressOk();
        });
        EXPECT_EQ(model.enterprise.config.transmitPower(), c.expectedPower);
        EXPECT_EQ(model.enterprise.config.atimDuration(), c.expectedAtim);
    }
}

TEST_F(SuperuserPageTest, DefaultsAreTheTablesValues) {
    run([&](desktop::PropertySheet& sheet, RadioPage&, Page& page) {
        sheet.showPage(page);
        // The Defaults command sets every field to the table's value before OK writes them.
        page.onCommand(Page::kDefaults);
        sheet.pressOk();
    });
    const CfgX200& c = model.enterprise.config;
    EXPECT_EQ(c.receiveMode(), 0);
    EXPECT_EQ(c.txMsduLifetime(), 5000);
    EXPECT_EQ(c.rxMsduLifetime(), 10000);
    EXPECT_EQ(c.probeDelay(), 3);
    EXPECT_EQ(c.probeResponseTimeout(), 20);
    EXPECT_EQ(c.maxBeaconLostTime(), 500);
    EXPECT_EQ(c.listenInterval(), 200);
    EXPECT_EQ(c.listenDecay(), 2);
    EXPECT_EQ(c.specifiedApTimeout(), 10000);
    EXPECT_EQ(c.refreshInterval(), 10000);
    EXPECT_EQ(c.arlThreshold(), 65535);
    EXPECT_EQ(c.beaconListenTimeout(), 40);
    EXPECT_EQ(c.fastListenInterval(), 100);
    EXPECT_EQ(c.fastListenDelay(), 200);
    EXPECT_EQ(c.dtimPeriod(), 1);
    // Changed here from 100 and 20 (RF Network) to the defaults.
    EXPECT_EQ(c.transmitPower(), 250);
    // The ATIM default equals what was shown: not written over RF Network's 20.
    EXPECT_EQ(c.atimDuration(), 20);
}

TEST_F(SuperuserPageTest, RefusesValuesOutsideZeroTo65535WithTheFocusOnTheField) {
    // The whole configuration is compared after Cancel. Neither page may change it, and
    // RadioPage's onOk runs only on OK.
    const CfgX200 before = model.enterprise.config;
    const std::size_t field = indexOf("Listen Decay:");
    // The values are above the range, negative, empty, not a number, fractional, and too large for
    // a 32-bit integer. Each one must be refused.
    for (const char* text : {"65536", "-1", "", "x", "1.5", "99999999999"}) {
        SCOPED_TRACE(text);
        const std::size_t messages = rig.desktop.messages().size();
        run([&](desktop::PropertySheet& sheet, RadioPage& radio, Page& page) {
            sheet.showPage(page);
            page.setText(field, text);
            // Leaving the page and pressing OK each show the range message, which gives two
            // messages per run. Both keep this page active and request focus for control
            // kFirstField plus the field's index.
            EXPECT_FALSE(sheet.showPage(radio));
            EXPECT_EQ(page.takeFocusRequest(), Page::kFirstField + static_cast<int>(field));
            EXPECT_FALSE(sheet.pressOk());
            EXPECT_EQ(sheet.activePage(), &page);
            sheet.pressCancel();
        });
        ASSERT_EQ(rig.desktop.messages().size(), messages + 2);
        EXPECT_EQ(rig.desktop.messages().back().text, rangeMessage(0, 65535));
        EXPECT_EQ(model.enterprise.config, before);
    }
}

}  // namespace
}  // namespace corvex::kestra
