// radfile: writes and shows home network profile files (".rad"), the files
// the Home Networking page's "Load From Floppy Drive" reads.
//
//   radfile write FILE --ssid S --key K [--channel N] [--no-base-station]
//                      [--rate auto|1|2|5.5|11]
//   radfile show FILE
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "adapter/profile/rad_file.h"

namespace corvex::tools::radfile {

// What `radfile write` is asked for.
struct WriteRequest {
    std::string ssid;
    std::string key;
    std::uint16_t channel = 6;
    bool baseStation = true;
    std::string rate = "auto";
};

// The home profile a request describes, or the reason it is refused. The
// profile starts from what a home network needs: base station
// (infrastructure) unless asked otherwise, WEP on with open authentication,
// profile marker 1 (home), automatic rates, CAM, and the adapter's usual
// timing values; SSID1 is the network name, the key its ten digits in upper
// case.
std::optional<profile::RadProfile> homeProfile(const WriteRequest& request, std::string& error);

// Writes `image` to `file`, mode 0600 (the key is in clear), through a
// temporary file in the same folder and a rename: a reader finds the old
// file or the new one, never part of one. False with `error` set on failure;
// nothing is left behind then.
bool writeImage(const std::filesystem::path& file, const profile::RadImage& image,
                std::string& error);

// Prints the fields of a profile that was read.
void show(const profile::RadProfile& profile, std::ostream& out);

}  // namespace corvex::tools::radfile
