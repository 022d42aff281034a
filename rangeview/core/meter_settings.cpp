/*
 * Moves MeterSettings between the profile and memory. readSettings starts from the struct's
 * defaults and lets each table entry overwrite its member. writeSettings writes every entry in
 * table order and collects failures without stopping. Both paths clamp the sampling rate, so
 * periodMs never divides by zero.
 */
#include "rangeview/core/meter_settings.h"

#include <algorithm>

namespace corvex::rangeview {

std::uint32_t MeterSettings::periodMs() const {
    // For example, 60 gives 1000 ms and 120 gives 500 ms, while a stored 0 is clamped to 1 and
    // gives 60000 ms.
    return 60000U / static_cast<std::uint32_t>(keptSamplesPerMinute(samplesPerMinute));
}

int keptSamplesPerMinute(int stored) {
    return std::clamp(stored, kFewestSamplesPerMinute, kMostSamplesPerMinute);
}

MeterSettings readSettings(const desktop::Settings& profile) {
    MeterSettings settings;
    settings.oemMode = profile.getDword(kSettingsSection, kOemModeValue, kDefaultOemMode);
    for (const SettingEntry& entry : kSettingTable) {
        int& value = settings.*entry.member;
        value = profile.getBinaryInt(kSettingsSection, entry.name, value);
    }
    settings.samplesPerMinute = keptSamplesPerMinute(settings.samplesPerMinute);
    return settings;
}

std::vector<WriteFailure> writeSettings(desktop::Settings& profile, MeterSettings& settings) {
    // The retry panes are switched on in the caller's own settings, before anything is written.
    if (settings.displayRetryRates != 0) {
        settings.showTxRetryPct = 1;
        settings.showRxRetryPct = 1;
    }
    settings.samplesPerMinute = keptSamplesPerMinute(settings.samplesPerMinute);
    std::vector<WriteFailure> failures;
    for (const SettingEntry& entry : kSettingTable) {
        const RegStatus status =
            profile.setBinaryInt(kSettingsSection, entry.name, settings.*entry.member);
        if (!status.ok()) {
            failures.push_back({std::string(entry.name), status.message});
        }
    }
    return failures;
}

}  // namespace corvex::rangeview
