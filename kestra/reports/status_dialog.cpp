/*
 * Drives the status window. onOpen reads the boot block version, builds the two meters, takes the
 * counter baselines and the status record, and checks the adapter before the first refresh; each
 * timer tick reads the radio state, the cumulative counters and the status record again, then
 * refreshes. refresh builds a label column and a value column line by line from the status,
 * capabilities and configuration records. It picks the association text with a short grace period
 * held in notAssociatedCount_ and lastMode_, and feeds the meters from the app's scale. Texts that
 * rarely change are stored only when they differ, each with a write counter, while the values are
 * stored on every refresh.
 */
#include "kestra/reports/status_dialog.h"

#include <fmt/format.h>

#include "kestra/reports/status_texts.h"

namespace corvex::kestra {

namespace {

constexpr std::string_view kNotAssociated = "Not Associated";
// Put before every value, so each value line starts the same way.
constexpr std::string_view kValuePrefix = " =    ";
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::size_t kBootBlockBytes = 32;
// The longest number of consecutive all-zero refreshes after which an
// association still shows.
constexpr int kAssociationGrace = 2;

// The two columns, line by line.
class Columns {
  public:
    // The first line gets no leading break. blankBefore adds an empty line to both columns, so
    // labels and values stay on matching lines: add("A","1") followed by add("B","2",true) gives
    // labels "A\n\nB" and values " =    1\n\n =    2".
    void add(std::string_view label, std::string_view value, bool blankBefore = false) {
        if (!labels_.empty()) {
            labels_ += '\n';
            values_ += '\n';
        }
        if (blankBefore) {
            labels_ += '\n';
            values_ += '\n';
        }
        labels_ += label;
        values_ += kValuePrefix;
        values_ += value;
    }
    const std::string& labels() const { return labels_; }
    const std::string& values() const { return values_; }

  private:
    std::string labels_;
    std::string values_;
};

}  // namespace

CStatusDialog::CStatusDialog(CKestraApp& app) : app_(app) {}

void CStatusDialog::onOpen() {
    window()->centre();
    window()->setTitle(app_.adapter.modelName + " Status");

    // The boot block's version text, from adapter memory.
    std::uint8_t block[kBootBlockBytes] = {};
    // The buffer starts zeroed, and the stored version text is replaced only when the read
    // succeeds; otherwise the earlier text stays.
    const int r =
        app_.card.ReadAuxRegBytes(kBootBlockAddress, block, static_cast<int>(kBootBlockBytes));
    if (succeeded(app_.card, r)) {
        app_.bootBlockVersion = status::bootBlockText(block);
    }

    // Meters: more signal reads greener; in dBm display the lower meter shows
    // the noise, so more noise reads redder.
    const bool dbm = app_.scale.dbmDisplay(app_.settings.dbmSelected != 0);
    // The meters are shown; left hidden they would never draw.
    upper_ = reportMeter(kRed, kGreen, false);
    // In dBm display the lower meter's colours are swapped, so its high end draws red.
    lower_ = reportMeter(dbm ? kGreen : kRed, dbm ? kRed : kGreen, false);

    app_.card.GetStats(app_.stats);
    // The buffer is cleared before the read, and the beacon baseline is taken only from a read
    // that succeeded. The status read below is not checked; every tick reads it again.
    previousStats_.clear();
    const int s = app_.card.ReadRID(rid::kStats32Cumulative, previousStats_.data(),
                                    static_cast<int>(rid_size::kStats32));
    if (succeeded(app_.card, s)) {
        app_.scale.setBeaconBaseline(previousStats_);
    }
    app_.card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));

    // The timer starts before the adapter checks below; if they fail, close kills it again.
    window()->setTimer(kTimer, app_.settings.screenUpdateTime);

    // The grace state and the saved access point texts start fresh each time the window opens.
    notAssociatedCount_ = 0;
    lastMode_ = 0;
    savedApName_.clear();
    savedApIp_.clear();
    savedApMac_.clear();

    // The window closes when any of these fails: the adapter is gone, the configuration cannot be
    // read, or the capabilities cannot be read.
    if (app_.card.IsInserted() == 0 || !app_.readConfiguration() ||
        !succeeded(app_.card, app_.card.GetCaps(app_.caps))) {
        close(kAdapterGone);
        return;
    }
    // Computed once from the configuration at open; every refresh reuses it.
    dataRateIndex_ = status::dataRateIndex(app_.config);
    firstRefresh_ = true;
    refresh();
}

void CStatusDialog::onTimer(int id) {
    if (id != kTimer) {
        return;
    }
    if (app_.card.IsInserted() == 0) {
        close(kAdapterGone);
        return;
    }
    // A failed counter or status read skips this tick without closing the window, so the last
    // texts stay on show until a read succeeds.
    app_.readRadioOn();
    const int s = app_.card.ReadRID(rid::kStats32Cumulative, app_.stats.data(),
                                    static_cast<int>(rid_size::kStats32));
    if (!succeeded(app_.card, s)) {
        return;
    }
    const int t =
        app_.card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
    if (!succeeded(app_.card, t)) {
        return;
    }
    refresh();
}

void CStatusDialog::onCommand(int id) {
    switch (id) {
        case desktop::kIdOk:
        case desktop::kIdCancel:
            close(id);
            break;
        case kHelp:
            // Help shows the topic that helpContext gives for this dialog's id.
            app_.desktop.showHelpTopic(helpContext(kDialogId));
            break;
        default:
            break;
    }
}

void CStatusDialog::close(int result) {
    window()->killTimer(kTimer);
    endDialog(result);
}

// The checks run in order and the first match wins: radio off, the error bit, the associated bit,
// ad hoc configuration, the configured bit, any other non-zero bits, then all-zero bits. Only the
// associated and ad hoc cases set associated_, which refresh passes on to the link sample.
std::string CStatusDialog::associationState(std::uint16_t mode) {
    if (app_.scale.radioOff()) {
        return std::string(kNotAssociated);
    }
    if ((mode & statusmode::kError) != 0) {
        return "Error";
    }
    if ((mode & statusmode::kAssociated) != 0) {
        associated_ = true;
        notAssociatedCount_ = 0;
        lastMode_ = mode;
        return "Associated";
    }
    if (app_.config.isAdHoc()) {
        associated_ = true;
        return "Ad Hoc Mode";
    }
    if ((mode & statusmode::kConfigured) != 0) {
        lastMode_ = mode;
        return "Configured";
    }
    if (mode != 0) {
        return std::string(kNotAssociated);
    }
    // All-zero mode bits: the adapter may be between access points, so an
    // association shows on for a few refreshes.
    const int before = notAssociatedCount_++;
    if (before > kAssociationGrace) {
        lastMode_ = 0;
        return std::string(kNotAssociated);
    }
    if ((lastMode_ & statusmode::kAssociated) != 0) {
        associated_ = true;
        return "Associated";
    }
    lastMode_ = 0;
    return std::string(kNotAssociated);
}

// An associated mode saves the fresh value and shows it. Without one, the saved value shows while
// the grace holds, and after that saved becomes Not Associated. associationState runs earlier in
// the same refresh, so notAssociatedCount_ already counts this refresh.
std::string CStatusDialog::apLine(std::uint16_t mode, const std::string& value,
                                  std::string& saved) const {
    if ((mode & statusmode::kAssociated) != 0) {
        saved = value;
        return value;
    }
    if (notAssociatedCount_ <= kAssociationGrace && (lastMode_ & statusmode::kAssociated) != 0) {
        return saved;
    }
    saved = std::string(kNotAssociated);
    return saved;
}

// A meter ranging from 0 to 100 that starts at its lower end, draws white text on black and shades
// from startColor to endColor.
MeterState reportMeter(std::uint32_t startColor, std::uint32_t endColor, bool hidden) {
    MeterState meter;
    meter.lower = 0;
    meter.upper = 100;
    meter.position = meter.lower;
    meter.showText = true;
    meter.backgroundColor = kBlack;
    meter.textColor = kWhite;
    meter.startColor = startColor;
    meter.endColor = endColor;
    meter.hidden = hidden;
    return meter;
}

// dbmMagnitude is kept only in dBm mode and is zero otherwise.
void feedMeter(MeterState& meter, const quality::MeterFeed& feed) {
    meter.dbmMode = feed.unit == quality::MeterFeed::Unit::kDbm;
    meter.position = feed.position;
    meter.hasValue = feed.hasValue;
    meter.dbmMagnitude = meter.dbmMode ? static_cast<int>(feed.dbm) : 0;
}

// associated_ is cleared on every refresh and set only by associationState, which the Status line
// calls before the link sample is built.
void CStatusDialog::refresh() {
    CCardX200& card = app_.card;
    const StatusRecord& st = app_.status;
    const CapsRecord& caps = app_.caps;
    const CfgX200& cfg = app_.config;
    const std::uint16_t mode = st.modeFlags();
    // Only the low byte of the operating mode is compared with the opmode values.
    const std::uint8_t opMode = static_cast<std::uint8_t>(cfg.operatingMode() & 0xFF);
    associated_ = false;

    std::string bus;
    card.GetBusType(bus);
    std::string driverVersion;
    card.GetDriverVersion(driverVersion);

    Columns c;
    c.add("Device", status::deviceText(bus));
    c.add("Manufacturer", status::manufacturerText(caps));
    c.add("Firmware Version", "V" + caps.firmwareVersion());
    c.add("Boot Block Version", "V" + app_.bootBlockVersion);
    c.add("NDIS Driver Version", "V" + driverVersion);
    // Records with extended fields show the short radio header setting; older ones show the
    // modulation, where an unset value counts as MOK.
    if (st.hasExtendedFields()) {
        c.add("Using Short Radio Headers", st.shortRadioHeaders().value_or(false) ? "Yes" : "No");
    } else {
        const std::uint16_t m = cfg.modulation();
        c.add("Modulation", m == modulation::kUnset || m == modulation::kMok ? "MOK Modulation"
                                                                             : "CCK Modulation");
    }
    c.add("WEP (Wired Equivalent Privacy)", cfg.wepEnabled() ? "Enabled" : "Not Enabled");
    c.add("Authentication Type", cfg.openSystem() ? "Open" : "Shared Key");
    c.add("Antenna Selection", status::antennaText(cfg));
    const std::uint16_t set = caps.channelSet();
    c.add("Channel Set", channelSetName(set));
    // The Call ID line appears only for the two Japan channel sets, and only when the capabilities
    // carry an ID.
    if ((set == channelset::kJapan || set == channelset::kJapanWideband) && caps.hasCallId()) {
        c.add("Call ID", caps.callIdText());
    }
    c.add("Client Name", cfg.nodeName());
    const status::MacLine mac = status::macLine(cfg, caps);
    c.add(mac.label, mac.value);
    c.add("Current Link Speed", status::linkSpeedText(st));
    c.add("Data Rate", status::dataRateText(dataRateIndex_));
    c.add("Current Power Level", status::powerLevelText(cfg, caps));
    c.add("Available Power Levels", status::availablePowerText(caps));
    c.add("Channel (Frequency)", status::channelText(st.channel(), set));
    c.add("Status", associationState(mode), true);
    // The status record's SSID is used when the adapter is associated or when that SSID has any
    // length; otherwise the first configured SSID is shown.
    const bool useStatusSsid = (mode & statusmode::kAssociated) != 0 || st.ssidLength() != 0;
    c.add("SSID", useStatusSsid ? st.ssid() : app_.ssids.ssid(0));
    // Any operating mode other than infrastructure reads Ad Hoc, but the beacon period line
    // appears only for the exact ad hoc value.
    c.add("Network Type", opMode == opmode::kInfrastructure ? "Infrastructure" : "Ad Hoc");
    c.add("Power Save Mode", status::powerSaveText(cfg.powerSaveMode()));
    if (opMode == opmode::kAdHoc) {
        c.add("Beacon Period", fmt::format("{} ms.", cfg.beaconPeriod()));
    }
    // The access point lines appear only in infrastructure mode, and the IP line also needs a
    // known address.
    if (opMode == opmode::kInfrastructure) {
        c.add("Associated Access Point Name", apLine(mode, status::apNameText(st), savedApName_));
        if (st.apIpAddressKnown()) {
            c.add("Associated Access Point IP Address",
                  apLine(mode, ipv4Text(*st.apIpAddress()), savedApIp_));
        }
        c.add("Associated Access Point MAC", apLine(mode, macText(st.apMacAddress()), savedApMac_));
    }
    const status::UpTime up = status::upTimeText(app_.stats.value(Statistics32::kUpTimeSeconds));
    c.add(up.label, up.value);

    // Meters and rating.
    const bool dbmSelected = app_.settings.dbmSelected != 0;
    const bool dbm = app_.scale.dbmDisplay(dbmSelected);
    quality::LinkSample sample{st, caps, cfg, &app_.stats, dbmSelected, associated_};
    const quality::LinkReading reading = app_.scale.read(quality::ScaleUser::kStatusReport, sample);
    // When the reading is not live, both meters get a default-constructed feed.
    if (reading.live) {
        feedMeter(upper_, reading.upper);
        feedMeter(lower_, reading.lower);
    } else {
        feedMeter(upper_, {});
        feedMeter(lower_, {});
    }
    const std::string meterLabels =
        "\n" + std::string(quality::strengthMeterLabel(quality::ScaleUser::kStatusReport)) +
        "\n\n" +
        std::string(quality::qualityMeterLabel(quality::ScaleUser::kStatusReport, dbm,
                                               caps.hasSoftware(swcaps::kSignalQuality)));
    const std::string ratingLabel(quality::ratingLabel(dbm));

    // Writing: what rarely changes only when it changed.
    if (firstRefresh_ || c.labels() != labels_) {
        labels_ = c.labels();
        ++labelWrites_;
    }
    if (firstRefresh_ || meterLabels != meterLabels_) {
        meterLabels_ = meterLabels;
        ++meterLabelWrites_;
    }
    if (firstRefresh_ || ratingLabel != ratingLabel_) {
        ratingLabel_ = ratingLabel;
        ++ratingLabelWrites_;
    }
    firstRefresh_ = false;
    values_ = c.values();
    ++valueWrites_;
    spacer_ = "\n\n\n";
    ratingText_ = reading.ratingText;
    ++ratingPaints_;
}

}  // namespace corvex::kestra
