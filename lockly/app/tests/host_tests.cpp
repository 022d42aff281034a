// Lockly against the real driver host: ornisn4d runs the miniport over the
// default simulated world, and Lockly's start-up writes keys through the
// access library and reads them back with the seven-read walk of the key
// table. Key records are privileged at the host: the test runs as the
// host's own user. The program's clock is virtual; the start of the host is
// waited for with a bounded real-time wait.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>

#include "lockly/core/key_entry_dialog.h"
#include "lockly/core/lockly_startup.h"
#include "lockly/core/main_dialog.h"
#include "platform/clock/virtual_clock.h"
#include "platform/fakedesktop/fake_desktop.h"
#include "platform/posix/testing/child_program.h"
#include "platform/posix/testing/env_guard.h"
#include "platform/posix/testing/temp_dir.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::lockly {
namespace {

// Real-time limits for the child host: how long to wait for its start-up line, and how long to
// give it to stop.
constexpr std::chrono::seconds kStartLimit{90};
constexpr std::chrono::seconds kStopLimit{10};

using corvex::testing::ChildProgram;

class LocklyOnTheHost : public ::testing::Test {
  protected:
    // CORVEX_ROOT is set both in this process and in the child's environment, so the host, the
    // registry and radioctl all use the same temporary root. The registry is opened only after the
    // host reports "client socket"; if it never does, the test stops and prints the host's output.
    void SetUp() override {
        env_.set("CORVEX_ROOT", root_.path().string());
        host_ = std::make_unique<ChildProgram>(
            std::vector<std::string>{ORNISN4D_PROGRAM},
            ChildProgram::Env{{"CORVEX_ROOT", root_.path().string()}});
        ASSERT_TRUE(host_->waitFor("client socket", kStartLimit)) << host_->output();
        registry_ = openSystemRegistry();
        // The no-password preference is stored as 1. This test registers handlers only for the key
        // entry and main windows.
        registry_->createKey(Hive::CurrentUser, kPreferencesKey);
        registry_->setValue(Hive::CurrentUser, kPreferencesKey, kNoPasswordValue,
                            RegValue::dword(1));
        card_ = std::make_unique<MyCCard7300>();
        app_ = std::make_unique<CLocklyApp>(desktop_, *registry_, *card_, HashCost::minimum());
    }
    // The app holds references to the registry and the card, so it is destroyed first. The card
    // and registry follow, and the host is stopped last.
    void TearDown() override {
        app_.reset();
        card_.reset();
        registry_.reset();
        if (host_) {
            host_->stop(kStopLimit);
        }
        host_.reset();
    }

    corvex::testing::EnvGuard env_;
    corvex::testing::TempDir root_{"lockly-host."};
    std::unique_ptr<ChildProgram> host_;
    VirtualClock clock_;
    fake::FakeDesktop desktop_{clock_, "Lockly"};
    std::unique_ptr<Registry> registry_;
    std::unique_ptr<MyCCard7300> card_;
    std::unique_ptr<CLocklyApp> app_;
};

// The key entry handler sets text for keys 1, 2 and 4, makes key 2 128-bit, and picks transmit
// index 1, which is zero-based, so radioctl reports 2 and the text reads "Key 2". Key 3 gets no
// text and is expected to be unset.
TEST_F(LocklyOnTheHost, WritesFourKeysAndReadsThemBack) {
    desktop_.onDialog(CKeyEntryDialog::kDialogId, [](desktop::Dialog& d, fake::FakeWindow&) {
        auto& keys = static_cast<CKeyEntryDialog&>(d);
        keys.setKeyText(0, "0123456789");
        keys.clickSize(1, kSize128);
        keys.setKeyText(1, "00112233445566778899aabbcc");
        keys.setKeyText(3, "A1B2C3D4E5");
        keys.selectTransmit(1);
        keys.onCommand(desktop::kIdOk);
    });
    std::string before;
    std::string after;
    std::string adapter;
    std::string progressTitle;
    desktop_.onDialog(CLocklyMainDialog::kDialogId, [&](desktop::Dialog& d, fake::FakeWindow&) {
        auto& main = static_cast<CLocklyMainDialog&>(d);
        before = main.keyText();
        adapter = main.adapterText();
        // On the fake desktop, onCommand runs the key entry dialog and the write before it
        // returns. If a progress window was opened, its title is taken and it is closed with OK.
        // The virtual clock is then advanced before the key text is read again.
        main.onCommand(CLocklyMainDialog::kEnterKey);
        if (main.progress() != nullptr) {
            progressTitle = main.progress()->title();
            main.progress()->onCommand(desktop::kIdOk);
        }
        clock_.advance(1'000'000);
        after = main.keyText();
        main.onCommand(CLocklyMainDialog::kExit);
    });
    runLockly(*app_);
    EXPECT_TRUE(app_->keys.fourKeyDriver);  // the driver answers "6.21"
    EXPECT_TRUE(adapter.starts_with("Current Adapter is ")) << adapter;
    EXPECT_NE(adapter.find("Does Support WEP (Version  V"), std::string::npos) << adapter;
    EXPECT_EQ(progressTitle, kWriteComplete) << desktop_.journal().size();
    EXPECT_NE(before.find("WEP is "), std::string::npos) << before;
    // radioctl reads the same key table from the host.
    const auto shown = corvex::testing::runCommand(std::string(RADIOCTL_PROGRAM) + " keys",
                                                   std::chrono::seconds(60),
                                                   {{"CORVEX_ROOT", root_.path().string()}});
    ASSERT_EQ(shown.status, 0) << shown.output;
    // Parsing with exceptions turned off returns a discarded value on bad output instead of
    // throwing, and the assertion reports that case.
    const auto keys = nlohmann::json::parse(shown.output, nullptr, false);
    ASSERT_FALSE(keys.is_discarded()) << shown.output;
    EXPECT_EQ(keys["transmit_key"], 2);
    EXPECT_EQ(keys["keys"][0]["bits"], 40);
    EXPECT_EQ(keys["keys"][1]["bits"], 128);
    EXPECT_EQ(keys["keys"][2]["set"], false);
    EXPECT_EQ(keys["keys"][3]["bits"], 40);
    // Only the text after the first line is compared, so the WEP enabled line is skipped.
    EXPECT_EQ(after.substr(after.find('\n') + 1),
              "WEP Key 1 is Set (40 Bits)\nWEP Key 2 is Set (128 Bits)\nWEP Key 3 is Not "
              "Set\nWEP Key 4 is Set (40 Bits)\nWEP Tx Key is Key 2")
        << after;
}

}  // namespace
}  // namespace corvex::lockly
