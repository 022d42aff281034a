// ornis-setup: the network setup's script over the setup library Ornis.
//
//   ornis-setup install OPTION [--set KEYWORD=VALUE]... [--dialog] [--slot N]
//   ornis-setup reconfig INSTANCE [--set KEYWORD=VALUE]... [--dialog]
//   ornis-setup remove INSTANCE
//   ornis-setup calls          entry-point calls from standard input, one a line
//
// The machine registry is written only by root and the administrators'
// group; a refused or failed change leaves nothing half-written.
#include <CLI/CLI.hpp>
#include <QApplication>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ornis/adapter_install.h"
#include "ornis/entry_points.h"
#include "ornis/machine_layers.h"
#include "ornis/setup_dialog.h"
#include "ornis/setup_state.h"
#include "ornis/views/setup_dialog_view.h"
#include "platform/clock/real_clock.h"
#include "platform/qt/qt_desktop.h"
#include "platform/sqlite/sqlite_registry.h"
#include "tools/ornis-setup/call_lines.h"

namespace {

using namespace corvex;
using namespace corvex::ornis;

// Exit codes: 1 for a cancelled or failed change and for any exception that reaches main, 2 for
// bad arguments or bad input.
constexpr int kFailed = 1;
constexpr int kBadInput = 2;

// The machine's layers and a state over them.
struct Machine {
    // Members are built in the order they are declared: the registry first, then detection and
    // services over it, then the state that points at all of them. Each subcommand builds its own
    // Machine.
    std::unique_ptr<Registry> registry = openSystemRegistry();
    MachineDetection detection{*registry};
    RegistryServiceManager services{*registry, &detection};
    MachineSystemDirectory systemDirectory;
    SetupState state{SetupEnvironment{registry.get(), &detection, &services, &systemDirectory, {}}};
};

// The dialog on Qt, made only when asked for.
struct DialogDesktop {
    // `app` is declared before `desktop`, so the QApplication exists before the Qt desktop is
    // built. It takes `argc` by reference, which is why `argc` is passed by reference all the way
    // down from main.
    DialogDesktop(int& argc, char** argv) : app(argc, argv), desktop(clock, "ornis-setup") {
        registerSetupDialogView(desktop);
    }
    QApplication app;
    RealClock clock;
    qt::QtDesktop desktop;
};

struct Assignment {
    std::string keyword;
    std::string value;
};

// Checks every --set against the selected table: a known keyword, a number
// where the driver reads one, no control characters in text.
std::optional<std::string> checkAssignments(const SetupState& state,
                                            const std::vector<std::string>& sets,
                                            std::vector<Assignment>& out) {
    // The selected table is used without a check, so a table must already be selected, by
    // setCardOption or loadAdapter. Each set is split at its first '=', so "NodeName=a=b" gives
    // the value "a=b". A set with no '=' or an empty keyword is rejected. The first bad set ends
    // the check, and its message is returned.
    const PropertyTable* table = state.selected();
    for (const std::string& set : sets) {
        const auto eq = set.find('=');
        if (eq == std::string::npos || eq == 0) {
            return "--set " + set + ": expected KEYWORD=VALUE";
        }
        Assignment a{set.substr(0, eq), set.substr(eq + 1)};
        const auto i = table->find(a.keyword);
        if (!i) {
            return "--set " + set + ": the option " + std::string(table->option->name) +
                   " has no keyword " + a.keyword;
        }
        const Property& p = table->option->properties[*i];
        // Only a Choice with no choice list is free text. Every other keyword needs parseDecimal
        // to accept the value, so "IoBaseAddress=0x140" is refused.
        const bool text = p.kind == Kind::Choice && p.choices == ChoiceList::None;
        if (!text && !parseDecimal(a.value)) {
            return "--set " + set + ": " + std::string(p.displayName) + " (" +
                   std::string(p.keyword) + ") takes a decimal number of at most 32 bits";
        }
        if (text && std::any_of(a.value.begin(), a.value.end(), [](char c) {
                return std::iscntrl(static_cast<unsigned char>(c)) != 0;
            })) {
            return "--set " + set + ": " + std::string(p.displayName) +
                   " may hold no control character";
        }
        out.push_back(std::move(a));
    }
    return std::nullopt;
}

// The caller owns `qt`, so the desktop outlives the lambda's raw pointer for as long as the state
// runs. A QApplication is made only when --dialog is given. The lambda reports true only when the
// dialog closed with OK.
void useDialog(SetupState& state, std::unique_ptr<DialogDesktop>& qt, int& argc, char** argv) {
    qt = std::make_unique<DialogDesktop>(argc, argv);
    auto* desktop = &qt->desktop;
    state.environment().showDialog = [desktop](SetupDialog& dialog) {
        return desktop->runModal(dialog) == desktop::kIdOk;
    };
}

// Every check on the arguments runs before adapterSetup: the option is known, the --set values are
// valid, and a PCI option has a slot. Values given with --set are applied after adapterSetup, so
// they override whatever its probing chose. Only installAdapter is given the registry to install
// into. On success the new instance name is printed alone on standard output.
int install(const std::string& option, const std::vector<std::string>& sets, bool dialog,
            std::optional<std::uint32_t> slot, int& argc, char** argv) {
    const auto index = findCardOption(option);
    if (!index) {
        std::cerr << "ornis-setup: unknown card option " << option << std::endl;
        return kBadInput;
    }
    Machine m;
    std::vector<Assignment> assignments;
    // Selecting the option first gives checkAssignments the table to check the keywords against.
    m.state.setCardOption(option);
    if (auto error = checkAssignments(m.state, sets, assignments)) {
        std::cerr << "ornis-setup: " << *error << std::endl;
        return kBadInput;
    }
    if (cardOptions()[*index].bus == Bus::Pci && !slot) {
        std::cerr << "ornis-setup: the PCI option " << cardOptions()[*index].name
                  << " needs the adapter's slot (--slot N)" << std::endl;
        return kBadInput;
    }
    std::unique_ptr<DialogDesktop> qt;
    if (dialog) {
        useDialog(m.state, qt, argc, argv);
    }
    if (m.state.adapterSetup(option) != kContinue) {
        std::cerr << "ornis-setup: setup cancelled, nothing written" << std::endl;
        return kFailed;
    }
    for (const auto& a : assignments) {
        m.state.setValue(a.keyword, a.value);
    }
    InstallOptions options;
    options.slot = slot;
    // The PC Card database is requested only when isSoftexPcmcia reports kPcmcia.
    options.pcCardDatabase = m.state.isSoftexPcmcia() == kPcmcia;
    const InstallOutcome outcome = installAdapter(*m.registry, m.state, options);
    if (!outcome.ok()) {
        std::cerr << "ornis-setup: " << outcome.error << std::endl;
        return kFailed;
    }
    std::cout << outcome.instance << std::endl;
    return 0;
}

// loadAdapter selects the installed instance's table, which is what lets checkAssignments run
// after it and the option name be read from it. As in install, the --set values go in after
// adapterReconfig, and rewriteAdapter then writes the result to the registry.
int reconfig(const std::string& instance, const std::vector<std::string>& sets, bool dialog,
             int& argc, char** argv) {
    Machine m;
    if (auto error = loadAdapter(*m.registry, m.state, instance); !error.empty()) {
        std::cerr << "ornis-setup: " << error << std::endl;
        return kBadInput;
    }
    std::vector<Assignment> assignments;
    if (auto error = checkAssignments(m.state, sets, assignments)) {
        std::cerr << "ornis-setup: " << *error << std::endl;
        return kBadInput;
    }
    std::unique_ptr<DialogDesktop> qt;
    if (dialog) {
        useDialog(m.state, qt, argc, argv);
    }
    const std::string option(m.state.selected()->option->name);
    if (m.state.adapterReconfig(option) != kContinue) {
        std::cerr << "ornis-setup: setup cancelled, nothing written" << std::endl;
        return kFailed;
    }
    for (const auto& a : assignments) {
        m.state.setValue(a.keyword, a.value);
    }
    if (auto error = rewriteAdapter(*m.registry, m.state, instance); !error.empty()) {
        std::cerr << "ornis-setup: " << error << std::endl;
        return kFailed;
    }
    std::cout << instance << std::endl;
    return 0;
}

int remove(const std::string& instance) {
    Machine m;
    if (auto error = removeAdapter(*m.registry, m.state, instance); !error.empty()) {
        std::cerr << "ornis-setup: " << error << std::endl;
        return kFailed;
    }
    return 0;
}

// All of standard input is read and parsed before any call runs, so a bad line anywhere means no
// call runs at all. The calls run in order inside this one process.
int calls() {
    const std::string text{std::istreambuf_iterator<char>(std::cin),
                           std::istreambuf_iterator<char>()};
    const ParsedCalls parsed = parseCallLines(text);
    if (!parsed.error.empty()) {
        std::cerr << "ornis-setup: " << parsed.error << std::endl;
        return kBadInput;
    }
    for (const CallLine& call : parsed.calls) {
        // The arguments are copied into `args` so the char* pointers handed to the entry point are
        // writable and stay valid for the whole call.
        std::vector<std::string> args = call.arguments;
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        char* result = nullptr;
        // The lookup cannot miss here, since parseCallLines already rejected any unknown name. A
        // call with no arguments gets a null argv.
        findEntryPoint(call.entry.c_str())(static_cast<DWORD>(argv.size()),
                                           argv.empty() ? nullptr : argv.data(), &result);
        // One output line per call; a null result prints as an empty line.
        std::cout << (result != nullptr ? result : "") << '\n';
    }
    std::cout.flush();
    return 0;
}

// Exactly one subcommand is required. `sets` and `dialog` are shared by install and reconfig,
// which works because only one subcommand is ever parsed.
int run(int argc, char** argv) {
    CLI::App app{"ornis-setup - installs, reconfigures and removes Corvex wireless adapters"};
    app.require_subcommand(1);

    std::string option;
    std::string instance;
    std::vector<std::string> sets;
    bool dialog = false;
    std::optional<std::uint32_t> slot;

    auto* inst = app.add_subcommand("install", "Install an adapter of a card option");
    inst->add_option("OPTION", option, "Card option (PCMCIA7300, ISA7300, PCI7300, ...)")
        ->required();
    inst->add_option("--set", sets, "A keyword's value, KEYWORD=VALUE (after probing)");
    inst->add_flag("--dialog", dialog, "Show \"Wireless Ethernet Adapter Setup\"");
    inst->add_option("--slot", slot, "The PCI slot (PCI options need it)");

    auto* re = app.add_subcommand("reconfig", "Change an installed adapter's keywords");
    re->add_option("INSTANCE", instance, "Adapter instance (WL22501, ...)")->required();
    re->add_option("--set", sets, "A keyword's value, KEYWORD=VALUE");
    re->add_flag("--dialog", dialog, "Show \"Wireless Ethernet Adapter Setup\"");

    auto* rm = app.add_subcommand("remove", "Remove an installed adapter");
    rm->add_option("INSTANCE", instance, "Adapter instance (WL22501, ...)")->required();

    auto* call = app.add_subcommand(
        "calls", "Entry-point calls from standard input, one a line; each result on a line");

    CLI11_PARSE(app, argc, argv);
    if (inst->parsed()) {
        return install(option, sets, dialog, slot, argc, argv);
    }
    if (re->parsed()) {
        return reconfig(instance, sets, dialog, argc, argv);
    }
    if (rm->parsed()) {
        return remove(instance);
    }
    if (call->parsed()) {
        return calls();
    }
    // Returned only if no subcommand reports being parsed.
    return kBadInput;
}

}  // namespace

// Any std::exception that escapes becomes exit code 1, with its message on standard error.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ornis-setup: " << e.what() << std::endl;
        return kFailed;
    }
}
