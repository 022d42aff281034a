/*
 * Builds the records a scripted card reports and wires up a headless RangeView program for tests.
 * The helper functions return ready-made caps, configuration and status records. The rig
 * constructor joins the virtual clock, the fake desktop, the registry, the card and a quality
 * scale into one `CRangeViewApp`, and sends the program's error reports to `errors`.
 * `typicalAdapter` loads the usual records into the card and opens it.
 */
#include "rangeview/core/testing/rangeview_rig.h"

namespace corvex::rangeview::testing {

CapsRecord meterCaps(std::uint16_t softwareCaps) {
    CapsRecord caps;
    caps.setLength(CapsRecord::kSize);
    caps.setManufacturerName("Brenn Wireless");
    caps.setSoftwareCaps(softwareCaps);
    return caps;
}

CfgX200 infrastructureConfig() {
    CfgX200 config;
    config.setOperatingMode(opmode::kInfrastructure);
    config.setPowerSaveMode(powersave::kCam);
    config.setBeaconPeriod(100);
    return config;
}

CfgX200 adHocConfig() {
    CfgX200 config = infrastructureConfig();
    config.setOperatingMode(opmode::kAdHoc);
    return config;
}

StatusRecord associatedStatus(const MacAddress& ap, std::string_view name) {
    StatusRecord st;
    st.setLength(StatusRecord::kSize);
    st.setModeFlags(statusmode::kConfigured | statusmode::kAssociated);
    // Raw strength 60 is stored alongside the normalized 80 %. Quality 96 out of 128 shows as 96 *
    // 100 / 128 = 75 %.
    st.setRawSignalStrength(60);
    st.setApName(name);
    st.setApMacAddress(ap);
    st.setBeaconPeriod(100);
    st.setDtimPeriod(1);
    st.setSignalQuality(96);
    st.setSignalStrengthPercent(80);
    return st;
}

StatusRecord unassociatedStatus() {
    StatusRecord st;
    st.setLength(StatusRecord::kSize);
    // Configured but not associated, so the meter shows the link as lost.
    st.setModeFlags(statusmode::kConfigured);
    return st;
}

RangeViewRig::RangeViewRig(std::shared_ptr<fake::FakeSession> session,
                           std::vector<std::uint32_t> jitter)
    : desktop(clock, "RangeView", std::move(session)),
      scale([this] { return jitter_.empty() ? 0U : jitter_[next_++ % jitter_.size()]; }),
      jitter_(std::move(jitter)) {
    desktop.setDefaultInstallationPath("/opt/corvex/data");
    app = std::make_unique<CRangeViewApp>(desktop, *registry, card, scale);
    app->reportError = [this](std::string_view text) { errors.emplace_back(text); };
}

void RangeViewRig::typicalAdapter() {
    card.setCaps(meterCaps());
    card.setConfig(infrastructureConfig());
    card.setRecord(rid::kApList, ApList{});
    card.setStatus(associatedStatus());
    Statistics32 stats;
    stats.setLength(Statistics32::kSize);
    card.setStats(stats);
    card.Open();
    // Forgets the calls made while setting up and opening, so a test's call counts cover only what
    // the program does afterwards.
    card.clearCalls();
}

}  // namespace corvex::rangeview::testing
