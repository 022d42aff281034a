// Resets through the Reset handler, and the CheckForHang timer that asks for
// them.
#include <utility>

#include "platform/ndishost/host_core.h"

namespace corvex::ndishost {

using namespace ndis;

namespace {

// NDIS asks a driver that has a CheckForHang handler every two seconds.
constexpr Micros kHangCheckPeriod = 2'000'000;

}  // namespace

void HostCore::startReset(HostAdapter& a, NdisHost::ResetDone done) {
    if (a.state != AdapterState::Running || a.stopping) {
        if (done) {
            done(NDIS_STATUS_ADAPTER_NOT_READY, false);
        }
        return;
    }
    // The waiter is added before the resetting check, so a caller who joins a reset under way gets
    // the same result.
    a.resetDone.push_back(std::move(done));
    if (a.resetting) {
        return;  // joins the reset under way
    }
    a.resetting = true;
    // Runs on the adapter's queue; bindings hear RESET_START before the Reset handler is called.
    post(a, [this, &a] {
        for (ProtocolBinding* b : std::vector<ProtocolBinding*>(bindings)) {
            b->statusIndicated(a.id, NDIS_STATUS_RESET_START, {});
        }
        BOOLEAN addressing = FALSE;
        // Without a Reset handler the reset finishes at once as NOT_RESETTABLE.
        NDIS_STATUS status = NDIS_STATUS_NOT_RESETTABLE;
        if (driver.chars.ResetHandler != nullptr) {
            HandlerScope scope(*this);
            status = driver.chars.ResetHandler(&addressing, a.context);
        }
        // The resetting check keeps a reset that was already finished during the handler, or ended
        // by a halt, from finishing twice.
        if (status != NDIS_STATUS_PENDING && a.resetting) {
            finishReset(a, status, addressing != FALSE);
        }
    });
}

void HostCore::finishReset(HostAdapter& a, NDIS_STATUS status, bool addressingReset) {
    if (!a.resetting) {
        logf("{}: a reset completion came with no reset under way", a.instance);
        return;
    }
    // Cleared before the waiters run, so requests and sends held back by the reset can go again.
    a.resetting = false;
    for (ProtocolBinding* b : std::vector<ProtocolBinding*>(bindings)) {
        b->statusIndicated(a.id, NDIS_STATUS_RESET_END, {});
    }
    for (auto& done : std::exchange(a.resetDone, {})) {
        if (done) {
            done(status, addressingReset);
        }
    }
    // Requests and sends held back during the reset resume here.
    startNextRequest(a);
    postSends(a);
}

void HostCore::armHangCheck(HostAdapter& a) {
    if (driver.chars.CheckForHangHandler == nullptr) {
        return;
    }
    a.hangTimer = clock.schedule(kHangCheckPeriod, [this, &a] {
        // The fired timer's id is cleared so releaseLeftovers does not cancel a timer that has
        // already fired.
        a.hangTimer = Clock::kNoTimer;
        // The check is posted onto the adapter's queue, and post drops it once the adapter is
        // stopping.
        post(a, [this, &a] {
            BOOLEAN hung;
            {
                HandlerScope scope(*this);
                hung = driver.chars.CheckForHangHandler(a.context);
            }
            if (hung) {
                logf("{}: the driver reports the adapter hung; resetting it", a.instance);
                startReset(a, {});
            }
        });
        // The check rearms every two seconds only while the adapter runs, so a halted adapter gets
        // no further checks.
        if (a.state == AdapterState::Running && !a.stopping) {
            armHangCheck(a);
        }
    });
}

}  // namespace corvex::ndishost
