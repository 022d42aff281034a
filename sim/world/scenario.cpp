/*
 * Turns world-file JSON into a Scenario and rejects any malformed input before a world is built. A
 * Reader wraps one JSON object, checks the type and range of each key it is asked for, records
 * which keys were read, and throws WorldFileError naming the file and a dotted path such as
 * adapters[1].resources.irq. Each read* function pulls one record through a Reader and calls
 * done() last, so leftover keys fail. parseScenario reads the top level, then checkWorld checks
 * what spans records, assignSockets places PC Cards, and the events are sorted by time.
 */
#include "sim/world/scenario.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "sim/world/frames.h"
#include "sim/world/phy.h"
#include "sim/world/wep.h"

namespace corvex::sim {

namespace {

using nlohmann::json;

// Upper bound, in seconds, for event times and signal-script points; 1e7 s becomes 1e13
// microseconds once converted.
constexpr double kMaxEventSeconds = 1e7;

// Reads one JSON object, remembering where it is for messages and which keys
// were used, so that a misspelt key is reported instead of ignored.
class Reader {
  public:
    // Holds references to the JSON value and to the source name, so a Reader must not outlive
    // either; `where` is the dotted path used as the prefix of every message.
    Reader(const json& j, std::string where, const std::string& source)
        : j_(j), where_(std::move(where)), source_(source) {
        // Every Reader, including those built by list() for array elements, fails at once on a
        // non-object, so callers never test the type themselves.
        if (!j_.is_object())
            fail("must be an object");
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw WorldFileError(source_ + ": " + where_ + ": " + what);
    }
    // Like fail(), but the place is this object's path extended by the key.
    [[noreturn]] void failAt(const std::string& key, const std::string& what) const {
        throw WorldFileError(source_ + ": " + at(key) + ": " + what);
    }
    std::string at(const std::string& key) const {
        // At the top level the path is empty, so a key appears bare ("seed") rather than as
        // ".seed".
        return where_.empty() ? key : where_ + "." + key;
    }
    const std::string& source() const { return source_; }

    // Marks the key as used even when it is absent, so done() never reports a key that was only
    // probed. A key set to null counts as absent, which makes the caller fall back to its default.
    bool has(const std::string& key) {
        used_.insert(key);
        return j_.contains(key) && !j_.at(key).is_null();
    }
    // Unlike has(), a null value is returned rather than treated as missing; callers pass it on to
    // a nested Reader or check its type.
    const json& raw(const std::string& key) {
        used_.insert(key);
        if (!j_.contains(key))
            failAt(key, "missing");
        return j_.at(key);
    }

    // With no default, an absent or null key is an error; with one, the default is returned
    // without looking further.
    std::string text(const std::string& key, std::optional<std::string> def = std::nullopt) {
        if (!has(key)) {
            if (def)
                return *def;
            failAt(key, "missing");
        }
        const json& v = j_.at(key);
        if (!v.is_string())
            failAt(key, "must be a text");
        return v.get<std::string>();
    }
    bool flag(const std::string& key, bool def) {
        if (!has(key))
            return def;
        const json& v = j_.at(key);
        if (!v.is_boolean())
            failAt(key, "must be true or false");
        return v.get<bool>();
    }
    // The test is written as a negation so that any value failing either comparison is rejected,
    // not only those clearly below or above.
    double number(const std::string& key, double def, double lo, double hi) {
        if (!has(key))
            return def;
        const json& v = j_.at(key);
        if (!v.is_number())
            failAt(key, "must be a number");
        double d = v.get<double>();
        if (!(d >= lo && d <= hi))
            failAt(key, describe(v) + " is out of range (" + fmt(lo) + " to " + fmt(hi) + ")");
        return d;
    }
    // An integer, also as a text in C notation ("0x300").
    std::uint64_t integer(const std::string& key, std::optional<std::uint64_t> def,
                          std::uint64_t lo, std::uint64_t hi) {
        if (!has(key)) {
            if (def)
                return *def;
            failAt(key, "missing");
        }
        const json& v = j_.at(key);
        std::uint64_t n = 0;
        // A negative JSON number is not unsigned and falls to the "not a whole number" branch, as
        // does a fraction.
        if (v.is_number_unsigned()) {
            n = v.get<std::uint64_t>();
        } else if (v.is_string()) {
            const std::string s = v.get<std::string>();
            std::size_t used = 0;
            try {
                // Base 0 lets the prefix pick the base: "0x300" reads as 768, "010" as 8 and "300"
                // as 300. stoull throws on text it cannot start reading or on overflow; both are
                // treated as nothing read.
                n = std::stoull(s, &used, 0);
            } catch (const std::exception&) {
                used = 0;
            }
            // Requiring the whole text to be read rejects trailing characters, so "0x30g" fails
            // even though "0x30" parsed.
            if (used == 0 || used != s.size())
                failAt(key, "\"" + s + "\" is not a number");
        } else {
            failAt(key, describe(v) + " is not a whole number");
        }
        if (n < lo || n > hi)
            failAt(key, std::to_string(n) + " is out of range (" + std::to_string(lo) + " to " +
                            std::to_string(hi) + ")");
        return n;
    }
    MacAddress mac(const std::string& key) {
        std::string s = text(key);
        auto m = dot11::parseMac(s);
        if (!m)
            failAt(key,
                   "\"" + s +
                       "\" is not a MAC address (six hexadecimal bytes such as 00:1D:7A:00:00:01)");
        return *m;
    }
    Ipv4Address ip(const std::string& key) {
        std::string s = text(key);
        Ipv4Address a{};
        int parts[4];
        char tail;
        if (std::sscanf(s.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3],
                        &tail) != 4)
            failAt(key, "\"" + s + "\" is not an IPv4 address");
        for (int i = 0; i < 4; ++i) {
            if (parts[i] < 0 || parts[i] > 255)
                failAt(key, "\"" + s + "\" is not an IPv4 address");
            a[i] = static_cast<std::uint8_t>(parts[i]);
        }
        return a;
    }
    std::uint16_t channel(const std::string& key, std::optional<std::uint16_t> def = std::nullopt) {
        return static_cast<std::uint16_t>(integer(key, def, phy::kFirstChannel, phy::kLastChannel));
    }
    // Only the four 802.11b rates in 500 kbit/s units are accepted; order and repeats are kept as
    // written. A missing key returns the caller's default, while an empty list is an error.
    std::vector<std::uint8_t> rates(const std::string& key, std::vector<std::uint8_t> def) {
        if (!has(key))
            return def;
        const json& v = j_.at(key);
        if (!v.is_array() || v.empty())
            failAt(key, "must be a list of rates (2, 4, 11, 22)");
        std::vector<std::uint8_t> out;
        for (const auto& r : v) {
            // Anything that is not an unsigned number becomes 0, which matches no rate and so gets
            // the same message.
            unsigned rate = r.is_number_unsigned() ? r.get<unsigned>() : 0;
            if (rate != phy::kRate1 && rate != phy::kRate2 && rate != phy::kRate5_5 &&
                rate != phy::kRate11)
                failAt(key, describe(r) + " is not a rate (2, 4, 11 or 22, in 500 kbit/s)");
            out.push_back(static_cast<std::uint8_t>(rate));
        }
        return out;
    }
    // Slots not listed, or given as null, keep the value-initialised WepKey; the list may be
    // shorter than four, with entries filling slots from 0.
    std::array<WepKey, 4> keys(const std::string& key) {
        std::array<WepKey, 4> out{};
        if (!has(key))
            return out;
        const json& v = j_.at(key);
        if (!v.is_array() || v.size() > 4)
            failAt(key, "must be a list of up to four keys");
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i].is_null())
                continue;
            std::string where = at(key) + "[" + std::to_string(i) + "]";
            // fail2 is used because the place carries an index, which at() cannot express.
            if (!v[i].is_string())
                fail2(where, "must be a key in hexadecimal or null");
            auto k = wep::parseKey(v[i].get<std::string>());
            if (!k)
                fail2(where, "\"" + v[i].get<std::string>() +
                                 "\" is not a WEP key (10 or 26 hexadecimal digits)");
            out[i] = *k;
        }
        return out;
    }
    // A missing position gives a default-constructed Position; a given one must be an object
    // holding only x and y, each within ±1e6 and 0 when absent.
    Position position(const std::string& key) {
        if (!has(key))
            return {};
        Reader p(j_.at(key), at(key), source_);
        Position pos{p.number("x", 0, -1e6, 1e6), p.number("y", 0, -1e6, 1e6)};
        p.done();
        return pos;
    }
    std::vector<Reader> list(const std::string& key) {
        std::vector<Reader> out;
        if (!has(key))
            return out;
        const json& v = j_.at(key);
        if (!v.is_array())
            failAt(key, "must be a list");
        for (std::size_t i = 0; i < v.size(); ++i)
            out.emplace_back(v[i], at(key) + "[" + std::to_string(i) + "]", source_);
        return out;
    }
    template <typename E>
    E choice(const std::string& key, E def, const std::vector<std::pair<std::string, E>>& names) {
        if (!has(key))
            return def;
        std::string s = text(key);
        std::string allowed;
        for (const auto& [n, e] : names) {
            if (n == s)
                return e;
            allowed += (allowed.empty() ? "" : ", ") + n;
        }
        failAt(key, "\"" + s + "\" is not one of " + allowed);
    }
    // Every key of the object must have been read.
    void done() const {
        for (const auto& [k, v] : j_.items()) {
            if (!used_.count(k))
                fail2(at(k), "unknown key");
        }
    }
    const json& object() const { return j_; }

  private:
    [[noreturn]] void fail2(const std::string& where, const std::string& what) const {
        throw WorldFileError(source_ + ": " + where + ": " + what);
    }
    static std::string describe(const json& v) {
        std::string d = v.dump();
        return d.size() > 40 ? d.substr(0, 40) + "..." : d;
    }
    static std::string fmt(double d) {
        std::ostringstream o;
        o << d;
        return o.str();
    }

    const json& j_;
    std::string where_;
    const std::string& source_;
    std::set<std::string> used_;
};

// A script is a non-empty list of [seconds, dBm] pairs; seconds are rounded to microseconds, so
// 1.5 becomes 1500000.
SignalScript readScript(const json& v, const std::string& where, const std::string& source) {
    auto bad = [&](const std::string& what) {
        throw WorldFileError(source + ": " + where + ": " + what);
    };
    if (!v.is_array() || v.empty())
        bad("must be a list of [seconds, dBm] points");
    SignalScript s;
    for (const auto& p : v) {
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
            bad(p.dump() + " is not a [seconds, dBm] point");
        double t = p[0].get<double>(), dbm = p[1].get<double>();
        if (t < 0 || t > kMaxEventSeconds)
            bad("time " + p[0].dump() + " is out of range");
        if (dbm < -120 || dbm > 0)
            bad("level " + p[1].dump() + " dBm is out of range (-120 to 0)");
        s.push_back({static_cast<Micros>(std::llround(t * 1e6)), dbm});
    }
    // Equal times are allowed; only a point earlier than its predecessor is rejected.
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i].at < s[i - 1].at)
            bad("points must be in time order");
    }
    return s;
}

// Reads one access point; rates and basicRates default to the values AccessPointSetup starts with.
AccessPointSetup readAccessPoint(Reader& r) {
    AccessPointSetup a;
    a.name = r.text("name");
    if (a.name.empty() || a.name.size() > 16)
        r.failAt("name", "must be 1 to 16 characters");
    a.bssid = r.mac("bssid");
    if (dot11::isGroup(a.bssid))
        r.failAt("bssid", "must be an individual address");
    a.ssid = r.text("ssid");
    if (a.ssid.empty() || a.ssid.size() > 32)
        r.failAt("ssid", "must be 1 to 32 characters");
    // Without "ip" the address stays value-initialised.
    a.ip = r.has("ip") ? r.ip("ip") : Ipv4Address{};
    a.channel = r.channel("channel");
    a.rates = r.rates("rates", a.rates);
    a.basicRates = r.rates("basicRates", a.basicRates);
    // rates must be read before this check, because basic rates are checked against the final rate
    // list, default or given.
    for (std::uint8_t b : a.basicRates) {
        if (std::find(a.rates.begin(), a.rates.end(), b) == a.rates.end())
            r.failAt("basicRates", "every basic rate must be one of the rates");
    }
    a.wep =
        r.choice<WepMode>("wep", WepMode::off,
                          {{"off", WepMode::off}, {"on", WepMode::on}, {"mixed", WepMode::mixed}});
    a.auth = r.choice<AuthMode>(
        "auth", AuthMode::both,
        {{"open", AuthMode::open}, {"shared", AuthMode::sharedKey}, {"both", AuthMode::both}});
    a.keys = r.keys("keys");
    a.txKey = static_cast<std::uint8_t>(r.integer("txKey", 0, 0, 3));
    // Only when WEP is on or mixed must the key at txKey be usable; with WEP off the keys may be
    // absent.
    if (a.wep != WepMode::off && !wep::keyUsable(a.keys[a.txKey]))
        r.failAt("keys", "a WEP access point needs its transmit key (txKey " +
                             std::to_string(a.txKey) + ")");
    // The beacon period is in kilomicroseconds (1024 µs units), limited to 20 to 1000.
    a.beaconPeriodKus =
        static_cast<std::uint16_t>(r.integer("beaconPeriod", kDefaultBeaconPeriodKus, 20, 1000));
    a.dtimPeriod = static_cast<std::uint16_t>(r.integer("dtimPeriod", 1, 1, 255));
    a.position = r.position("position");
    a.txPowerDbm = r.number("txPowerDbm", kDefaultApPowerDbm, -10, 30);
    a.up = r.flag("up", true);
    r.done();
    return a;
}

// Reads one ad hoc peer; unlike an access point its SSID may be empty, and its BSSID is set only
// when given.
PeerSetup readPeer(Reader& r) {
    PeerSetup p;
    p.name = r.text("name");
    if (p.name.empty())
        r.failAt("name", "must not be empty");
    p.address = r.mac("mac");
    if (dot11::isGroup(p.address))
        r.failAt("mac", "must be an individual address");
    p.ip = r.has("ip") ? r.ip("ip") : Ipv4Address{};
    p.ssid = r.text("ssid");
    if (p.ssid.size() > 32)
        r.failAt("ssid", "must be at most 32 characters");
    p.channel = r.channel("channel");
    if (r.has("bssid"))
        p.bssid = r.mac("bssid");
    p.beaconPeriodKus =
        static_cast<std::uint16_t>(r.integer("beaconPeriod", kDefaultBeaconPeriodKus, 20, 1000));
    p.rates = r.rates("rates", p.rates);
    p.wep = r.flag("wep", false);
    p.keys = r.keys("keys");
    p.txKey = static_cast<std::uint8_t>(r.integer("txKey", 0, 0, 3));
    // txKey is range-checked to 0..3 before it indexes keys.
    if (p.wep && !wep::keyUsable(p.keys[p.txKey]))
        r.failAt("keys",
                 "a WEP peer needs its transmit key (txKey " + std::to_string(p.txKey) + ")");
    p.position = r.position("position");
    p.txPowerDbm = r.number("txPowerDbm", kDefaultStationPowerDbm, -10, 30);
    r.done();
    return p;
}

// Reads one adapter; `index` is its place in the list, used only for the default name, so the
// third unnamed adapter is "card2".
AdapterSetup readAdapter(Reader& r, std::size_t index) {
    AdapterSetup a;
    a.name = r.text("name", "card" + std::to_string(index));
    if (a.name.empty())
        r.failAt("name", "must not be empty");
    // The bus is read first because it picks the default resources and which resource keys are
    // allowed.
    BusType bus = r.choice<BusType>(
        "bus", BusType::Pcmcia,
        {{"pccard", BusType::Pcmcia}, {"pci", BusType::Pci}, {"isa", BusType::Isa}});
    a.profileName = r.text("profile", "current");
    // The profile is chosen by name first; firmwareVersion, manufacturer, channelSet and mac then
    // override fields of that chosen profile.
    if (a.profileName == "current") {
        a.profile = AdapterProfile::current();
    } else if (a.profileName == "older-firmware") {
        a.profile = AdapterProfile::olderFirmware();
    } else if (a.profileName == "short-capabilities") {
        a.profile = AdapterProfile::shortCapabilities();
    } else {
        r.failAt("profile", "\"" + a.profileName +
                                "\" is not one of current, older-firmware, short-capabilities");
    }
    if (r.has("firmwareVersion")) {
        a.profile.firmwareVersion = r.text("firmwareVersion");
        if (a.profile.firmwareVersion.size() > 8)
            r.failAt("firmwareVersion", "must be at most 8 characters");
    }
    if (r.has("manufacturer")) {
        a.profile.manufacturer = r.text("manufacturer");
        if (a.profile.manufacturer.size() > 31)
            r.failAt("manufacturer", "must be at most 31 characters");
    }
    // The profile's own channelSet is the default, so an absent key keeps it.
    a.profile.channelSet =
        static_cast<std::uint16_t>(r.integer("channelSet", a.profile.channelSet, 0, 0xFFFF));
    if (r.has("mac")) {
        a.profile.factoryAddress = r.mac("mac");
        if (dot11::isGroup(a.profile.factoryAddress))
            r.failAt("mac", "must be an individual address");
    }

    // The bus's default resources are set before any "resources" object, whose values replace them
    // field by field.
    switch (bus) {
        case BusType::Pcmcia:
            a.resources = AdapterResources::pcCard();
            break;
        case BusType::Isa:
            a.resources = AdapterResources::isa();
            break;
        case BusType::Pci:
            a.resources = AdapterResources::pci();
            break;
    }
    if (r.has("resources")) {
        Reader res(r.raw("resources"), r.at("resources"), r.source());
        AdapterResources& x = a.resources;
        // For PCI the three values rebuild the whole resource record through pci(); keys for the
        // other buses are never read here, so done() rejects them as unknown.
        if (bus == BusType::Pci) {
            std::uint32_t pciBus =
                static_cast<std::uint32_t>(res.integer("pciBus", x.pciBus, 0, 255));
            std::uint32_t slot =
                static_cast<std::uint32_t>(res.integer("pciSlot", x.pciSlot, 0, 31));
            std::uint32_t irq = static_cast<std::uint32_t>(res.integer("irq", x.irq, 1, 15));
            x = AdapterResources::pci(pciBus, slot, irq);
        } else {
            // The I/O window is 0x40 bytes, so the base must be aligned to 0x40: 0x300 (12 × 0x40)
            // passes, 0x310 fails. The upper bound 0xFFC0 is the last aligned base whose window
            // ends at 0xFFFF.
            x.ioBase = static_cast<std::uint32_t>(res.integer("ioBase", x.ioBase, 0x100, 0xFFC0));
            if (x.ioBase % 0x40)
                res.failAt("ioBase", "must be a multiple of 0x40");
            x.irq = static_cast<std::uint32_t>(res.integer("irq", x.irq, 1, 15));
            // Only a PC Card reads attributeMemory; on ISA the key stays unread and done() reports
            // it.
            if (bus == BusType::Pcmcia) {
                x.attributeBase = res.integer("attributeMemory", x.attributeBase, 0xA0000, 0xFFFFF);
                if (x.attributeBase % 0x1000)
                    res.failAt("attributeMemory", "must be a multiple of 0x1000");
            }
        }
        res.done();
    }
    a.inserted = r.flag("inserted", true);
    // The socket is left unset when absent so assignSockets can choose one; giving it on a non-PC
    // Card adapter is an error.
    if (r.has("socket")) {
        if (bus != BusType::Pcmcia)
            r.failAt("socket", "only a PC Card adapter sits in a socket");
        a.socket = static_cast<std::uint16_t>(r.integer("socket", 0, 0, 1));
    }
    a.station.name = a.name;
    a.station.position = r.position("position");
    a.station.txPowerDbm = r.number("txPowerDbm", kDefaultStationPowerDbm, -10, 30);
    // Signal scripts are keyed by access point or peer name; whether those names exist is checked
    // later in checkWorld, once every record is read.
    if (r.has("signals")) {
        const json& s = r.raw("signals");
        if (!s.is_object())
            r.failAt("signals", "must map access point or peer names to [seconds, dBm] lists");
        for (const auto& [name, script] : s.items())
            a.station.signals[name] = readScript(script, r.at("signals") + "." + name, r.source());
    }
    r.done();
    return a;
}

// Reads one timed event; each kind reads only its own keys, so a key belonging to another kind
// fails in done().
WorldEvent readEvent(Reader& r) {
    WorldEvent e;
    // Seconds are rounded to microseconds: 2.5 becomes 2500000.
    e.at = static_cast<Micros>(std::llround(r.number("at", 0, 0, kMaxEventSeconds) * 1e6));
    e.kind = r.choice<WorldEventKind>("do", WorldEventKind::move,
                                      {{"ap-down", WorldEventKind::accessPointDown},
                                       {"ap-up", WorldEventKind::accessPointUp},
                                       {"move", WorldEventKind::move},
                                       {"eject", WorldEventKind::eject},
                                       {"insert", WorldEventKind::insert},
                                       {"interference-on", WorldEventKind::interferenceOn},
                                       {"interference-off", WorldEventKind::interferenceOff},
                                       {"suspend", WorldEventKind::suspend},
                                       {"resume", WorldEventKind::resume}});
    // choice() falls back to move when "do" is absent, so this check makes "do" required rather
    // than defaulted.
    if (!r.has("do"))
        r.failAt("do", "missing");
    switch (e.kind) {
        case WorldEventKind::accessPointDown:
        case WorldEventKind::accessPointUp:
            e.target = r.text("ap");
            break;
        case WorldEventKind::move:
            e.target = r.text("adapter");
            // position() returns a default for a missing key, so "to" is tested first to keep a
            // move from silently going to the origin.
            if (!r.has("to"))
                r.failAt("to", "missing");
            e.to = r.position("to");
            break;
        case WorldEventKind::eject:
        case WorldEventKind::insert:
            e.target = r.text("adapter");
            break;
        case WorldEventKind::interferenceOn:
        case WorldEventKind::interferenceOff:
            // The interference name may be omitted; an empty target passes the check in
            // checkWorld.
            e.target = r.text("name", "");
            break;
        case WorldEventKind::suspend:
        case WorldEventKind::resume:
            break;
    }
    r.done();
    return e;
}

// Tests whether the half-open ranges [a, a+alen) and [b, b+blen) share a point: 0x300 and 0x320
// with length 0x40 overlap, while 0x300 and 0x340 only touch and do not.
bool overlaps(std::uint64_t a, std::uint64_t alen, std::uint64_t b, std::uint64_t blen) {
    return a < b + blen && b < a + alen;
}

// Checks the rules that span records, after everything is read, so messages can name both sides.
void checkWorld(const Scenario& s) {
    auto fail = [&s](const std::string& what) { throw WorldFileError(s.source + ": " + what); };
    // Access points, peers and adapters share one name set and one address set, so an adapter may
    // not reuse an access point's name or address.
    std::set<std::string> names;
    std::set<MacAddress> macs;
    auto claimName = [&](const std::string& name, const std::string& where) {
        if (!names.insert(name).second)
            fail(where + ": the name \"" + name + "\" is used twice");
    };
    auto claimMac = [&](const MacAddress& m, const std::string& where) {
        if (!macs.insert(m).second)
            fail(where + ": the address " + dot11::formatMac(m) + " is used twice");
    };
    for (std::size_t i = 0; i < s.accessPoints.size(); ++i) {
        std::string where = "accessPoints[" + std::to_string(i) + "]";
        claimName(s.accessPoints[i].name, where);
        claimMac(s.accessPoints[i].bssid, where);
    }
    for (std::size_t i = 0; i < s.peers.size(); ++i) {
        std::string where = "peers[" + std::to_string(i) + "]";
        claimName(s.peers[i].name, where);
        claimMac(s.peers[i].address, where);
    }
    for (std::size_t i = 0; i < s.adapters.size(); ++i) {
        const AdapterSetup& a = s.adapters[i];
        std::string where = "adapters[" + std::to_string(i) + "]";
        claimName(a.name, where);
        claimMac(a.profile.factoryAddress, where);
        for (const auto& [name, script] : a.station.signals) {
            bool known = std::any_of(s.accessPoints.begin(), s.accessPoints.end(),
                                     [&](const AccessPointSetup& ap) { return ap.name == name; }) ||
                         std::any_of(s.peers.begin(), s.peers.end(),
                                     [&](const PeerSetup& p) { return p.name == name; });
            if (!known)
                fail(where + ".signals." + name + ": no access point or peer of that name");
        }
        // Each adapter is compared only with earlier ones, so every pair is checked once.
        for (std::size_t j = 0; j < i; ++j) {
            const AdapterResources& x = a.resources;
            const AdapterResources& y = s.adapters[j].resources;
            std::string clash =
                where + ": resources clash with adapters[" + std::to_string(j) + "]: ";
            // Two PCI adapters clash only on the same bus and slot; a pair with at most one PCI
            // adapter is compared by I/O range and attribute window.
            if (x.bus == BusType::Pci && y.bus == BusType::Pci) {
                if (x.pciBus == y.pciBus && x.pciSlot == y.pciSlot)
                    fail(clash + "the same PCI slot");
                continue;
            }
            if (overlaps(x.ioBase, 0x40, y.ioBase, 0x40))
                fail(clash + "the I/O ranges overlap");
            // A zero attribute base takes no part in the check.
            if (x.attributeBase && y.attributeBase &&
                overlaps(x.attributeBase, 0x1000, y.attributeBase, 0x1000))
                fail(clash + "the attribute memory windows overlap");
        }
    }
    // Interference sources have their own name set, apart from the one above.
    std::set<std::string> interferers;
    for (const auto& i : s.interference) {
        if (!interferers.insert(i.name).second)
            fail("interference: the name \"" + i.name + "\" is used twice");
    }
    for (std::size_t i = 0; i < s.events.size(); ++i) {
        const WorldEvent& e = s.events[i];
        std::string where = "events[" + std::to_string(i) + "]: ";
        switch (e.kind) {
            case WorldEventKind::accessPointDown:
            case WorldEventKind::accessPointUp: {
                auto mac = dot11::parseMac(e.target);
                bool known = std::any_of(
                    s.accessPoints.begin(), s.accessPoints.end(), [&](const AccessPointSetup& ap) {
                        // An access point event may name its target by name or by BSSID text;
                        // parseMac gives nothing for a plain name, so only the name is compared
                        // then.
                        return ap.name == e.target || (mac && ap.bssid == *mac);
                    });
                if (!known)
                    fail(where + "no access point \"" + e.target + "\"");
                break;
            }
            case WorldEventKind::move:
            case WorldEventKind::eject:
            case WorldEventKind::insert: {
                bool known = std::any_of(s.adapters.begin(), s.adapters.end(),
                                         [&](const AdapterSetup& a) { return a.name == e.target; });
                if (!known)
                    fail(where + "no adapter \"" + e.target + "\"");
                break;
            }
            case WorldEventKind::interferenceOn:
            case WorldEventKind::interferenceOff:
                if (!e.target.empty() && !interferers.count(e.target))
                    fail(where + "no interference source \"" + e.target + "\"");
                break;
            case WorldEventKind::suspend:
            case WorldEventKind::resume:
                // Suspend and resume need card services to act on.
                if (s.cardServices == CardServicesKind::None)
                    fail(where + "the world has no card services to suspend or resume");
                break;
        }
    }
}

// With card services every PC Card sits in one of the two sockets: the one
// its "socket" names, else the first one left, in world order.
void assignSockets(Scenario& s) {
    // Without card services, sockets keep whatever the file gave.
    if (s.cardServices == CardServicesKind::None)
        return;
    auto fail = [&s](const std::string& what) { throw WorldFileError(s.source + ": " + what); };
    // holder[n] is the adapter index placed in socket n. readAdapter limits explicit sockets to
    // 0..1, which is what this array is indexed with.
    std::optional<std::size_t> holder[SocketServices::kSockets];
    // The first pass claims the explicit sockets and rejects two cards in one socket, before any
    // free socket is handed out.
    for (std::size_t i = 0; i < s.adapters.size(); ++i) {
        const AdapterSetup& a = s.adapters[i];
        if (a.resources.bus != BusType::Pcmcia || !a.socket)
            continue;
        if (holder[*a.socket])
            fail("adapters[" + std::to_string(i) + "].socket: socket " + std::to_string(*a.socket) +
                 " already holds adapters[" + std::to_string(*holder[*a.socket]) + "]");
        holder[*a.socket] = i;
    }
    // The second pass gives each remaining PC Card the lowest free socket. If adapter 0 has none
    // and adapter 1 names socket 0, adapter 1 keeps 0 and adapter 0 gets 1.
    for (std::size_t i = 0; i < s.adapters.size(); ++i) {
        AdapterSetup& a = s.adapters[i];
        if (a.resources.bus != BusType::Pcmcia || a.socket)
            continue;
        std::uint16_t n = 0;
        while (n < SocketServices::kSockets && holder[n])
            ++n;
        if (n == SocketServices::kSockets)
            fail("adapters[" + std::to_string(i) + "]: no PC Card socket is left for it (" +
                 std::to_string(SocketServices::kSockets) + " sockets)");
        a.socket = n;
        holder[n] = i;
    }
}

}  // namespace

Scenario parseScenario(std::string_view text, const std::string& source) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        // nlohmann reports the byte position; give the line too.
        std::size_t pos = std::min<std::size_t>(e.byte, text.size());
        std::size_t line =
            1 + static_cast<std::size_t>(std::count(
                    text.begin(), text.begin() + static_cast<std::ptrdiff_t>(pos > 0 ? pos - 1 : 0),
                    '\n'));
        std::string what = e.what();
        // Keeps the library's message from the first ": " after its bracketed tag; if none is
        // found, only "not valid JSON" is shown.
        auto colon = what.find(": ", what.find("]"));
        throw WorldFileError(source + ": line " + std::to_string(line) + ": not valid JSON" +
                             (colon == std::string::npos ? "" : what.substr(colon)));
    }
    Scenario s;
    s.source = source;
    // The Reader refers to s.source, which lives in s for the whole parse.
    Reader r(root, "", s.source);
    s.name = r.text("name", "");
    s.description = r.text("description", "");
    // The default seed is 1, the same default Rng uses.
    s.seed = r.integer("seed", 1, 0, UINT64_MAX);
    const std::string services = r.text("cardServices", "none");
    if (auto kind = cardServicesKind(services))
        s.cardServices = *kind;
    else
        r.failAt("cardServices", "\"" + services + "\" is not one of none, softex, other");
    // Radio keys are optional one by one; each absent key keeps the AirConfig default.
    if (r.has("radio")) {
        Reader radio(r.raw("radio"), "radio", s.source);
        s.radio.pathLossExponent =
            radio.number("pathLossExponent", s.radio.pathLossExponent, 1.5, 6);
        s.radio.referenceLossDb = radio.number("referenceLossDb", s.radio.referenceLossDb, 20, 80);
        s.radio.noiseFloorDbm = radio.number("noiseFloorDbm", s.radio.noiseFloorDbm, -110, -60);
        s.radio.fadingDb = radio.number("fadingDb", s.radio.fadingDb, 0, 20);
        s.radio.airtime = radio.flag("airtime", s.radio.airtime);
        radio.done();
    }
    for (auto& ap : r.list("accessPoints"))
        s.accessPoints.push_back(readAccessPoint(ap));
    for (auto& p : r.list("peers"))
        s.peers.push_back(readPeer(p));
    // Interference sources are read inline: a name, a channel, a level from -120 to 0 dBm (default
    // -70) and whether it starts on.
    for (auto& i : r.list("interference")) {
        Interferer x;
        x.name = i.text("name");
        if (x.name.empty())
            i.failAt("name", "must not be empty");
        x.channel = i.channel("channel");
        x.levelDbm = i.number("levelDbm", -70, -120, 0);
        x.on = i.flag("on", false);
        i.done();
        s.interference.push_back(x);
    }
    auto adapters = r.list("adapters");
    for (std::size_t i = 0; i < adapters.size(); ++i)
        s.adapters.push_back(readAdapter(adapters[i], i));
    for (auto& e : r.list("events"))
        s.events.push_back(readEvent(e));
    // Top-level keys are checked only after all lists are read, since list() marks their keys as
    // used.
    r.done();
    // Cross-record checks run before sockets are assigned, so a name or resource clash is reported
    // first.
    checkWorld(s);
    assignSockets(s);
    // A stable sort keeps events with the same time in file order.
    std::stable_sort(s.events.begin(), s.events.end(),
                     [](const WorldEvent& a, const WorldEvent& b) { return a.at < b.at; });
    return s;
}

Scenario loadScenario(const std::filesystem::path& file) {
    // Binary mode keeps the bytes unchanged, so the byte offsets in parse errors match the file.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw WorldFileError(file.string() + ": cannot be read (no such file, or no permission)");
    std::string text{std::istreambuf_iterator<char>(in), {}};
    return parseScenario(text, file.string());
}

}  // namespace corvex::sim
