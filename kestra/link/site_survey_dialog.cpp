/*
 * Runs the site survey window. Each timer tick, sample() reads the status and echo-test records
 * from the card and derives the link reading; display() turns that into texts, meters and graphs,
 * advances the echo test's state and calls logRow() to append one session row. Start, Stop and
 * Setup drive an active echo test only by writing an echo request record, whose progress is then
 * read back on later samples. The flags echoRunning_, continuous_, startPending_, activeShown_ and
 * justStarted_ carry the test's state between commands and ticks.
 */
#include "kestra/link/site_survey_dialog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "kestra/link/active_setup_dialog.h"
#include "kestra/link/link_rules.h"
#include "kestra/link/session_export.h"
#include "kestra/reports/status_texts.h"
#include "radiocard/results.h"

namespace corvex::kestra {

namespace {

constexpr std::string_view kNotAssociated = "Not Associated";
constexpr std::uint32_t kRed = 0x0000FF;
constexpr std::uint32_t kGreen = 0x00FF00;

void setPercent(MeterState& meter, int percent) {
    meter.dbmMode = false;
    meter.position = percent;
    meter.hasValue = true;
}

// Active mode needs driver version 2.53 or later: the first character above
// '2', or '2' with the third and fourth characters at least 53.
bool driverVersionForActiveMode(const std::string& version) {
    if (version.empty()) {
        return false;
    }
    if (version[0] > '2') {
        return true;
    }
    if (version[0] != '2' || version.size() < 4 ||
        !std::isdigit(static_cast<unsigned char>(version[2])) ||
        !std::isdigit(static_cast<unsigned char>(version[3]))) {
        return false;
    }
    return (version[2] - '0') * 10 + (version[3] - '0') >= 53;
}

// The access point's name for the survey: up to 16 characters, or "No Name
// Specified" when it is empty or holds a character that is not printable.
std::string surveyApName(const StatusRecord& st) {
    const auto bytes = st.apNameBytes();
    // An empty first byte means no name at all; otherwise bytes are copied up to the first zero,
    // and one control byte or 0x7F anywhere before it rejects the whole name.
    if (bytes[0] == 0) {
        return "No Name Specified";
    }
    std::string name;
    for (std::uint8_t b : bytes) {
        if (b == 0) {
            break;
        }
        if (b < 0x20 || b == 0x7F) {
            return "No Name Specified";
        }
        name.push_back(static_cast<char>(b));
    }
    return name;
}

}  // namespace

// Maps the card's last error after a refused echo request to the reason shown in the warning:
// access denied is checked first, then an unreachable driver host, and anything else shows its
// error number.
std::string echoWriteReason(int lastError) {
    if (lastError == radiocard::kErrorAccessDenied) {
        return "access denied: it needs the privileged group";
    }
    if (radiocard::unreachable(lastError)) {
        return "the driver host cannot be reached";
    }
    return fmt::format("the adapter refused it (error {})", lastError);
}

CSiteSurveyDialog::CSiteSurveyDialog(CKestraApp& app) : app_(app) {
    // The default runs the active mode setup dialog modally over this window; setup() calls
    // whatever runSetup holds and does nothing when it is empty.
    runSetup = [](CSiteSurveyDialog& d) {
        CActiveModeSetupDialog setupDialog(d.app_);
        d.app_.desktop.runModal(setupDialog, d.window());
    };
}

// A control never given a text reads as the empty string.
std::string CSiteSurveyDialog::text(int control) const {
    const auto it = texts_.find(control);
    return it == texts_.end() ? std::string() : it->second;
}

// A control never given a state reads as hidden.
bool CSiteSurveyDialog::shown(int control) const {
    const auto it = shown_.find(control);
    return it != shown_.end() && it->second;
}

// ---- Opening ----------------------------------------------------------------------------

void CSiteSurveyDialog::onOpen() {
    openedAt_ = app_.clock().now();
    shown_[kStop] = false;
    shown_[kStart] = true;
    shown_[kSetup] = true;
    shown_[kSpareText] = true;
    complete_.hidden = true;

    // The correction rule, written back; an unset data rate follows the
    // configured rates.
    const bool supported = app_.adapter.supported();
    // Only a supported adapter's configuration is read; the settings are corrected either way and
    // stored back into the application.
    if (supported) {
        app_.readConfiguration();
    }
    KestraSettings& s = app_.settings;
    s = s.corrected();
    // Only an unset rate is derived. When rate(1) is nonzero it becomes 22; otherwise rate(0) is
    // kept if it is 2, 4 or 11, else 22. A rate(0) of 0x84 masks to 4 and is kept.
    if (s.activeLinktestDataRate == 0 && supported) {
        const std::uint8_t r1 = app_.config.rate(1) & 0x7F;
        const std::uint8_t r0 = app_.config.rate(0) & 0x7F;
        if (r1 != 0) {
            s.activeLinktestDataRate = 22;
        } else {
            s.activeLinktestDataRate = (r0 == 2 || r0 == 4 || r0 == 11) ? r0 : 22;
        }
    }

    continuous_ = s.activeLinktestContinuous != 0;
    app_.refreshRunning = 1;

    const bool dbm = app_.scale.dbmDisplay(s.dbmSelected != 0);
    strength_ = reportMeter(kRed, kGreen, true);
    // In dBm display the quality meter's two colours are swapped relative to the strength meter.
    quality_ = reportMeter(dbm ? kGreen : kRed, dbm ? kRed : kGreen, true);
    complete_ = reportMeter(kRed, kGreen, true);

    std::string version;
    if (supported) {
        window()->setTitle("Site Survey - " + app_.adapter.modelName + " - Passive Mode");
        beaconStats_.clear();
        // The cumulative statistics read at opening set the beacon baseline that later quality
        // readings are measured against; a failed read leaves the baseline unset.
        if (succeeded(app_.card, app_.card.ReadRID(rid::kStats32Cumulative, beaconStats_.data(),
                                                   static_cast<int>(rid_size::kStats32)))) {
            app_.scale.setBeaconBaseline(beaconStats_);
        }
        app_.card.GetCaps(app_.caps);
        app_.card.GetDriverVersion(version);
        signalQuality_ = app_.caps.hasSoftware(swcaps::kSignalQuality);
        // The sampling timer runs only for a supported adapter, so an unsupported one shows one
        // display and never samples.
        window()->setTimer(kTimer, kPeriodMs);
    }
    // Active mode needs a supported adapter, the active survey capability and a recent enough
    // driver; without all three, Start and Setup stay hidden.
    activeAvailable_ = supported && app_.caps.hasSoftware(swcaps::kActiveSurvey) &&
                       driverVersionForActiveMode(version);
    if (!activeAvailable_) {
        shown_[kStart] = false;
        shown_[kSetup] = false;
        complete_.hidden = true;
    }
    display();
}

// ---- Sampling ---------------------------------------------------------------------------

void CSiteSurveyDialog::onTimer(int id) {
    if (id != kTimer) {
        return;
    }
    sample();
    // sample() may have closed the window when the adapter vanished, so nothing is drawn
    // afterwards.
    if (window() == nullptr) {
        return;
    }
    display();
    window()->invalidate();
}

void CSiteSurveyDialog::sample() {
    if (!app_.adapter.supported()) {
        close(kAdapterGone);
        return;
    }
    ++sampleCount_;
    // Every sample starts from blank, space-padded texts and an unassociated reading, so a sample
    // that returns early, or a link that drops, shows nothing stale.
    apText_ = std::string(kApTextWidth, ' ');
    ipLabel_ = std::string(22, ' ');
    ipValue_ = std::string(15, ' ');
    rate_ = 0;
    percentComplete_ = 0;
    live_ = false;
    adHoc_ = false;
    reading_ = quality::LinkReading{};
    reading_.ratingText = std::string(kNotAssociated);

    CCardX200& card = app_.card;
    card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
    results_ = EchoTestResult{};
    const int r =
        card.ReadRID(rid::kEchoTestResult, results_.data(), static_cast<int>(rid_size::kEchoTest));
    // Firmware without the echo records fails this read: that ends the
    // sample only while a test runs, so passive mode still shows the link.
    if (!succeeded(card, r) && echoRunning_) {
        return;
    }

    const StatusRecord& st = app_.status;
    const CfgX200& cfg = app_.config;
    const std::uint8_t opLow = static_cast<std::uint8_t>(cfg.operatingMode() & 0xFF);
    adHoc_ = opLow == 0;
    // While a test runs, the configured test rate is shown instead of the rate the status reports.
    rate_ = echoRunning_ ? app_.settings.activeLinktestDataRate : st.transmitRate();
    live_ = st.isAssociated() || adHoc_;

    // The access point and its IP address are filled in only for operating mode 1; ad hoc leaves
    // them blank.
    if (opLow == 1) {
        if (st.isAssociated()) {
            if (st.hasExtendedFields()) {
                const Ipv4Address ip = st.apIpAddress().value_or(Ipv4Address{});
                ipLabel_ = "Access Point IP Address";
                ipValue_ = fmt::format("{}.{}.{}.{}", ip[0], ip[1], ip[2], ip[3]);
            }
            const std::string name = surveyApName(st);
            // The name is copied over the padded field, so a long name is cut at kApTextWidth and
            // a short one keeps trailing spaces.
            apText_.replace(0, std::min(name.size(), apText_.size()), name, 0,
                            std::min(name.size(), apText_.size()));
        } else {
            apText_.replace(0, kNotAssociated.size(), kNotAssociated);
        }
    }

    if (live_) {
        // The beacon-based quality is figured on every fourth sample only.
        const Statistics32* beacons = nullptr;
        // sampleCount_ is incremented before this test, so the first beacon read falls on the
        // fourth sample, then the eighth and so on; on other samples the scale gets no beacon
        // statistics.
        if (!signalQuality_ && sampleCount_ % 4 == 0 &&
            succeeded(card, card.ReadRID(rid::kStats32Cumulative, beaconStats_.data(),
                                         static_cast<int>(rid_size::kStats32)))) {
            beacons = &beaconStats_;
        }
        quality::LinkSample s{st, app_.caps, cfg, beacons, app_.settings.dbmSelected != 0, true};
        reading_ = app_.scale.read(quality::ScaleUser::kSiteSurvey, s);
    }

    if (echoRunning_) {
        shownResults_ = results_;
        // Progress is taken from the packets the card reports sent against the configured count.
        percentComplete_ =
            link::percentComplete(results_.packetsSent(), app_.settings.activeLinktestCount);
    }
}

void CSiteSurveyDialog::display() {
    const KestraSettings& s = app_.settings;
    const bool dbm = app_.scale.dbmDisplay(s.dbmSelected != 0);
    // Both meters are unhidden on the first display only, leaving later hiding to other code.
    if (firstDisplay_) {
        firstDisplay_ = false;
        strength_.hidden = false;
        quality_.hidden = false;
    }
    if (echoRunning_) {
        complete_.hidden = false;
        setPercent(complete_, percentComplete_);
    }
    texts_[kStrengthLabel] = "Signal Strength";
    texts_[kQualityLabel] = std::string(
        quality::qualityMeterLabel(quality::ScaleUser::kSiteSurvey, dbm, signalQuality_));
    texts_[kRatingLabel] = std::string(quality::ratingLabel(dbm));
    const bool shownRate = live_ || echoRunning_;
    texts_[kRateLabel] = "Link Speed";
    texts_[kRateValue] = shownRate ? link::surveyRateText(rate_) : std::string();
    graphs_ = GraphSample{};
    graphs_.rate = shownRate ? link::surveyRateBar(rate_) : 0;
    texts_[kApLabel] = "Associated Access Point";
    if (!adHoc_ && (app_.config.operatingMode() & 0xFF) == 1) {
        texts_[kIpLabel] = ipLabel_;
        texts_[kIpValue] = ipValue_;
    }
    texts_[kChannelLabel] = "Channel (Frequency)";
    texts_[kChannelValue] = link::channelText(app_.status.channel(), app_.caps.channelSet());

    if (live_) {
        texts_[kRatingValue] = reading_.ratingText;
        if (reading_.dbmDisplay) {
            // In dBm display the second graph shows noise and is drawn inverted.
            graphs_.strength = reading_.strengthTable.percent;
            graphs_.quality = reading_.noisePercent;
            graphs_.qualityInverted = true;
        } else {
            graphs_.strength = static_cast<int>(reading_.strengthPercent);
            graphs_.quality = static_cast<int>(reading_.qualityPercent);
        }
        feedMeter(strength_, reading_.upper);
        feedMeter(quality_, reading_.lower);
        texts_[kApValue] = adHoc_ ? std::string("AdHoc Mode") : apText_;
    } else {
        texts_[kRatingValue] = std::string(kNotAssociated);
        feedMeter(strength_, {});
        feedMeter(quality_, {});
        texts_[kApValue] = std::string(kNotAssociated);
    }

    if (echoRunning_) {
        activeShown_ = true;
        // A final status ends the test at 100 percent. Inactive changes no buttons; echo complete
        // returns to the passive buttons unless the test is continuous; survey complete, error and
        // aborted always return to them.
        switch (shownResults_.testStatus()) {
            case echostatus::kInactive:
                echoRunning_ = false;
                percentComplete_ = 100;
                break;
            case echostatus::kEchoComplete:
                echoRunning_ = false;
                percentComplete_ = 100;
                if (!continuous_) {
                    passiveButtons();
                    window()->setTitle("Site Survey - WL2250 - Passive Mode");
                }
                break;
            case echostatus::kSurveyComplete:
            case echostatus::kError:
            case echostatus::kAborted:
                echoRunning_ = false;
                percentComplete_ = 100;
                passiveButtons();
                window()->setTitle("Site Survey - WL2250 - Passive Mode");
                break;
            default:
                break;
        }
        graphs_.success =
            link::successPercent(shownResults_.packetsSent(), shownResults_.lostToTarget(),
                                 shownResults_.lostToSource());
        setPercent(complete_, percentComplete_);
    } else if ((activeShown_ || startPending_) && continuous_) {
        // A continuous test starts again on the sample after its final
        // status, and a start that found no link tries again.
        sendStart();
    }

    if (activeShown_) {
        const bool retries = s.activeLinktestRetries != 0;
        texts_[kCompleteLabel] = "Percent Complete";
        texts_[kSuccessLabel] = "Percent Successful";
        texts_[kLostToTargetLabel] = "Lost To Target";
        texts_[kLostToSourceLabel] = "Lost To Source";
        texts_[kRetriesPercentLabel] = retries ? "Percent Retries" : "";
        texts_[kRetriesTotalLabel] = retries ? "Total Retries" : "";
        // On the first display after a start the loss and retry values are blanked, so results
        // from the previous run are not shown against the new one.
        if (justStarted_) {
            justStarted_ = false;
            for (int id : {kLostToTargetValue, kLostToSourceValue, kRetriesPercentValue,
                           kRetriesTotalValue}) {
                texts_[id].clear();
            }
        } else {
            const std::uint16_t sent = shownResults_.packetsSent();
            texts_[kLostToTargetValue] = std::to_string(shownResults_.lostToTarget());
            texts_[kLostToSourceValue] = std::to_string(shownResults_.lostToSource());
            const unsigned total = shownResults_.totalRetries();
            texts_[kRetriesPercentValue] =
                retries ? fmt::format("{} %", sent == 0 ? 0u : total * 100u / sent) : "";
            texts_[kRetriesTotalValue] = retries ? std::to_string(total) : "";
        }
        // Once no test is running, the completion meter stays full.
        if (!echoRunning_) {
            percentComplete_ = 100;
            setPercent(complete_, 100);
        }
    }
    ++serial_;
    logRow();
}

void CSiteSurveyDialog::logRow() {
    const StatusRecord& st = app_.status;
    session::Row row;
    const LocalTime now = app_.clock().localTime();
    row.time =
        session::isoLocalText(now.year, now.month, now.day, now.hour, now.minute, now.second);
    // The clock's difference is divided by 1000 for milliseconds: 2,500,000 gives 2500.
    row.elapsedMs = static_cast<std::int64_t>((app_.clock().now() - openedAt_) / 1000);
    const std::uint16_t opLow = app_.config.operatingMode() & 0xFF;
    row.state = link::associationState(st.modeFlags(), opLow);
    // The access point's name and address are logged only when associated in operating mode 1.
    if (opLow == 1 && st.isAssociated()) {
        row.apName = surveyApName(st);
        row.apMac = macText(st.apMacAddress());
    }
    row.channel = st.channel();
    // A rate is logged only when it would be shown and has a text.
    if ((live_ || echoRunning_) && !link::surveyRateText(rate_).empty()) {
        row.rateMbps = link::rateMbps(rate_);
    }
    if (live_) {
        row.strengthPct = reading_.strengthPercent;
        if (reading_.dbmDisplay) {
            // In dBm display the row holds noise and signal-to-noise; otherwise it holds quality
            // and the rating text.
            row.noiseDbm = -static_cast<std::int64_t>(reading_.noiseDbm);
            row.snrDb = reading_.snr;
        } else {
            row.qualityPct = reading_.qualityPercent;
            row.rating = reading_.ratingText;
        }
    }
    // Echo fields appear on every row once any test has been shown, including rows logged after it
    // ended.
    if (activeShown_) {
        row.echoStatus = session::echoStatusWord(shownResults_.testStatus());
        row.sent = shownResults_.packetsSent();
        row.lostToTarget = shownResults_.lostToTarget();
        row.lostToSource = shownResults_.lostToSource();
        row.retries = shownResults_.totalRetries();
        row.successPct =
            link::successPercent(shownResults_.packetsSent(), shownResults_.lostToTarget(),
                                 shownResults_.lostToSource());
    }
    log_.add(std::move(row));
}

// ---- Commands ---------------------------------------------------------------------------

void CSiteSurveyDialog::onCommand(int id) {
    switch (id) {
        case kStart:
            if (activeAvailable_) {
                start();
            }
            break;
        case kStop:
            stop();
            break;
        case kSetup:
            if (activeAvailable_) {
                setup();
            }
            break;
        case kExport:
            link::exportSession(app_.desktop, log_, "Export Site Survey Session", "survey");
            break;
        case desktop::kIdOk:
        case desktop::kIdCancel:
            // The timer is killed before the dialog ends so no sample runs on a closed window, and
            // a running test is stopped rather than left running on the card.
            if (app_.refreshRunning != 0) {
                window()->killTimer(kTimer);
            }
            if (echoRunning_) {
                stop();
            }
            app_.refreshRunning = 1;
            endDialog(id);
            return;
        default:
            break;
    }
    if (window() != nullptr) {
        window()->invalidate();
    }
}

void CSiteSurveyDialog::passiveButtons() {
    shown_[kStop] = false;
    shown_[kStart] = true;
}

void CSiteSurveyDialog::setCaption(bool active) {
    window()->setTitle("Site Survey - " + app_.adapter.modelName +
                       (active ? " - Active Mode" : " - Passive Mode"));
}

void CSiteSurveyDialog::start() {
    percentComplete_ = 0;
    shown_[kSpareText] = false;
    shown_[kStart] = false;
    shown_[kStop] = true;
    complete_.hidden = false;
    setPercent(complete_, 0);
    successGraphMade_ = true;

    KestraSettings& s = app_.settings;
    // Unlike opening, a start recomputes the data rate whenever rate(1) is zero, even if one is
    // already set, keeping rate(0) only when it is 2, 4 or 11.
    if ((app_.config.rate(1) & 0x7F) == 0) {
        const std::uint8_t r0 = app_.config.rate(0) & 0x7F;
        s.activeLinktestDataRate = (r0 == 2 || r0 == 4 || r0 == 11) ? r0 : 22;
    }
    // The success threshold is taken at each start, and thresholdSerial_ counts every time it is
    // taken.
    threshold_ = s.activeLinktestSuccessThreshold;
    ++thresholdSerial_;
    continuous_ = s.activeLinktestContinuous != 0;
    sendStart();
}

EchoTestRequest CSiteSurveyDialog::request(std::uint16_t control) {
    KestraSettings& s = app_.settings;
    // The settings are corrected and written back before each request, so every request is built
    // from corrected values.
    s = s.corrected();
    EchoTestRequest q;
    q.setControl(control);
    q.setParameterLength(EchoTestRequest::kParameterBytes);
    q.setDestination(link::destinationBytes(s.activeModeDestinationMacAddress));
    q.setTransmitType(s.activeLinktestTxType);
    q.setDataRate(s.activeLinktestDataRate);
    q.setPacketSize(s.activeLinktestPacketSize);
    q.setCount(s.activeLinktestCount);
    q.setRetries(s.activeLinktestRetries);
    q.setDelay(s.activeLinktestDelay);
    return q;
}

bool CSiteSurveyDialog::writeRequest(const EchoTestRequest& q) {
    return succeeded(app_.card, app_.card.WriteRIDIgnoreMac(rid::kEchoTestRequest, q.data(),
                                                            static_cast<int>(rid_size::kEchoTest)));
}

void CSiteSurveyDialog::sendStart() {
    const bool infrastructure = (app_.config.operatingMode() & 0xFF) == 1;
    // In infrastructure mode the request goes through the access point unless the settings mark it
    // with activeIsSkylaneAp.
    const std::uint16_t control = infrastructure && app_.settings.activeIsSkylaneAp == 0
                                      ? echocontrol::kStartThroughAp
                                      : echocontrol::kStart;
    EchoTestRequest q = request(control);
    // Set before the link checks, so the first display after even a pending start blanks the old
    // results.
    justStarted_ = true;
    if (!app_.adapter.supported()) {
        return;
    }
    setCaption(true);
    app_.card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
    const bool adHoc = (app_.config.operatingMode() & 0xFF) == 0;
    // Without a link outside ad hoc mode, nothing is written; the pending flag lets a continuous
    // test retry on the next display.
    startPending_ = !app_.status.isAssociated() && !adHoc;
    if (startPending_) {
        return;
    }
    if (infrastructure) {
        // The destination from the settings is replaced with the access point's address taken from
        // the status just read.
        q.setDestination(app_.status.apMacAddress());
    }
    if (!writeRequest(q)) {
        // Refused (a user outside the privileged group): no test runs.
        const std::string reason = echoWriteReason(app_.card.LastError());
        // A refused start also ends continuous mode, so display() does not keep retrying it.
        continuous_ = false;
        passiveButtons();
        setCaption(false);
        app_.warn("Cannot start the echo test: " + reason);
        return;
    }
    echoRunning_ = true;
}

void CSiteSurveyDialog::stop() {
    // Clearing the continuous and pending flags first keeps the next display from sending a new
    // start.
    continuous_ = false;
    startPending_ = false;
    passiveButtons();
    const EchoTestRequest q = request(echocontrol::kStop);
    percentComplete_ = 100;
    if (app_.adapter.supported()) {
        setCaption(false);
        // The stop request carries the current settings; its result is not checked.
        writeRequest(q);
    }
}

void CSiteSurveyDialog::setup() {
    continuous_ = false;
    startPending_ = false;
    passiveButtons();
    if (app_.adapter.supported()) {
        setCaption(false);
        if (echoRunning_) {
            echoRunning_ = false;
            EchoTestRequest q;  // all zero but the length
            q.setControl(echocontrol::kStop);
            writeRequest(q);
        }
    }
    if (runSetup) {
        runSetup(*this);
    }
    // A new threshold is taken only once a start has made the success graph.
    if (successGraphMade_) {
        threshold_ = app_.settings.activeLinktestSuccessThreshold;
        ++thresholdSerial_;
    }
}

void CSiteSurveyDialog::close(int result) {
    // Ending the dialog twice is avoided by returning once the window is gone.
    if (window() == nullptr) {
        return;
    }
    window()->killTimer(kTimer);
    endDialog(result);
}

// ---- The opening command ----------------------------------------------------------------

void siteSurveyCommand(CKestraApp& app, desktop::Window* owner) {
    if (!app.adapter.supported()) {
        app.warn(kNoAdaptersFound);
        return;
    }
    const auto on = app.readRadioOn();
    // Only a radio known to be off refuses the survey; when its state cannot be read, the survey
    // still opens.
    if (on && !*on) {
        app.warn("You Cannot Do A Site Survey Because The Radio In Your WL2250 Is Not On!");
        return;
    }
    CSiteSurveyDialog dialog(app);
    app.desktop.runModal(dialog, owner);
}

}  // namespace corvex::kestra
