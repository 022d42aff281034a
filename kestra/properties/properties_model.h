// What the properties sheet edits: the working copies of the enterprise and
// home profiles, the profile choice and the home network key, with what the
// pages consult about the adapter (its capabilities, whether its first key
// entry is set, its bus). The "&Edit Properties..." command fills it before
// the sheet opens and applies it after the sheet closes; the pages change
// only the working sets and the choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "contract/records.h"

namespace corvex::kestra {

// The profile choice (System Parameters, "Current Profile").
namespace profilechoice {
inline constexpr int kEnterprise = 0;
inline constexpr int kHome = 1;
}  // namespace profilechoice

// "KestraFlags": the "Corvex Only Parameters" page is offered.
inline constexpr std::uint32_t kCorvexOnlyPage = 0x800000;

struct PropertiesModel {
    // Working sets: the enterprise pages edit `enterprise`, the Home
    // Networking page edits `home` (its access point list is never shown).
    ConfigSet enterprise;
    ConfigSet home;
    int profileChoice = profilechoice::kEnterprise;
    // The home network key as ten characters (hexadecimal digits once
    // confirmed); empty when none is known.
    std::string homeKeyText;
    // A home key entry was found in the adapter since the program started;
    // without one the Home Networking page makes up a key as it opens.
    bool homeKeyFound = false;
    // The home computer name the Home Networking page confirmed (also its
    // working set's node name).
    std::string homeComputerName;
    // A home profile loaded from a profile file while the sheet ran ("Load
    // From Floppy Drive"): it becomes the home stored set. The page shows
    // its fields; on OK the page writes them into `home`, whose other
    // fields stay the working set's.
    std::optional<ConfigSet> loadedHome;
    // The adapter's first key entry (RID 0xFF15) reads with a key set.
    bool keySet = false;
    // The adapter's capabilities (channel set, power levels, capability words).
    CapsRecord caps;
    // The adapter sits in a PC Card slot (not on the PCI or ISA bus).
    bool pcCard = true;
    // "KestraFlags" as read when the sheet opened.
    std::uint32_t kestraFlags = 0;
    // The program's maximum-power-saving flag; the System Parameters page
    // clears it on OK.
    bool maxPowerSave = false;

    bool corvexOnly() const { return (kestraFlags & kCorvexOnlyPage) != 0; }
};

}  // namespace corvex::kestra
