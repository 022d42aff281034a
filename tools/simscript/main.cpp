// simscript: runs a register-level script against a fresh simulated adapter.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>
#include <map>

#include "tools/simscript/simscript.h"

int main(int argc, char** argv) {
    using namespace corvex;
    CLI::App app{
        "Runs a register-level script against a fresh simulated adapter on virtual time "
        "and prints every value read."};
    // "-" selects standard input; see the check before opening a file below.
    std::string scriptPath = "-";
    std::string profile = "current";
    std::string bus = "pcmcia";
    app.add_option("script", scriptPath, "script file, or - for standard input");
    app.add_option("--profile", profile, "adapter: current, older or short-caps")
        ->check(CLI::IsMember({"current", "older", "short-caps"}));
    app.add_option("--bus", bus, "bus: pcmcia (I/O 0x300), isa (I/O 0x300) or pci (bridge opened)")
        ->check(CLI::IsMember({"pcmcia", "isa", "pci"}));
    std::string world;
    std::size_t adapter = 0;
    // The option is kept so that --adapter can require --world.
    auto* worldOption = app.add_option(
        "--world", world,
        "run against an adapter of a world file (a path, or a shipped world: default, pci, ...)");
    app.add_option("--adapter", adapter, "which adapter of the world, from 0")->needs(worldOption);
    std::string faults;
    // Built from the parser's own fault table, so the help lists every fault with the operands the
    // parser accepts.
    for (const auto& line : tools::simscript::faultUsage()) {
        faults += "\n  fault " + line;
    }
    app.footer(
        "Commands: w8 PORT VAL, w16 PORT VAL, r8 PORT, r16 PORT, rs16 PORT COUNT,\n"
        "ws16 PORT HEX..., attr-w8 OFF VAL, attr-r8 OFF, stall US, eject, insert,\n"
        "fault NAME ..., # comment. Ports are offsets from the I/O base.\nFaults:" +
        faults);
    // On a parse error or --help, CLI11_PARSE returns from main with its own exit code.
    CLI11_PARSE(app, argc, argv);

    tools::simscript::Options options;
    // at() cannot throw here, because IsMember already limited profile to these three keys.
    const std::map<std::string, sim::AdapterProfile> profiles{
        {"current", sim::AdapterProfile::current()},
        {"older", sim::AdapterProfile::olderFirmware()},
        {"short-caps", sim::AdapterProfile::shortCapabilities()}};
    options.profile = profiles.at(profile);
    // Anything but pci or isa selects a PC Card; ISA is fixed at I/O 0x300.
    options.resources = bus == "pci"   ? sim::AdapterResources::pci()
                        : bus == "isa" ? sim::AdapterResources::isa(0x300)
                                       : sim::AdapterResources::pcCard();
    // options.world stays unset without --world, which selects a lone adapter. A world adapter
    // uses the world's own setup rather than profile and resources.
    if (!world.empty()) {
        options.world = world;
        options.adapter = adapter;
    }
    if (scriptPath == "-") {
        return tools::simscript::runScript(std::cin, std::cout, std::cerr, options);
    }
    std::ifstream script(scriptPath);
    // Exit code 2 separates an unopenable script from runScript's code 1 for setup or line errors.
    if (!script) {
        std::cerr << "simscript: cannot open script " << scriptPath << '\n';
        return 2;
    }
    return tools::simscript::runScript(script, std::cout, std::cerr, options);
}
