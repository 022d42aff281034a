/*
 * Turns a checked write request into a home radio profile and stores it, and prints the fields of
 * a profile that was read. homeProfile validates the request and fills a RadProfile with fixed
 * home-network values plus the requested SSID, key, channel and rate. The caller encodes that
 * profile and passes the image to writeImage, which writes a temporary file, syncs it and renames
 * it over the target. Errors return as text in the caller's error string.
 */
#include "tools/radfile/radfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace corvex::tools::radfile {

namespace {

// Returns true for an empty string, so callers check the length first; the cast to unsigned char
// keeps isxdigit defined for bytes above 127.
bool isHexDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Only these exact spellings map to a code: "5.5" gives k5M5, while "5.50" and "auto" both give
// nullopt, so the caller tells auto apart by comparing the text.
std::optional<std::uint8_t> rateCode(const std::string& rate) {
    if (rate == "1") {
        return rate::k1M;
    }
    if (rate == "2") {
        return rate::k2M;
    }
    if (rate == "5.5") {
        return rate::k5M5;
    }
    if (rate == "11") {
        return rate::k11M;
    }
    return std::nullopt;
}

std::string rateText(const CfgX200& config) {
    if (config.isAutomaticRate()) {
        return "auto";
    }
    // A fixed rate is judged by the first rate slot alone, and a code outside the four known ones
    // is printed as its number.
    switch (config.rate(0)) {
        case rate::k1M:
            return "1 Mbps";
        case rate::k2M:
            return "2 Mbps";
        case rate::k5M5:
            return "5.5 Mbps";
        case rate::k11M:
            return "11 Mbps";
        default:
            break;
    }
    return fmt::format("unknown ({})", config.rate(0));
}

// Reads errno at the moment of the call, so it must run before anything else that can change
// errno, such as close or unlink.
std::string systemError(const std::string& what, const std::filesystem::path& file) {
    return fmt::format("{} {}: {}", what, file.string(), std::strerror(errno));
}

}  // namespace

std::optional<profile::RadProfile> homeProfile(const WriteRequest& request, std::string& error) {
    if (request.ssid.empty() || request.ssid.size() > SsidList::kMaxSsid) {
        error = "the network name (--ssid) must have 1 to 32 characters";
        return std::nullopt;
    }
    // The size check comes first, so an empty key is refused here rather than passed by the hex
    // test, which accepts an empty string.
    if (request.key.size() != profile::kRadKeySize || !isHexDigits(request.key)) {
        error = "the key (--key) must be 10 hexadecimal digits";
        return std::nullopt;
    }
    if (request.channel < 1 || request.channel > 14) {
        error = "the channel (--channel) must be 1 to 14";
        return std::nullopt;
    }
    const auto fixedRate = rateCode(request.rate);
    if (request.rate != "auto" && !fixedRate) {
        error = "the rate (--rate) must be auto, 1, 2, 5.5 or 11";
        return std::nullopt;
    }
    if (fixedRate && request.baseStation) {
        // The Home Networking page offers fixed rates only without a base
        // station; with one it always shows Auto.
        error = "a fixed rate (--rate) needs --no-base-station";
        return std::nullopt;
    }

    profile::RadProfile p;
    CfgX200& c = p.home.config;
    c.setOperatingMode(request.baseStation ? opmode::kInfrastructure : opmode::kAdHoc);
    c.setFragmentationThreshold(2312);
    c.setRtsThreshold(2312);
    if (fixedRate) {
        c.setFixedRate(*fixedRate);
    } else {
        c.setAutomaticRates();
    }
    c.setShortRetryLimit(16);
    c.setLongRetryLimit(16);
    c.setTxMsduLifetime(5000);
    c.setRxMsduLifetime(10000);
    c.setProbeDelay(3);
    c.setProbeEnergyTimeout(3);
    c.setProbeResponseTimeout(20);
    c.setBeaconListenTimeout(40);
    c.setJoinNetTimeout(10000);
    c.setAuthTimeout(2000);
    c.setAuthFlags(auth::kOpenSystem | auth::kWepEnabled);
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
    c.setChannel(request.channel);
    c.setDtimPeriod(1);
    c.setAntennaSelection(0x0303);  // diversity both ways
    c.setTransmitPower(0);          // the highest level the adapter allows
    c.setModulation(modulation::kCck);
    c.setArlThreshold(0xFFFF);
    c.setArlDecay(0xFFFF);
    c.setArlDelay(0xFFFF);
    c.setProfile(profile::kHome);
    p.home.ssids.setSsid(0, request.ssid);
    p.key = request.key;
    // Stores the key upper-cased, so --key abcdef0123 is written as ABCDEF0123.
    std::transform(p.key.begin(), p.key.end(), p.key.begin(),
                   [](char ch) { return static_cast<char>(std::toupper(ch)); });
    return p;
}

bool writeImage(const std::filesystem::path& file, const profile::RadImage& image,
                std::string& error) {
    // mkstemp overwrites the six X characters inside pattern, so afterwards pattern names the
    // created file; it sits beside the target so the rename stays on one file system.
    std::string pattern = file.string() + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        error = systemError("cannot create a temporary file beside", file);
        return false;
    }
    const std::filesystem::path temporary = pattern;
    // Builds the message first, while errno still comes from the failing call, and only then
    // closes the descriptor and removes the temporary file.
    const auto fail = [&](const std::string& what) {
        error = systemError(what, file);
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    };
    if (::fchmod(fd, 0600) != 0) {
        return fail("cannot restrict the mode of");
    }
    std::size_t written = 0;
    // Loops over short writes; a call interrupted by a signal is retried, and a return of zero
    // counts as failure so the loop cannot spin.
    while (written < image.size()) {
        const ssize_t n = ::write(fd, image.data() + written, image.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return fail("cannot write");
        }
        written += static_cast<std::size_t>(n);
    }
    // Syncing before the rename means the target name never points at data that has not yet
    // reached the disk.
    if (::fsync(fd) != 0) {
        return fail("cannot write");
    }
    // Handled without fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        error = systemError("cannot write", file);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        error = systemError("cannot replace", file);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void show(const profile::RadProfile& p, std::ostream& out) {
    const CfgX200& c = p.home.config;
    out << "home network name: " << p.home.ssids.ssid(0) << '\n';
    out << "key: " << p.key << '\n';
    out << "network type: "
        << (c.isAdHoc() ? "no base station (ad hoc)" : "base station (infrastructure)") << '\n';
    out << "channel: " << c.channel() << '\n';
    out << "rate: " << rateText(c) << '\n';
    out << "WEP: " << (c.wepEnabled() ? "on" : "off") << ", "
        << (c.openSystem() ? "open system" : "shared key") << '\n';
    // Only the bits under profile::kMask are printed, so a home profile from homeProfile shows 1.
    out << "profile marker: " << (c.profileFlags() & profile::kMask) << '\n';
    out << "computer name: " << c.nodeName() << '\n';
}

}  // namespace corvex::tools::radfile
