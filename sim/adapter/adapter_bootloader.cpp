// The adapter's boot loader: entered from the firmware on request (or kept
// when the flash holds no valid firmware), it talks to the host one
// character at a time through the mailbox registers, erases the flash,
// takes the new image in four 32 KB segments through the auxiliary memory
// window, programs it, checks it and starts it.
//
//   host                                  boot loader
//   SwSupport0/1/0 := 0x7E7E, Command := 0
//                                         '*'            (prompt)
//   'L'                                   'L' echo
//   CR                                    CR echo, erase
//                                         ESC 0x801B     (ready for segment 1)
//   32 KB to aux 0x8000, SwSupport0 := 0x8000
//                                         0x801B         (segments 2-4) / '*'
//   'g'                                   'g' echo
//   CR                                    CR echo, check, restart
#include <fmt/format.h>

#include "contract/firmware_image.h"
#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

namespace {

constexpr std::uint16_t kCharFlag = 0x8000;
constexpr std::uint16_t kEntryPattern = 0x7E7E;
constexpr std::uint16_t kSignature = 0x0033;  // "boot loader here", low byte 0x33
constexpr std::uint16_t kReady = 0x801B;      // ESC: ready for the next segment
constexpr std::uint8_t kPrompt = '*';
constexpr std::uint8_t kLoad = 'L';
constexpr std::uint8_t kGo = 'g';
constexpr std::uint8_t kReturn = 0x0D;
constexpr Micros kEntryBusyUs = 20;
constexpr Micros kSignatureUs = 50;

}  // namespace

Micros Adapter::Impl::bootDelay(Micros base) const {
    const FaultSwitch& slow = faultSwitch(Fault::BootLoaderSlow);
    if (!slow.on || slow.params.a == FaultParams::kAny) {
        return base;
    }
    return base + Micros{slow.params.a} * 1000;
}

void Adapter::Impl::bootPost(BootStage stage, std::uint16_t value, Micros after,
                             std::function<void()> then) {
    const FaultSwitch& silent = faultSwitch(Fault::BootLoaderSilent);
    if (silent.on && (silent.params.a == FaultParams::kAny ||
                      static_cast<std::uint32_t>(stage) >= silent.params.a)) {
        log(fmt::format("boot loader silent from stage {}", static_cast<unsigned>(stage)));
        return;
    }
    timers.after(bootDelay(after), [this, value, then = std::move(then)] {
        s.swSupport[1] = value;
        if (then) {
            then();
        }
    });
}

void Adapter::Impl::enterBootLoader() {
    // The firmware hands the processor to the boot loader: the MAC stops and
    // everything volatile is gone.
    resetVolatile(false);
    s.mode = Mode::BootLoader;
    s.boot = BootState::Entering;
    s.staging = false;
    s.staged.clear();
    s.segment = 0;
    s.commandBusy = true;
    timers.after(kEntryBusyUs, [this] { s.commandBusy = false; });
    bootPost(BootStage::Prompt, kCharFlag | kPrompt, bootTiming.prompt,
             [this] { s.boot = BootState::Prompted; });
    updateIrq();
}

void Adapter::Impl::bootCommandWritten(std::uint16_t value) {
    if (value == reg::kCmdWatchdog) {
        return;  // the host's watchdog kick means nothing to the boot loader
    }
    if (value == reg::kCmdNoop && s.swSupport[0] == kEntryPattern &&
        s.swSupport[1] == kEntryPattern) {
        enterBootLoader();
        return;
    }
    s.commandBusy = true;
    if (s.boot == BootState::Restarting) {
        return;  // the new firmware takes it once it runs
    }
    // The boot loader runs no commands: a host that writes one has given up
    // the dialogue. The register stays busy, and the boot loader answers
    // with its signature in SwSupport1 so that a probe can tell.
    if (s.boot != BootState::Idle) {
        log("boot loader dialogue abandoned by a command");
        timers.cancelAll();
        s.boot = BootState::Idle;
        s.staging = false;
    }
    timers.after(kSignatureUs, [this] { s.swSupport[1] = kSignature; });
}

void Adapter::Impl::bootCharacter(std::uint16_t value) {
    if ((value & kCharFlag) == 0) {
        return;
    }
    const auto c = static_cast<std::uint8_t>(value & 0xFF);
    if (c == 0) {
        // SwSupport0 := 0x8000 marks the end of a segment.
        if (s.boot == BootState::Receiving) {
            bootSegmentEnd();
        }
        return;
    }
    const Micros echo = bootTiming.echo;
    switch (s.boot) {
        case BootState::Prompted:
            if (c == kLoad) {
                bootPost(BootStage::LoadEcho, value, echo,
                         [this] { s.boot = BootState::LoadReturn; });
            } else if (c == kGo) {
                bootPost(BootStage::GoEcho, value, echo, [this] { s.boot = BootState::GoReturn; });
            } else {
                bootPost(BootStage::LoadEcho, value, echo, nullptr);
            }
            break;
        case BootState::LoadReturn:
            if (c != kReturn) {
                bootPost(BootStage::LoadReturn, value, echo,
                         [this] { s.boot = BootState::Prompted; });
                break;
            }
            bootPost(BootStage::LoadReturn, value, echo, [this] {
                // Erasing: from here on the old firmware is gone until a new
                // image has been programmed and checked.
                s.boot = BootState::Erasing;
                nv.firmwareValid = false;
                saveNv();
                s.staged.assign(fw::kImageBytes, 0xFF);
                s.staging = true;
                s.segment = 0;
                bootPost(BootStage::EraseDone, kReady, bootTiming.erase,
                         [this] { s.boot = BootState::Receiving; });
            });
            break;
        case BootState::AwaitGo:
            bootPost(BootStage::GoEcho, value, echo, [this, c] {
                if (c == kGo) {
                    s.boot = BootState::GoReturn;
                }
            });
            break;
        case BootState::GoReturn:
            if (c != kReturn) {
                bootPost(BootStage::GoReturn, value, echo,
                         [this] { s.boot = s.staging ? BootState::AwaitGo : BootState::Prompted; });
                break;
            }
            bootPost(BootStage::GoReturn, value, echo, [this] { bootRestart(); });
            break;
        default:
            // Busy erasing, receiving or programming, or not listening yet.
            break;
    }
}

void Adapter::Impl::bootSegmentEnd() {
    s.boot = BootState::Programming;
    const std::size_t at = s.segment * fw::kSegmentBytes;
    std::copy_n(s.aux.begin() + kAuxSegmentWindow, fw::kSegmentBytes,
                s.staged.begin() + static_cast<std::ptrdiff_t>(at));
    ++s.segment;
    if (s.segment < fw::kSegments) {
        bootPost(BootStage::SegmentReady, kReady, bootTiming.program,
                 [this] { s.boot = BootState::Receiving; });
    } else {
        bootPost(BootStage::FinalPrompt, kCharFlag | kPrompt,
                 bootTiming.program + bootTiming.finalCheck,
                 [this] { s.boot = BootState::AwaitGo; });
    }
}

void Adapter::Impl::bootRestart() {
    if (s.staging) {
        s.staging = false;
        const fw::ImageError error = fw::checkImage(s.staged);
        const auto info = fw::readImage(s.staged);
        if (error != fw::ImageError::None) {
            log(fmt::format("firmware image refused: {}; staying in the boot loader",
                            fw::describe(error)));
            s.boot = BootState::Idle;
            return;
        }
        if (info->requiredLevel > profile.hardwareLevel) {
            log(
                fmt::format("firmware {} needs hardware level {}, this adapter is level {}; "
                            "staying in the boot loader",
                            info->version, info->requiredLevel, profile.hardwareLevel));
            s.boot = BootState::Idle;
            return;
        }
        nv.firmwareValid = true;
        nv.firmwareVersion = info->version;
        nv.firmwareChecksum = info->checksum;
        saveNv();
    }
    if (!nv.firmwareValid) {
        log("no valid firmware to start; staying in the boot loader");
        s.boot = BootState::Idle;
        return;
    }
    const FaultSwitch& silent = faultSwitch(Fault::BootLoaderSilent);
    if (silent.on && (silent.params.a == FaultParams::kAny ||
                      static_cast<std::uint32_t>(BootStage::Restart) >= silent.params.a)) {
        log("boot loader silent before the restart");
        return;
    }
    s.boot = BootState::Restarting;
    timers.after(bootDelay(bootTiming.restart), [this] {
        const bool waiting = s.commandBusy;  // written while restarting
        resetVolatile(false);
        s.commandBusy = waiting;
        // The new firmware announces that it runs, as after a soft reset.
        startFirmware(reg::kCmdNoop);
    });
}

}  // namespace corvex::sim
