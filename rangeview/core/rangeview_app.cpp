/*
 * Runs one RangeView session: it reads the settings, claims the single instance, opens and
 * identifies the adapter, and lets the user choose when two or more are counted. It then reads the
 * present adapter and shows the meter window modally, after which exitInstance writes the settings
 * back. Card events arrive through a static callback that finds this object in a table keyed by
 * the card's address. The constructor fills that table and the destructor empties it. The event
 * pump starts just before the meter window, and both exitInstance and the destructor stop it.
 */
#include "rangeview/core/rangeview_app.h"

#include <cstdio>
#include <map>

#include <fmt/format.h>

#include "contract/records_text.h"
#include "rangeview/core/meter_layout.h"
#include "rangeview/core/meter_window.h"

namespace corvex::rangeview {

namespace {

// How often the pump asks the library for card events while it has no event
// socket to watch.

// The library's callback carries only the card: the route from card to
// program, one entry per running program object.
std::map<const void*, CRangeViewApp*>& routes() {
    // As a function-local static, the table exists before any constructor first registers in it.
    static std::map<const void*, CRangeViewApp*> table;
    return table;
}

}  // namespace

CRangeViewApp::CRangeViewApp(desktop::Desktop& desktopIn, Registry& registryIn, MyCCard7300& cardIn,
                             quality::LinkQualityScale& scaleIn)
    : desktop(desktopIn),
      registry(registryIn),
      profile(registryIn, std::string(kProgramName)),
      card(cardIn),
      scale(scaleIn),
      sampler(cardIn, scaleIn),
      reportError([](std::string_view text) {
          // Using %.*s with the size prints the view without needing a terminating null.
          std::fprintf(stderr, "RangeView: %.*s\n", static_cast<int>(text.size()), text.data());
      }),
      eventPump_(cardIn, desktopIn) {
    // A second app on the same card overwrites this entry.
    routes()[&card] = this;
}

CRangeViewApp::~CRangeViewApp() {
    stopEventPump();
    const auto it = routes().find(&card);
    // Only an entry still pointing at this object is removed, and only then is the card's callback
    // cleared.
    if (it != routes().end() && it->second == this) {
        card.setNotify(nullptr);
        routes().erase(it);
    }
}

int CRangeViewApp::run() {
    settings = readSettings(profile);
    CMeterWindow meter(*this);
    // One instance per user: a second one brings the first forward and ends.
    const desktop::InstanceClaim claim = desktop.claimInstance(kInstanceName, [&meter] {
        // Before the meter has a window, a request from another instance does nothing.
        if (meter.window() != nullptr) {
            meter.window()->bringToFront();
        }
    });
    if (claim == desktop::InstanceClaim::AlreadyRunning) {
        desktop.raiseRunningInstance(kInstanceName);
        return 0;
    }
    history.clear();

    // The adapter, and whose model it is.
    listenForCardEvents();
    // The callback is already registered when the card is opened, so events during start-up reach
    // cardEvent.
    card.OpenFirst();
    card.KeepAwake();
    // kSupported is provisional: the count below decides the type, or the selection dialog decides
    // when two or more adapters are counted.
    adapter.type = adaptertype::kSupported;
    adapter.modelName = std::string(adapter.modelCheck(card) ? kDefaultModelName : kOtherModelName);
    const bool present = card.IsInserted() != 0;
    if (present) {
        if (desktop.osVersion().isNT()) {
            // On NT a present card gets 1000 ms to settle before it is counted.
            clock().sleep(kNtSettleMs);
        }
        adapter.countOne();
    }
    if (adapter.count() < 2) {
        adapter.type = present ? adaptertype::kSupported : adaptertype::kNone;
    } else {
        CSelectAdapterDialog select(
            card, adapter,
            selectAdapterLook(settings.oemMode,
                              desktop.resourceFile(artworkFor(settings.oemMode).banner, ".bmp")));
        desktop.runModal(select);
    }
    if (present) {
        readAdapter();
    }

    // Without a supported adapter, exitInstance still writes the settings before run returns 0.
    if (!adapter.supported()) {
        desktop.warning(kNoAdaptersFound);
        exitInstance();
        return 0;
    }
    startEventPump();
    desktop.runModal(meter);
    exitInstance();
    return desktop.exitCode();
}

void CRangeViewApp::readAdapter() {
    sampler.resetMissCounter();
    int maxPowerSave = 0;
    // The notice shows only when the call succeeds and reports the mode on, and it is followed by
    // a 100 ms wait.
    if (cardCallOk(card, card.IsMaxPowerSaveOn(maxPowerSave)) && maxPowerSave != 0) {
        desktop.warning(kMaxPowerSaveMessage);
        clock().sleep(kPowerSaveNoticeMs);
    }
    Statistics32 stats;
    if (cardCallOk(card, card.ReadRID(rid::kStats32Cumulative, stats.data(),
                                      static_cast<int>(rid_size::kStats32)))) {
        sampler.setBeaconBaseline(stats);
    }
    // There are up to 20 tries, with 100 ms between them and none after the last, so at most 1900
    // ms of waiting. If every try fails, configRead stays false and setConfiguration is never
    // called.
    for (int attempt = 0; attempt < kConfigurationTries; ++attempt) {
        ApList aps;
        SsidList ssids;
        if (cardCallOk(card, card.GetConfiguration(config, aps, ssids, 0))) {
            configRead = true;
            sampler.setConfiguration(config);
            break;
        }
        if (attempt + 1 < kConfigurationTries) {
            clock().sleep(kConfigurationRetryMs);
        }
    }
}

void CRangeViewApp::logSample() {
    if (log == nullptr) {
        return;
    }
    LoggedSample s;
    s.time = clock().localTime();
    s.linked = sampler.linked();
    s.strength = sampler.strength();
    s.quality = sampler.quality();
    s.rating = std::string(sampler.ratingName());
    // The address is logged only for a linked infrastructure link, and otherwise the field stays
    // empty.
    s.apAddress = sampler.linked() && sampler.infrastructure() ? macText(sampler.apAddress()) : "";
    // A failed write is only reported, and sampling goes on.
    if (!log->write(s)) {
        reportError("cannot write the sample log: " + log->lastError());
    }
}

// ---- Card events -----------------------------------------------------------------------------

void CRangeViewApp::cardEvent(int event) {
    const char* what = nullptr;
    // Events other than insertion and removal give no beep and no message.
    if (event == EVENT_CARD_INSERTED) {
        what = " inserted at";
    } else if (event == EVENT_CARD_REMOVED) {
        what = " removed at";
    } else {
        return;
    }
    const std::string time = desktop::formatClockTime(clock().localTime());
    desktop.beep(desktop::Beep::Warning);
    desktop::MessageOptions options;
    options.beep = false;  // the event's own beep sounded already
    options.systemModal = true;
    options.unlessOneOpen = true;
    // The text reads as the model name, " inserted at" or " removed at", the clock time and "!".
    desktop.messageBox(fmt::format("{} {}!", adapter.modelName + what, time), options);
}

void CRangeViewApp::listenForCardEvents() {
    card.setNotify(&CRangeViewApp::cardCallback);
}

void CRangeViewApp::cardCallback(void* context, void* /*unused*/, int event, void* /*param*/) {
    // A context with no entry in the table is ignored.
    const auto it = routes().find(context);
    if (it != routes().end()) {
        it->second->cardEvent(event);
    }
}

void CRangeViewApp::startEventPump() {
    eventPump_.start();
}

void CRangeViewApp::stopEventPump() {
    eventPump_.stop();
}

// ---- Exit ----------------------------------------------------------------------------------

void CRangeViewApp::exitInstance() {
    // The flag turns repeated calls into no-ops, so the settings are written at most once.
    if (exited_) {
        return;
    }
    exited_ = true;
    stopEventPump();
    // writeSettings may switch both retry panes on in settings before writing. Each failed value
    // is reported with its key path, and writing continues.
    for (const WriteFailure& failure : writeSettings(profile, settings)) {
        reportError(fmt::format("cannot write the setting \"{}\" under {}: {}", failure.name,
                                profile.keyPath(kSettingsSection), failure.reason));
    }
    desktop.releaseInstance();
}

}  // namespace corvex::rangeview
