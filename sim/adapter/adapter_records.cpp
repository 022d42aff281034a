// The adapter's records: what a record read puts into the record buffer,
// what a record write takes from it, the key table and the statistics.
#include <fmt/format.h>

#include "contract/byte_order.h"
#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

namespace {

// A record of `size` bytes with its length word set.
std::vector<std::uint8_t> blank(std::size_t size) {
    // Zero-filled, so every field the caller does not set reads as zero. The size goes into the
    // little-endian word at offset 0, so blank(28) starts with the bytes 28, 0.
    std::vector<std::uint8_t> b(size, 0);
    storeLe16(b, 0, static_cast<std::uint16_t>(size));
    return b;
}

// The first channel of each channel set: where an ad hoc cell starts.
std::uint16_t firstChannel(std::uint16_t channelSet) {
    // Channel sets not listed here start at channel 1. A Japan set gives 14, so a fresh ad hoc
    // cell on such a radio starts on channel 14.
    switch (channelSet) {
        case channelset::kJapan:
            return 14;
        case channelset::kSpain:
        case channelset::kFrance:
            return 10;
        case channelset::kIsrael:
            return 3;
        default:
            return 1;
    }
}

constexpr std::size_t counterIndex(Statistics32::U32 field) {
    // Counters are 32-bit words laid out from kFirstCounter, so a field at kFirstCounter + 8 maps
    // to array index 2. Being constexpr, it also lets the two indices below be fixed at compile
    // time.
    return (field.offset - Statistics32::kFirstCounter) / 4;
}
// These are the indices of the two counters that liveCounters derives from the clock instead of
// from stored state.
constexpr std::size_t kElapsedMicros = counterIndex(Statistics32::kElapsedMicros);
constexpr std::size_t kUpSeconds = counterIndex(Statistics32::kUpTimeSeconds);

}  // namespace

// ---- Defaults ---------------------------------------------------------------------------

CfgX200 Adapter::Impl::factoryConfiguration() const {
    CfgX200 c;
    // The modulation and radio-header settings below depend on this capability bit. Other radios
    // get the unset and not-applicable values.
    const bool newerRadio = (profile.hardwareCaps & hwcaps::kNewerRadio) != 0;
    c.setOperatingMode(opmode::kInfrastructure);
    c.setReceiveMode(0);
    c.setFragmentationThreshold(2312);
    c.setRtsThreshold(2312);
    c.setAutomaticRates();
    c.setShortRetryLimit(16);
    c.setLongRetryLimit(16);
    c.setTxMsduLifetime(5000);
    c.setRxMsduLifetime(10000);
    c.setProbeDelay(20);
    c.setProbeEnergyTimeout(50);
    c.setProbeResponseTimeout(3);
    c.setBeaconListenTimeout(100);
    c.setJoinNetTimeout(10000);
    c.setAuthTimeout(2000);
    c.setAuthFlags(auth::kOpenSystem);
    c.setAssociationTimeout(2000);
    c.setSpecifiedApTimeout(10000);
    c.setMaxBeaconLostTime(500);
    c.setRefreshInterval(10000);
    c.setPowerSaveMode(powersave::kCam);
    c.setListenInterval(200);
    c.setFastListenInterval(100);
    c.setListenDecay(2);
    c.setFastListenDelay(200);
    c.setBeaconPeriod(100);
    c.setAtimDuration(5);
    // The default channel follows the profile's channel set through firstChannel.
    c.setChannel(firstChannel(profile.channelSet));
    c.setDtimPeriod(1);
    c.setAntennaSelection(0x0303);
    c.setTransmitPower(0);
    c.setModulation(newerRadio ? modulation::kCck : modulation::kUnset);
    c.setRadioHeaders(newerRadio ? radioheaders::kLong : radioheaders::kNotApplicable);
    return c;
}

std::vector<std::uint8_t> Adapter::Impl::encapsulationDefaults() {
    // Ethernet types and how they are carried: 1 = RFC 1042, 2 = 802.1H.
    std::vector<std::uint8_t> b = blank(34);
    // Each entry takes four bytes: the type at 2 + 4i and the carriage mode at 4 + 4i. Entry 2
    // puts 0x8137 at offset 10 and 2 at offset 12, and bytes 18 to 33 stay zero.
    const std::array<std::pair<std::uint16_t, std::uint16_t>, 4> kTable{
        {{0x0800, 1}, {0x0806, 1}, {0x8137, 2}, {0x80F3, 2}}};
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        storeLe16(b, 2 + 4 * i, kTable[i].first);
        storeLe16(b, 4 + 4 * i, kTable[i].second);
    }
    return b;
}

// ---- Record read and write commands ---------------------------------------------------------

bool Adapter::Impl::recordRead(std::uint16_t rid) {
    // Stays empty when the record does not exist; that case is logged and refused below.
    std::optional<std::vector<std::uint8_t>> image;
    switch (rid) {
        case rid::kFirstWepKey: {
            // A read of the first key restarts the walk through the key table.
            const auto entries = keyEntries();
            // The entries list is never empty, because keyEntries always appends the selector
            // entry.
            image = keyEntry(entries.front());
            // With slots 0 and 2 set, the entries are {0, 2, selector}. This read shows slot 0;
            // later next-key reads show 2, then the selector, then wrap back to 0.
            s.keys.readCursor = 1;
            break;
        }
        case rid::kNextWepKey: {
            const auto entries = keyEntries();
            // The modulo keeps the cursor in range when the table has shrunk since the last read.
            image = keyEntry(entries[s.keys.readCursor % entries.size()]);
            s.keys.readCursor = (s.keys.readCursor + 1) % entries.size();
            break;
        }
        case rid::kStats16DeltaClear:
            // The image is built before the base is reset. So this read returns the change since
            // the previous clear, and the next delta read starts from zero.
            image = buildRecord(rid);
            s.delta16Base = liveCounters();
            break;
        case rid::kStats32DeltaClear:
            image = buildRecord(rid);
            s.delta32Base = liveCounters();
            break;
        default:
            image = buildRecord(rid);
            break;
    }
    if (!image) {
        log(fmt::format("record 0x{:04X} does not exist", rid));
        // Dropping any older image makes a later write of this record fail as not read first.
        s.rid.erase(rid);
        return false;
    }
    // The buffer is padded with zeros, or cut, to the fixed buffer size, so the transfer window
    // sees the same length for every record.
    image->resize(kRidBufferBytes, 0);
    s.rid[rid] = std::move(*image);
    return true;
}

std::uint16_t Adapter::Impl::recordWrite(std::uint16_t rid) {
    // Writes work only on the image that an earlier recordRead left in s.rid, possibly changed by
    // the host in between.
    auto it = s.rid.find(rid);
    if (it == s.rid.end()) {
        log(fmt::format("record 0x{:04X} written without being read first", rid));
        return reg::kResultBadParameter;
    }
    const std::vector<std::uint8_t>& b = it->second;
    // Copies the first size bytes of the buffer and forces the length word to size, so whatever
    // length the host wrote there is ignored.
    auto take = [&b](std::size_t size) {
        std::vector<std::uint8_t> image(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size));
        storeLe16(image, 0, static_cast<std::uint16_t>(size));
        return image;
    };
    // Echo-test records exist only for profiles with this software capability.
    const bool echoTest = (profile.softwareCaps & swcaps::kActiveSurvey) != 0;
    switch (rid) {
        case rid::kConfiguration:
            s.cfg = take(CfgX200::kSize);
            return reg::kResultOk;
        case rid::kSsidList: {
            std::vector<std::uint8_t> image = take(SsidList::kSize);
            const auto list = recordFrom<SsidList>(image);
            // One over-long entry refuses the whole list and s.ssid keeps its old contents. The
            // log numbers entries from 1.
            for (std::size_t i = 0; i < SsidList::kEntries; ++i) {
                if (list.ssidLength(i) > SsidList::kMaxSsid) {
                    log(fmt::format("SSID list refused: SSID {} claims {} bytes", i + 1,
                                    list.ssidLength(i)));
                    return reg::kResultNoResource;
                }
            }
            s.ssid = std::move(image);
            return reg::kResultOk;
        }
        case rid::kApList:
            s.aps = take(ApList::kSize);
            return reg::kResultOk;
        case rid::kDriverName:
            // Taking the stored record's own size keeps the driver name and encapsulation records
            // at their current length.
            s.driverName = take(s.driverName.size());
            return reg::kResultOk;
        case rid::kEncapsulation:
            s.encapsulation = take(s.encapsulation.size());
            return reg::kResultOk;
        case rid::kFirstWepKey:
        case rid::kNextWepKey:
            // A write through the next-key record is stored persistently. A write through the
            // first-key record only sets the temporary override.
            return storeKey(take(WepKeyRecord::kSize), rid == rid::kNextWepKey);
        case rid::kModulation: {
            // Only the modulation word is read from the buffer. It replaces the modulation field
            // of the stored configuration, and nothing else in it changes.
            const std::uint16_t value = loadLe16(b, ModulationRecord::kModulation.offset);
            if (value > modulation::kMok) {
                log(fmt::format("modulation {} refused", value));
                return reg::kResultNoResource;
            }
            auto cfg = recordFrom<CfgX200>(s.cfg);
            cfg.setModulation(value);
            s.cfg = bytesOf(cfg);
            return reg::kResultOk;
        }
        case rid::kEchoTestRequest: {
            if (!echoTest) {
                // Without the capability the request record does not exist, so the break leads to
                // the does-not-exist report below.
                break;
            }
            s.echoRequest = take(EchoTestRequest::kSize);
            radio.startEcho(parseEchoRequest(s.echoRequest));
            return reg::kResultOk;
        }
        default:
            break;
    }
    // Records not handled above are told apart by whether buildRecord can produce them. Readable
    // ones are refused as read-only, the rest as unknown.
    if (buildRecord(rid)) {
        log(fmt::format("record 0x{:04X} is read-only; write refused", rid));
        return reg::kResultNoResource;
    }
    log(fmt::format("record 0x{:04X} does not exist", rid));
    return reg::kResultBadParameter;
}

// ---- Record images ------------------------------------------------------------------------

std::optional<std::vector<std::uint8_t>> Adapter::Impl::buildRecord(std::uint16_t rid) const {
    const bool echoTest = (profile.softwareCaps & swcaps::kActiveSurvey) != 0;
    switch (rid) {
        case rid::kCapabilities:
            return capabilities();
        case rid::kApInformation: {
            // The cell the station is in: BSSID, name, channel.
            std::vector<std::uint8_t> b = blank(28);
            // BSSID, name and channel all stay zero unless the MAC is enabled and associated.
            if (s.macEnabled) {
                const LinkState link = radio.link();
                if (link.associated) {
                    std::copy(link.bssid.begin(), link.bssid.end(), b.begin() + 2);
                    // The name is cut to 16 bytes at offsets 8 to 23; a shorter name leaves the
                    // rest zero.
                    for (std::size_t i = 0; i < link.apName.size() && i < 16; ++i) {
                        b[8 + i] = static_cast<std::uint8_t>(link.apName[i]);
                    }
                    storeLe16(b, 24, link.channel);
                }
            }
            return b;
        }
        case rid::kRadioInformation: {
            std::vector<std::uint8_t> b = blank(12);
            // Word 2 carries 2 for the newer radio and 1 otherwise.
            storeLe16(b, 2, (profile.hardwareCaps & hwcaps::kNewerRadio) != 0 ? 2 : 1);
            storeLe16(b, 4, profile.channelSet);
            std::uint16_t highest = 0;
            // The highest level is the last non-zero entry before the first zero one, so {1, 5,
            // 20, 0, 30} gives 20.
            for (std::uint16_t level : profile.powerLevels) {
                if (level == 0) {
                    break;
                }
                highest = level;
            }
            storeLe16(b, 6, highest);
            // This is the same antenna value as the factory configuration's antenna selection.
            storeLe16(b, 8, 0x0303);
            storeLe16(b, 10, profile.hardwareRevision);
            return b;
        }
        case rid::kRadioRssiCalibration: {
            // Factory calibration offsets, different for every radio.
            std::vector<std::uint8_t> b = blank(34);
            for (std::size_t i = 0; i < 16; ++i) {
                // Each value lands in the low byte of a word, with the high byte zero, and stays
                // in 0 to 31. With address bytes 5 and 4 equal to 0x10 and 0x02, i = 1 gives 0x10
                // + 7 + 0x02 = 0x19 = 25.
                b[2 + 2 * i] = static_cast<std::uint8_t>(
                    (profile.factoryAddress[5] + 7 * i + profile.factoryAddress[4]) & 0x1F);
            }
            return b;
        }
        case rid::kSignalStrengthTable: {
            if (!profile.signalTable) {
                // Without a table in the profile, the record does not exist for reads or writes.
                return std::nullopt;
            }
            return signalStrengthTableRecord();
        }
        case rid::kConfiguration:
            return configurationForRead();
        case rid::kSsidList:
            return s.ssid;
        case rid::kApList:
            return s.aps;
        case rid::kDriverName:
            return s.driverName;
        case rid::kEncapsulation:
            return s.encapsulation;
        case rid::kFirstWepKey:
            // Building key records here does not move the read cursor; only recordRead moves it.
            return keyEntry(keyEntries().front());
        case rid::kNextWepKey: {
            const auto entries = keyEntries();
            return keyEntry(entries[s.keys.readCursor % entries.size()]);
        }
        case rid::kModulation: {
            std::vector<std::uint8_t> b = blank(ModulationRecord::kSize);
            storeLe16(b, 2, recordFrom<CfgX200>(s.cfg).modulation());
            return b;
        }
        case rid::kFilledInConfig:
            return s.inEffect;
        case rid::kFactoryDefaultConfig:
            return bytesOf(factoryConfiguration());
        case rid::kStatus:
            return status();
        case rid::kBeaconsPerFrequency:
        case rid::kCarrierDetectsPerFrequency: {
            // Counts start at offset 4, one 32-bit word per channel; bytes 2 and 3 stay zero.
            const auto& counts = rid == rid::kBeaconsPerFrequency ? s.beacons : s.carriers;
            std::vector<std::uint8_t> b = blank(4 + 4 * kChannels);
            for (std::size_t i = 0; i < kChannels; ++i) {
                storeLe32(b, 4 + 4 * i, counts[i]);
            }
            return b;
        }
        case rid::kStats16Cumulative:
            return statistics16(false);
        case rid::kStats16Delta:
        case rid::kStats16DeltaClear:
            return statistics16(true);
        case rid::kStats32Cumulative:
            return statistics32(Statistics32::kSize, false);
        case rid::kStats32Delta:
        case rid::kStats32DeltaClear:
            // The delta variant uses the shorter size, so statistics32 stops at the last counter
            // that fits.
            return statistics32(Statistics32::kDeltaSize, true);
        case rid::kEchoTestRequest:
            // Without the capability the record is absent. Otherwise it returns whatever request
            // was last written.
            return echoTest ? std::optional(s.echoRequest) : std::nullopt;
        case rid::kEchoTestResult: {
            if (!echoTest) {
                return std::nullopt;
            }
            std::vector<std::uint8_t> b = radio.echoResults();
            // The radio's result bytes are padded or cut to the record size, and the length word
            // is written over their first two bytes.
            b.resize(EchoTestResult::kSize, 0);
            storeLe16(b, 0, EchoTestResult::kSize);
            return b;
        }
        case rid::kStatsByBitRate: {
            // Slots 0 to 3 hold transmitted frames and slots 4 to 7 received ones, as countFrame
            // fills them.
            std::vector<std::uint8_t> b = blank(4 + 4 * s.byRate.size());
            for (std::size_t i = 0; i < s.byRate.size(); ++i) {
                storeLe32(b, 4 + 4 * i, s.byRate[i]);
            }
            return b;
        }
        default:
            return std::nullopt;
    }
}

std::vector<std::uint8_t> Adapter::Impl::capabilities() const {
    CapsRecord c;
    c.setLength(profile.capabilitiesLength);
    c.setModelCode(profile.modelCode);
    c.setManufacturerName(profile.manufacturer);
    c.setFirmwareVersion(nv.firmwareVersion);
    c.setFactoryMacAddress(profile.factoryAddress);
    c.setChannelSet(profile.channelSet);
    c.setCallId(profile.callId);
    for (std::size_t i = 0; i < profile.powerLevels.size(); ++i) {
        c.setPowerLevel(i, profile.powerLevels[i]);
    }
    c.setHardwareCaps(profile.hardwareCaps);
    c.setSoftwareCaps(profile.softwareCaps);
    c.setBootBlockVersion(profile.bootBlockVersion);
    // The record is cut to capabilitiesLength, so the hardware level is set only when that length
    // reaches past the shorter layout.
    if (profile.capabilitiesLength > CapsRecord::kLengthWithoutHardwareLevel) {
        c.setHardwareLevel(profile.hardwareLevel);
    }
    return bytesOf(c, profile.capabilitiesLength);
}

std::vector<std::uint8_t> Adapter::Impl::configurationForRead() const {
    // The record shows the station address in use: the override when one is
    // set, the factory address otherwise.
    auto cfg = recordFrom<CfgX200>(s.cfg);
    // A zero override address means none is set.
    if (isZeroMac(cfg.macAddress())) {
        cfg.setMacAddress(profile.factoryAddress);
    }
    return bytesOf(cfg);
}

std::vector<std::uint8_t> Adapter::Impl::status() const {
    StatusRecord st;
    st.setLength(StatusRecord::kSize);
    const auto cfg = recordFrom<CfgX200>(s.cfg);
    const MacAddress address =
        isZeroMac(cfg.macAddress()) ? profile.factoryAddress : cfg.macAddress();
    std::copy(address.begin(), address.end(), st.data() + 2);
    std::uint16_t flags = 0;
    if (s.macEnabled) {
        // With the MAC disabled, no flags are set and every field after the address stays zero.
        flags |= statusmode::kConfigured;
        const LinkState link = radio.link();
        if (link.associated) {
            flags |= statusmode::kAssociated;
            st.setRawSignalStrength(link.rawStrength);
            // The SSID is cut to 32 characters.
            st.setSsid(link.ssid.substr(0, 32));
            st.setApName(link.apName);
            st.setApMacAddress(link.bssid);
            st.setBeaconPeriod(link.beaconPeriodKus);
            st.setDtimPeriod(link.dtimPeriod);
            st.setChannel(link.channel);
            st.setTransmitRate(link.txRate);
            if ((profile.softwareCaps & swcaps::kSignalQuality) != 0) {
                st.setSignalQuality(link.quality);
            }
            if ((profile.softwareCaps & swcaps::kStrengthPercent) != 0) {
                st.setSignalStrengthPercent(link.strengthPercent);
            }
            st.setApIpAddress(link.apIp);
        } else if (cfg.isAdHoc()) {
            st.setChannel(cfg.channel());
        }
        // Noise figures are reported whenever the MAC is enabled, associated or not.
        st.setNoisePercent(link.noisePercent);
        st.setNoiseDbm(link.noiseDbm);
        // Short headers are reported only when they are configured and the radio is the newer
        // kind.
        st.setShortRadioHeaders(cfg.radioHeaders() == radioheaders::kShort &&
                                (profile.hardwareCaps & hwcaps::kNewerRadio) != 0);
    }
    st.setModeFlags(flags);
    return bytesOf(st, StatusRecord::kSize);
}

// ---- Statistics ----------------------------------------------------------------------------

std::array<std::uint32_t, kCounters32> Adapter::Impl::liveCounters() const {
    auto values = s.counters;
    // Uptime comes from the clock, not from stored counters, so it advances between reads without
    // any event.
    const Micros up = clock.now() - s.powerOnAt;
    // For example, 5,000,000,123 µs of uptime gives 5000 seconds. It gives a microsecond counter
    // of 5,000,000,123 − 4,294,967,296 = 705,032,827, the low 32 bits.
    values[kElapsedMicros] = static_cast<std::uint32_t>(up & 0xFFFFFFFFu);
    values[kUpSeconds] = static_cast<std::uint32_t>(up / 1'000'000);
    return values;
}

std::vector<std::uint8_t> Adapter::Impl::statistics32(std::size_t bytes, bool delta) const {
    const auto values = liveCounters();
    std::vector<std::uint8_t> b = blank(bytes);
    for (std::size_t i = 0; i < kCounters32; ++i) {
        const std::size_t at = Statistics32::kFirstCounter + 4 * i;
        // Counters past the record size are left out, which is how the shorter delta record drops
        // the tail.
        if (at + 4 > bytes) {
            break;
        }
        // Unsigned subtraction wraps, so the delta stays right across a counter overflow: a base
        // of 0xFFFFFFF0 and a value of 0x10 give 0x20.
        storeLe32(b, at, delta ? values[i] - s.delta32Base[i] : values[i]);
    }
    return b;
}

std::vector<std::uint8_t> Adapter::Impl::statistics16(bool delta) const {
    // The 16-bit counters are the low halves of the first 94 32-bit ones.
    const auto values = liveCounters();
    std::vector<std::uint8_t> b = blank(stats16::kSize);
    for (std::size_t i = 0; i < kCounters16; ++i) {
        // The delta is taken at 32 bits and then cut to its low half.
        const std::uint32_t v = delta ? values[i] - s.delta16Base[i] : values[i];
        storeLe16(b, stats16::kFirstCounter + 2 * i, static_cast<std::uint16_t>(v & 0xFFFF));
    }
    return b;
}

void Adapter::Impl::countFrame(std::span<const std::uint8_t> frame, bool transmitted,
                               std::uint16_t rateNow) {
    // This reads the first six bytes, so the frame must hold at least a destination address.
    const bool broadcast =
        std::all_of(frame.begin(), frame.begin() + 6, [](std::uint8_t b) { return b == 0xFF; });
    // Broadcast frames are counted apart from multicast, even though the all-ones address also has
    // the group bit set.
    const bool multicast = !broadcast && (frame[0] & 0x01) != 0;
    auto bump = [this](const auto& field, std::uint32_t amount) {
        s.counters[counterIndex(field)] += amount;
    };
    const auto bytes = static_cast<std::uint32_t>(frame.size());
    // Rates up to 2 go to slot 0, up to 4 to slot 1, up to 11 to slot 2, and higher to slot 3. A
    // received frame at rate 11 increments byRate[6].
    const std::size_t rateSlot = rateNow <= 2 ? 0 : rateNow <= 4 ? 1 : rateNow <= 11 ? 2 : 3;
    if (transmitted) {
        bump(broadcast   ? Statistics32::kTxBroadcast
             : multicast ? Statistics32::kTxMulticast
                         : Statistics32::kTxUnicast,
             1);
        s.counters[counterIndex(Statistics32::kTxBytes)] += bytes;
        ++s.byRate[rateSlot];
    } else {
        // Every received frame counts as received OK as well as by address kind.
        bump(Statistics32::kRxPacketsOk, 1);
        bump(broadcast   ? Statistics32::kRxBroadcast
             : multicast ? Statistics32::kRxMulticast
                         : Statistics32::kRxUnicast,
             1);
        s.counters[counterIndex(Statistics32::kRxBytes)] += bytes;
        ++s.byRate[4 + rateSlot];
    }
}

// ---- Key table -------------------------------------------------------------------------------

WepKey Adapter::Impl::effectiveKey(std::size_t slot) const {
    // Out-of-range slots read as an empty key, which keyEntries treats as not set.
    if (slot >= kKeySlots) {
        return {};
    }
    // A temporary key overrides the persistent one for the same slot.
    if (s.keys.temporary[slot]) {
        return *s.keys.temporary[slot];
    }
    return s.keys.persistent[slot];
}

std::uint16_t Adapter::Impl::transmitKey() const {
    return s.keys.temporaryTxKey.value_or(s.keys.persistentTxKey);
}

std::vector<std::size_t> Adapter::Impl::keyEntries() const {
    // The table lists the keys that are set, in index order, then the
    // transmit-key selector entry, which is always there.
    std::vector<std::size_t> entries;
    for (std::size_t slot = 0; slot < kKeySlots; ++slot) {
        // A zero length means the slot is not set, so a key stored with length 0 drops out of the
        // table.
        if (effectiveKey(slot).length != 0) {
            entries.push_back(slot);
        }
    }
    entries.push_back(kKeySlots);
    return entries;
}

std::vector<std::uint8_t> Adapter::Impl::keyEntry(std::size_t index) const {
    if (index >= kKeySlots) {
        // Any index at or past kKeySlots stands for the selector entry.
        return bytesOf(WepKeyRecord::transmitKeySelector(transmitKey()));
    }
    // The key bytes never leave the adapter: a read shows index and length only.
    WepKeyRecord r = WepKeyRecord::cleared(static_cast<std::uint16_t>(index));
    r.setKeyLength(effectiveKey(index).length);
    return bytesOf(r);
}

std::uint16_t Adapter::Impl::storeKey(const std::vector<std::uint8_t>& image, bool persistent) {
    const auto r = recordFrom<WepKeyRecord>(image);
    const bool fourKeys = (profile.softwareCaps & swcaps::kFourKeys) != 0;
    const std::uint16_t index = r.keyIndex();
    if (index == WepKeyRecord::kSelectorIndex) {
        const std::uint16_t tx = r.transmitKeyIndex();
        // Choosing a transmit key needs four-key support, and the index must be one of the shared
        // keys.
        if (!fourKeys || tx >= WepKeyRecord::kSharedKeys) {
            log(fmt::format("transmit key {} refused", tx));
            return reg::kResultNoResource;
        }
        // A persistent choice clears the temporary one so it takes effect at once, and it is saved
        // to non-volatile storage.
        if (persistent) {
            s.keys.persistentTxKey = tx;
            s.keys.temporaryTxKey.reset();
            nv.txKey = tx;
            saveNv();
        } else {
            s.keys.temporaryTxKey = tx;
        }
        // This is called after every accepted key or selector change.
        writeKeyArea();
        return reg::kResultOk;
    }
    const std::uint16_t length = r.keyLength();
    // Index 0 and the home key index are always accepted; other indices below kSharedKeys need
    // four-key support.
    const bool indexOk = index == 0 || index == WepKeyRecord::kHomeKeyIndex ||
                         (index < WepKeyRecord::kSharedKeys && fourKeys);
    const bool lengthOk =
        length == 0 || length == WepKeyRecord::kKey40Bits ||
        (length == WepKeyRecord::kKey128Bits && (profile.softwareCaps & swcaps::kKeys128) != 0);
    if (!indexOk || !lengthOk) {
        log(fmt::format("key entry refused: index {}, length {}", index, length));
        return reg::kResultNoResource;
    }
    WepKey key;
    key.length = static_cast<std::uint8_t>(length);
    // Only length bytes of the key field are taken.
    std::copy_n(r.keyField().begin(), length, key.bytes.begin());
    if (persistent) {
        s.keys.persistent[index] = key;
        // Storing persistently removes this slot's temporary key, so the stored key becomes the
        // effective one.
        s.keys.temporary[index].reset();
        nv.keys[index] = key;
        saveNv();
    } else {
        s.keys.temporary[index] = key;
    }
    writeKeyArea();
    return reg::kResultOk;
}

}  // namespace corvex::sim
