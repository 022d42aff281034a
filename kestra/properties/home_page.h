// "Home Networking" (page 183): the home profile's computer name, network
// name, ten-digit key, base station or not, channel and rate, and loading a
// home profile from a profile file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestra/core/kestra_app.h"
#include "kestra/properties/channel_lists.h"
#include "kestra/properties/properties_model.h"
#include "platform/desktop.h"

namespace corvex::kestra {

// Fills a buffer from a source of random bytes.
using RandomBytes = std::function<void(std::span<std::uint8_t>)>;
// The system's random source (getrandom).
void systemRandomBytes(std::span<std::uint8_t> out);
// Ten random decimal digits, each equally likely.
std::string randomKeyDigits(const RandomBytes& source);

// Where "Load From Floppy Drive" starts: `<root>/<user>` of the first of
// `roots` where that folder exists (the removable media the desktop
// mounts), else `home`.
std::filesystem::path removableMediaFolder(const std::string& user,
                                           const std::filesystem::path& home,
                                           const std::vector<std::filesystem::path>& roots = {
                                               "/run/media", "/media"});

class CRM7300HomeNetworkParameters : public desktop::PropertyPage {
  public:
    static constexpr int kPageId = 183;
    // Controls.
    static constexpr int kComputerName = 1830;
    static constexpr int kNetworkName = 1831;
    static constexpr int kKey = 1832;
    static constexpr int kNoBaseStation = 1833;
    static constexpr int kBaseStation = 1834;
    static constexpr int kChannel = 1835;
    static constexpr int kRateAuto = 1836;
    static constexpr int kRate1 = 1837;
    static constexpr int kRate2 = 1838;
    static constexpr int kRate5_5 = 1839;
    static constexpr int kRate11 = 1840;
    static constexpr int kLoad = 1841;
    static constexpr int kDefaults = 1842;

    static constexpr std::size_t kMaxComputerName = 16;
    static constexpr std::size_t kMaxNetworkName = 32;
    static constexpr std::size_t kKeyLength = 10;
    static constexpr std::string_view kKeyMessage = "You Must Specify a 10 digit Encryption Key!";

    // The rate buttons; None when no button is chosen (the rates stay as
    // they are).
    enum class Rate { None, Auto, M1, M2, M5_5, M11 };

    CRM7300HomeNetworkParameters(CKestraApp& app, PropertiesModel& model);

    int dialogId() const override { return kPageId; }
    std::string caption() const override { return "Home Networking"; }
    void onSetActive(bool first) override;
    bool onKillActive() override;
    void onOk() override;
    void onCommand(int id) override;

    // ---- The controls as the user left them ------------------------------------------
    void setComputerName(std::string text);  // at most 16 characters are kept
    void setNetworkName(std::string text);   // at most 32
    void setKeyText(std::string text);       // at most 10
    // "&Base Station" (true) or "&No Base Station": Base Station hides and
    // disables the channel list and the fixed rates and chooses Auto.
    void setBaseStation(bool on);
    // A channel list entry; nothing chosen for an index outside the list.
    void selectChannel(std::optional<std::size_t> index);
    // A rate button; a fixed rate is refused while it is disabled.
    void setRate(Rate rate);

    const std::string& computerName() const { return computerName_; }
    const std::string& networkName() const { return networkName_; }
    const std::string& keyText() const { return keyText_; }
    bool baseStation() const { return baseStation_; }
    const std::vector<ChannelEntry>& channels() const { return channels_; }
    std::optional<std::size_t> channelIndex() const { return channel_; }
    // The channel list is shown and enabled.
    bool channelShown() const { return !baseStation_; }
    Rate rate() const { return rate_; }
    bool fixedRatesEnabled() const { return !baseStation_; }

    // The open dialog of "Load From Floppy Drive".
    desktop::FileDialogRequest loadRequest() const;
    // Loads the profile file at `path` into the page (the home profile the
    // file holds, its key, its network name, rate, channel and network type).
    // A file that cannot be read gets its message and changes nothing.
    bool loadProfileFile(const std::string& path);

    // For tests: another random source, other removable-media roots.
    void setRandomSource(RandomBytes source) { random_ = std::move(source); }
    void setMediaRoots(std::vector<std::filesystem::path> roots) { mediaRoots_ = std::move(roots); }

  private:
    void showRates(const CfgX200& config);
    void showChannel(std::uint16_t channel);

    CKestraApp& app_;
    PropertiesModel& model_;
    RandomBytes random_;
    std::vector<std::filesystem::path> mediaRoots_{"/run/media", "/media"};
    std::vector<ChannelEntry> channels_;
    std::string computerName_;
    std::string networkName_;
    std::string keyText_;
    bool baseStation_ = true;
    std::optional<std::size_t> channel_;
    Rate rate_ = Rate::Auto;
};

}  // namespace corvex::kestra
