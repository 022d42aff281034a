// The card object of the adapter family: CCardX200's operations and the
// firmware load.
#pragma once

#include <string>

#include "radiocard/ccard_x200.h"

namespace corvex {

class CCard7300 : public CCardX200 {
  public:
    using CCardX200::CCardX200;

    // Loads the firmware image at `path` into the open adapter and follows
    // the update to its end, reporting its progress as card event 2 (stage
    // and percent, each time either changes) from inside the call.
    //
    // Result: 0 loaded; kFlashCannotOpen, kFlashBadImage, kFlashReadFailed,
    // kFlashReadShort for the file; kFlashIncompatible when the image does
    // not suit the adapter's hardware level; kFlashBeginFailed,
    // kFlashBlockFailed, kFlashWriteFailed when the driver refused a step or
    // the update failed (the last event then has stage 7); a negative last
    // error when the host could not be reached.
    virtual int FlashImage(const std::string& path);

  private:
    bool pollFlashStatus(FlashProgress& status);
};

}  // namespace corvex
