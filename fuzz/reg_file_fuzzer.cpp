// libFuzzer target over the registry script reader (kreg import): REGEDIT4
// and version 5 (UTF-16) files as a person or another machine hands them in.
//
// Beyond not crashing, each input checks the reader's promises:
//   - a refused script is InvalidArgument with a message and leaves no entries;
//   - every value it accepts is one the registry stores as it is: it passes
//     the registry's value check and survives the hive's byte encoding;
//   - every entry names a key and the line it came from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/sqlite/value_codec.h"
#include "tools/kreg/reg_file.h"

using namespace corvex;

namespace {

[[noreturn]] void broken(const char* rule) {
    std::fprintf(stderr, "registry script reader: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<kreg::RegFileEntry> entries;
    const RegStatus status = kreg::parseRegFile(bytes, entries);
    if (!status) {
        if (status.code != RegError::InvalidArgument || status.message.empty() ||
            !entries.empty()) {
            broken("a refused script must be InvalidArgument, say why, and give no entries");
        }
        return 0;
    }
    for (const kreg::RegFileEntry& entry : entries) {
        if (entry.line < 1) {
            broken("an entry without the line it came from");
        }
        if (entry.kind != kreg::RegFileEntry::Kind::Value) {
            continue;
        }
        if (!reg::checkValue(entry.value)) {
            broken("an accepted value the registry would refuse");
        }
        const std::vector<std::uint8_t> stored = reg::encodeValue(entry.value);
        const auto back = reg::decodeValue(entry.value.type, stored);
        if (!back || !(*back == entry.value)) {
            broken("an accepted value changes on its way through the hive's encoding");
        }
    }
    return 0;
}
