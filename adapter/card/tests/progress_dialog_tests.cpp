// The progress window: its label, its owner held disabled while it exists,
// and OK that ends it only once the work is done.
#include "adapter/card/progress_dialog.h"

#include <gtest/gtest.h>

#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"

namespace corvex {
namespace {

class OwnerDialog : public desktop::Dialog {
  public:
    int dialogId() const override { return 102; }
};

TEST(ProgressDialogTest, HoldsItsOwnerUntilOkAfterTheWork) {
    VirtualClock clock;
    fake::FakeDesktop desktop(clock);
    OwnerDialog owner;
    desktop.onDialog(102, [&](desktop::Dialog&, fake::FakeWindow& ownerWindow) {
        CProgressDialog progress("Writing", &ownerWindow);
        progress.setFinished(false);
        desktop::Window* window = desktop.openModeless(progress, &ownerWindow);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->title(), "Writing");
        EXPECT_EQ(progress.label(), " 0 %");
        EXPECT_FALSE(ownerWindow.enabled());
        EXPECT_FALSE(window->enabled());
        progress.setPosition(20);
        EXPECT_EQ(progress.label(), "20%");
        // OK and Escape do nothing while the work goes on.
        progress.onCommand(desktop::kIdOk);
        progress.onCommand(desktop::kIdCancel);
        EXPECT_FALSE(progress.closed());
        progress.setPosition(100);
        progress.setTitle("Done");
        progress.setFinished(true);
        EXPECT_EQ(window->title(), "Done");
        EXPECT_TRUE(window->enabled());
        progress.onCommand(desktop::kIdOk);
        EXPECT_TRUE(progress.closed());
        EXPECT_TRUE(ownerWindow.enabled());
    });
    desktop.runModal(owner);
}

}  // namespace
}  // namespace corvex
