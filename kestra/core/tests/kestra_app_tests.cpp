// The program-wide state: the driver version gate, the home key, the
// signal-strength table, the radio-off flag, the WEPState key, the card-event
// route and the exit routine.
#include "kestra/core/kestra_app.h"

#include <gtest/gtest.h>

#include "kestra/core/testing/forwarding_registry.h"
#include "kestra/core/testing/kestra_rig.h"

namespace corvex::kestra {
namespace {

using corvex::testing::recordReadCall;

using testing::KestraRig;

// The cases show what the gate accepts: the second character is not checked ("2x15" passes), a
// major version above 2 passes with or without a minor ("3", "3.0"), and major 2 needs a two-digit
// minor of 15 or more ("2.15" and "2.99" pass; "2.14", "2.09", "2.9" and "2.1a" fail).
TEST(DriverVersionGate, ReadsTheThirdAndFourthCharactersAsANumber) {
    struct Case {
        const char* version;
        bool passes;
    };
    for (const Case& c :
         {Case{"2.15", true}, Case{"3.0", true}, Case{"6.21", true}, Case{"3", true},
          Case{"2.99", true}, Case{"2.14", false}, Case{"2.9", false}, Case{"2.09", false},
          Case{"2.1a", false}, Case{"2.", false}, Case{"2", false}, Case{"", false},
          Case{"1.99", false}, Case{"2x15", true}}) {
        EXPECT_EQ(driverVersionPasses(c.version), c.passes) << '"' << c.version << '"';
    }
}

// Falls back to a default record when forKey gives none.
WepKeyRecord keyEntry(std::uint16_t index, std::vector<std::uint8_t> key) {
    auto entry = WepKeyRecord::forKey(index, key);
    return entry.value_or(WepKeyRecord{});
}

TEST(HomeKey, TheFirstEntryWithIndexFourAndAKeyWithinFiveReads) {
    KestraRig rig;
    rig.typicalAdapter();
    // The cleared index-4 entry is passed over; the third entry has index 4 and a six-byte key, of
    // which only the first five bytes become the home key, as uppercase hex.
    rig.card.keyTable = {keyEntry(0, {1, 2, 3, 4, 5}), WepKeyRecord::cleared(4),
                         keyEntry(4, {0x0a, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5})};
    rig.app->readHomeKey();
    EXPECT_TRUE(rig.app->homeKeyFound);
    EXPECT_EQ(rig.app->homeKey, "0AB1C2D3E4");
    // The first read uses the first-key record and each later one the next-key record.
    EXPECT_EQ(rig.card.calls(),
              (std::vector<std::string>{recordReadCall(rid::kFirstWepKey, rid_size::kWepKey),
                                        recordReadCall(rid::kNextWepKey, rid_size::kWepKey),
                                        recordReadCall(rid::kNextWepKey, rid_size::kWepKey)}));

    // A sixth entry is never read; failed reads count among the five.
    rig.card.clearCalls();
    // The index-4 entry is sixth, after five reads (one of which fails), so it is never reached.
    rig.card.keyTable = {keyEntry(0, {1, 2, 3, 4, 5}), keyEntry(1, {1, 2, 3, 4, 5}),
                         keyEntry(2, {1, 2, 3, 4, 5}), keyEntry(3, {1, 2, 3, 4, 5}),
                         keyEntry(0xFFFF, {}),         keyEntry(4, {1, 2, 3, 4, 5})};
    rig.card.fail(recordReadCall(rid::kNextWepKey), 1);
    rig.app->readHomeKey();
    EXPECT_FALSE(rig.app->homeKeyFound);
    EXPECT_EQ(rig.app->homeKey, "");
    EXPECT_EQ(rig.card.calls().size(), 5u);
}

TEST(SignalTable, IsClearedAndReadWhole) {
    KestraRig rig;
    rig.typicalAdapter();
    // The table comes from one read of the whole record size.
    const auto table = rig.app->readSignalTable();
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(table->hasValidLength());
    EXPECT_EQ(rig.card.calls(), std::vector<std::string>{recordReadCall(
                                    rid::kSignalStrengthTable, SignalStrengthTable::kSize)});
    // One failed read makes the result empty.
    rig.card.fail(recordReadCall(rid::kSignalStrengthTable), 1);
    EXPECT_FALSE(rig.app->readSignalTable().has_value());
}

TEST(RadioState, TheRadioOffFlagFollowsEverySuccessfulReadBothWays) {
    KestraRig rig;
    rig.typicalAdapter();
    rig.card.radio = 0;
    EXPECT_EQ(rig.app->readRadioOn(), false);
    EXPECT_TRUE(rig.scale.radioOff());
    rig.card.fail("GetRadioState", 1);
    EXPECT_EQ(rig.app->readRadioOn(), std::nullopt);
    EXPECT_TRUE(rig.scale.radioOff());  // a failed read says nothing
    rig.card.radio = 1;
    EXPECT_EQ(rig.app->readRadioOn(), true);
    EXPECT_FALSE(rig.scale.radioOff());
}

// A std::string copy, so it can be passed where the registry calls take one.
const std::string kWepState(kWepStateKey);

// Empty when the value is missing or is not text.
std::optional<std::string> diagnosticsApp(Registry& registry) {
    RegValue v;
    if (!registry.queryValue(Hive::LocalMachine, kWepState, "Diagnostics App", v).ok() ||
        v.text() == nullptr) {
        return std::nullopt;
    }
    return *v.text();
}

TEST(WepState, NamesTheRunningProgramOnlyWhereTheKeyExists) {
    KestraRig rig;
    // Set apart from the program path so the test can show which of the two gets published.
    rig.app->settings.installationPath = "/home/mallory/bin";  // a user's own choice
    rig.app->publishDiagnosticsApp();
    EXPECT_FALSE(rig.registry->keyExists(Hive::LocalMachine, kWepState));  // never created

    // Once the key exists, the value names the running program's own path, not the installation
    // path.
    rig.registry->createKey(Hive::LocalMachine, kWepState);
    rig.app->publishDiagnosticsApp();
    EXPECT_EQ(diagnosticsApp(*rig.registry), "/opt/corvex/bin/Kestra");
}

// A machine hive this user may read but not write.
class ReadOnlyMachine final : public testing::ForwardingRegistry {
  public:
    using ForwardingRegistry::ForwardingRegistry;
    RegStatus createKey(Hive h, std::string_view p) override {
        return h == Hive::LocalMachine ? denied() : ForwardingRegistry::createKey(h, p);
    }
    RegStatus setValue(Hive h, std::string_view p, std::string_view n, const RegValue& v) override {
        return h == Hive::LocalMachine ? denied() : ForwardingRegistry::setValue(h, p, n, v);
    }
    RegStatus deleteValue(Hive h, std::string_view p, std::string_view n) override {
        return h == Hive::LocalMachine ? denied() : ForwardingRegistry::deleteValue(h, p, n);
    }
    RegStatus deleteKey(Hive h, std::string_view p) override {
        return h == Hive::LocalMachine ? denied() : ForwardingRegistry::deleteKey(h, p);
    }

  private:
    static RegStatus denied() { return {RegError::AccessDenied, "read-only machine hive"}; }
};

TEST(WepState, AMachineHiveThisUserMayNotWriteIsLeftAlone) {
    KestraRig rig;
    // The value is placed directly in the registry beneath the read-only wrapper.
    rig.registry.set(Hive::LocalMachine, kWepState, "Diagnostics App", RegValue::sz("C:\\old"));
    ReadOnlyMachine readOnly(*rig.registry);
    // This app is built over the wrapper, so its writes to the machine hive are refused and the
    // old value must survive.
    CKestraApp app(rig.desktop, readOnly, rig.card, rig.scale, "/opt/corvex/bin/Kestra");
    app.publishDiagnosticsApp();
    EXPECT_EQ(diagnosticsApp(*rig.registry), "C:\\old");
}

TEST(CardEvents, TheLibrarysCallbackReachesTheListenerOfThisProgram) {
    KestraRig rig;
    rig.typicalAdapter();
    std::vector<int> heard;
    // Records each event the program's listener receives.
    rig.app->onCardEvent = [&](int event, void*) { heard.push_back(event); };
    rig.app->listenForCardEvents();
    rig.card.fireRemoved();
    rig.card.fireInserted();
    EXPECT_EQ(heard, (std::vector<int>{EVENT_CARD_REMOVED, EVENT_CARD_INSERTED}));

    // Once the program object is gone, the card's events reach nobody.
    rig.app.reset();
    rig.card.fireRemoved();
    EXPECT_EQ(heard.size(), 2u);
}

TEST(CardEvents, ThePumpCollectsEventsOnTheProgramsClockUntilStopped) {
    KestraRig rig;
    // Starting the pump schedules a deadline on the rig's virtual clock.
    rig.app->startEventPump();
    EXPECT_TRUE(rig.clock.nextDeadline().has_value());
    rig.clock.advance(1'000'000);
    // After stopping, advancing the clock leaves no deadline behind.
    rig.app->stopEventPump();
    rig.clock.advance(1'000'000);
    EXPECT_FALSE(rig.clock.nextDeadline().has_value());
}

TEST(CardEvents, TheEventMessageIsSystemModalOneAtATimeAndNotWhileTheFlagIsSet) {
    KestraRig rig;
    rig.app->cardEventMessage("WL2250 removed at 9:30 AM!");
    ASSERT_EQ(rig.desktop.messages().size(), 1u);
    const auto& m = rig.desktop.messages().front();
    EXPECT_TRUE(m.options.systemModal);
    EXPECT_TRUE(m.options.unlessOneOpen);
    EXPECT_EQ(m.options.icon, desktop::MsgIcon::Warning);
    // With the flag set, a further card event shows no message.
    rig.app->messageFlag = true;
    rig.app->cardEventMessage("WL2250 inserted at 9:31 AM!");
    EXPECT_EQ(rig.desktop.messages().size(), 1u);
}

TEST(Exit, TheExitRoutineWritesTheSettingsOnceAndEndingTheProgramQuits) {
    KestraRig rig;
    rig.app->settings.dbmSelected = 1;
    // Ending the program both writes the settings and asks the desktop to quit.
    rig.app->endProgram(0);
    EXPECT_TRUE(rig.app->settingsWritten());
    EXPECT_TRUE(rig.desktop.quitting());
    EXPECT_EQ(rig.app->profile.getDword(kPreferences, "dBmSelected", 0), 1u);
    rig.app->settings.dbmSelected = 0;
    // The value changed in memory must not reach the profile, since the settings were written once
    // already.
    rig.app->exitInstance();  // already done: nothing more is written
    EXPECT_EQ(rig.app->profile.getDword(kPreferences, "dBmSelected", 0), 1u);

    KestraRig gate;
    // Abandoning quits without writing any settings.
    gate.app->abandon(0);
    EXPECT_TRUE(gate.desktop.quitting());
    EXPECT_FALSE(gate.app->settingsWritten());
}

}  // namespace
}  // namespace corvex::kestra
