// Preferences and About without a screen.
#include <gtest/gtest.h>

#include <functional>

#include "kestra/core/testing/kestra_rig.h"
#include "kestra/options/about_dialog.h"
#include "kestra/options/preferences_dialog.h"

namespace corvex::kestra {
namespace {

using testing::KestraRig;

// Each run builds a fresh CPreferencesDialog on the rig's app and shows it modally. The script is
// hooked to the dialog's id and runs while the dialog is up, receiving the fake window it was
// shown in.
class PreferencesTest : public ::testing::Test {
  protected:
    // Returns what runModal returns, so a test can check which command ended the dialog.
    int run(const std::function<void(CPreferencesDialog&, fake::FakeWindow&)>& script) {
        CPreferencesDialog dialog(*rig.app);
        rig.desktop.onDialog(CPreferencesDialog::kDialogId,
                             [&](desktop::Dialog&, fake::FakeWindow& w) { script(dialog, w); });
        return rig.desktop.runModal(dialog);
    }
    // Without this call onOpen sees no usable signal table and disables dBm, which the third test
    // relies on.
    void usableTable() {
        rig.scale.adoptSignalTable(testing::typicalSignalTable(), testing::typicalCaps());
    }

    KestraRig rig;
};

TEST_F(PreferencesTest, OpensWithTheSettingsAndOkStoresWhatIsShown) {
    usableTable();
    // 5000 ms should open as 5, both in the text and on the slider.
    rig.app->settings.screenUpdateTime = 5000;
    rig.app->settings.displaySeconds = 1;
    rig.app->settings.dbmSelected = 1;
    std::string title;
    EXPECT_EQ(run([&](CPreferencesDialog& d, fake::FakeWindow& w) {
                  title = w.title();
                  EXPECT_EQ(d.secondsText(), "5");
                  EXPECT_EQ(d.sliderSeconds(), 5);
                  EXPECT_TRUE(d.displaySeconds());
                  EXPECT_TRUE(d.dbmEnabled());
                  EXPECT_TRUE(d.dbm());
                  d.setSecondsText("12");
                  EXPECT_EQ(d.sliderSeconds(), 12);  // the slider follows the field
                  d.setSliderSeconds(30);
                  EXPECT_EQ(d.secondsText(), "30");  // and the field the slider
                  d.setDisplaySeconds(false);
                  d.setDbm(false);
                  d.onCommand(desktop::kIdOk);
              }),
              desktop::kIdOk);
    // The rig's own oemMode maps to the plain title.
    EXPECT_EQ(title, "Kestra Preferences");
    EXPECT_EQ(rig.app->settings.screenUpdateTime, 30000u);
    EXPECT_EQ(rig.app->settings.displaySeconds, 0u);
    EXPECT_EQ(rig.app->settings.dbmSelected, 0u);
}

TEST_F(PreferencesTest, ValuesOutsideOneToSixtyAreRefusedWithTheRangeMessage) {
    // Each of these texts is refused, either because it does not parse or because it falls outside
    // 1 to 60. Every pass starts from 2000 ms, so the slider sits at 2.
    for (const char* text : {"0", "61", "", "abc", "5s", "-1"}) {
        rig.app->settings.screenUpdateTime = 2000;
        bool stillOpen = false;
        bool focus = false;
        run([&](CPreferencesDialog& d, fake::FakeWindow& w) {
            d.setSecondsText(text);
            EXPECT_EQ(d.sliderSeconds(), 2) << text;  // the slider stays
            d.onCommand(desktop::kIdOk);
            // OK returned early without ending the dialog, so the window is still open.
            stillOpen = !w.ended();
            focus = d.takeFocusRequest();
        });
        EXPECT_TRUE(stillOpen) << text;
        EXPECT_TRUE(focus) << text;
        ASSERT_FALSE(rig.desktop.messages().empty());
        EXPECT_EQ(rig.desktop.messages().back().text, "Please enter an integer between 1 and 60.");
        // A refused OK stores nothing, so the setting keeps its 2000.
        EXPECT_EQ(rig.app->settings.screenUpdateTime, 2000u) << text;
    }
    // Both bounds are accepted, and " 7 " shows that surrounding spaces do not stop parseNumber.
    for (const auto& [text, ms] :
         {std::pair{"1", 1000u}, std::pair{"60", 60000u}, std::pair{" 7 ", 7000u}}) {
        run([&](CPreferencesDialog& d, fake::FakeWindow&) {
            d.setSecondsText(text);
            d.onCommand(desktop::kIdOk);
        });
        EXPECT_EQ(rig.app->settings.screenUpdateTime, ms) << text;
    }
}

TEST_F(PreferencesTest, WithoutAUsableTableDbmIsDisabledAndAStoredChoiceRevertsToPercent) {
    // usableTable has not been called yet, so the stored dBm choice is dropped at open and OK
    // stores 0.
    rig.app->settings.dbmSelected = 1;
    run([&](CPreferencesDialog& d, fake::FakeWindow&) {
        EXPECT_FALSE(d.dbmEnabled());
        EXPECT_FALSE(d.dbm());
        d.setDbm(true);  // a disabled button cannot be chosen
        EXPECT_FALSE(d.dbm());
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(rig.app->settings.dbmSelected, 0u);

    // Cancel leaves every setting as it was.
    usableTable();
    rig.app->settings.dbmSelected = 1;
    run([&](CPreferencesDialog& d, fake::FakeWindow&) {
        d.setDbm(false);
        d.setSliderSeconds(9);
        d.onCommand(desktop::kIdCancel);
    });
    EXPECT_EQ(rig.app->settings.dbmSelected, 1u);
    // This test never set screenUpdateTime, so 1000 is the rig's starting value; the slider's 9
    // was discarded by Cancel.
    EXPECT_EQ(rig.app->settings.screenUpdateTime, 1000u);
}

TEST_F(PreferencesTest, DefaultsHelpAndTitles) {
    usableTable();
    rig.app->settings.screenUpdateTime = 45000;
    rig.app->settings.displaySeconds = 1;
    rig.app->settings.dbmSelected = 1;
    run([&](CPreferencesDialog& d, fake::FakeWindow&) {
        // Defaults changes only the dialog's fields and stores nothing until OK.
        d.onCommand(CPreferencesDialog::kDefaults);
        EXPECT_EQ(d.secondsText(), "1");
        EXPECT_EQ(d.sliderSeconds(), 1);
        EXPECT_FALSE(d.displaySeconds());
        EXPECT_FALSE(d.dbm());
        d.onCommand(CPreferencesDialog::kHelp);
    });
    // Help passes helpContext(kDialogId) to the desktop, and this pins the topic string that
    // results.
    EXPECT_EQ(rig.desktop.helpShown(), std::vector<std::string>{"0x20089"});
    EXPECT_EQ(rig.app->settings.screenUpdateTime, 45000u);  // Defaults alone stores nothing

    // These pin the title each oemMode value gets through edition::titlesFor.
    EXPECT_EQ(preferencesTitle(0x08), "Stratoline Diagnostics Preferences");
    EXPECT_EQ(preferencesTitle(0x10), "Corvex Kestra Client Utility Preferences");
    EXPECT_EQ(preferencesTitle(0x18), "Stratoline Diagnostics Preferences");
    EXPECT_EQ(preferencesTitle(0x04), "Kestra Preferences");
}

// Each case builds its own rig and sets the oem mode before the About dialog is created.
TEST(About, TitleLogoAndVersionByEdition) {
    struct Case {
        std::uint32_t oem;
        const char* title;
        edition::Size logo;
    };
    for (const Case& c :
         {Case{0x00, "About Kestra", {168, 58}}, Case{0x04, "About Kestra", {167, 64}},
          Case{0x08, "About Stratoline Diagnostics", {140, 86}},
          Case{0x10, "About Corvex Kestra Client Utility", {167, 96}}}) {
        KestraRig rig;
        rig.app->settings.oemMode = c.oem;
        CAboutDialog about(*rig.app);
        std::string title;
        int centred = 0;
        rig.desktop.onDialog(CAboutDialog::kDialogId, [&](desktop::Dialog&, fake::FakeWindow& w) {
            title = w.title();
            centred = w.centredCount();
            // The script ends the dialog itself, which is why runModal is expected to return
            // kIdOk.
            w.endDialog(desktop::kIdOk);
        });
        EXPECT_EQ(rig.desktop.runModal(about), desktop::kIdOk);
        EXPECT_EQ(title, c.title);
        // The About window is expected to be centred exactly once each time it is shown.
        EXPECT_EQ(centred, 1);
        EXPECT_EQ(about.logoSize(), c.logo);
        // The logo file and the version line are the same for every edition; only the title and
        // the logo size change.
        EXPECT_EQ(about.logoFile(), "/opt/corvex/data\\KestraLogoSmall.BMP");
        EXPECT_EQ(about.versionLine(), "Version 4.11.002");
    }
}

}  // namespace
}  // namespace corvex::kestra
