#include "adapter/card/my_card.h"

namespace corvex {

MyCCard7300::~MyCCard7300() = default;

int MyCCard7300::OpenFirst() {
    int result = Open();
    if (result == 0) {
        return 0;
    }
    // Walk the host's adapters from the first one.
    SetDeviceName(std::string());
    do {
        result = Open();
        if (result == 0) {
            return 0;
        }
        ++*this;
        Close();
    } while (!DeviceName().empty());
    return result;
}

}  // namespace corvex
