// Shared by the station's files (station*.cpp), private to sim/world.
//
//   station.cpp         construction, enable, disable, leaving a cell
//   station_scan.cpp    scanning and choosing a cell
//   station_join.cpp    joining an access point, beacons, roaming
//   station_frames.cpp  frames in and out, data with WEP and retries
//   station_link.cpp    rates, the cell's partner, the link state
//   echo_test.cpp       the echo test (class EchoTest, owned by the station)
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvex::sim {

// The rates of `a` that `b` also has, in the order of `a`.
inline std::vector<std::uint8_t> commonRates(const std::vector<std::uint8_t>& a,
                                             const std::vector<std::uint8_t>& b) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t r : a) {
        if (std::find(b.begin(), b.end(), r) != b.end())
            out.push_back(r);
    }
    return out;
}

}  // namespace corvex::sim
