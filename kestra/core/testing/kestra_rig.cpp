/*
 * Builds the records of a typical adapter and the rig that wires a virtual clock, fake desktop,
 * temporary registry, scripted card and link quality scale into one CKestraApp. The free functions
 * each return one record with just the fields tests rely on set; giveTypicalAdapter loads all of
 * them into a scripted card and opens it. KestraRig owns every dependency as a member and builds
 * the app over them in its constructor, so those members have to outlive the app.
 */
#include "kestra/core/testing/kestra_rig.h"

namespace corvex::kestra::testing {

CapsRecord typicalCaps() {
    CapsRecord caps;
    // The length is set to the full record size, the same as in the status, statistics and table
    // records.
    caps.setLength(CapsRecord::kSize);
    caps.setManufacturerName("Brenn Wireless");
    caps.setFirmwareVersion("1.21");
    caps.setFactoryMacAddress({0x00, 0x1D, 0x7A, 0x12, 0x34, 0x56});
    caps.setChannelSet(channelset::kEtsi);
    // Power levels go into slots 0 to 5 in this order.
    const std::uint16_t levels[] = {1, 5, 20, 30, 50, 100};
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        caps.setPowerLevel(i, levels[i]);
    }
    caps.setHardwareCaps(hwcaps::kCck | hwcaps::kWepAllRates | hwcaps::kNewerRadio);
    caps.setSoftwareCaps(swcaps::kSignalQuality | swcaps::kStrengthPercent);
    return caps;
}

CfgX200 typicalConfig() {
    CfgX200 config;
    config.setOperatingMode(opmode::kInfrastructure);
    // Rates are left to the adapter.
    config.setAutomaticRates();
    config.setAuthFlags(auth::kOpenSystem);
    config.setPowerSaveMode(powersave::kCam);
    config.setBeaconPeriod(100);
    config.setAntennaSelection(0x0303);
    config.setModulation(modulation::kCck);
    config.setNodeName("DESK-7");
    return config;
}

SsidList typicalSsids() {
    SsidList ssids;
    ssids.setSsid(0, "corvex");
    return ssids;
}

// A status in which the adapter reports itself configured and associated, with the signal, noise
// and access point details tests display.
StatusRecord associatedStatus() {
    StatusRecord st;
    st.setLength(StatusRecord::kSize);
    st.setModeFlags(statusmode::kConfigured | statusmode::kAssociated);
    st.setRawSignalStrength(60);
    st.setSsid("corvex");
    st.setApName("Lobby");
    st.setApMacAddress({0x00, 0x1D, 0x7A, 0xA0, 0x00, 0x01});
    st.setBeaconPeriod(100);
    st.setDtimPeriod(1);
    st.setChannel(1);
    st.setSignalQuality(96);
    st.setTransmitRate(rate::k11M);
    st.setSignalStrengthPercent(80);
    st.setShortRadioHeaders(1);
    st.setApIpAddress({192, 168, 10, 1});
    st.setNoisePercent(10);
    st.setNoiseDbm(95);
    return st;
}

// Only the up-time counter is filled; the header's default of 3723 s reads as 1 h 2 min 3 s.
Statistics32 typicalStats(std::uint32_t upTimeSeconds) {
    Statistics32 stats;
    stats.setLength(Statistics32::kSize);
    stats.setValue(Statistics32::kUpTimeSeconds, upTimeSeconds);
    return stats;
}

SignalStrengthTable typicalSignalTable() {
    SignalStrengthTable table;
    table.setLength(SignalStrengthTable::kSize);
    // Entry r gets percent min(r, 100) and magnitude 100 - r / 2; e.g. entry 40 holds 40 and 80.
    for (std::size_t r = 0; r < SignalStrengthTable::kEntries; ++r) {
        table.setEntry(r, SignalEntry{static_cast<std::uint8_t>(std::min<std::size_t>(r, 100)),
                                      static_cast<std::uint8_t>(100 - r / 2)});
    }
    return table;
}

KestraRig::KestraRig(std::string commandLine, std::shared_ptr<fake::FakeSession> session)
    : desktop(clock, "Kestra", std::move(session)), scale([] { return std::uint32_t{0}; }) {
    desktop.setDefaultInstallationPath("/opt/corvex/data");
    // The app gets the rig's own registry, card and scale by reference, so it must not outlive the
    // rig's members.
    app = std::make_unique<CKestraApp>(desktop, *registry, card, scale, "/opt/corvex/bin/Kestra",
                                       std::move(commandLine));
    // Puts the same path into the app's settings, matching the desktop's default.
    app->settings.installationPath = "/opt/corvex/data";
}

void KestraRig::typicalAdapter() {
    giveTypicalAdapter(card);
}

void giveTypicalAdapter(corvex::testing::ScriptedCard& card) {
    card.setCaps(typicalCaps());
    card.setConfig(typicalConfig());
    card.setSsids(typicalSsids());
    // An empty access point list.
    card.setRecord(rid::kApList, ApList{});
    card.setStatus(associatedStatus());
    card.setStats(typicalStats());
    card.setSignalTable(typicalSignalTable());
    // Each character of the version string goes into every other byte of a 32-byte block, starting
    // at offset 10.
    std::vector<std::uint8_t> bootBlock(32, 0);
    const std::string version = "1.14";
    for (std::size_t i = 0; i < version.size(); ++i) {
        bootBlock[10 + 2 * i] = static_cast<std::uint8_t>(version[i]);
    }
    card.auxMemory[0x700] = bootBlock;
    // Opens the card after every record is in place, then clears the call log so tests see only
    // the calls the app makes.
    card.Open();
    card.clearCalls();
}

}  // namespace corvex::kestra::testing
