// The Home Networking and Corvex Only Parameters views on the offscreen
// platform, each over a sheet holding its page: typing, clicking and loading
// reach the page, the page's rules show in the widgets, and screenshots of
// both go to KESTRA_SCREENSHOT_DIR.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "adapter/profile/rad_file.h"
#include "kestra/core/testing/kestra_rig.h"
#include "kestra/properties/views/home_views.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/qt/qt_desktop.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::kestra {
namespace {

// Looks a widget up by object name among all of the view's descendants. A missing one is recorded
// as a non-fatal failure and comes back null, so callers must still check the pointer.
template <typename T>
T* control(QWidget& view, const char* name) {
    T* found = view.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// Creates the screenshot directory if needed, then renders the view into a pixmap and saves it.
// The image format follows the file name's extension.
void saveScreenshot(QWidget& view, const char* name) {
    QDir().mkpath(QStringLiteral(KESTRA_SCREENSHOT_DIR));
    const QString file = QStringLiteral(KESTRA_SCREENSHOT_DIR) + "/" + name;
    EXPECT_TRUE(view.grab().save(file)) << file.toStdString();
}

// Builds everything once per test, in dependency order: the shared QApplication and its dialog
// colours, the desktop with the home page views registered, an adapter on the scripted card, and
// then the app over all of them.
class HomeViewsTest : public ::testing::Test {
  protected:
    HomeViewsTest() {
        QApplication& application = qt::testing::testApplication();
        views::applyDialogColours(application);
        desktop = std::make_unique<qt::QtDesktop>(clock, "Kestra");
        registerHomePageViews(*desktop);
        testing::giveTypicalAdapter(card);
        app = std::make_unique<CKestraApp>(*desktop, *registry, card, scale);
        model.caps = testing::typicalCaps();
        model.enterprise.config = testing::typicalConfig();
        model.home.config = testing::typicalConfig();
        // Ad hoc on channel 11 is what the home page shows as No Base Station with the channel
        // list visible, as the first test checks.
        model.home.config.setOperatingMode(opmode::kAdHoc);
        model.home.config.setChannel(11);
        model.home.ssids.setSsid(0, "homenet");
        model.homeKeyFound = true;
        model.homeKeyText = "0A1B2C3D4E";
    }

    // Declaration order matters: the card takes the clock in its initialiser, and app is destroyed
    // before the desktop it was built on.
    VirtualClock clock;
    corvex::testing::TempRegistry registry;
    corvex::testing::ScriptedCard card{clock};
    quality::LinkQualityScale scale{[] { return std::uint32_t{0}; }};
    std::unique_ptr<qt::QtDesktop> desktop;
    std::unique_ptr<CKestraApp> app;
    PropertiesModel model;
    desktop::PropertySheet sheet{7300, "WL2250 Properties"};
};

// A control name is the page id, a dot and the caption's words capitalised, with ampersands,
// punctuation, spaces and any bracketed part dropped. For example, "Sleep for DTIMs:" gives
// "SleepForDTIMs" and "5.5 Mbps Only" gives "55MbpsOnly".
TEST(PageControlNames, AreThePageAndTheCaptionsWords) {
    EXPECT_EQ(pageControlName(183, "&No Base Station"), "183.NoBaseStation");
    EXPECT_EQ(pageControlName(183, "Auto (Recommended)"), "183.Auto");
    EXPECT_EQ(pageControlName(183, "5.5 Mbps Only"), "183.55MbpsOnly");
    EXPECT_EQ(pageControlName(152, "Specified AP T/O:"), "152.SpecifiedAPTO");
    EXPECT_EQ(pageControlName(152, "Sleep for DTIMs:"), "152.SleepForDTIMs");
}

TEST_F(HomeViewsTest, HomePageShowsItsRulesAndLoadsAProfileFile) {
    CRM7300HomeNetworkParameters page(*app, model);
    sheet.addPage(page);
    // The page is shown on the sheet before a view is made over it, and sync copies the page's
    // values into the widgets.
    ASSERT_TRUE(sheet.showPage(page));
    HomePageView view(page, nullptr);
    view.sync();
    view.show();

    auto* name = control<QLineEdit>(view, "183.HomeRadioNetworkName");
    auto* key = control<QLineEdit>(view, "183.HomeEncryptionKey");
    auto* channel = control<QComboBox>(view, "183.HomeChannel");
    auto* base = control<QRadioButton>(view, "183.BaseStation");
    auto* noBase = control<QRadioButton>(view, "183.NoBaseStation");
    auto* rate2 = control<QRadioButton>(view, "183.2MbpsOnly");
    auto* autoRate = control<QRadioButton>(view, "183.Auto");
    ASSERT_TRUE(name && key && channel && base && noBase && rate2 && autoRate);
    EXPECT_EQ(name->text(), "homenet");
    // The key is masked on screen, but text() still returns its characters.
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_EQ(key->text(), "0A1B2C3D4E");
    EXPECT_TRUE(noBase->isChecked());
    EXPECT_TRUE(channel->isVisible());
    // Each entry pairs the channel number with its 2.4 GHz frequency. A one-digit channel is
    // padded, as channel 3 shows below.
    EXPECT_EQ(channel->currentText(), "11  (2462 MHz)");

    // Selecting all first makes the typing replace the old name. Each keystroke reaches the page
    // at once, with no OK needed.
    name->selectAll();
    QTest::keyClicks(name, "corvex-lab");
    EXPECT_EQ(page.networkName(), "corvex-lab");
    rate2->click();
    EXPECT_EQ(page.rate(), CRM7300HomeNetworkParameters::Rate::M2);

    // Choosing a base station hides and disables the channel list, disables the fixed rates and
    // puts the rate back to Auto. No Base Station shows and enables them again.
    base->click();
    EXPECT_TRUE(page.baseStation());
    EXPECT_FALSE(channel->isVisible());
    EXPECT_FALSE(channel->isEnabled());
    EXPECT_FALSE(rate2->isEnabled());
    EXPECT_TRUE(autoRate->isChecked());
    noBase->click();
    EXPECT_TRUE(channel->isVisible());
    EXPECT_TRUE(rate2->isEnabled());

    // The desktop's file dialog cannot be scripted here: the page loads the
    // file the dialog would have returned.
    const corvex::testing::TempDir dir{"homeviews."};
    // The profile differs from the model in every field checked below, so each expectation proves
    // the file was read.
    profile::RadProfile p;
    p.home.config.setOperatingMode(opmode::kAdHoc);
    p.home.config.setChannel(3);
    p.home.config.setFixedRate(rate::k5M5);
    p.home.ssids.setSsid(0, "den");
    p.key = "0123456789";
    const auto file = dir / "HomeConfig.rad";
    const auto image = profile::encodeRadFile(p);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the page reads them.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), image.size());
    // Loading changes only the page, so sync is needed before the widgets show the new values.
    ASSERT_TRUE(page.loadProfileFile(file.string()));
    view.sync();
    EXPECT_EQ(name->text(), "den");
    EXPECT_EQ(key->text(), "0123456789");
    EXPECT_EQ(channel->currentText(), " 3   (2422 MHz)");
    EXPECT_TRUE(control<QRadioButton>(view, "183.55MbpsOnly")->isChecked());
    saveScreenshot(view, "page-home.png");

    // OK writes the loaded values into the home part of the model.
    ASSERT_TRUE(sheet.pressOk());
    EXPECT_EQ(model.home.ssids.ssid(0), "den");
    EXPECT_EQ(model.home.config.channel(), 3);
    EXPECT_EQ(model.homeKeyText, "0123456789");
}

TEST_F(HomeViewsTest, CorvexOnlyPageTakesTypedValuesAndRefusesOutOfRangeOnes) {
    // Power is set away from its default so the Defaults button's change shows in the field.
    model.enterprise.config.setTransmitPower(100);
    CRM7300SuperuserParameters page(*app, model);
    sheet.addPage(page);
    ASSERT_TRUE(sheet.showPage(page));
    SuperuserPageView view(page, nullptr);
    view.sync();
    view.show();

    auto* power = control<QLineEdit>(view, "152.TransmitPower");
    auto* receive = control<QLineEdit>(view, "152.ReceiveMode");
    auto* dtim = control<QLineEdit>(view, "152.DTIMPeriod");
    ASSERT_TRUE(power && receive && dtim);
    EXPECT_EQ(power->text(), "100");
    // Defaults fills the fields from the page's table, and nothing reaches the model until OK.
    control<QPushButton>(view, "152.Defaults")->click();
    EXPECT_EQ(power->text(), "250");
    EXPECT_EQ(control<QLineEdit>(view, "152.ARLThreshold")->text(), "65535");
    saveScreenshot(view, "page-corvex-only.png");

    receive->selectAll();
    QTest::keyClicks(receive, "7");
    dtim->selectAll();
    // 70000 is above 65535, the top of the range the page accepts.
    QTest::keyClicks(dtim, "70000");
    int messages = 0;
    // pressOk shows the range message as a modal box and blocks in its event loop. This zero-delay
    // timer fires inside that loop, counts the box and closes it so pressOk can return.
    QTimer::singleShot(0, [&] {
        // The range message: dismiss it.
        if (QWidget* box = QApplication::activeModalWidget()) {
            ++messages;
            box->close();
        }
    });
    EXPECT_FALSE(sheet.pressOk());
    // After the refusal, sync carries the page's focus request into the view, which puts the
    // cursor on the refused DTIM field.
    view.sync();
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(view.focusWidget(), dtim);

    dtim->selectAll();
    QTest::keyClicks(dtim, "2");
    EXPECT_TRUE(sheet.pressOk());
    EXPECT_EQ(model.enterprise.config.receiveMode(), 7);
    EXPECT_EQ(model.enterprise.config.dtimPeriod(), 2);
    EXPECT_EQ(model.enterprise.config.transmitPower(), 250);  // changed here by Defaults
}

}  // namespace
}  // namespace corvex::kestra
