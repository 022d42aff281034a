// The property sheet's own rules, run on the fake desktop: which page is
// shown, the leaving checks, which pages write on OK and which hear Cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "platform/desktop.h"
#include "platform/fakedesktop/fake_desktop.h"

namespace corvex::fake {
namespace {

// The dialog id the fake's onDialog hook matches, and the id lastWindow looks the sheet up by.
constexpr int kSheetId = 7300;
// The control a refusing page asks focus for; takeFocusRequest hands it back.
constexpr int kField = 1001;

// A page that notes every call, in one journal shared by the pages of a test.
class LoggingPage final : public desktop::PropertyPage {
  public:
    // Holds the journal by reference. The fixture declares `log` before the pages, so the journal
    // is built first and destroyed last.
    LoggingPage(int id, std::string caption, std::vector<std::string>& log)
        : id_(id), caption_(std::move(caption)), log_(log) {}
    int dialogId() const override { return id_; }
    std::string caption() const override { return caption_; }
    void onSetActive(bool first) override {
        log_.push_back(caption_ + (first ? " shown first" : " shown"));
    }
    // Logs "checked" before deciding, so a refused leave still shows in the journal.
    bool onKillActive() override {
        log_.push_back(caption_ + " checked");
        if (refuse) {
            requestFocus(kField);
            return false;
        }
        return true;
    }
    void onOk() override { log_.push_back(caption_ + " ok"); }
    void onCancel() override { log_.push_back(caption_ + " cancel"); }

    // Public so a test can turn refusal on and off in the middle of a run.
    bool refuse = false;

  private:
    int id_;
    std::string caption_;
    std::vector<std::string>& log_;
};

class PropertySheetTest : public ::testing::Test {
  protected:
    // Pages go in as System, RF, Advanced, so page index 1 is RF.
    PropertySheetTest() {
        for (auto* page : {&system, &rf, &advanced}) {
            sheet.addPage(*page);
        }
    }

    // Runs the sheet with `script` inside it; the result it ended with.
    int run(std::function<void()> script) {
        // The script runs while the sheet is modal; runModal returns the code the sheet ended
        // with.
        fake.onDialog(kSheetId, [&](desktop::Dialog&, FakeWindow&) { script(); });
        return fake.runModal(sheet);
    }

    VirtualClock clock;
    // Built after `clock`, which it takes, because members are initialised in declaration order.
    FakeDesktop fake{clock, "Kestra"};
    std::vector<std::string> log;
    LoggingPage system{148, "System", log};
    LoggingPage rf{166, "RF", log};
    LoggingPage advanced{194, "Advanced", log};
    desktop::PropertySheet sheet{kSheetId, "WL2250 Properties"};
};

TEST_F(PropertySheetTest, APageTakenOutAndPutBackStaysOpenedUntilTheNextRun) {
    const int result = run([&] {
        EXPECT_EQ(fake.lastWindow(kSheetId)->title(), "WL2250 Properties");
        ASSERT_TRUE(sheet.showPage(1));
        // Removing RF does not check it, so no "RF checked" follows. System comes back with
        // "shown" rather than "shown first", because it was already opened.
        sheet.removePage(rf);  // the page shown: the first page comes back, unchecked
        EXPECT_EQ(sheet.activePage(), &system);
        EXPECT_TRUE(rf.opened());
        EXPECT_EQ(rf.sheet(), &sheet);
        sheet.addPage(rf);
        sheet.addPage(rf);  // once only
        // The re-added page goes to the end, and the second add leaves a single entry.
        EXPECT_EQ(sheet.pages(), (std::vector<desktop::PropertyPage*>{&system, &advanced, &rf}));
        ASSERT_TRUE(sheet.showPage(rf));
        // Three pages, so index 7 matches none.
        EXPECT_FALSE(sheet.showPage(7)) << "no such page";
        sheet.pressCancel();
    });
    EXPECT_EQ(result, desktop::kIdCancel);
    // Advanced was never opened, so Cancel reaches only System and RF, in sheet order.
    EXPECT_EQ(log, (std::vector<std::string>{"System shown first", "System checked",
                                             "RF shown first", "System shown", "System checked",
                                             "RF shown", "System cancel", "RF cancel"}));

    // A new run starts with no page opened.
    log.clear();
    // Only System opens in this run, so RF hears no Cancel.
    EXPECT_EQ(run([&] { sheet.pressCancel(); }), desktop::kIdCancel);
    EXPECT_EQ(log, (std::vector<std::string>{"System shown first", "System cancel"}));
}

TEST_F(PropertySheetTest, ARefusingPageStaysShownAndKeepsTheSheetOpenOnOk) {
    const int result = run([&] {
        ASSERT_TRUE(sheet.showPage(rf));
        rf.refuse = true;
        EXPECT_FALSE(sheet.showPage(advanced));
        EXPECT_EQ(sheet.activePage(), &rf);
        EXPECT_EQ(rf.takeFocusRequest(), kField);
        EXPECT_FALSE(sheet.pressOk());
        EXPECT_FALSE(fake.lastWindow(kSheetId)->ended());
        EXPECT_FALSE(advanced.opened());
        rf.refuse = false;
        EXPECT_TRUE(sheet.pressOk());
    });
    EXPECT_EQ(result, desktop::kIdOk);
    // RF is checked three times: on the refused move to Advanced, on the refused OK and on the
    // accepted OK. Advanced never opened, so it gets no "ok".
    EXPECT_EQ(log, (std::vector<std::string>{"System shown first", "System checked",
                                             "RF shown first", "RF checked", "RF checked",
                                             "RF checked", "System ok", "RF ok"}));
}

TEST_F(PropertySheetTest, OkWritesTheOpenedPagesPresentInSheetOrder) {
    const int result = run([&] {
        ASSERT_TRUE(sheet.showPage(advanced));
        ASSERT_TRUE(sheet.showPage(rf));
        sheet.removePage(advanced);  // opened, but gone at OK
        sheet.addPage(advanced);
        sheet.removePage(advanced);
        log.clear();
        // Only the active page, RF, is checked. Advanced was opened but is gone at OK, so only
        // System and RF write.
        fake.lastWindow(kSheetId)->dialog()->onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(result, desktop::kIdOk);
    EXPECT_EQ(log, (std::vector<std::string>{"RF checked", "System ok", "RF ok"}));
}

TEST_F(PropertySheetTest, CancelReachesOnlyTheOpenedPagesWithoutChecks) {
    // RF refuses but is never opened in this run, and Cancel checks no page, so its refusal has no
    // effect.
    rf.refuse = true;
    const int result = run([&] {
        ASSERT_TRUE(sheet.showPage(advanced));
        log.clear();
        fake.lastWindow(kSheetId)->dialog()->onCommand(desktop::kIdCancel);
    });
    EXPECT_EQ(result, desktop::kIdCancel);
    EXPECT_EQ(log, (std::vector<std::string>{"System cancel", "Advanced cancel"}));
}

}  // namespace
}  // namespace corvex::fake
