/*
 * Ties the desktop, registry, card and password store into one CLocklyApp. It registers the app in
 * a static table keyed by the card's address, so the static cardCallback can route card events to
 * handleCardEvent. The destructor removes that entry. It also picks edition texts and artwork from
 * the OEM mode, classifies the driver version string, and reacts to card insertion and removal
 * with a system-modal box. Removal of the supported adapter ends the program unless
 * onAdapterRemoved is set.
 */
#include "lockly/core/lockly_app.h"

#include <map>

#include "adapter/card/edition.h"
#include "radiocard/card_events.h"

namespace corvex::lockly {

namespace {

// How often the pump asks the library for card events while it has no event
// socket to watch.

std::map<const void*, CLocklyApp*>& routes() {
    // The table is built on first use and maps a card's address to the app that owns it.
    static std::map<const void*, CLocklyApp*> table;
    return table;
}

}  // namespace

// ---- Editions ------------------------------------------------------------------------------

EditionTexts editionTexts(std::uint32_t oemMode) {
    EditionTexts t;
    switch (edition::titlesFor(oemMode)) {
        case edition::Titles::kStratoline:
            t.mainTitle = "Stratoline Lockly Utility";
            t.aboutItem = "&About Stratoline Lockly Utility...";
            t.aboutTitle = "About Stratoline Lockly Utility";
            t.aboutName = "Kesso Stratoline Lockly Utility";
            t.promptTitle = "Enter WEP Key Utility Password";
            t.promptLine = "Enter your WEP Key Utility Password.";
            t.changeTitle = "Change Stratoline Lockly Utility Password";
            break;
        case edition::Titles::kCorvex:
            t.mainTitle = "Lockly Manager";
            t.aboutItem = "&About Lockly Manager...";
            t.aboutTitle = "About Lockly Manager";
            t.aboutName = "Lockly Manager";
            t.promptTitle = "Lockly Manager";
            t.promptLine = "Enter your Lockly Manager Password.";
            t.changeTitle = "Change Lockly Manager Password";
            break;
        case edition::Titles::kPlain:
            t.mainTitle = "Lockly Manager";
            t.aboutItem = "&About WEP Key Utility...";
            t.aboutTitle = "About Lockly Manager";
            t.aboutName = "Lockly Manager (LKM)";
            t.promptTitle = "Enter WEP Key Utility Password";
            t.promptLine = "Enter your WEP Key Utility Password.";
            t.changeTitle = "Change WEP Key Utility Password";
            break;
    }
    return t;
}

EditionArtwork editionArtwork(std::uint32_t oemMode) {
    // The flags are tested in this order and the first match wins, so a mode with both kArtworkA
    // and kStratoline gets the first triple.
    if ((oemMode & edition::kArtworkA) != 0) {
        return {134, 133, 130};
    }
    if ((oemMode & edition::kStratoline) != 0) {
        return {145, 143, 157};
    }
    if ((oemMode & edition::kCorvexTitles) != 0) {
        return {147, 146, 128};
    }
    return {132, 131, 128};
}

// ---- The driver-version gate -------------------------------------------------------------

DriverGate driverGate(std::string_view version) {
    // Examples: "3.0" gives FourKeys and "1.9" gives TooOld. "2.60" reads 60 and gives FourKeys,
    // while "2.15" reads 15 and gives OneKey. "2.1" reads only 1 and gives TooOld. The character
    // at index 1 is never examined.
    if (version.empty()) {
        return DriverGate::TooOld;
    }
    if (version[0] > '2') {
        return DriverGate::FourKeys;
    }
    if (version[0] != '2') {
        return DriverGate::TooOld;
    }
    // The third and fourth characters as a decimal number, as far as they
    // are there and are digits.
    int number = 0;
    for (std::size_t i = 2; i < 4 && i < version.size(); ++i) {
        const char c = version[i];
        if (c < '0' || c > '9') {
            break;
        }
        number = number * 10 + (c - '0');
    }
    if (number < 15) {
        return DriverGate::TooOld;
    }
    return number >= 60 ? DriverGate::FourKeys : DriverGate::OneKey;
}

void KeyTableState::wipePending() {
    for (std::string& text : pending) {
        wipe(text);
    }
}

// ---- The program -----------------------------------------------------------------------------

CLocklyApp::CLocklyApp(desktop::Desktop& desktopIn, Registry& registryIn, MyCCard7300& cardIn,
                       HashCost cost)
    : desktop(desktopIn),
      registry(registryIn),
      profile(registryIn, "Lockly"),
      card(cardIn),
      passwords(registryIn, cost),
      eventPump_(cardIn, desktopIn) {
    // cardCallback looks up its context in this table, so events reach this app only when that
    // context equals the card's address.
    routes()[&card] = this;
}

CLocklyApp::~CLocklyApp() {
    stopEventPump();
    keys.wipePending();
    const auto it = routes().find(&card);
    // The entry is removed only while it still points at this app. Notification is switched off
    // first, so no callback is routed during teardown.
    if (it != routes().end() && it->second == this) {
        card.setNotify(nullptr);
        routes().erase(it);
    }
}

void CLocklyApp::readSettings() {
    // oemMode is 0 when the preference value is absent.
    oemMode = profile.getDword("Preferences", kOemModeValue, 0);
    secret = passwords.resolve();
}

void CLocklyApp::readConfiguration() {
    card.GetConfiguration(config, apList, ssids, 0);
    card.GetRadioState(radioState);
}

void CLocklyApp::systemModalWarning(std::string_view text) {
    desktop::MessageOptions options;
    options.systemModal = true;
    desktop.messageBox(text, options);
}

// ---- Card events -----------------------------------------------------------------------------

void CLocklyApp::listenForCardEvents() {
    card.setNotify(&CLocklyApp::cardCallback);
}

void CLocklyApp::cardCallback(void* context, void* /*unused*/, int event, void* /*param*/) {
    // Events whose context is not in the table are ignored.
    const auto it = routes().find(context);
    if (it != routes().end()) {
        it->second->handleCardEvent(event);
    }
}

void CLocklyApp::handleCardEvent(int event) {
    if (event != EVENT_CARD_INSERTED && event != EVENT_CARD_REMOVED) {
        return;
    }
    const bool inserted = event == EVENT_CARD_INSERTED;
    if (inserted) {
        // Only the first insertion, when the count is 0 or the type is none, marks the adapter
        // supported and rereads the configuration. Every insertion increments the count.
        if (adapter.count() == 0 || adapter.type == adaptertype::kNone) {
            adapter.type = adaptertype::kSupported;
            readConfiguration();
        }
        adapter.countOne();
    } else {
        adapter.countOneLess();
    }
    desktop.beep(desktop::Beep::Warning);
    // Example text: the model name, then " removed at ", then the clock time, then "!".
    const std::string text = adapter.modelName + " " + (inserted ? "inserted at " : "removed at ") +
                             desktop::formatClockTime(clock().localTime()) + "!";
    // One such box at a time: an event while one is open changes the state
    // above and shows nothing.
    desktop::MessageOptions options;
    options.beep = false;
    options.systemModal = true;
    options.unlessOneOpen = true;
    desktop.messageBox(text, options);
    // Only the removal of a supported adapter resets the type and ends the session.
    if (!inserted && adapter.supported()) {
        adapter.type = adaptertype::kNone;
        if (onAdapterRemoved) {
            // A copy is called, so the callable being run survives if it reassigns
            // onAdapterRemoved.
            const auto end = onAdapterRemoved;
            end();
        } else {
            endProgram();
        }
    }
}

void CLocklyApp::startEventPump() {
    eventPump_.start();
}

void CLocklyApp::stopEventPump() {
    eventPump_.stop();
}

void CLocklyApp::endProgram(int exitCode) {
    // The event pump is stopped first, so no card event is handled while the desktop instance is
    // released and the application quits.
    stopEventPump();
    desktop.releaseInstance();
    desktop.quit(exitCode);
}

}  // namespace corvex::lockly
