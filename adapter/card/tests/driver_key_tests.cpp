// The driver parameter key on every operating-system branch, from registry
// contents each case lays out.
#include "adapter/card/driver_key.h"

#include <gtest/gtest.h>

#include <functional>

#include "adapter/card/testing/temp_registry.h"

namespace corvex {
namespace {

using testing::TempRegistry;

constexpr Hive kMachine = Hive::LocalMachine;
// The network class key is held as a std::string so that subkey paths can be joined to it with +.
const std::string kClass(kNetClassKey);

// Writes the DriverDesc value under a class subkey, which is what the Windows NT 5 branch compares
// against the model.
void classEntry(TempRegistry& reg, const std::string& subkey, const std::string& description) {
    reg.set(kMachine, kClass + "\\" + subkey, "DriverDesc", RegValue::sz(description));
}

// Writes the "Driver" value under a hardware enumeration key. The Windows 9x branches read it as a
// path below the class services key, so "Net\\0003" becomes
// "System\\CurrentControlSet\\Services\\Class\\Net\\0003".
void hardwareKey(TempRegistry& reg, const std::string& path, const std::string& driver) {
    reg.set(kMachine, path, "Driver", RegValue::sz(driver));
}

struct Case {
    const char* name;
    desktop::OsVersion os;
    bool makersOwn;
    const char* bus;
    std::function<void(TempRegistry&)> layout;
    // Case fields: the OS branch, whether the maker's own model is sought, the bus name, a
    // function that fills a fresh registry, and the expected key.
    const char* expected;  // "" = the key stays "unchanged"
};

class DriverKeyTest : public ::testing::TestWithParam<Case> {};

// Each case gets its own empty TempRegistry, so no key from one case can be seen by another.
TEST_P(DriverKeyTest, FindsTheKeyOrLeavesItAsItWas) {
    const Case& c = GetParam();
    TempRegistry reg;
    c.layout(reg);
    // The out-parameter is given a known value first, so any case where the lookup finds nothing
    // shows up as an unchanged key. The return value of findDriverKey is not checked.
    std::string key = "unchanged";
    findDriverKey(*reg, c.os, c.makersOwn, c.bus, key);
    // An expected value that begins with the terminating character is the empty string, which
    // stands for "unchanged".
    EXPECT_EQ(key, *c.expected == '\0' ? std::string("unchanged") : std::string(c.expected));
}

const std::string kNt5Match = kClass + "\\0002";

// The last argument turns each Case name into the test name, so the names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    EveryBranch, DriverKeyTest,
    ::testing::Values(
        // ---- Windows NT 5: the class subkey whose description names the model.
        Case{"Nt5MakersOwn", desktop::kWindowsNT5, true, "PCMCIA",
             [](TempRegistry& r) {
                 classEntry(r, "0000", "Some Other Adapter");
                 classEntry(r, "0001", "Corvex Wireless");  // shorter: no match
                 // Subkeys are searched in order. This description runs past the model text and
                 // still matches, and the search stops here, before the exact description at 0003.
                 classEntry(r, "0002", "Corvex Wireless Ethernet Adapter (PC Card)");
                 classEntry(r, "0003", "Corvex Wireless Ethernet Adapter");
             },
             "SYSTEM\\CurrentControlSet\\Control\\Class\\"
             "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0002"},
        Case{"Nt5OtherModel", desktop::kWindowsNT5, false, "PCI",
             [](TempRegistry& r) {
                 // With makersOwn false the maker's description is passed over, and the other
                 // model's description is the one looked for.
                 classEntry(r, "0000", "Corvex Wireless Ethernet Adapter");
                 classEntry(r, "0001", "RM7300 PCI Wireless");
             },
             "SYSTEM\\CurrentControlSet\\Control\\Class\\"
             "{4D36E972-E325-11CE-BFC1-08002BE10318}\\0001"},
        Case{"Nt5NoMatch", desktop::kWindowsNT5, true, "PCMCIA",
             [](TempRegistry& r) { classEntry(r, "0000", "RM7300"); }, ""},
        // ---- Windows NT 4: the instance "Route" names.
        Case{"Nt4QuotedList", desktop::kWindowsNT4, true, "PCMCIA",
             [](TempRegistry& r) {
                 // For a multi-string Route only the first entry is used, with its quotes removed,
                 // giving Services\\WL22501\\Parameters. The second entry is not looked at.
                 r.set(kMachine, std::string(kNt4LinkageKey), "Route",
                       RegValue::multiSz({"\"WL22501\"", "\"WL22502\""}));
             },
             "SYSTEM\\CurrentControlSet\\Services\\WL22501\\Parameters"},
        Case{"Nt4PlainStringKeepsItsQuotes", desktop::kWindowsNT4, true, "PCMCIA",
             [](TempRegistry& r) {
                 // The quotes are removed only from the multi-string form. A single string is
                 // placed in the path exactly as stored.
                 r.set(kMachine, std::string(kNt4LinkageKey), "Route", RegValue::sz("\"WL22501\""));
             },
             "SYSTEM\\CurrentControlSet\\Services\\\"WL22501\"\\Parameters"},
        Case{"Nt4NoRoute", desktop::kWindowsNT4, true, "PCMCIA",
             [](TempRegistry& r) { r->createKey(kMachine, std::string(kNt4LinkageKey)); }, ""},
        // A route that is not one key name leads nowhere: neither into
        // another service's key nor to the services key itself.
        Case{"Nt4RouteWithASeparator", desktop::kWindowsNT4, true, "PCMCIA",
             [](TempRegistry& r) {
                 r.set(kMachine, std::string(kNt4LinkageKey), "Route",
                       RegValue::multiSz({"\"Tcpip\\Parameters\""}));
             },
             ""},
        Case{"Nt4EmptyRoute", desktop::kWindowsNT4, true, "PCMCIA",
             [](TempRegistry& r) {
                 // An empty route does not produce the bare Services\\Parameters path.
                 r.set(kMachine, std::string(kNt4LinkageKey), "Route", RegValue::sz(""));
             },
             ""},
        Case{"Nt4RouteOfQuotesOnly", desktop::kWindowsNT4, true, "PCMCIA",
             [](TempRegistry& r) {
                 // Once the quotes are removed the name is empty, which is handled the same way as
                 // an empty route.
                 r.set(kMachine, std::string(kNt4LinkageKey), "Route", RegValue::multiSz({"\"\""}));
             },
             ""},
        // ---- Windows 98, PCI: the first key that opens, then its first subkey.
        Case{"Win98PciSecondKey", desktop::kWindows98, true, "PCI",
             [](TempRegistry& r) {
                 // Both revision keys exist. The REV_02 key is tried first, so its Net\\0003 wins
                 // over the Net\\0009 of REV_01.
                 hardwareKey(r, "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_00000000&REV_02\\BUS_00",
                             "Net\\0003");
                 hardwareKey(r, "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_00000000&REV_01\\BUS_00",
                             "Net\\0009");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0003"},
        Case{"Win98PciDevice0001WhenTheFirstHasNoSubkey", desktop::kWindows98, true, "PCI",
             [](TempRegistry& r) {
                 // This key opens but has no subkey, so the search moves on to the device-0001
                 // keys.
                 r->createKey(kMachine, "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_73001D7A&REV_02");
                 hardwareKey(r, "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00011D7A&REV_01\\BUS_01",
                             "Net\\0004");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0004"},
        Case{"Win98PciLastTry", desktop::kWindows98, true, "PCI",
             [](TempRegistry& r) {
                 // The first device-0001 key opens but is empty; the last try
                 // is the second one.
                 r->createKey(kMachine, "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00011D7A&REV_02");
                 hardwareKey(r, "Enum\\PCI\\VEN_1D7A&DEV_0001&SUBSYS_00000000&REV_02\\BUS_02",
                             "Net\\0005");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0005"},
        Case{"Win95PciDeviceKeys", desktop::kWindows95, true, "PCI",
             [](TempRegistry& r) {
                 // Windows 95 knows only the short keys.
                 hardwareKey(r, "Enum\\PCI\\VEN_1D7A&DEV_7300&SUBSYS_73001D7A&REV_02\\BUS_00",
                             "Net\\0001");
                 // The long SUBSYS key of device 7300 is not among the keys tried for Windows 95,
                 // so its Net\\0001 is ignored.
                 hardwareKey(r, "Enum\\PCI\\VEN_1D7A&DEV_0001\\BUS_00", "Net\\0006");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0006"},
        // ---- ISA: the first of three keys with a subkey.
        Case{"Win95Isa", desktop::kWindows95, true, "ISA",
             [](TempRegistry& r) {
                 // This ISA key exists but has no subkey, so it is skipped. The next key gives
                 // Net\\0007, and Root\\Net is never reached.
                 r->createKey(kMachine, "Enum\\ISAPNP\\QWL7300");
                 hardwareKey(r, "Enum\\ISAPNP\\QWL0001\\0", "Net\\0007");
                 hardwareKey(r, "Enum\\Root\\Net\\0000", "Net\\0000");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0007"},
        Case{"Win98IsaRootNet", desktop::kWindows98, true, "ISA",
             [](TempRegistry& r) { hardwareKey(r, "Enum\\Root\\Net\\0000", "Net\\0000"); },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0000"},
        // ---- PC Card: the hardware key by model.
        Case{"Win98PcCardMakersOwn", desktop::kWindows98, true, "PCMCIA",
             [](TempRegistry& r) {
                 // The maker's own PC Card key is chosen by model. The other model's key is
                 // present as well and is ignored.
                 hardwareKey(r, "Enum\\PCMCIA\\CORVEX-WIRELESS_ETHERNET_ADAPTER-5B8E\\0",
                             "Net\\0008");
                 hardwareKey(r, "Enum\\PCMCIA\\SKYLANE-RM7300-C47A\\0", "Net\\0001");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0008"},
        Case{"Win95PcCardOtherModel", desktop::kWindows95, false, "PCMCIA",
             [](TempRegistry& r) {
                 // The same layout with makersOwn false picks the other model's key instead.
                 hardwareKey(r, "Enum\\PCMCIA\\CORVEX-WIRELESS_ETHERNET_ADAPTER-5B8E\\0",
                             "Net\\0008");
                 hardwareKey(r, "Enum\\PCMCIA\\SKYLANE-RM7300-C47A\\0", "Net\\0001");
             },
             "System\\CurrentControlSet\\Services\\Class\\Net\\0001"},
        Case{"Win98PcCardWithoutDriverValue", desktop::kWindows98, true, "PCMCIA",
             [](TempRegistry& r) {
                 // A hardware key without a Driver value leaves the key unchanged.
                 r->createKey(kMachine, "Enum\\PCMCIA\\CORVEX-WIRELESS_ETHERNET_ADAPTER-5B8E\\0");
             },
             ""},
        // "Driver" must name a key below the class key.
        Case{"Win98EmptyDriverValue", desktop::kWindows98, true, "PCMCIA",
             [](TempRegistry& r) {
                 hardwareKey(r, "Enum\\PCMCIA\\CORVEX-WIRELESS_ETHERNET_ADAPTER-5B8E\\0", "");
             },
             ""},
        Case{"Win98DriverValueWithAnEmptyName", desktop::kWindows98, true, "PCMCIA",
             [](TempRegistry& r) {
                 // A value that ends in a separator names an empty subkey, so nothing is accepted.
                 hardwareKey(r, "Enum\\PCMCIA\\CORVEX-WIRELESS_ETHERNET_ADAPTER-5B8E\\0", "Net\\");
             },
             ""},
        Case{"Win95DriverValueStartingWithASeparator", desktop::kWindows95, true, "ISA",
             [](TempRegistry& r) { hardwareKey(r, "Enum\\Root\\Net\\0000", "\\Net"); }, ""},
        Case{"Win98NothingInstalled", desktop::kWindows98, true, "PCI", [](TempRegistry&) {}, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvex
