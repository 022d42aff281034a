// The enterprise pages' Qt views on the offscreen platform, each standalone
// in a plain widget over a sheet: typing and clicking in the real widgets
// reaches the page, the page's rules show in the widgets, and screenshots of
// the four pages go to KESTRA_SCREENSHOT_DIR.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "kestra/core/testing/kestra_rig.h"
#include "kestra/properties/property_sheet.h"
#include "kestra/properties/views/enterprise_page_views.h"
#include "kestra/qtsupport/dialog_units.h"
#include "platform/qt/testing/qt_test_app.h"

namespace corvex::kestra {
namespace {

// Finds a descendant widget by object name. A missing one records a non-fatal failure and yields
// null.
template <typename T>
T* control(QWidget* view, const char* name) {
    T* found = view->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// A click where the user clicks a choice: on its indicator.
void click(QAbstractButton* button) {
    ASSERT_NE(button, nullptr);
    // x = 6 lands on the indicator at the left of a check box or radio button, vertically centred,
    // so the click goes through the real mouse press and release path. ASSERT_NE here returns only
    // from this helper, so the calling test carries on.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Lists the dialog ids of the sheet's pages in order, which shows which advanced page the sheet
// currently holds.
std::vector<int> pageIds(const desktop::PropertySheet& sheet) {
    std::vector<int> ids;
    for (const desktop::PropertyPage* page : sheet.pages()) {
        ids.push_back(page->dialogId());
    }
    return ids;
}

class PageViewsGuiTest : public ::testing::Test {
  protected:
    PageViewsGuiTest() {
        views::applyDialogColours(qt::testing::testApplication());
        rig.typicalAdapter();
        model.enterprise.config = testing::typicalConfig();
        model.enterprise.ssids = testing::typicalSsids();
        model.caps = testing::typicalCaps();
        // keySet makes the RF page report that a WEP key is set.
        model.keySet = true;
    }

    // Shows `page` of a new sheet in a plain widget through `View`.
    template <typename View, typename Page>
    View& show(Page& (CRM7300PropertySheet::*which)()) {
        // Each call builds a new sheet from the model and replaces any earlier one.
        sheet = std::make_unique<CRM7300PropertySheet>(*rig.app, model);
        Page& page = ((*sheet).*which)();
        // The System page opens first and puts in the advanced page.
        EXPECT_TRUE(sheet->showPage(sheet->systemPage()));
        EXPECT_TRUE(sheet->showPage(page));
        // The view is owned by host. Because host is declared after sheet, host and the view are
        // destroyed before the sheet whose pages the view refers to.
        host = std::make_unique<QWidget>();
        auto* view = new View(page, host.get());
        view->show();
        view->sync();
        // The host is sized to the view, shown, made active and waited on until exposed. This lets
        // focus checks, mouse clicks and grabs act on a real window.
        host->resize(view->size());
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        return *view;
    }

    void screenshot(const char* name) {
        QDir().mkpath(QStringLiteral(KESTRA_SCREENSHOT_DIR));
        const QString file = QStringLiteral(KESTRA_SCREENSHOT_DIR) + "/" + name;
        EXPECT_TRUE(host->grab().save(file)) << file.toStdString();
    }

    testing::KestraRig rig;
    PropertiesModel model;
    std::unique_ptr<CRM7300PropertySheet> sheet;
    std::unique_ptr<QWidget> host;
};

TEST_F(PageViewsGuiTest, SystemPageTakesTypedSsidsAndSwapsTheAdvancedPage) {
    auto& view = show<SystemPageView>(&CRM7300PropertySheet::systemPage);
    auto* name = control<QLineEdit>(&view, "194.ClientName");
    ASSERT_NE(name, nullptr);
    // The name box limits input to 16 characters. The checked choices come from the typical
    // configuration.
    EXPECT_EQ(name->text(), "DESK-7");
    EXPECT_EQ(name->maxLength(), 16);
    EXPECT_TRUE(control<QRadioButton>(&view, "194.Infrastructure")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&view, "194.CAM")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&view, "194.UseEnterpriseConfiguration")->isChecked());
    screenshot("page-system.png");

    auto* ssid1 = control<QLineEdit>(&view, "194.SSID1");
    auto* ssid3 = control<QLineEdit>(&view, "194.SSID3");
    // Clearing the first SSID and typing in the third reach the page at once, as ssid(0) and
    // ssid(2) show before any OK.
    ssid1->selectAll();
    QTest::keyClick(ssid1, Qt::Key_Delete);
    QTest::keyClicks(ssid3, "lab");
    EXPECT_EQ(sheet->systemPage().ssid(0), "");
    EXPECT_EQ(sheet->systemPage().ssid(2), "lab");

    // Choosing ad hoc puts page 130 into the sheet after the RF page 166.
    click(control<QRadioButton>(&view, "194.AdHoc"));
    EXPECT_EQ(pageIds(*sheet), (std::vector<int>{194, 166, 130, 183}));
    // Power-save choices are exclusive: picking MaxPSP unchecks CAM.
    click(control<QRadioButton>(&view, "194.MaxPSP"));
    EXPECT_TRUE(control<QRadioButton>(&view, "194.MaxPSP")->isChecked());
    EXPECT_FALSE(control<QRadioButton>(&view, "194.CAM")->isChecked());
    // On OK, "lab" from the third box becomes the model's first SSID and the second is empty. So
    // the emptied boxes leave no gaps, and MaxPSP is stored as powersave::kPsp.
    ASSERT_TRUE(sheet->pressOk());
    EXPECT_EQ(model.enterprise.ssids.ssid(0), "lab");
    EXPECT_EQ(model.enterprise.ssids.ssid(1), "");
    EXPECT_EQ(model.enterprise.config.operatingMode(), opmode::kAdHoc);
    EXPECT_EQ(model.enterprise.config.powerSaveMode(), powersave::kPsp);
}

TEST_F(PageViewsGuiTest, RfPageFollowsRateClicksAndTypedNumbers) {
    // WEP only at 1 and 2 Mbps, none with automatic rates.
    model.caps.setHardwareCaps(hwcaps::kCck | hwcaps::kNewerRadio);
    auto& view = show<RfPageView>(&CRM7300PropertySheet::rfPage);
    auto* wep = control<QCheckBox>(&view, "166.EnableWEP");
    ASSERT_NE(wep, nullptr);
    EXPECT_TRUE(control<QRadioButton>(&view, "166.AutoRateSelection")->isChecked());
    // With automatic rates, WEP is disabled and its caption warns that it works only at 1 and 2
    // Mbps.
    EXPECT_FALSE(wep->isEnabled());
    EXPECT_EQ(wep->text(), "Enable WEP (1 and 2 Mbps Only!)");
    EXPECT_EQ(control<QLabel>(&view, "166.WEPKeyState")->text(), "The WEP Key Is Set");
    auto* channel = control<QComboBox>(&view, "166.Channel");
    EXPECT_EQ(channel->count(), 13);
    EXPECT_EQ(channel->itemText(9), "10  (2457 MHz)");
    auto* power = control<QComboBox>(&view, "166.TransmitPower");
    EXPECT_EQ(power->currentText(), " 50 mW");
    EXPECT_FALSE(control<QRadioButton>(&view, "166.MOKModulation")->isEnabled());
    EXPECT_TRUE(control<QCheckBox>(&view, "166.UseShortRadioHeaders")->isChecked());

    // A fixed 2 Mbps rate enables WEP and restores its plain caption. Shared-key authentication
    // stays disabled until WEP itself is checked.
    click(control<QRadioButton>(&view, "166.2MbpsOnly"));
    EXPECT_TRUE(wep->isEnabled());
    EXPECT_EQ(wep->text(), "Enable WEP (Wired Equivalent Privacy)");
    auto* shared = control<QRadioButton>(&view, "166.SharedKey");
    EXPECT_FALSE(shared->isEnabled());
    click(wep);
    EXPECT_TRUE(wep->isChecked());
    EXPECT_TRUE(shared->isEnabled());
    click(shared);
    EXPECT_EQ(sheet->rfPage().sharedKey(), true);
    screenshot("page-rf.png");

    // 11 Mbps is outside WEP's rates, so WEP is unchecked and disabled and authentication falls
    // back to Open, undoing the shared-key choice.
    click(control<QRadioButton>(&view, "166.11MbpsOnly"));
    EXPECT_FALSE(wep->isEnabled());
    EXPECT_FALSE(wep->isChecked());
    EXPECT_FALSE(shared->isEnabled());
    EXPECT_TRUE(control<QRadioButton>(&view, "166.Open")->isChecked());

    auto* retries = control<QLineEdit>(&view, "166.DataRetries");
    auto* slider = control<QSlider>(&view, "166.DataRetriesSlider");
    // The text and the slider follow each other both ways: typing 64 moves the slider, and moving
    // the slider to 100 rewrites the text.
    retries->selectAll();
    QTest::keyClicks(retries, "64");
    EXPECT_EQ(slider->value(), 64);
    slider->setValue(100);
    EXPECT_EQ(retries->text(), "100");
    retries->selectAll();
    QTest::keyClicks(retries, "0");  // accepted, below the slider
    EXPECT_EQ(slider->value(), 100);
    // A non-number is kept on the page exactly as typed, and it is refused only at OK.
    QTest::keyClicks(retries, "x");
    EXPECT_EQ(sheet->rfPage().dataRetries().text(), "0x");
    // Focus is cleared first, so the later hasFocus check can pass only if the refusal put focus
    // back on the field.
    retries->clearFocus();
    EXPECT_FALSE(sheet->pressOk());
    view.sync();
    EXPECT_TRUE(retries->hasFocus());
    ASSERT_FALSE(rig.desktop.messages().empty());
    EXPECT_EQ(rig.desktop.messages().back().text, "Please enter an integer between 0 and 128.");
}

TEST_F(PageViewsGuiTest, InfrastructurePageRefusesAMulticastAccessPoint) {
    model.pcCard = false;
    model.enterprise.config.setAntennaSelection(0x0200);
    auto& view = show<AdvancedPageView>(&CRM7300PropertySheet::infrastructurePage);
    EXPECT_TRUE(control<QRadioButton>(&view, "127.ReceiveRightAntennaOnly")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&view, "127.TransmitLeftAntennaOnly")->isChecked());
    auto* ap1 = control<QLineEdit>(&view, "127.SpecifiedAccessPoint1");
    auto* ap2 = control<QLineEdit>(&view, "127.SpecifiedAccessPoint2");
    ASSERT_NE(ap2, nullptr);
    EXPECT_EQ(ap2->maxLength(), 18);
    // The first address is typed in lowercase with dashes. The second is multicast, because its
    // first octet has the group bit set.
    QTest::keyClicks(ap1, "00-1d-7a-a0-00-01");
    QTest::keyClicks(ap2, "01:00:5E:00:00:01");
    // Leaving the page checks the addresses. The multicast one refuses the switch, and after sync
    // the focus sits on it even though the first box had focus.
    ap1->setFocus();
    EXPECT_FALSE(sheet->showPage(sheet->systemPage()));
    view.sync();
    EXPECT_TRUE(ap2->hasFocus());
    // The address before the refused one is shown again in the colon form.
    EXPECT_EQ(ap1->text(), "00:1D:7A:A0:00:01");
    EXPECT_EQ(rig.desktop.messages().back().text, "You can't specify a Multicast MAC Address");

    // With the second box emptied, the switch and OK both succeed, and the first address is stored
    // as six bytes.
    ap2->selectAll();
    QTest::keyClick(ap2, Qt::Key_Delete);
    EXPECT_TRUE(sheet->showPage(sheet->systemPage()));
    ASSERT_TRUE(sheet->pressOk());
    EXPECT_EQ(model.enterprise.aps.accessPoint(0),
              (MacAddress{0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01}));
    EXPECT_EQ(model.enterprise.config.receiveAntenna(), antenna::kRightOnly);
    screenshot("page-advanced-infrastructure.png");
}

TEST_F(PageViewsGuiTest, AdHocPageSlidersRewriteTheirNumbers) {
    model.enterprise.config.setOperatingMode(opmode::kAdHoc);
    // The wake-duration field holds the ATIM duration. It starts at 10, the slider stays at 10
    // while 0 is typed, and 0 is what reaches the model.
    model.enterprise.config.setAtimDuration(10);
    auto& view = show<AdvancedPageView>(&CRM7300PropertySheet::adHocPage);
    auto* beacon = control<QLineEdit>(&view, "130.BeaconPeriod");
    auto* beaconSlider = control<QSlider>(&view, "130.BeaconPeriodSlider");
    ASSERT_NE(beaconSlider, nullptr);
    EXPECT_EQ(beacon->text(), "100");
    // The beacon slider runs from 20 to 976, and moving it rewrites the text.
    EXPECT_EQ(beaconSlider->minimum(), 20);
    EXPECT_EQ(beaconSlider->maximum(), 976);
    beaconSlider->setValue(500);
    EXPECT_EQ(beacon->text(), "500");
    auto* wake = control<QLineEdit>(&view, "130.WakeDuration");
    wake->selectAll();
    QTest::keyClicks(wake, "0");
    EXPECT_EQ(control<QSlider>(&view, "130.WakeDurationSlider")->value(), 10);
    click(control<QRadioButton>(&view, "130.TransmitRightAntennaOnly"));
    screenshot("page-advanced-adhoc.png");
    ASSERT_TRUE(sheet->pressOk());
    EXPECT_EQ(model.enterprise.config.beaconPeriod(), 500);
    EXPECT_EQ(model.enterprise.config.atimDuration(), 0);
    EXPECT_EQ(model.enterprise.config.transmitAntenna(), antenna::kRightOnly);
}

// The view sits directly in a QDialog with a default button. Return in a line edit must click that
// button and Escape must close the dialog, so the view may not swallow either key.
TEST_F(PageViewsGuiTest, EnterAndEscapeInAPageReachTheSheetAroundIt) {
    sheet = std::make_unique<CRM7300PropertySheet>(*rig.app, model);
    ASSERT_TRUE(sheet->showPage(sheet->systemPage()));
    QDialog around;
    auto* ok = new QPushButton(QStringLiteral("OK"), &around);
    ok->setDefault(true);
    int oks = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++oks; });
    auto* view = new SystemPageView(sheet->systemPage(), &around);
    view->show();
    view->sync();
    around.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&around));
    auto* ssid = control<QLineEdit>(view, "194.SSID2");
    ASSERT_NE(ssid, nullptr);
    ssid->setFocus();
    QTest::keyClicks(ssid, "lab");
    // Return both kept the typed SSID on the page and clicked the default button exactly once.
    QTest::keyClick(ssid, Qt::Key_Return);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(sheet->systemPage().ssid(1), "lab");
    // Escape rejects the dialog, which hides it.
    QTest::keyClick(ssid, Qt::Key_Escape);
    EXPECT_FALSE(around.isVisible());
}

}  // namespace
}  // namespace corvex::kestra
