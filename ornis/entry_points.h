// The setup library's entry points in the network setup's calling
// convention: an argument count, the argument strings, and a pointer that
// receives the result string. Each returns TRUE; the result points at a
// buffer the library keeps until its next call. An entry point given fewer
// arguments than it needs does nothing and answers "".
#pragma once

#include <cstdint>

extern "C" {

typedef int BOOL;
typedef std::uint32_t DWORD;
typedef char* LPSTR;

BOOL SetCardOption(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL AdapterSetup(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL AdapterReconfig(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL GetValue(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL SetValue(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL IsSoftexPcmcia(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL RemoveAdapterSetVars(DWORD argc, LPSTR argv[], LPSTR* result);
BOOL RemoveAdapterRemoveKeys(DWORD argc, LPSTR argv[], LPSTR* result);
}

namespace corvex::ornis {

class SetupState;

// The state the entry points work on. Made on first use over this
// machine's registry, detection, service manager and system directory,
// without a dialog; the setup tool gives it a dialog.
SetupState& library();

using EntryPoint = BOOL (*)(DWORD, LPSTR[], LPSTR*);
// The entry point of that name (exact case), or null.
EntryPoint findEntryPoint(const char* name);

}  // namespace corvex::ornis
