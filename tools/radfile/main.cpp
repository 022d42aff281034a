// radfile: writes and shows home network profile files (see radfile.h).
#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/radfile/radfile.h"

int main(int argc, char** argv) {
    using namespace corvex;
    using namespace corvex::tools::radfile;
    CLI::App app{
        "Writes and shows home network profile files (.rad, 346 bytes), which the Home "
        "Networking page loads with \"Load From Floppy Drive\"."};
    // Exactly one subcommand must be given, so once parsing succeeds the code below treats
    // anything that is not write as show.
    app.require_subcommand(1);

    std::string file;
    WriteRequest request;
    // The command line offers the negative flag, while WriteRequest holds the positive
    // baseStation, so the value is inverted after parsing and before homeProfile reads it.
    bool noBaseStation = false;
    auto* writeCmd = app.add_subcommand("write", "write a home profile file (mode 0600)");
    writeCmd->add_option("file", file, "profile file to write")->required();
    writeCmd->add_option("--ssid", request.ssid, "home network name (1 to 32 characters)")
        ->required();
    writeCmd->add_option("--key", request.key, "encryption key, 10 hexadecimal digits")->required();
    writeCmd->add_option("--channel", request.channel, "channel, 1 to 14")->capture_default_str();
    writeCmd->add_flag("--no-base-station", noBaseStation,
                       "a network without a base station (ad hoc)");
    writeCmd->add_option("--rate", request.rate, "auto, 1, 2, 5.5 or 11 (fixed: no base station)")
        ->capture_default_str();

    auto* showCmd = app.add_subcommand("show", "show the fields of a home profile file");
    showCmd->add_option("file", file, "profile file")->required();

    // On a parse error or a help request, this macro returns from main with CLI11's exit code
    // before any file is opened or created.
    CLI11_PARSE(app, argc, argv);

    if (*writeCmd) {
        request.baseStation = !noBaseStation;
        std::string error;
        const auto profile = homeProfile(request, error);
        // A refused request exits with 2 and creates no file, because writeImage is reached only
        // with a valid profile; failing to write or read the file exits with 1.
        if (!profile) {
            std::cerr << "radfile: " << error << '\n';
            return 2;
        }
        if (!writeImage(file, profile::encodeRadFile(*profile), error)) {
            std::cerr << "radfile: " << error << '\n';
            return 1;
        }
        std::cout << file << ": written\n";
        return 0;
    }
    const profile::RadRead read = profile::readRadFile(file);
    if (!read.profile) {
        std::cerr << profile::radErrorText(read.error, file) << '\n';
        return 1;
    }
    show(*read.profile, std::cout);
    return 0;
}
