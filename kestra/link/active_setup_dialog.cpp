/*
 * Holds the state of the active mode setup dialog's controls and moves it between the program-wide
 * settings and the adapter. onOpen loads the four number fields, the check boxes and the data rate
 * from settings. When the adapter is supported, it also reads configuration, status and
 * capabilities to decide which rates may be picked and which one is picked. The view pushes user
 * input through the setters and reads it back through the getters. OK runs validate and writes the
 * settings only if every field passes; texts_ and sliders_ are indexed by Field in step with
 * kRanges.
 */
#include "kestra/link/active_setup_dialog.h"

#include <algorithm>

#include "adapter/card/number_field.h"
#include "kestra/link/link_rules.h"

namespace corvex::kestra {

namespace {

// Only bit 0 of the operating mode is tested: clear means ad hoc, so any value with bit 0 set is
// treated as infrastructure here.
bool isAdHoc(const CfgX200& config) {
    return (config.operatingMode() & 0x0001) == 0;
}

}  // namespace

CActiveModeSetupDialog::CActiveModeSetupDialog(CKestraApp& app) : app_(app) {}

// The text is kept as typed even when it isn't a number, and the slider moves only for values
// inside the slider range. For example, a size of 10 passes the edit range 1..1450 in validate but
// leaves the slider, whose range starts at 30, where it was.
void CActiveModeSetupDialog::setFieldText(Field field, std::string text) {
    const Range& r = kRanges[field];
    texts_[field] = std::move(text);
    if (const auto n = parseNumber(texts_[field]); n && *n >= r.sliderLow && *n <= r.sliderHigh) {
        sliders_[field] = *n;
    }
}

// Clamps the moved slider, then rewrites all four edits from their sliders. Any edit holding text
// outside its slider range is replaced, so a count text "abc" becomes the count slider's position.
void CActiveModeSetupDialog::setSlider(Field field, int position) {
    const Range& r = kRanges[field];
    sliders_[field] = std::clamp(position, r.sliderLow, r.sliderHigh);
    for (std::size_t f = 0; f < texts_.size(); ++f) {
        texts_[f] = std::to_string(sliders_[f]);
    }
}

// Indexes outside 0..4, and rates that onOpen disabled, are ignored and leave the current choice.
void CActiveModeSetupDialog::setRateIndex(int index) {
    if (index >= 0 && index < 5 && rateEnabled_[static_cast<std::size_t>(index)]) {
        rateIndex_ = index;
    }
}

// Refreshes the configuration, status and capabilities that workedOutDestination reads; with no
// supported adapter the last records stay.
void CActiveModeSetupDialog::readRecords() {
    if (!app_.adapter.supported()) {
        return;
    }
    app_.readConfiguration();
    app_.card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
    app_.card.GetCaps(app_.caps);
}

// In ad hoc mode the stored destination setting is used unchanged. With the access point box
// checked, the associated access point's MAC is used, falling back to the setting when not
// associated.
std::string CActiveModeSetupDialog::workedOutDestination() const {
    const std::string& setting = app_.settings.activeModeDestinationMacAddress;
    if (isAdHoc(app_.config)) {
        return setting;
    }
    if (skylaneAp_) {
        return app_.status.isAssociated() ? macText(app_.status.apMacAddress()) : setting;
    }
    // The station's own address: the configured one when it differs from
    // the factory's.
    const MacAddress configured = app_.config.macAddress();
    const MacAddress factory = app_.caps.factoryMacAddress();
    return macText(configured != factory ? configured : factory);
}

void CActiveModeSetupDialog::onOpen() {
    window()->setTitle("Active Mode Setup");
    const KestraSettings& s = app_.settings;
    // Check boxes and the two-choice fields are folded to 0 or 1, whatever number is stored.
    continuous_ = s.activeLinktestContinuous != 0;
    skylaneAp_ = s.activeIsSkylaneAp != 0;
    retries_ = s.activeLinktestRetries != 0 ? 1 : 0;
    txType_ = s.activeLinktestTxType != 0 ? 1 : 0;
    const int values[4] = {s.activeLinktestCount, s.activeLinktestPacketSize, s.activeLinktestDelay,
                           s.activeLinktestSuccessThreshold};
    // Edits show the stored numbers unclamped while sliders are clamped: a stored count of 5000
    // shows "5000" with the slider at 999, and validate refuses it on OK.
    for (int f = 0; f < 4; ++f) {
        const Range& r = kRanges[static_cast<std::size_t>(f)];
        texts_[static_cast<std::size_t>(f)] = std::to_string(values[f]);
        sliders_[static_cast<std::size_t>(f)] = std::clamp(values[f], r.sliderLow, r.sliderHigh);
    }
    // Placeholder until workedOutDestination sets the real text at the end of onOpen.
    destination_ = "00:00:00:00:00:00";
    const auto r = std::find(kRates.begin(), kRates.end(), s.activeLinktestDataRate);
    // A stored rate that isn't in kRates selects index 4, the entry for 22.
    rateIndex_ = r == kRates.end() ? 4 : static_cast<int>(r - kRates.begin());

    const bool supported = app_.adapter.supported();
    if (supported) {
        // Index 0 is switched off whenever the adapter is supported. The top bit of each
        // configured rate is dropped before comparing with kRates. A second configured rate
        // enables indexes 1..4; otherwise a first rate of 2, 4, 11 or 22 enables only its own
        // index (r0 = 4 leaves only index 2). Any other first rate leaves indexes 1..4 unchanged.
        rateEnabled_[0] = false;
        app_.readConfiguration();
        const std::uint8_t r1 = app_.config.rate(1) & 0x7F;
        const std::uint8_t r0 = app_.config.rate(0) & 0x7F;
        if (app_.config.rate(1) != 0) {
            rateEnabled_ = {false, true, true, true, true};
        } else if (r0 == 2 || r0 == 4 || r0 == 11 || r0 == 22) {
            for (std::size_t i = 0; i < 5; ++i) {
                rateEnabled_[i] = kRates[i] == r0;
            }
        }
        app_.card.ReadRID(rid::kStatus, app_.status.data(), static_cast<int>(rid_size::kStatus));
        app_.card.GetCaps(app_.caps);

        // The data rate index from the configuration.
        if (r1 != 0) {
            // With a second rate configured, the stored data rate decides: 2, 4 and 11 give
            // indexes 1..3, and anything else, 1 included, gives 4.
            const auto d = s.activeLinktestDataRate;
            rateIndex_ = d == 2 ? 1 : d == 4 ? 2 : d == 11 ? 3 : 4;
        } else if (r0 == 2 || r0 == 4 || r0 == 11) {
            // With one configured rate, that rate decides and overwrites the stored data rate, so
            // the settings change even if the dialog is later cancelled; r0 = 11 gives index 3 and
            // stores 11.
            rateIndex_ = r0 == 2 ? 1 : r0 == 4 ? 2 : 3;
            app_.settings.activeLinktestDataRate = r0;
        } else {
            // Any first rate other than 2, 4 and 11, 22 included, selects index 4 and stores 22.
            rateIndex_ = 4;
            app_.settings.activeLinktestDataRate = 22;
        }
    }
    // In ad hoc mode the access point box is forced on and disabled.
    if (isAdHoc(app_.config)) {
        skylaneApEnabled_ = false;
        skylaneAp_ = true;
    }
    // Worked out last, after the records above have been read.
    destination_ = workedOutDestination();
}

// The records are read again so the recomputed destination reflects the current association.
void CActiveModeSetupDialog::setSkylaneAp(bool on) {
    skylaneAp_ = on;
    readRecords();
    destination_ = workedOutDestination();
}

// Checks the destination first, then the fields in Field order. The first failure shows a message,
// records its control in focus_ for takeFocusRequest and stops. An empty destination passes,
// because normalizeMacText returns empty text for it. Edit ranges apply, not slider ranges, so a
// threshold of 0 or a size of 1 passes.
bool CActiveModeSetupDialog::validate() {
    const auto mac = link::normalizeMacText(destination_);
    if (!mac) {
        app_.desktop.messageBox("Please enter a valid MAC Address", desktop::MessageOptions{});
        focus_ = kDestination;
        return false;
    }
    // The destination is kept in its normalised upper-case, colon-separated form.
    destination_ = *mac;
    for (std::size_t f = 0; f < texts_.size(); ++f) {
        const Range& r = kRanges[f];
        const auto n = parseNumber(texts_[f]);
        if (!n || *n < r.editLow || *n > r.editHigh) {
            app_.desktop.messageBox(rangeMessage(r.editLow, r.editHigh), desktop::MessageOptions{});
            focus_ = r.edit;
            return false;
        }
    }
    return true;
}

void CActiveModeSetupDialog::onCommand(int id) {
    switch (id) {
        // Defaults: the destination is worked out with the access point box on and continuous is
        // turned off. When supported, the rate index comes from the configured rates, giving 4
        // when a second rate is set. The four fields are reset and retries set to none; the
        // transmit type is left as it is.
        case kDefaults: {
            skylaneAp_ = true;
            destination_ = workedOutDestination();
            continuous_ = false;
            if (app_.adapter.supported()) {
                app_.card.ReadRID(rid::kStatus, app_.status.data(),
                                  static_cast<int>(rid_size::kStatus));
                const std::uint8_t r0 = app_.config.rate(0) & 0x7F;
                if (app_.config.rate(1) != 0) {
                    rateIndex_ = 4;
                } else {
                    rateIndex_ = r0 == 2 ? 1 : r0 == 4 ? 2 : r0 == 11 ? 3 : 4;
                }
            }
            // Count, size, delay and threshold in Field order; each lies inside its slider range,
            // so the clamp leaves it unchanged.
            const int defaults[4] = {100, 512, 50, 75};
            for (std::size_t f = 0; f < 4; ++f) {
                texts_[f] = std::to_string(defaults[f]);
                sliders_[f] = std::clamp(defaults[f], kRanges[f].sliderLow, kRanges[f].sliderHigh);
            }
            retries_ = 0;
            break;
        }
        case kSkylaneAp:
            setSkylaneAp(!skylaneAp_);
            break;
        case kContinuous:
            continuous_ = !continuous_;
            break;
        case kHelp:
            app_.desktop.showHelpTopic(helpContext(kDialogId));
            break;
        // validate has parsed every field within its edit range, so each parseNumber below holds a
        // value, and every edit maximum fits in 16 bits.
        case desktop::kIdOk: {
            if (!validate()) {
                break;
            }
            KestraSettings& s = app_.settings;
            s.activeModeDestinationMacAddress = destination_;
            s.activeLinktestContinuous = continuous_ ? 1 : 0;
            s.activeIsSkylaneAp = skylaneAp_ ? 1 : 0;
            s.activeLinktestCount = static_cast<std::uint16_t>(*parseNumber(texts_[kCount]));
            s.activeLinktestPacketSize = static_cast<std::uint16_t>(*parseNumber(texts_[kSize]));
            s.activeLinktestDelay = static_cast<std::uint16_t>(*parseNumber(texts_[kDelay]));
            s.activeLinktestSuccessThreshold =
                static_cast<std::uint16_t>(*parseNumber(texts_[kThreshold]));
            s.activeLinktestRetries = static_cast<std::uint16_t>(retries_);
            s.activeLinktestTxType = static_cast<std::uint16_t>(txType_);
            // rateIndex_ is only ever set within 0..4 by onOpen, Defaults and setRateIndex, so it
            // always indexes kRates.
            s.activeLinktestDataRate = kRates[static_cast<std::size_t>(rateIndex_)];
            endDialog(desktop::kIdOk);
            return;
        }
        default:
            // Other commands go to the base class and skip the repaint below.
            Dialog::onCommand(id);
            return;
    }
    // Every command handled above except OK asks the window, if there is one, to repaint.
    if (window() != nullptr) {
        window()->invalidate();
    }
}

}  // namespace corvex::kestra
