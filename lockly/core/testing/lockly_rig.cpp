/*
 * Builds the card records a Lockly test starts from and assembles the rig. The program state is
 * made over the rig's fake desktop, its own registry and the scripted card. typicalAdapter loads
 * these records into the card and opens it.
 */
#include "lockly/core/testing/lockly_rig.h"

namespace corvex::lockly::testing {

CapsRecord lockCaps() {
    CapsRecord caps;
    caps.setLength(CapsRecord::kSize);
    caps.setManufacturerName("Brenn Wireless");
    caps.setFirmwareVersion("1.21");
    caps.setHardwareCaps(hwcaps::kCck | hwcaps::kWepAllRates);
    caps.setSoftwareCaps(swcaps::kFourKeys | swcaps::kKeys128);
    return caps;
}

CfgX200 wepConfig() {
    CfgX200 config;
    config.setOperatingMode(opmode::kInfrastructure);
    config.setAuthFlags(auth::kOpenSystem | auth::kWepEnabled);
    return config;
}

StatusRecord associated() {
    StatusRecord st;
    st.setLength(StatusRecord::kSize);
    st.setModeFlags(statusmode::kConfigured | statusmode::kAssociated);
    return st;
}

LocklyRig::LocklyRig(std::shared_ptr<fake::FakeSession> session)
    : desktop(clock, "Lockly", std::move(session)) {
    // The editions test expects the icon under this directory, at res/Lockly/157.ico.
    desktop.setDefaultInstallationPath("/opt/corvex/data");
    // Made in the body, once every member it refers to exists; the minimum hashing cost keeps
    // password tests fast.
    app = std::make_unique<CLocklyApp>(desktop, *registry, card, HashCost::minimum());
}

void LocklyRig::typicalAdapter() {
    card.setCaps(lockCaps());
    card.setConfig(wepConfig());
    card.setStatus(associated());
    card.setRecord(rid::kApList, ApList{});
    card.Open();
    // Cleared so that a test counts only the calls it causes itself, not those of opening the
    // card.
    card.clearCalls();
}

void LocklyRig::userPassword(const std::string& password) {
    app->passwords.setUserPassword(password);
}

}  // namespace corvex::lockly::testing
