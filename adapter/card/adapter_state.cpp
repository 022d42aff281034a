#include "adapter/card/adapter_state.h"

#include <limits>

#include "adapter/card/my_card.h"

namespace corvex {

namespace {

// The manufacturer names of the maker's own adapters begin with this.
constexpr std::string_view kMakersManufacturer = "Brenn";

}  // namespace

void AdapterState::countOne() {
    if (count_ < std::numeric_limits<std::uint16_t>::max()) {
        ++count_;
    }
}

void AdapterState::countOneLess() {
    // A removal the program never counted (an adapter absent at start-up, a
    // second event for one card) must not wrap the count to 65535.
    if (count_ > 0) {
        --count_;
    }
}

bool AdapterState::modelCheck(CCardX200& card) {
    if (!supported()) {
        return false;
    }
    if (!makersOwn_) {
        CapsRecord caps;
        card.GetCaps(caps);
        const auto name =
            caps.bytes().subspan(CapsRecord::kManufacturerName.offset, kMakersManufacturer.size());
        makersOwn_ = std::equal(name.begin(), name.end(), kMakersManufacturer.begin());
    }
    return *makersOwn_;
}

}  // namespace corvex
