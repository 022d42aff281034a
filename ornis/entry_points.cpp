/*
 * Exposes the setup library's C entry points over one SetupState that is built on first use. Each
 * entry point checks its arguments with enough, calls the matching SetupState method, and hands
 * any string result back through answer. answer keeps that result in a buffer that all calls
 * share. The Library holder connects the machine registry, detection, service manager and system
 * directory on first use. findEntryPoint maps an exact name to one of these functions.
 */
#include "ornis/entry_points.h"

#include <cstring>
#include <memory>
#include <string>

#include "ornis/machine_layers.h"
#include "ornis/setup_state.h"
#include "platform/sqlite/sqlite_registry.h"

namespace corvex::ornis {

namespace {

constexpr BOOL kTrue = 1;

// Members are built in declaration order, and each later one takes a reference or pointer to an
// earlier one: detection and services to the registry, services to detection, and state to all of
// them. This order must be kept.
struct Library {
    std::unique_ptr<Registry> registry = openSystemRegistry();
    MachineDetection detection{*registry};
    RegistryServiceManager services{*registry, &detection};
    MachineSystemDirectory systemDirectory;
    SetupState state{SetupEnvironment{registry.get(), &detection, &services, &systemDirectory, {}}};
    // The result of the last call, kept until the next.
    std::string result;
};

Library& instance() {
    // Built on the first call and never destroyed, so the returned reference stays usable for the
    // rest of the process.
    static Library* lib = new Library();
    return *lib;
}

// Hands `text` to the caller through the library's result buffer.
void answer(LPSTR* result, std::string text) {
    Library& lib = instance();
    // The pointer handed out aims into this string, so it stays valid only until the next answer
    // replaces it. An empty text still gives a pointer to a terminating null.
    lib.result = std::move(text);
    if (result != nullptr) {
        *result = lib.result.data();
    }
}

// Fewer arguments than needed: nothing happens, the result is "".
bool enough(DWORD argc, LPSTR argv[], DWORD needed, LPSTR* result) {
    // For example, SetValue needs 2: an argc of 1, or a null argv[1], answers "" and the library
    // call is skipped.
    if (argc < needed || (needed > 0 && argv == nullptr)) {
        answer(result, "");
        return false;
    }
    for (DWORD i = 0; i < needed; ++i) {
        if (argv[i] == nullptr) {
            answer(result, "");
            return false;
        }
    }
    return true;
}

}  // namespace

SetupState& library() {
    return instance().state;
}

EntryPoint findEntryPoint(const char* name) {
    struct Entry {
        const char* name;
        EntryPoint fn;
    };
    static constexpr Entry kEntries[] = {
        {"SetCardOption", &SetCardOption},
        {"AdapterSetup", &AdapterSetup},
        {"AdapterReconfig", &AdapterReconfig},
        {"GetValue", &GetValue},
        {"SetValue", &SetValue},
        {"IsSoftexPcmcia", &IsSoftexPcmcia},
        {"RemoveAdapterSetVars", &RemoveAdapterSetVars},
        {"RemoveAdapterRemoveKeys", &RemoveAdapterRemoveKeys},
    };
    // Linear, case-sensitive search; an unknown name gives null.
    for (const Entry& e : kEntries) {
        if (std::strcmp(e.name, name) == 0) {
            return e.fn;
        }
    }
    return nullptr;
}

}  // namespace corvex::ornis

using corvex::ornis::answer;
using corvex::ornis::enough;
using corvex::ornis::library;

extern "C" {

BOOL SetCardOption(DWORD argc, LPSTR argv[], LPSTR* result) {
    if (enough(argc, argv, 1, result)) {
        library().setCardOption(argv[0]);
    }
    return corvex::ornis::kTrue;
}

BOOL AdapterSetup(DWORD argc, LPSTR argv[], LPSTR* result) {
    if (enough(argc, argv, 1, result)) {
        // An unknown option gives no text, so *result is not written on that path.
        if (auto r = library().adapterSetup(argv[0])) {
            answer(result, *r);
        }
    }
    return corvex::ornis::kTrue;
}

BOOL AdapterReconfig(DWORD argc, LPSTR argv[], LPSTR* result) {
    if (enough(argc, argv, 1, result)) {
        if (auto r = library().adapterReconfig(argv[0])) {
            answer(result, *r);
        }
    }
    return corvex::ornis::kTrue;
}

BOOL GetValue(DWORD argc, LPSTR argv[], LPSTR* result) {
    if (enough(argc, argv, 1, result)) {
        answer(result, library().getValue(argv[0]));
    }
    return corvex::ornis::kTrue;
}

BOOL SetValue(DWORD argc, LPSTR argv[], LPSTR* result) {
    if (enough(argc, argv, 2, result)) {
        library().setValue(argv[0], argv[1]);
    }
    return corvex::ornis::kTrue;
}

BOOL IsSoftexPcmcia(DWORD /*argc*/, LPSTR /*argv*/[], LPSTR* result) {
    answer(result, library().isSoftexPcmcia());
    return corvex::ornis::kTrue;
}

BOOL RemoveAdapterSetVars(DWORD argc, LPSTR argv[], LPSTR* result) {
    if (enough(argc, argv, 3, result)) {
        library().removeAdapterSetVars(argv[0], argv[1], argv[2]);
    }
    return corvex::ornis::kTrue;
}

BOOL RemoveAdapterRemoveKeys(DWORD /*argc*/, LPSTR /*argv*/[], LPSTR* /*result*/) {
    library().removeAdapterRemoveKeys();
    return corvex::ornis::kTrue;
}
}
