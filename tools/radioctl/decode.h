// The adapter's records as the JSON objects radioctl prints.
#pragma once

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract/records.h"

namespace corvex::radioctl {

nlohmann::json statusJson(const StatusRecord& status);
nlohmann::json capsJson(const CapsRecord& caps);
nlohmann::json configJson(const CfgX200& config);
nlohmann::json ssidsJson(const SsidList& ssids);
nlohmann::json apsJson(const ApList& aps);
nlohmann::json statsJson(const Statistics32& stats);
// The key table as read entry by entry (nothing for a read that failed):
// which keys are set and how long they are, the home key, the transmit key.
// Key bytes never appear.
nlohmann::json keysJson(const std::vector<std::optional<WepKeyRecord>>& entries);

}  // namespace corvex::radioctl
