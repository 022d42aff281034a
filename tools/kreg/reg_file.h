// Registry script files, as the Windows registry editor reads and writes
// them, so that settings move between this suite and a Windows machine.
//
// Written as REGEDIT4 (CRLF line ends, texts as UTF-8):
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Corvex\Kestra]
//   @="default value"
//   "Text"="C:\\Program Files\\\"quoted\""
//   "Number"=dword:0000001f
//   "Bytes"=hex:00,01,ff
//   "List"=hex(7):61,00,62,00,00
//   "Path"=hex(2):25,41,25,00
//
// Texts holding a line break are written as hex(1) so that they survive.
// Read: REGEDIT4, and "Windows Registry Editor Version 5.00" files in UTF-16
// (whose hex(1), hex(2) and hex(7) texts are UTF-16 too); comments (;), hex
// lines continued with a trailing backslash, [-KEY] to delete a key and
// "NAME"=- to delete a value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace corvex::kreg {

// Splits "HKLM\SOFTWARE\X" into its hive and path. The roots HKLM,
// HKEY_LOCAL_MACHINE, HKCU and HKEY_CURRENT_USER are accepted in any case.
bool parseKeyName(std::string_view text, Hive& hive, std::string& path);

// The key `path` of `hive` with its values and all its subkeys, as REGEDIT4 text.
RegStatus exportKey(Registry& reg, Hive hive, std::string_view path, std::string& text);

// One step of a registry script.
struct RegFileEntry {
    enum class Kind { Key, DeleteKey, Value, DeleteValue };
    Kind kind = Kind::Key;
    Hive hive = Hive::CurrentUser;
    std::string path;
    std::string name;  // values: "" for the default value
    RegValue value;    // Kind::Value
    int line = 0;
};

// Reads a whole script. On a fault: InvalidArgument, with the line number
// and what is wrong, and no entries.
RegStatus parseRegFile(std::string_view bytes, std::vector<RegFileEntry>& entries);

// Carries out parsed entries in order, as one change of each hive they name:
// all of them or, at the first failure (which it returns), none. Deleting
// what does not exist is no fault.
RegStatus applyRegFile(Registry& reg, const std::vector<RegFileEntry>& entries);

}  // namespace corvex::kreg
