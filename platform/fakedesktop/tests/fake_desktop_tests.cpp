// The fake desktop: what it records and how a test scripts it.
#include "platform/fakedesktop/fake_desktop.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/clock/virtual_clock.h"

namespace corvex::fake {
namespace {

using desktop::MsgButtons;
using desktop::MsgResult;

// A window behaviour that notes what reaches it.
class Probe final : public desktop::Dialog {
  public:
    explicit Probe(int id) : id_(id) {}
    int dialogId() const override { return id_; }
    void onOpen() override {
        ++opened;
        // Running the action inside onOpen lets a test act while the window is opening, such as
        // ending it at once.
        if (openAction) {
            openAction(*this);
        }
    }
    void onTimer(int id) override {
        ticks.push_back(id);
        if (timerAction) {
            timerAction(*this, id);
        }
    }
    void onClose(int result) override { closedWith = result; }
    // Public access to endDialog, so scripts and actions can end the dialog from outside.
    void end(int result) { endDialog(result); }

    std::function<void(Probe&)> openAction;
    std::function<void(Probe&, int)> timerAction;
    int opened = 0;
    std::vector<int> ticks;
    std::optional<int> closedWith;

  private:
    int id_;
};

class FakeDesktopTest : public ::testing::Test {
  protected:
    VirtualClock clock;
    // Declared after clock because the fake holds a reference to it.
    FakeDesktop fake{clock, "Kestra"};
};

TEST_F(FakeDesktopTest, MessageBoxesBeepFirstAndTakeScriptedAnswersInOrder) {
    fake.answerNext(MsgResult::No);
    desktop::MessageOptions yesNo;
    yesNo.buttons = MsgButtons::YesNo;
    // The queued No goes to this first box; the next box has no queued answer and gets its first
    // button, Yes.
    EXPECT_EQ(fake.messageBox("Load the firmware?", yesNo), MsgResult::No);
    // Without a scripted answer a box gets its first button.
    EXPECT_EQ(fake.messageBox("Again?", yesNo), MsgResult::Yes);
    // The warning helper puts the program name, "Kestra", in the caption and a warning icon on the
    // box.
    EXPECT_EQ(fake.warning("No Corvex Wireless Ethernet Adapters Found!"), MsgResult::Ok);

    ASSERT_EQ(fake.messages().size(), 3u);
    EXPECT_EQ(fake.messages()[2].text, "No Corvex Wireless Ethernet Adapters Found!");
    EXPECT_EQ(fake.messages()[2].caption, "Kestra");
    EXPECT_EQ(fake.messages()[2].options.icon, desktop::MsgIcon::Warning);
    // Each of the three boxes beeps, and the journal shows the beep just before its message line.
    EXPECT_EQ(fake.beeps().size(), 3u);
    const auto& j = fake.journal();
    ASSERT_GE(j.size(), 2u);
    EXPECT_EQ(j[j.size() - 2], "beep warning");
    EXPECT_EQ(j.back(), "message No Corvex Wireless Ethernet Adapters Found!");
}

TEST_F(FakeDesktopTest, OneMessageAtATimeSkipsTheSecondBoxButStillBeeps) {
    desktop::MessageOptions event;
    event.systemModal = true;
    event.unlessOneOpen = true;
    MsgResult nested = MsgResult::Ok;
    // The script runs while the outer box is open and tries a second box that asks not to show if
    // one is open.
    fake.onMessage([&](const MessageCall& call) {
        EXPECT_TRUE(fake.messageOpen());
        if (call.text == "WL2250 inserted at 9:30 AM!") {
            nested = fake.messageBox("WL2250 removed at 9:31 AM!", event);
        }
        return MsgResult::Ok;
    });
    EXPECT_EQ(fake.messageBox("WL2250 inserted at 9:30 AM!", event), MsgResult::Ok);
    EXPECT_FALSE(fake.messageOpen());
    // The nested box is skipped and returns NotShown.
    EXPECT_EQ(nested, MsgResult::NotShown);
    ASSERT_EQ(fake.messages().size(), 2u);
    // The skipped box ends first, so it is recorded first; the outer box is recorded second, when
    // its answer comes.
    EXPECT_FALSE(fake.messages()[0].shown);  // recorded when it was skipped
    EXPECT_TRUE(fake.messages()[1].shown);
    EXPECT_TRUE(fake.messages()[1].options.systemModal);
    // The skipped box still beeped.
    EXPECT_EQ(fake.beeps().size(), 2u);

    // Once the first box is gone the next event shows again.
    fake.onMessage(nullptr);
    // With the outer box closed and no script left, the same options show normally and get Ok.
    EXPECT_EQ(fake.messageBox("WL2250 removed at 9:32 AM!", event), MsgResult::Ok);
}

TEST_F(FakeDesktopTest, AModalDialogRunsItsScriptOnVirtualTime) {
    Probe status(167);
    status.openAction = [](Probe& p) {
        p.window()->centre();
        p.window()->setTitle("WL2250 Status");
        // Timer 64 at a 1000 ms period, set while the window opens, before the dialog script runs.
        p.window()->setTimer(64, 1000);
    };
    fake.onDialog(167, [&](desktop::Dialog& d, FakeWindow& w) {
        EXPECT_EQ(&d, &status);
        EXPECT_EQ(w.title(), "WL2250 Status");
        // 3.5 s of virtual time gives 3 ticks, at 1, 2 and 3 s.
        clock.advance(3'500'000);
        // The command ends the dialog, and runModal returns its result.
        d.onCommand(desktop::kIdOk);
    });
    EXPECT_EQ(fake.runModal(status), desktop::kIdOk);
    EXPECT_EQ(status.ticks, (std::vector<int>{64, 64, 64}));
    EXPECT_EQ(status.closedWith, desktop::kIdOk);
    // After closing, the behaviour no longer refers to a window, while the FakeWindow stays
    // readable below.
    EXPECT_EQ(status.window(), nullptr);

    const FakeWindow* w = fake.lastWindow(167);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->centredCount(), 1);
    EXPECT_EQ(w->result(), desktop::kIdOk);
    // An ended window's timers are gone.
    clock.advance(5'000'000);
    EXPECT_EQ(status.ticks.size(), 3u);
    EXPECT_EQ(fake.journalLines("window 167 timer").front(), "window 167 timer 64 set 1000");
}

TEST_F(FakeDesktopTest, ADialogEndedWhileOpeningSkipsItsScriptAndAnUnscriptedOneIsCancelled) {
    Probe gone(167);
    // Ended inside onOpen, so runModal returns -2 without running the dialog script.
    gone.openAction = [](Probe& p) { p.end(-2); };
    bool scriptRan = false;
    fake.onDialog(167, [&](desktop::Dialog&, FakeWindow&) { scriptRan = true; });
    EXPECT_EQ(fake.runModal(gone), -2);
    EXPECT_FALSE(scriptRan);
    EXPECT_EQ(gone.closedWith, -2);

    Probe about(131);
    // Dialog 131 has no script, so it stays open and is ended with Cancel, as Escape would.
    EXPECT_EQ(fake.runModal(about), desktop::kIdCancel);
    // The dialog ended while opening still counts as opened.
    EXPECT_EQ(fake.dialogsOpened(), (std::vector<int>{167, 131}));
}

TEST_F(FakeDesktopTest, ModelessWindowsLiveUntilTheyEnd) {
    Probe owner(102);
    Probe progress(200);
    fake.onDialog(102, [&](desktop::Dialog& d, FakeWindow& w) {
        // A modeless window opened from inside the modal script, owned by the modal window.
        desktop::Window* p = fake.openModeless(progress, &w);
        ASSERT_NE(p, nullptr);
        w.setEnabled(false);
        EXPECT_EQ(fake.lastWindow(200)->owner(), &w);
        EXPECT_FALSE(fake.lastWindow(200)->ended());
        progress.end(desktop::kIdOk);
        w.setEnabled(true);
        d.onCommand(desktop::kIdCancel);
    });
    EXPECT_EQ(fake.runModal(owner), desktop::kIdCancel);
    EXPECT_EQ(progress.closedWith, desktop::kIdOk);
    EXPECT_FALSE(fake.lastWindow(200)->modal());
    // The trailing space keeps out lines of other ids that begin with 102; the three lines are
    // disable, enable and end.
    EXPECT_EQ(fake.journalLines("window 102 ").size(), 3u);  // disable, enable, end
}

TEST_F(FakeDesktopTest, ProcessingPendingEventsIsJournalledAndRunsItsScript) {
    int runs = 0;
    // Before a script is set, the call is only journalled.
    fake.processPendingEvents();
    fake.onProcessEvents([&] { ++runs; });
    fake.processPendingEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(fake.journalLines("process events").size(), 2u);
}

TEST_F(FakeDesktopTest, QuitEndsEveryOpenWindowAndRefusesNewOnes) {
    Probe main(102);
    Probe progress(200);
    fake.onDialog(102, [&](desktop::Dialog&, FakeWindow& w) {
        fake.openModeless(progress, &w);
        // Quitting ends the open modeless window with Cancel, and the modal owner after its
        // script.
        fake.quit(0);
        Probe late(131);
        // After quit, a new modal dialog fails without its onOpen ever running.
        EXPECT_EQ(fake.runModal(late), desktop::kDialogFailed);
        EXPECT_EQ(late.opened, 0);
    });
    EXPECT_EQ(fake.runModal(main), desktop::kIdCancel);
    EXPECT_EQ(progress.closedWith, desktop::kIdCancel);
    EXPECT_TRUE(fake.quitting());
    EXPECT_EQ(fake.exitCode(), 0);
}

TEST(FakeSessionTest, ASecondInstanceAsksTheFirstToRaiseAndTheLockGoesWithTheFirst) {
    VirtualClock clock;
    // The shared session holds the instance locks, so desktops built on it see each other's
    // claims.
    auto session = std::make_shared<FakeSession>();
    auto first = std::make_unique<FakeDesktop>(clock, "Kestra", session);
    FakeDesktop second(clock, "Kestra", session);
    int raised = 0;
    EXPECT_EQ(first->claimInstance("PreventSecondKestraInstance", [&] { ++raised; }),
              desktop::InstanceClaim::First);
    EXPECT_EQ(second.claimInstance("PreventSecondKestraInstance", [] {}),
              desktop::InstanceClaim::AlreadyRunning);
    // Another program's lock is another lock.
    EXPECT_EQ(second.claimInstance("PreventSecondLocklyInstance", [] {}),
              desktop::InstanceClaim::First);
    // The raise request runs the callback the first instance gave when it claimed, and the second
    // records the name it asked for.
    EXPECT_TRUE(second.raiseRunningInstance("PreventSecondKestraInstance"));
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(second.raiseRequests(), (std::vector<std::string>{"PreventSecondKestraInstance"}));

    // Destroying the first desktop gives up its locks: a later instance finds nobody to raise and
    // claims first.
    first.reset();  // the first instance ends
    FakeDesktop third(clock, "Kestra", session);
    EXPECT_FALSE(third.raiseRunningInstance("PreventSecondKestraInstance"));
    EXPECT_EQ(third.claimInstance("PreventSecondKestraInstance", [] {}),
              desktop::InstanceClaim::First);
}

TEST_F(FakeDesktopTest, FilesHelpTrayAndIdentityComeFromTheScript) {
    fake.nextFileName("/tmp/fw.img");
    desktop::FileDialogRequest request{"Open Home Wireless LAN Setup",
                                       "/tmp",
                                       {{"Wireless LAN Setup Files (*.rad)", {"*.rad"}}},
                                       "HomeConfig.rad",
                                       "rad",
                                       true};
    EXPECT_EQ(fake.openFileDialog(request), "/tmp/fw.img");
    // No file name left to answer with, so the dialog reads as cancelled, yet the request is still
    // recorded.
    EXPECT_EQ(fake.openFileDialog(request), std::nullopt);
    ASSERT_EQ(fake.fileRequests().size(), 2u);
    const desktop::FileDialogRequest& kept = fake.fileRequests()[0];
    EXPECT_EQ(kept.filters[0].patterns[0], "*.rad");
    EXPECT_EQ(kept.initialFileName, "HomeConfig.rad");
    EXPECT_EQ(kept.defaultExtension, "rad");
    EXPECT_TRUE(kept.fileMustExist);

    fake.nextSaveFile("/tmp/walk.jsonl", 1);
    // A save answer carries the chosen filter index along with the path.
    EXPECT_EQ(fake.saveFileDialog(request), (desktop::SaveFileChoice{"/tmp/walk.jsonl", 1}));
    EXPECT_EQ(fake.saveFileDialog(request), std::nullopt);
    // Both save calls are journalled, the cancelled one included.
    EXPECT_EQ(fake.journalLines("file save").size(), 2u);

    fake.showHelpContents();
    // 0x20000 + 167 = 0x200A7; topics are recorded as upper-case hex with a 0x prefix.
    fake.showHelpTopic(0x20000 + 167);
    EXPECT_EQ(fake.helpShown(), (std::vector<std::string>{"contents", "0x200A7"}));

    EXPECT_TRUE(fake.setTrayIcon(65, "120.ico", "Link Quality - Good"));
    // Setting an existing id again replaces its tool tip.
    EXPECT_TRUE(fake.setTrayIcon(65, "120.ico", "Link Quality - Fair"));
    EXPECT_EQ(fake.trayIcons().at(65), "Link Quality - Fair");
    EXPECT_TRUE(fake.removeTrayIcon(65));
    // Removing an icon that is not shown gives false.
    EXPECT_FALSE(fake.removeTrayIcon(65));
    fake.setTrayAvailable(false);
    // With no tray available, setting an icon fails.
    EXPECT_FALSE(fake.setTrayIcon(65, "120.ico", "x"));

    EXPECT_EQ(fake.osVersion(), desktop::kWindowsNT4);
    fake.setOsVersion(desktop::kWindows98);
    EXPECT_TRUE(fake.osVersion().isWindows98());
    fake.setDefaultInstallationPath("/opt/corvex");
    // Resource files are found under <installation path>/res/<program>/<id><extension>.
    EXPECT_EQ(fake.resourceFile(135, ".bmp"), "/opt/corvex/res/Kestra/135.bmp");
}

}  // namespace
}  // namespace corvex::fake
