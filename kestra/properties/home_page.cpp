/*
 * Backs the Home Networking page. When first shown, it fills its fields from the model's home
 * working set, and its setters trim and gate what the user edits. The key is checked before the
 * page may be left, and on OK the fields are written back into the home set, together with the
 * model's key and computer name. A profile file can replace the shown fields, and the adjusted set
 * from the file is kept in the model's loadedHome. Key digits come from a replaceable random
 * source, by default getrandom, and the load dialog starts in a removable-media folder found by
 * probing roots in order.
 */
#include "kestra/properties/home_page.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "adapter/profile/rad_file.h"
#include "platform/posix/users.h"

namespace corvex::kestra {

namespace {

// Keeps the first `most` characters and returns shorter text unchanged; a 20-character name with
// most 16 keeps its first 16.
std::string truncated(std::string text, std::size_t most) {
    if (text.size() > most) {
        text.resize(most);
    }
    return text;
}

// A key is exactly kKeyLength hexadecimal digits in either case, so empty text fails on length.
// The unsigned char cast keeps isxdigit defined for bytes above 127.
bool isKey(const std::string& text) {
    return text.size() == CRM7300HomeNetworkParameters::kKeyLength &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

// Gives the stored key uniform capital hex letters; digits pass through unchanged.
std::string upperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return text;
}

}  // namespace

// Loops because getrandom may return fewer bytes than asked. An interrupted call retries, and any
// other return of zero or less throws system_error with errno.
void systemRandomBytes(std::span<std::uint8_t> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        const ssize_t n = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
}

// Draws 16 bytes at a time, keeps only bytes below 250 and appends each one's last decimal digit
// until kKeyLength digits exist. For example, bytes 7, 251, 43 add "73", and a rejected byte only
// costs more drawing.
std::string randomKeyDigits(const RandomBytes& source) {
    std::string digits;
    std::array<std::uint8_t, 16> bytes{};
    while (digits.size() < CRM7300HomeNetworkParameters::kKeyLength) {
        source(bytes);
        for (const std::uint8_t b : bytes) {
            // 250 = 25 * 10: bytes above it would favour the low digits.
            if (b < 250 && digits.size() < CRM7300HomeNetworkParameters::kKeyLength) {
                digits.push_back(static_cast<char>('0' + b % 10));
            }
        }
    }
    return digits;
}

// Returns the first root/user that is a directory, trying roots in order. A failed check lands in
// ec and counts as absent, and an empty user skips every root and yields home.
std::filesystem::path removableMediaFolder(const std::string& user,
                                           const std::filesystem::path& home,
                                           const std::vector<std::filesystem::path>& roots) {
    for (const auto& root : roots) {
        std::error_code ec;
        if (!user.empty() && std::filesystem::is_directory(root / user, ec)) {
            return root / user;
        }
    }
    return home;
}

// Starts with the system source; setRandomSource can replace it before the page is first shown.
CRM7300HomeNetworkParameters::CRM7300HomeNetworkParameters(CKestraApp& app, PropertiesModel& model)
    : app_(app), model_(model), random_(&systemRandomBytes) {}

// Fields load only on the first activation, so edits survive moving between pages.
void CRM7300HomeNetworkParameters::onSetActive(bool first) {
    if (!first) {
        return;
    }
    const CfgX200& home = model_.home.config;
    channels_ = channelEntries(model_.caps.channelSet());
    std::string name = home.nodeName();
    // An empty home node name falls back to the enterprise one; either is then cut to 16.
    if (name.empty()) {
        name = model_.enterprise.config.nodeName();
    }
    computerName_ = truncated(std::move(name), kMaxComputerName);
    networkName_ = model_.home.ssids.ssid(0);
    // Without a home key found in the adapter since the program started,
    // the page proposes one.
    keyText_ =
        model_.homeKeyFound ? truncated(model_.homeKeyText, kKeyLength) : randomKeyDigits(random_);
    baseStation_ = !home.isAdHoc();
    // The channel list built above must exist before showChannel can pick an entry.
    showChannel(home.channel());
    // showRates reads baseStation_, so it must follow the assignment above.
    showRates(home);
    changed();
}

// Clears first, so an empty channel list leaves nothing chosen; otherwise an unlisted channel
// selects entry 0.
void CRM7300HomeNetworkParameters::showChannel(std::uint16_t channel) {
    channel_.reset();
    if (!channels_.empty()) {
        channel_ = kestra::channelIndex(channels_, channel);
    }
}

// A base station always shows Auto. Otherwise the first rate entry decides, and a rate outside the
// four known ones gives None, which onOk leaves stored as it is.
void CRM7300HomeNetworkParameters::showRates(const CfgX200& config) {
    if (baseStation_ || config.isAutomaticRate()) {
        rate_ = Rate::Auto;
        return;
    }
    switch (config.rate(0)) {
        case rate::k1M:
            rate_ = Rate::M1;
            break;
        case rate::k2M:
            rate_ = Rate::M2;
            break;
        case rate::k5M5:
            rate_ = Rate::M5_5;
            break;
        case rate::k11M:
            rate_ = Rate::M11;
            break;
        default:
            rate_ = Rate::None;
            break;
    }
}

void CRM7300HomeNetworkParameters::setComputerName(std::string text) {
    computerName_ = truncated(std::move(text), kMaxComputerName);
}

void CRM7300HomeNetworkParameters::setNetworkName(std::string text) {
    networkName_ = truncated(std::move(text), kMaxNetworkName);
}

void CRM7300HomeNetworkParameters::setKeyText(std::string text) {
    keyText_ = truncated(std::move(text), kKeyLength);
}

// Switching on forces Auto because fixed rates become disabled; switching off keeps the current
// choice.
void CRM7300HomeNetworkParameters::setBaseStation(bool on) {
    baseStation_ = on;
    if (on) {
        rate_ = Rate::Auto;
    }
    changed();
}

void CRM7300HomeNetworkParameters::selectChannel(std::optional<std::size_t> index) {
    // No index, or one past the end, clears the choice, so onOk keeps the stored channel.
    channel_ = index && *index < channels_.size() ? index : std::nullopt;
}

void CRM7300HomeNetworkParameters::setRate(Rate rate) {
    // Auto and None are always accepted; a fixed rate is ignored while the page is a base station.
    if (rate != Rate::Auto && rate != Rate::None && !fixedRatesEnabled()) {
        return;
    }
    rate_ = rate;
}

// Leaving is refused until the key is ten hexadecimal digits; the message shows and focus returns
// to the key field.
bool CRM7300HomeNetworkParameters::onKillActive() {
    if (!isKey(keyText_)) {
        app_.desktop.messageBox(kKeyMessage);
        requestFocus(kKey);
        return false;
    }
    return true;
}

void CRM7300HomeNetworkParameters::onOk() {
    CfgX200& home = model_.home.config;
    // The home profile is always WEP with open authentication.
    home.setAuthFlags(static_cast<std::uint16_t>((home.authFlags() & ~auth::kSharedKey) |
                                                 auth::kWepEnabled | auth::kOpenSystem));
    home.setProfile(profile::kHome);
    model_.home.ssids.setSsid(0, networkName_);
    home.setNodeName(computerName_);
    home.setOperatingMode(baseStation_ ? opmode::kInfrastructure : opmode::kAdHoc);
    // Without a chosen channel, the stored channel stays.
    if (channel_) {
        home.setChannel(channels_[*channel_].channel);
    }
    switch (rate_) {
        case Rate::Auto:
            home.setAutomaticRates();
            break;
        case Rate::M1:
            home.setFixedRate(rate::k1M);
            break;
        case Rate::M2:
            home.setFixedRate(rate::k2M);
            break;
        case Rate::M5_5:
            home.setFixedRate(rate::k5M5);
            break;
        case Rate::M11:
            home.setFixedRate(rate::k11M);
            break;
        case Rate::None:
            break;
    }
    // Only the stored copy is upper-cased; keyText_ keeps what was typed.
    model_.homeKeyText = upperCase(keyText_);
    model_.homeComputerName = computerName_;
}

void CRM7300HomeNetworkParameters::onCommand(int id) {
    switch (id) {
        case kDefaults:
            // Defaults leaves the key alone. setBaseStation below also selects Auto, and channel
            // sets without radio defaults keep their channel.
            setComputerName(app_.desktop.computerName());
            networkName_.clear();
            setBaseStation(true);
            if (const auto defaults = radioDefaults(model_.caps.channelSet())) {
                showChannel(defaults->channel);
            }
            changed();
            break;
        case kLoad:
            // A cancelled dialog gives nothing and the page stays as it was.
            if (const auto path = app_.desktop.openFileDialog(loadRequest())) {
                loadProfileFile(*path);
            }
            break;
        default:
            break;
    }
}

desktop::FileDialogRequest CRM7300HomeNetworkParameters::loadRequest() const {
    desktop::FileDialogRequest request;
    request.title = "Open Home Wireless LAN Setup";
    request.filters = {{"Wireless LAN Setup Files (*.rad)", {"*.rad"}},
                       {"All Files (*.*)", {"*.*"}}};
    request.initialDirectory =
        removableMediaFolder(posix::currentUserName(),
                             posix::homeDirectory().value_or(std::filesystem::path()), mediaRoots_)
            .string();
    request.initialFileName = "HomeConfig.rad";
    request.defaultExtension = "rad";
    request.fileMustExist = true;
    return request;
}

bool CRM7300HomeNetworkParameters::loadProfileFile(const std::string& path) {
    const profile::RadRead read = profile::readRadFile(desktop::hostPath(path));
    // A failed read shows its error text and returns before anything on the page or in the model
    // changes.
    if (!read.profile) {
        app_.desktop.messageBox(profile::radErrorText(read.error, path));
        return false;
    }
    // Adjusts a copy of the file's set before keeping it as loadedHome; the home working set is
    // not touched here.
    ConfigSet loaded = read.profile->home;
    CfgX200& config = loaded.config;
    config.setProfile(profile::kHome);
    config.setAuthFlags(static_cast<std::uint16_t>((config.authFlags() & ~auth::kSharedKey) |
                                                   auth::kWepEnabled | auth::kOpenSystem));
    // The file comes from another computer: this one's name goes over the
    // first characters of the node name (the enterprise name when this
    // computer's name cannot be read).
    const std::string computer = app_.desktop.computerName();
    if (computer.empty()) {
        config.setNodeName(std::string(model_.enterprise.config.nodeNameBytes().begin(),
                                       model_.enterprise.config.nodeNameBytes().end()));
    } else if (computer.size() <= CfgX200::kNodeNameSize) {
        std::string bytes(config.nodeNameBytes().begin(), config.nodeNameBytes().end());
        bytes.replace(0, computer.size(), computer);
        config.setNodeName(bytes);
    }
    model_.loadedHome = loaded;

    // The page fields take the file's values, except computerName_, which is left as it was.
    keyText_ = truncated(read.profile->key, kKeyLength);
    networkName_ = loaded.ssids.ssid(0);
    baseStation_ = !config.isAdHoc();
    // baseStation_ is set just above because showRates depends on it.
    showRates(config);
    showChannel(config.channel());
    changed();
    return true;
}

}  // namespace corvex::kestra
