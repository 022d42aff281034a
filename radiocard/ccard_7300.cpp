/*
 * Loads a firmware image into the open adapter. It reads the file, checks it against the adapter's
 * hardware level, then sends begin, every block and start, and polls the driver's status until the
 * update completes, fails or runs past the time limit. Progress goes to the program as
 * EVENT_CARD_FLASH from inside the call, and once begin has succeeded every failure sends a final
 * Failed event. passedThrough decides which failures keep their own last-error code instead of
 * becoming a flash step failure.
 */
#include "radiocard/ccard_7300.h"

#include <array>

#include "contract/byte_order.h"
#include "contract/requests.h"
#include "radiocard/image_file.h"

namespace corvex {

namespace {

// Results FlashImage hands on as they are, rather than as a failed step: the
// request never reached the driver, the caller may not update firmware, or
// another update is running. A person is told each in its own words.
bool passedThrough(int lastError) {
    return radiocard::unreachable(lastError) || lastError == radiocard::kErrorAccessDenied ||
           lastError == private_result::kUpdateRunning;
}

}  // namespace

bool CCard7300::pollFlashStatus(FlashProgress& status) {
    std::vector<std::uint8_t> out;
    // Returns false when the request fails or reports fewer bytes than the status layout needs;
    // both fields are little-endian words at fixed offsets.
    const int r = request(oid::kFlashStatus, {}, request_layout::kFlashStatusBytes, &out);
    if (r < static_cast<int>(request_layout::kFlashStatusBytes) ||
        out.size() < request_layout::kFlashStatusBytes) {
        return false;
    }
    status.stage = loadLe32(out, request_layout::kFlashStage);
    status.percent = loadLe32(out, request_layout::kFlashPercent);
    return true;
}

int CCard7300::FlashImage(const std::string& path) {
    if (!isOpen()) {
        return fail(radiocard::kErrorNotOpen);
    }
    const radiocard::ImageFile image = radiocard::readImageFile(path);
    if (image.result != 0) {
        return fail(image.result);
    }
    _STCAPS caps;
    // If the capabilities cannot be read for any reason passedThrough does not cover, the
    // compatibility check is skipped and the load goes on.
    if (GetCaps(caps) == 0) {
        if (const int r = radiocard::checkCompatibility(image.bytes, caps.hardwareLevel());
            r != 0) {
            return fail(r);
        }
    } else if (passedThrough(LastError())) {
        return LastError();
    }

    // Any nonzero result counts as refused, a positive count included.
    if (request(oid::kFlashBegin, {}, 0) != 0) {
        return passedThrough(LastError()) ? LastError() : fail(radiocard::kFlashBeginFailed);
    }

    // From here on every way out tells the program how the update ended.
    FlashProgress last{flashstage::kBegun, 0};
    auto failed = [&](int result) {
        // The final event keeps the last reported percent, so the program can tell how far the
        // update got.
        FlashProgress end{flashstage::kFailed, last.percent};
        notify(EVENT_CARD_FLASH, &end);
        return fail(result);
    };
    // Reports only when the stage or percent changes; the callback gets a copy, so it cannot alter
    // last.
    auto report = [&](const FlashProgress& now, bool force) {
        if (force || now.stage != last.stage || now.percent != last.percent) {
            last = now;
            FlashProgress copy = now;
            notify(EVENT_CARD_FLASH, &copy);
        }
    };
    report(last, true);

    const std::size_t blockBytes = request_layout::kFlashBlockBytes;
    for (std::size_t block = 0; block < request_layout::kFlashBlocks; ++block) {
        // Block n is the slice from byte n*blockBytes up to (n+1)*blockBytes of the image.
        std::vector<std::uint8_t> data(
            image.bytes.begin() + static_cast<std::ptrdiff_t>(block * blockBytes),
            image.bytes.begin() + static_cast<std::ptrdiff_t>((block + 1) * blockBytes));
        if (request(oid::kFlashBlock, std::move(data), blockBytes) != 0) {
            return failed(passedThrough(LastError()) ? LastError() : radiocard::kFlashBlockFailed);
        }
    }
    if (request(oid::kFlashStart, {}, 0) != 0) {
        return failed(passedThrough(LastError()) ? LastError() : radiocard::kFlashWriteFailed);
    }

    const Micros started = clock().now();
    for (;;) {
        FlashProgress now;
        if (!pollFlashStatus(now)) {
            return failed(passedThrough(LastError()) ? LastError() : radiocard::kFlashWriteFailed);
        }
        if (now.stage == flashstage::kComplete) {
            report(now, false);
            setLastError(0);
            return radiocard::kFlashDone;
        }
        // A Failed stage from the driver is reported through report rather than failed, so it is
        // not sent twice.
        if (now.stage == flashstage::kFailed) {
            report(now, false);
            return fail(radiocard::kFlashWriteFailed);
        }
        // Any stage outside the four in-progress ones ends the load.
        if (now.stage != flashstage::kBegun && now.stage != flashstage::kErasing &&
            now.stage != flashstage::kWriting && now.stage != flashstage::kRestarting) {
            // The driver no longer knows of an update (it was restarted).
            return failed(radiocard::kFlashWriteFailed);
        }
        report(now, false);
        // Checked after each report. With the default 100 ms poll interval and 120 s limit, that
        // is about 1,200 polls before the load is called failed.
        if (clock().now() - started >= options().flashTimeLimit) {
            return failed(radiocard::kFlashWriteFailed);
        }
        clock().sleep(static_cast<std::uint32_t>(options().flashPollInterval / 1000));
    }
}

}  // namespace corvex
