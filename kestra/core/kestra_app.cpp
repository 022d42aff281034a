#include "kestra/core/kestra_app.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "contract/records_text.h"

namespace corvex::kestra {

namespace {

// How often the pump asks the library for card events while it has no event
// socket to watch.

// Home key search: the first key table read and at most four more.
constexpr int kHomeKeyReads = 5;
constexpr std::size_t kHomeKeyBytes = 5;

// The card a program's callback names, and the program it belongs to. The
// library's callback carries only the card, so the route from card to program
// is kept here; one entry per running program object.
std::map<const void*, CKestraApp*>& routes() {
    static std::map<const void*, CKestraApp*> table;
    return table;
}

}  // namespace

bool driverVersionPasses(std::string_view version) {
    if (version.empty()) {
        return false;
    }
    if (version[0] > '2') {
        return true;
    }
    if (version[0] != '2' || version.size() < 3) {
        return false;
    }
    // The third and fourth characters, read as a decimal number as far as
    // they are digits.
    int number = 0;
    bool digits = false;
    for (std::size_t i = 2; i < 4 && i < version.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(version[i])) == 0) {
            break;
        }
        number = number * 10 + (version[i] - '0');
        digits = true;
    }
    return digits && number > 14;
}

std::string homeKeyText(const WepKeyRecord& entry) {
    const auto key = entry.keyField();
    return hexText(std::span<const std::uint8_t>(key.data(), kHomeKeyBytes));
}

bool succeeded(const CCard& card, int result) {
    return cardCallOk(card, result);
}

CKestraApp::CKestraApp(desktop::Desktop& desktopIn, Registry& registryIn, MyCCard7300& cardIn,
                       quality::LinkQualityScale& scaleIn, std::string programPathIn,
                       std::string commandLineIn)
    : desktop(desktopIn),
      registry(registryIn),
      profile(registryIn, "Kestra"),
      card(cardIn),
      scale(scaleIn),
      programPath(std::move(programPathIn)),
      commandLine(std::move(commandLineIn)),
      eventPump_(cardIn, desktopIn) {
    routes()[&card] = this;
}

CKestraApp::~CKestraApp() {
    stopEventPump();
    const auto it = routes().find(&card);
    if (it != routes().end() && it->second == this) {
        card.setNotify(nullptr);
        routes().erase(it);
    }
}

// ---- Adapter reads ---------------------------------------------------------------------

std::optional<SignalStrengthTable> CKestraApp::readSignalTable() {
    SignalStrengthTable table;
    table.clear();
    const int r = card.ReadRID(rid::kSignalStrengthTable, table.data(),
                               static_cast<int>(rid_size::kSignalStrengthTable));
    if (!succeeded(card, r)) {
        return std::nullopt;
    }
    return table;
}

void CKestraApp::readHomeKey() {
    homeKey.clear();
    homeKeyFound = false;
    for (int i = 0; i < kHomeKeyReads; ++i) {
        WepKeyRecord entry;
        entry.clear();
        const std::uint16_t record = i == 0 ? rid::kFirstWepKey : rid::kNextWepKey;
        const int r = card.ReadRID(record, entry.data(), static_cast<int>(rid_size::kWepKey));
        if (succeeded(card, r) && entry.keyIndex() == WepKeyRecord::kHomeKeyIndex &&
            entry.keyLength() != 0) {
            homeKey = homeKeyText(entry);
            homeKeyFound = true;
            return;
        }
    }
}

bool CKestraApp::readConfiguration() {
    const int r = card.GetConfiguration(config, apList, ssids, 0);
    if (succeeded(card, r)) {
        configRead = true;
        return true;
    }
    return false;
}

std::optional<bool> CKestraApp::readRadioOn() {
    int on = 0;
    const int r = card.GetRadioState(on);
    const bool ok = succeeded(card, r);
    scale.noteRadioState(ok, on);
    if (!ok) {
        return std::nullopt;
    }
    return on != 0;
}

// ---- Messages ----------------------------------------------------------------------------

void CKestraApp::cardEventMessage(std::string_view text) {
    if (messageFlag) {
        return;
    }
    desktop::MessageOptions options;
    options.icon = desktop::MsgIcon::Warning;
    options.beep = false;  // the event's own beep sounded already
    options.systemModal = true;
    options.unlessOneOpen = true;
    desktop.messageBox(text, options);
}

// ---- Card events ---------------------------------------------------------------------------

void CKestraApp::listenForCardEvents() {
    card.setNotify(&CKestraApp::cardCallback);
}

void CKestraApp::cardCallback(void* context, void* /*unused*/, int event, void* param) {
    const auto it = routes().find(context);
    if (it == routes().end()) {
        return;
    }
    CKestraApp& app = *it->second;
    if (app.holding_ && event != EVENT_CARD_FLASH) {
        const auto* adapter = static_cast<const std::uint32_t*>(param);
        app.held_.push_back({event, adapter != nullptr ? *adapter : 0});
        return;
    }
    if (app.onCardEvent) {
        // A copy: the handler may end the program, and with it the listener.
        const auto handler = app.onCardEvent;
        handler(event, param);
    }
}

void CKestraApp::startEventPump() {
    eventPump_.start();
}

void CKestraApp::stopEventPump() {
    // Stopped for good: a hold that ends later leaves it stopped.
    pumpWasRunning_ = false;
    eventPump_.stop();
}

void CKestraApp::holdCardEvents() {
    if (holding_) {
        return;
    }
    holding_ = true;
    pumpWasRunning_ = eventPump_.running();
    eventPump_.stop();
}

void CKestraApp::releaseCardEvents() {
    if (!holding_) {
        return;
    }
    holding_ = false;
    if (pumpWasRunning_) {
        eventPump_.start();
    }
    const std::vector<HeldEvent> kept = std::exchange(held_, {});
    for (HeldEvent e : kept) {
        if (!onCardEvent) {
            break;  // the program ended on an earlier one
        }
        const auto handler = onCardEvent;
        handler(e.event, &e.adapter);
    }
}

// ---- Start and end -------------------------------------------------------------------------

void CKestraApp::publishDiagnosticsApp() {
    if (!registry.keyExists(Hive::LocalMachine, kWepStateKey)) {
        return;  // the key is never created
    }
    // The running program's own file, never a path a user's settings could
    // choose; a user the machine hive does not let write leaves it alone.
    registry.setValue(Hive::LocalMachine, kWepStateKey, kDiagnosticsAppValue,
                      RegValue::sz(programPath));
}

void CKestraApp::exitInstance() {
    if (exited_) {
        return;
    }
    exited_ = true;
    if (endChildPrograms) {
        endChildPrograms();
    }
    stopEventPump();
    settings.save(profile);
    settingsWritten_ = true;
    desktop.releaseInstance();
}

void CKestraApp::endProgram(int exitCode) {
    exitInstance();
    desktop.quit(exitCode);
}

void CKestraApp::abandon(int exitCode) {
    exited_ = true;
    if (endChildPrograms) {
        endChildPrograms();
    }
    stopEventPump();
    desktop.releaseInstance();
    desktop.quit(exitCode);
}

}  // namespace corvex::kestra
