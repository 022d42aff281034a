/*
 * Runs the linktest window. It starts a ping child program at an address and, on a timer, reads
 * the adapter's statistics and status to fill three text columns, two meters, a rating and one
 * session log row per refresh. linktestCommand checks the adapter, radio and association before
 * running the dialog modally. onOpen loads the settings and takes counter baselines for the
 * cumulative column. start validates and stores the fields, takes baselines for the current
 * column, starts the timer, refreshes once and launches the ping; a second Start stops it. stop,
 * close, OK, onClose and the destructor each end the ping through endPing, and the app's
 * endChildPrograms hook points at it while the window is open.
 */
#include "kestra/link/linktest_dialog.h"

#include <fmt/format.h>

#include <algorithm>

#include "adapter/card/number_field.h"
#include "kestra/link/link_rules.h"
#include "kestra/link/session_export.h"
#include "kestra/reports/status_texts.h"

namespace corvex::kestra {

namespace {

constexpr std::string_view kNotAssociated = "Not Associated";
// Current-column values start with kCurrentPrefix and cumulative ones with kCumulativeIndent,
// lining them up under the headings.
constexpr std::string_view kCurrentPrefix = "=    ";
constexpr std::string_view kCumulativeIndent = "       ";
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
// Count and size restored by the Defaults command.
constexpr int kDefaultCount = 4;
constexpr int kDefaultSize = 100;

// Three columns, one line each per item.
class Columns {
  public:
    // Every add appends to all three strings, with a newline before each line but the first. The
    // columns therefore always hold the same number of lines and stay aligned row for row, and
    // empty parts still keep their row.
    void add(std::string_view label, std::string_view current, std::string_view cumulative) {
        if (lines_++ > 0) {
            labels_ += '\n';
            current_ += '\n';
            cumulative_ += '\n';
        }
        labels_ += label;
        current_ += current;
        cumulative_ += cumulative;
    }
    const std::string& labels() const { return labels_; }
    const std::string& current() const { return current_; }
    const std::string& cumulative() const { return cumulative_; }

  private:
    int lines_ = 0;
    std::string labels_;
    std::string current_;
    std::string cumulative_;
};

bool isSupported(const CKestraApp& app) {
    return app.adapter.supported();
}

}  // namespace

CLinktestDialog::CLinktestDialog(CKestraApp& app, link::PingRoutes routes)
    : app_(app), routes_(std::move(routes)) {}

// The hook's lambda captures this, so it is cleared before the dialog goes away.
CLinktestDialog::~CLinktestDialog() {
    endPing();
    if (app_.endChildPrograms) {
        app_.endChildPrograms = nullptr;
    }
}

// ---- Fields -----------------------------------------------------------------------------

void CLinktestDialog::setCountText(std::string text) {
    countText_ = std::move(text);
    // The slider follows only for counts 1..kMaxCount; other text stays as typed for readFields to
    // judge.
    if (const auto n = parseNumber(countText_); n && *n >= 1 && *n <= kMaxCount) {
        countSlider_ = *n;
    }
}

void CLinktestDialog::setSizeText(std::string text) {
    sizeText_ = std::move(text);
    // Sizes below kMinSizeSlider may still pass readFields, which accepts from 0, but they leave
    // the slider where it was.
    if (const auto n = parseNumber(sizeText_); n && *n >= kMinSizeSlider && *n <= kMaxSize) {
        sizeSlider_ = *n;
    }
}

// Both edits are rewritten from their sliders, so moving one slider also replaces out-of-range
// text in the other edit.
void CLinktestDialog::setCountSlider(int position) {
    countSlider_ = std::clamp(position, 1, kMaxCount);
    countText_ = std::to_string(countSlider_);
    sizeText_ = std::to_string(sizeSlider_);
}

void CLinktestDialog::setSizeSlider(int position) {
    sizeSlider_ = std::clamp(position, kMinSizeSlider, kMaxSize);
    countText_ = std::to_string(countSlider_);
    sizeText_ = std::to_string(sizeSlider_);
}

void CLinktestDialog::setContinuous(bool on) {
    continuous_ = on;
}

// Shows the message, asks the view through focus_ to focus the control, and repaints.
void CLinktestDialog::refused(std::string_view message, int control) {
    app_.desktop.messageBox(message, desktop::MessageOptions{});
    focus_ = control;
    if (window() != nullptr) {
        window()->invalidate();
    }
}

// An empty address passes here; start refuses it separately. The count is checked only when not
// continuous, and count and size may be 0 here, while start requires a count of at least 1.
bool CLinktestDialog::readFields() {
    const auto address = link::normalizeIpAddress(addressText_);
    if (!address) {
        refused("Please enter a valid IP Address", kAddress);
        return false;
    }
    addressText_ = *address;
    if (!continuous_) {
        const auto count = parseNumber(countText_);
        if (!count || *count < 0 || *count > kMaxCount) {
            refused(rangeMessage(0, kMaxCount), kCountEdit);
            return false;
        }
    }
    const auto size = parseNumber(sizeText_);
    if (!size || *size < 0 || *size > kMaxSize) {
        refused(rangeMessage(0, kMaxSize), kSizeEdit);
        return false;
    }
    // Re-applying the accepted texts moves the sliders to them.
    setCountText(countText_);
    setSizeText(sizeText_);
    return true;
}

void CLinktestDialog::storeSettings() {
    KestraSettings& s = app_.settings;
    s.continuousLinktest = continuous_ ? 1 : 0;
    s.linktestIpAddress = addressText_;
    // A disabled count edit keeps what it showed.
    if (const auto count = parseNumber(countText_); count && *count >= 0 && *count <= kMaxCount) {
        s.linktestCount = static_cast<std::uint32_t>(*count);
    }
    if (const auto size = parseNumber(sizeText_); size && *size >= 0 && *size <= kMaxSize) {
        s.linktestPacketSize = static_cast<std::uint32_t>(*size);
    }
}

// ---- Opening ----------------------------------------------------------------------------

void CLinktestDialog::onOpen() {
    window()->centre();
    window()->setTitle("Linktest");
    // Start of the elapsed time written into each session row.
    openedAt_ = app_.clock().now();

    const bool dbm = app_.scale.dbmDisplay(app_.settings.dbmSelected != 0);
    // The lower meter's two colours are swapped when dBm is shown on a supported adapter.
    upper_ = reportMeter(kRed, kGreen, true);
    if (dbm && isSupported(app_)) {
        lower_ = reportMeter(kGreen, kRed, true);
    } else {
        lower_ = reportMeter(kRed, kGreen, true);
    }

    // The kAdapterGone result makes linktestCommand report an access error.
    if (!isSupported(app_)) {
        close(kAdapterGone);
        return;
    }
    app_.readConfiguration();
    app_.card.GetCaps(app_.caps);
    const int s =
        app_.card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
    const StatusRecord& st = app_.status;
    // Prefills the address with the access point's IP only when the status read succeeded and
    // carries the extended fields. The adapter must also be associated in infrastructure mode,
    // with that IP known; the stored address is then overwritten.
    if (succeeded(app_.card, s) && st.hasExtendedFields() && st.isAssociated() &&
        app_.config.operatingMode() != 0 && st.apIpAddressKnown()) {
        const Ipv4Address ip = *st.apIpAddress();
        app_.settings.linktestIpAddress = fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
    }
    const int r = app_.card.ReadRID(rid::kStats32Cumulative, app_.stats.data(),
                                    static_cast<int>(rid_size::kStats32));
    if (!succeeded(app_.card, r)) {
        close(kAdapterGone);
        return;
    }
    // Baselines for the cumulative column, counted from when the window opened.
    openRx_ = app_.stats.value(Statistics32::kRxUnicast);
    openTx_ = app_.stats.value(Statistics32::kTxUnicast);

    continuous_ = app_.settings.continuousLinktest != 0;
    // Sliders are clamped to their ranges while the edits show the stored numbers as they are; a
    // stored count of 0 shows "0" with the slider at 1.
    countSlider_ =
        static_cast<int>(std::clamp<std::uint32_t>(app_.settings.linktestCount, 1, kMaxCount));
    sizeSlider_ = static_cast<int>(
        std::clamp<std::uint32_t>(app_.settings.linktestPacketSize, kMinSizeSlider, kMaxSize));
    countText_ = std::to_string(app_.settings.linktestCount);
    sizeText_ = std::to_string(app_.settings.linktestPacketSize);
    addressText_ = app_.settings.linktestIpAddress;

    // Whatever ends the program ends the ping too.
    app_.endChildPrograms = [this] { endPing(); };
}

// ---- Commands ---------------------------------------------------------------------------

void CLinktestDialog::onCommand(int id) {
    switch (id) {
        case kStart:
            start();
            break;
        case kDefaults:
            // setCountText and setSizeText keep the sliders in step; the cleared address must be
            // filled in before Start succeeds.
            continuous_ = false;
            setCountText(std::to_string(kDefaultCount));
            setSizeText(std::to_string(kDefaultSize));
            addressText_.clear();
            break;
        case kContinuous:
            setContinuous(!continuous_);
            break;
        case kExport:
            link::exportSession(app_.desktop, log_, "Export Linktest Session", "linktest");
            break;
        case kHelp:
            app_.desktop.showHelpTopic(helpContext(kDialogId));
            break;
        case desktop::kIdOk:
            // On refusal readFields has already shown the message and repainted, so this returns
            // without the repaint below.
            if (!readFields()) {
                return;
            }
            // The ping and the timer end before the settings are stored and the dialog ends.
            endPing();
            window()->killTimer(kTimer);
            running_ = false;
            startText_ = "&Start";
            showMeters(false);
            storeSettings();
            endDialog(desktop::kIdOk);
            break;
        case desktop::kIdCancel:
            // Cancel leaves the stored settings unchanged.
            if (running_ || ping_) {
                endPing();
                window()->killTimer(kTimer);
                running_ = false;
                showMeters(false);
            }
            endDialog(desktop::kIdCancel);
            break;
        default:
            break;
    }
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CLinktestDialog::start() {
    if (!readFields()) {
        return;
    }
    // An empty address passes readFields but gives ping no target.
    if (addressText_.empty()) {
        app_.desktop.messageBox("You must specify an IP address before running a linktest!",
                                desktop::MessageOptions{});
        focus_ = kAddress;
        return;
    }
    // A count of 0 would start a ping that sends nothing and shows 0 %.
    if (!continuous_ && parseNumber(countText_).value_or(0) < 1) {
        refused(rangeMessage(1, kMaxCount), kCountEdit);
        return;
    }
    // Stored before the running check, so pressing Stop also saves the fields; startPing reads
    // count and size from these settings.
    storeSettings();
    if (running_) {
        stop();
        return;
    }
    if (isSupported(app_)) {
        // Only the second read's result is checked. Its counters become the baselines for the
        // Current column and the transmit percentage; without a supported adapter the earlier
        // baselines stay.
        app_.card.ReadRID(rid::kStats32Cumulative, app_.stats.data(),
                          static_cast<int>(rid_size::kStats32));
        const int r = app_.card.ReadRID(rid::kStats32Cumulative, app_.stats.data(),
                                        static_cast<int>(rid_size::kStats32));
        if (!succeeded(app_.card, r)) {
            close(kAdapterGone);
            return;
        }
        startRx_ = app_.stats.value(Statistics32::kRxUnicast);
        startTx_ = app_.stats.value(Statistics32::kTxUnicast);
        startFailed_ = app_.stats.value(Statistics32::kTxFailed);
    }
    // The timer is started before the first tick so that tick's idle handling can kill it.
    window()->setTimer(kTimer, kPeriodMs);
    running_ = true;
    startText_ = "&Stop";
    showMeters(true);

    // One refresh at once; tick closes the dialog when the adapter is gone, so this is checked
    // before starting the ping.
    tick();
    if (!running_ || window() == nullptr) {
        return;
    }
    if (!startPing()) {
        // Nothing runs: back to idle, as if stopped.
        stop();
        return;
    }
    window()->bringToFront();
}

void CLinktestDialog::stop() {
    window()->killTimer(kTimer);
    endPing();
    running_ = false;
    startText_ = "&Start";
    showMeters(false);
}

bool CLinktestDialog::startPing() {
    link::PingRequest request;
    request.address = addressText_;
    // Count and size come from the settings storeSettings just wrote, not from the edits.
    request.count = app_.settings.linktestCount;
    request.size = app_.settings.linktestPacketSize;
    request.continuous = continuous_;
    // An all-zero configured MAC counts as unset, and the factory MAC is used instead.
    const MacAddress configured = app_.config.macAddress();
    const bool set =
        std::any_of(configured.begin(), configured.end(), [](std::uint8_t b) { return b != 0; });
    const MacAddress mac = set ? configured : app_.caps.factoryMacAddress();
    // routes_ gives candidate command lines in order, and the first that starts is kept. Each
    // failure is added to one message, which is shown only if none of them start.
    const auto commands = routes_.commands(request, mac, app_.card.AdapterIndex());
    std::string failure;
    for (const auto& argv : commands) {
        std::string error;
        if (const auto handle = app_.desktop.startProgram(argv, error)) {
            ping_ = *handle;
            return true;
        }
        if (failure.empty()) {
            failure =
                fmt::format("Cannot start the linktest's ping \"{}\": {}", argv.front(), error);
        } else {
            failure += fmt::format("\nCannot start \"{}\" either: {}", argv.front(), error);
        }
    }
    app_.desktop.messageBox(failure, desktop::MessageOptions{});
    return false;
}

void CLinktestDialog::endPing() {
    // Resetting ping_ makes a second call do nothing.
    if (ping_) {
        app_.desktop.terminateProgram(*ping_);
        ping_.reset();
    }
}

void CLinktestDialog::showMeters(bool shown) {
    upper_.hidden = !shown;
    lower_.hidden = !shown;
}

void CLinktestDialog::close(int result) {
    // Does nothing when there is no window.
    if (window() == nullptr) {
        return;
    }
    window()->killTimer(kTimer);
    endPing();
    endDialog(result);
}

void CLinktestDialog::onClose(int) {
    // However the window ends, no ping outlives it.
    endPing();
    // Clears the running state and the app's hook, whose lambda captures this.
    running_ = false;
    app_.endChildPrograms = nullptr;
}

// ---- Refresh ----------------------------------------------------------------------------

void CLinktestDialog::onTimer(int id) {
    if (id == kTimer) {
        tick();
    }
    // Repaints after every timer event, whatever its id.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CLinktestDialog::tick() {
    // A lost adapter ends the dialog and skips the refresh.
    if (!isSupported(app_)) {
        showMeters(false);
        close(kAdapterGone);
        return;
    }
    // A ping that exited by itself returns the dialog to idle; its handle is only dropped, since
    // the program has already stopped.
    if (ping_ && !app_.desktop.programRunning(*ping_)) {
        window()->killTimer(kTimer);
        ping_.reset();
        running_ = false;
        startText_ = "&Start";
        showMeters(false);
    }
    refresh();
}

void CLinktestDialog::refresh() {
    CCardX200& card = app_.card;
    // A failed statistics read leaves the last counters.
    card.ReadRID(rid::kStats32Cumulative, app_.stats.data(), static_cast<int>(rid_size::kStats32));
    const int t =
        card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
    const bool statusRead = succeeded(card, t);
    // A failed status read also ends a running test.
    if (ping_ && (!statusRead || !app_.desktop.programRunning(*ping_))) {
        // The test is over: a ping still running is ended, not forgotten.
        window()->killTimer(kTimer);
        endPing();
        running_ = false;
        startText_ = "&Start";
    }

    const StatusRecord& st = app_.status;
    const CfgX200& cfg = app_.config;
    const Statistics32& stats = app_.stats;
    const std::uint16_t mode = st.modeFlags();
    const bool infrastructure = cfg.operatingMode() != 0;
    const bool associated = st.isAssociated();
    const std::uint32_t rx = stats.value(Statistics32::kRxUnicast);
    const std::uint32_t tx = stats.value(Statistics32::kTxUnicast);
    const std::uint32_t failed = stats.value(Statistics32::kTxFailed);
    const std::uint32_t count = app_.settings.linktestCount;
    // Current-column counts since Start, taken modulo 2^32 like the percentages.
    const std::uint32_t rxNow = rx - startRx_;
    const std::uint32_t txNow = tx - startTx_;
    // Percentages are shown only when idle, that is after a run has finished or been stopped; they
    // use the stored count.
    const bool percents = !ping_ && !running_;
    const unsigned rxPct = link::percentReceived(rx, startRx_, count);
    // Passing the raw transmitted counter makes the transmit percentage 0 only while that counter
    // reads 0.
    const unsigned txPct = link::percentTransmitted(failed, startFailed_, count, tx);
    const std::string state = link::associationState(mode, cfg.operatingMode());
    const std::string speed =
        associated ? link::rateText(st.transmitRate()) : std::string(kNotAssociated);

    Columns c;
    const std::string prefix(kCurrentPrefix);
    const std::string indent(kCumulativeIndent);
    c.add("Receive Statistics", "                 Current", "    Cumulative Total");
    c.add(std::string(27, '-'), "  " + std::string(41, '-'), std::string(36, '-'));
    c.add("Packets Received OK", prefix + std::to_string(rxNow),
          indent + std::to_string(rx - openRx_));
    if (percents) {
        c.add("Percent Packets Received OK", prefix + std::to_string(rxPct) + "%", "");
    } else {
        // A blank row stands in for a hidden percentage, so the rows below keep their positions.
        c.add("", "", "");
    }
    c.add("", "", "");
    c.add("Transmit Statistics", "", "");
    c.add(std::string(27, '-'), "", "");
    c.add("Packets Transmitted OK", prefix + std::to_string(txNow),
          indent + std::to_string(tx - openTx_));
    if (percents) {
        c.add("Percent Packets Transmitted OK", prefix + std::to_string(txPct) + "%", "");
    } else {
        c.add("", "", "");
    }
    c.add("Status", prefix + state, "");
    c.add("Current Link Speed", prefix + speed, "");
    std::string apName;
    std::string apMac;
    // Access point rows appear only in infrastructure mode.
    if (infrastructure) {
        apName = associated ? status::apNameText(st) : std::string(kNotAssociated);
        apMac = associated ? macText(st.apMacAddress()) : std::string(kNotAssociated);
        c.add("Associated Access Point Name", prefix + apName, "");
        c.add("Associated Access Point MAC", prefix + apMac, "");
    }
    labels_ = c.labels();
    current_ = c.current();
    cumulative_ = c.cumulative();

    // Meters and rating.
    const bool dbmSelected = app_.settings.dbmSelected != 0;
    const bool dbm = app_.scale.dbmDisplay(dbmSelected);
    quality::LinkSample sample{st, app_.caps, cfg, &app_.stats, dbmSelected, true};
    const quality::LinkReading reading = app_.scale.read(quality::ScaleUser::kLinktest, sample);
    const bool live = associated || cfg.operatingMode() == 0;
    // Meters are fed only when associated or in ad hoc mode and the reading is live; otherwise
    // they get an empty reading.
    if (live && reading.live) {
        feedMeter(upper_, reading.upper);
        feedMeter(lower_, reading.lower);
    } else {
        feedMeter(upper_, {});
        feedMeter(lower_, {});
    }
    meterLabels_ =
        std::string(quality::strengthMeterLabel(quality::ScaleUser::kLinktest)) + "\n\n" +
        std::string(quality::qualityMeterLabel(quality::ScaleUser::kLinktest, dbm,
                                               app_.caps.hasSoftware(swcaps::kSignalQuality)));
    spacer_ = "\n\n";
    ratingLabel_ = std::string(quality::ratingLabel(dbm));
    ratingText_ = live && reading.live ? reading.ratingText : std::string(kNotAssociated);
    ++ratingPaints_;

    // The session row.
    session::Row row;
    const LocalTime now = app_.clock().localTime();
    row.time =
        session::isoLocalText(now.year, now.month, now.day, now.hour, now.minute, now.second);
    row.elapsedMs = static_cast<std::int64_t>((app_.clock().now() - openedAt_) / 1000);
    row.state = state;
    // The row gets the AP name and MAC only when they are real values, not the "Not Associated"
    // text.
    if (infrastructure && associated) {
        row.apName = apName;
        row.apMac = apMac;
    }
    row.channel = st.channel();
    if (associated) {
        row.rateMbps = link::rateMbps(st.transmitRate());
    }
    if (live && reading.live) {
        row.strengthPct = reading.strengthPercent;
        if (reading.dbmDisplay) {
            // Noise is stored negated.
            row.noiseDbm = -static_cast<std::int64_t>(reading.noiseDbm);
            row.snrDb = reading.snr;
        } else {
            row.qualityPct = reading.qualityPercent;
            row.rating = reading.ratingText;
        }
    }
    row.rxOk = rxNow;
    row.txOk = txNow;
    // The row carries percentages only when they were shown.
    if (percents) {
        row.rxPct = rxPct;
        row.txPct = txPct;
    }
    // log_ is what the Export command writes out.
    log_.add(std::move(row));
}

// ---- The opening command ----------------------------------------------------------------

void linktestCommand(CKestraApp& app, desktop::Window* owner) {
    if (!app.adapter.supported()) {
        app.warn(kNoAdaptersFound);
        return;
    }
    const auto on = app.readRadioOn();
    // Only a radio known to be off blocks the test; an unknown state lets it go on.
    if (on && !*on) {
        app.warn("You cannot run a Linktest because the radio in your " + app.adapter.modelName +
                 " Wireless Ethernet Adapter is not on!");
        return;
    }
    app.readConfiguration();
    const int s =
        app.card.ReadRID(rid::kStatus, app.status.data(), static_cast<int>(rid_size::kStatus));
    if (!succeeded(app.card, s)) {
        // A failed status read ends the command without a message.
        return;
    }
    // Association is required only in infrastructure mode; ad hoc passes.
    if (!app.status.isAssociated() && app.config.operatingMode() != 0) {
        app.warn(
            "You cannot run a Linktest because your Corvex Wireless Ethernet Adapter is not "
            "Associated!");
        return;
    }
    CLinktestDialog dialog(app, link::PingRoutes::forProgram(app.programPath));
    const int result = app.desktop.runModal(dialog, owner);
    // Any other result, such as kAdapterGone from close, means the adapter could not be reached.
    if (result != desktop::kIdOk && result != desktop::kIdCancel) {
        app.warn("Error Number (32) - Cannot access the Corvex Wireless Ethernet Adapter! ");
    }
}

}  // namespace corvex::kestra
