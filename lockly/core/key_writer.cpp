/*
 * Turns the pending key texts into WepKeyRecords and writes them to the card in a fixed order:
 * wake, radio off, status read, key 1, then keys 2 to 4 and the transmit selector on a four-key
 * driver with four-key support, then radio on. StepLog records the first failing step while later
 * calls still run. The pending texts are wiped, and refreshKeyLines is set, so the next keyBlock
 * call reads the adapter's key records back into the key table. adapterBlock and keyBlock build
 * the main window's summary text and refresh the app's status, configuration, capabilities and key
 * state as they read.
 */
#include "lockly/core/key_writer.h"

#include <array>

#include "platform/posix/users.h"
#include "radiocard/results.h"

namespace corvex::lockly {

namespace {

// Any character that is not a hex digit reads as 0; validate has already required hex digits.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return 0;
}

// Follows the calls of the writing sequence and keeps the first failure.
class StepLog {
  public:
    explicit StepLog(CCard& card) : card_(card) {}
    void call(std::string_view step, int result) {
        // Only the first failure is kept because ok() stays true until failedStep is set.
        // lastError is read straight after the failing call.
        if (outcome_.ok() && !cardCallOk(card_, result)) {
            outcome_.failedStep = std::string(step);
            outcome_.lastError = card_.LastError();
        }
    }
    KeyWriteOutcome outcome() const { return outcome_; }

  private:
    CCard& card_;
    KeyWriteOutcome outcome_;
};

}  // namespace

// For example, "0A1B2C3D4E" at size 40 gives the bytes 0A 1B 2C 3D 4E. A text shorter than the key
// leaves the remaining bytes 0, because the loop stops at the end of the text.
WepKeyRecord keyRecord(int index, std::string_view pendingText, int size) {
    const std::size_t length =
        size == kSize128 ? WepKeyRecord::kKey128Bits : WepKeyRecord::kKey40Bits;
    std::array<std::uint8_t, WepKeyRecord::kMaxKey> bytes{};
    for (std::size_t i = 0; i < length && 2 * i + 1 < pendingText.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(hexDigit(pendingText[2 * i]) << 4 |
                                             hexDigit(pendingText[2 * i + 1]));
    }
    WepKeyRecord record;
    record.setKeyIndex(static_cast<std::uint16_t>(index));
    record.setMacAddress(WepKeyRecord::kEntryAddress);
    record.setKey(std::span<const std::uint8_t>(bytes.data(), length));
    // The local byte buffer is zeroed before returning.
    bytes.fill(0);
    return record;
}

KeyWriteOutcome writeKeys(CLocklyApp& app, const std::function<void(int)>& progress) {
    KeyTableState& keys = app.keys;
    CCard7300& card = app.card;
    StepLog log(card);
    // With no supported adapter no card call is made. The texts are still wiped, progress hears
    // 100 and the outcome is ok.
    if (app.adapter.supported()) {
        log.call("Waking the adapter", card.KeepAwake());
        log.call("Turning the radio off", card.radioOff());
        StatusRecord status;
        log.call("Reading the status", card.GetStatus(status));
        // The persistent choice selects the record id that each key write goes to.
        const std::uint16_t rid = keys.persistent ? rid::kNextWepKey : rid::kFirstWepKey;
        const int count = static_cast<int>(WepKeyRecord::kSize);
        if (!keys.pending[0].empty()) {
            WepKeyRecord record = keyRecord(0, keys.pending[0], keys.size[0]);
            log.call("Waking the adapter", card.KeepAwake());
            // A one-key driver writes key 1 with WriteRID; a four-key driver writes it with
            // WriteRIDIgnoreMac.
            const int r = keys.fourKeyDriver ? card.WriteRIDIgnoreMac(rid, record.data(), count)
                                             : card.WriteRID(rid, record.data(), count);
            log.call("Writing WEP key 1", r);
            record.clear();
            // Progress hears 20 only when key 1 was written.
            progress(20);
        }
        if (keys.fourKeyDriver && app.caps.hasSoftware(swcaps::kFourKeys)) {
            for (int k = 1; k < kKeys; ++k) {
                if (!keys.pending[k].empty()) {
                    WepKeyRecord record = keyRecord(k, keys.pending[k], keys.size[k]);
                    log.call("Waking the adapter", card.KeepAwake());
                    log.call("Writing WEP key " + std::to_string(k + 1),
                             card.WriteRIDIgnoreMac(rid, record.data(), count));
                    record.clear();
                }
                // Progress hears 40, 60 and 80 for keys 2 to 4 whether or not each key had a text.
                progress(20 + 20 * k);
            }
            // The transmit selector is written on every four-key write, even when only key 1 was
            // entered.
            const WepKeyRecord selector =
                WepKeyRecord::transmitKeySelector(static_cast<std::uint16_t>(keys.transmitIndex));
            log.call("Waking the adapter", card.KeepAwake());
            log.call("Writing the transmit key",
                     card.WriteRIDIgnoreMac(rid, selector.data(), count));
        }
        // The radio goes back on whatever happened before: the read-back then
        // shows the adapter's real key state.
        log.call("Waking the adapter", card.KeepAwake());
        log.call("Turning the radio on", card.radioOn());
    }
    keys.wipePending();
    progress(100);
    // This makes the next keyBlock call read the key records back.
    keys.refreshKeyLines = true;
    return log.outcome();
}

std::string writeFailureMessage(const KeyWriteOutcome& outcome) {
    std::string reason;
    // Example result: "The WEP keys were not written as asked.\nWriting WEP key 2 failed: the
    // driver host cannot be reached." An error of -2 gets the not-supported reason.
    if (outcome.lastError == radiocard::kErrorAccessDenied) {
        reason =
            "access denied: WEP keys are written only by the superuser, the driver host's "
            "user or the members of the group " +
            posix::adminGroupName();
    } else if (radiocard::unreachable(outcome.lastError)) {
        reason = "the driver host cannot be reached";
    } else if (outcome.lastError == -2) {
        reason = "the adapter does not support it";
    } else {
        reason = "the adapter operation failed (error " + std::to_string(outcome.lastError) + ")";
    }
    return "The WEP keys were not written as asked.\n" + outcome.failedStep + " failed: " + reason +
           ".";
}

// ---- The summary -----------------------------------------------------------------------------

std::string adapterBlock(CLocklyApp& app) {
    std::string text = "Current Adapter is ";
    // Without a supported adapter the text is "Current Adapter is UNKNOWN". When no card is
    // inserted only the model name follows.
    if (!app.adapter.supported()) {
        return text + "UNKNOWN";
    }
    text += app.adapter.modelName + " ";
    if (app.card.IsInserted() == 0) {
        return text;
    }
    app.card.KeepAwake();
    // These reads also refresh app.status, app.config and app.caps for later use.
    app.card.GetStatus(app.status);
    std::string bus;
    app.card.GetBusType(bus);
    // Any bus other than PCI or ISA is reported as PCMCIA.
    text += bus == "PCI" ? "PCI " : bus == "ISA" ? "ISA " : "PCMCIA ";
    app.card.GetConfiguration(app.config, app.apList, app.ssids, 0);
    app.card.GetCaps(app.caps);
    text += "\nAdapter's Firmware Does Support WEP (Version  V" + app.caps.firmwareVersion() + ")";
    text += "\nAdapter ";
    const std::uint16_t flags = app.status.modeFlags();
    // The mode flags are checked in priority order: error, associated, ad hoc, configured. When
    // none holds, the text ends with "Adapter ".
    if ((flags & statusmode::kError) != 0) {
        text += "has an Error";
    } else if ((flags & statusmode::kAssociated) != 0) {
        text += "is Associated";
    } else if (app.config.isAdHoc()) {
        text += "is in Ad Hoc Mode";
    } else if ((flags & statusmode::kConfigured) != 0) {
        text += "is Configured";
    }
    return text;
}

std::optional<std::string> keyBlock(CLocklyApp& app) {
    KeyTableState& keys = app.keys;
    // Each set flag yields at most one block, because the flag is cleared below.
    if (!keys.refreshKeyLines || !app.adapter.supported() || app.card.IsInserted() == 0) {
        return std::nullopt;
    }
    keys.refreshKeyLines = false;
    const bool fourKeys = app.caps.hasSoftware(swcaps::kFourKeys);
    std::string text = "WEP is ";
    text += app.config.wepEnabled() ? "Enabled" : "Disabled";

    WepKeyRecord entry;
    entry.clear();
    const int count = static_cast<int>(WepKeyRecord::kSize);
    const int r = app.card.ReadRID(rid::kFirstWepKey, entry.data(), count);
    // The read counts as refused only when it failed with access denied. Other failures fall
    // through to "Not Set".
    keys.readRefused = r != 0 && app.card.LastError() == radiocard::kErrorAccessDenied;
    if (keys.readRefused) {
        // The host keeps key records from this user: nothing is known.
        for (bool& set : keys.set) {
            set = false;
        }
        return text + "\n" + std::string(kReadRefused);
    }
    text += fourKeys ? "\nWEP Key 1 is " : "\nWEP Key is ";
    auto setText = [](int size) {
        return std::string(size == kSize128 ? "Set (128 Bits)" : "Set (40 Bits)");
    };
    // Key 1 counts as set only when the read succeeded, the key length is nonzero and the record's
    // index is 0.
    if (!cardCallOk(app.card, r) || entry.keyLength() == 0 || entry.keyIndex() != 0) {
        text += "Not Set";
        keys.set[0] = false;
    } else {
        keys.set[0] = true;
        keys.size[0] = entry.keyLength() == WepKeyRecord::kKey128Bits ? kSize128 : kSize40;
        text += setText(keys.size[0]);
    }
    if (!fourKeys) {
        return text;
    }
    // Keys 2 to 4 are reset before the walk, so keys not found in this read-back show as not set.
    for (int k = 1; k < kKeys; ++k) {
        keys.set[k] = false;
        keys.size[k] = kSize40;
    }
    // The walk makes six reads, the first from the first key record and the rest from the next
    // one. Failed reads are skipped, indexes 1 to 3 mark those keys, and the selector record
    // supplies the transmit index.
    constexpr int kWalkReads = 6;
    for (int i = 0; i < kWalkReads; ++i) {
        entry.clear();
        const std::uint16_t rid = i == 0 ? rid::kFirstWepKey : rid::kNextWepKey;
        if (!cardCallOk(app.card, app.card.ReadRID(rid, entry.data(), count))) {
            continue;
        }
        const std::uint16_t index = entry.keyIndex();
        if (index >= 1 && index <= 3) {
            keys.set[index] = true;
            keys.size[index] = entry.keyLength() == WepKeyRecord::kKey128Bits ? kSize128 : kSize40;
        } else if (index == WepKeyRecord::kSelectorIndex) {
            keys.transmitIndex = entry.transmitKeyIndex();
        }
    }
    for (int k = 1; k < kKeys; ++k) {
        text += "\nWEP Key " + std::to_string(k + 1) + " is ";
        text += keys.set[k] ? setText(keys.size[k]) : std::string("Not Set");
    }
    const int tx = keys.transmitIndex;
    // The transmit key is shown one-based, and any index outside 1 to 3 shows as Key 1; for
    // example, index 2 gives "Key 3".
    text += "\nWEP Tx Key is Key " + std::to_string(tx >= 1 && tx <= 3 ? tx + 1 : 1);
    entry.clear();
    return text;
}

}  // namespace corvex::lockly
