// fwimage: builds and checks firmware image files of the adapter family.
#include <CLI/CLI.hpp>

#include <iostream>

#include "tools/fwimage/fwimage.h"

// Parses one subcommand, then either builds an image and checks what it wrote, or only checks a
// named file. Every failure prints "fwimage: " and the reason to stderr and exits with 1.
int main(int argc, char** argv) {
    using namespace corvex::tools::fwimage;
    CLI::App app{
        "Builds and checks firmware image files (131072 bytes: a 512-byte header and "
        "the payload of four 32 KB flash segments)."};
    // Exactly one of build or check must be given, so the code after parsing treats any run that
    // is not build as check.
    app.require_subcommand(1);

    BuildRequest request;
    // The payload path stays a plain string so that an empty value can mean a generated payload.
    std::string payload;
    auto* buildCmd = app.add_subcommand("build", "build an image");
    buildCmd->add_option("-o,--output", request.output, "image file to write")->required();
    buildCmd
        ->add_option("--version", request.spec.version,
                     "firmware version text (8 characters at most)")
        ->capture_default_str();
    // capture_default_str shows the value already in request.spec as the default in the help text.
    buildCmd->add_option("--level", request.spec.requiredLevel, "hardware level the firmware needs")
        ->capture_default_str();
    buildCmd
        ->add_option("--compat", request.spec.compatibility,
                     "compatibility word: highest hardware level supported")
        ->capture_default_str();
    buildCmd->add_flag("--legacy-compat", request.spec.legacyCompatibility,
                       "keep the compatibility word at 0x162 (older images), 0xFFFF at 0x166");
    buildCmd->add_option("--description", request.spec.description, "description text")
        ->capture_default_str();
    buildCmd->add_option("--payload", payload, "file with the payload bytes (else generated)");
    buildCmd->add_flag("--corrupt", request.corrupt,
                       "damage one payload byte after the checksum is set (for tests)");

    std::string checked;
    auto* checkCmd = app.add_subcommand("check", "check an image and show its header");
    checkCmd->add_option("image", checked, "image file")->required();

    // On a parse error or a help request, the macro returns from main with CLI11's exit code.
    CLI11_PARSE(app, argc, argv);

    std::string error;
    if (*buildCmd) {
        if (!payload.empty()) {
            request.payloadFile = payload;
        }
        if (!build(request, error)) {
            std::cerr << "fwimage: " << error << '\n';
            return 1;
        }
        // A corrupted image would fail check, so it is only announced, with the flipped offset
        // printed in hex.
        if (request.corrupt) {
            std::cout << request.output.string() << ": written with a damaged byte at 0x"
                      << std::hex << kCorruptOffset << '\n';
            return 0;
        }
        // An intact image is checked right after writing, which also prints its header line.
        if (!check(request.output, std::cout, error)) {
            std::cerr << "fwimage: " << error << '\n';
            return 1;
        }
        return 0;
    }
    if (!check(checked, std::cout, error)) {
        std::cerr << "fwimage: " << error << '\n';
        return 1;
    }
    return 0;
}
