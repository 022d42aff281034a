// The programs' adapter object: the access library's card object with the
// one operation every program adds, opening the first adapter that can be
// opened.
//
// Each program holds exactly one MyCCard7300 for its whole run. It adds no
// data and overrides nothing but the destructor.
#pragma once

#include "radiocard/ccard_7300.h"

namespace corvex {

class MyCCard7300 : public CCard7300 {
  public:
    using CCard7300::CCard7300;
    ~MyCCard7300() override;

    // Opens the first installed adapter that opens: the one the device name
    // names, else each adapter of the host in turn. Returns the last Open
    // result: 0 when an adapter is open, nonzero when none could be opened.
    int OpenFirst();
};

// A call counts as failed when its result is nonzero or the card's last-error
// value is negative afterwards.
inline bool cardCallOk(const CCard& card, int result) {
    return result == 0 && card.LastError() >= 0;
}

}  // namespace corvex
