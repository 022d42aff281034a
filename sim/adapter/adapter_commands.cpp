// The adapter's command interface, its transmit and receive buffers, and
// the MAC's link to the radio.
#include <fmt/format.h>

#include "contract/byte_order.h"
#include "sim/adapter/adapter_impl.h"

namespace corvex::sim {

namespace {

// How long the firmware takes for each command (microseconds).
constexpr Micros kNoopUs = 50;
// Each of these delays runs from the command being taken to its action and its command-complete
// event in finish(); the reset command does not use this table, since restartFirmware schedules
// its restart with kResetRestartUs.
constexpr Micros kDisableUs = 2'000;
constexpr Micros kEnableUs = 2'000;
constexpr Micros kEeReadUs = 20'000;
constexpr Micros kEeSaveUs = 50'000;
constexpr Micros kAllocateUs = 100;
constexpr Micros kTransmitUs = 150;
constexpr Micros kRecordReadUs = 50;
constexpr Micros kRecordWriteUs = 100;
constexpr Micros kPersistentKeyWriteUs = 20'000;  // the key goes to flash
constexpr Micros kMagicPacketUs = 1'000;
constexpr Micros kWatchdogUs = 20;
constexpr Micros kUnknownUs = 20;
constexpr Micros kMacStartReportUs = 5'000;  // after the enable completes

}  // namespace

// ---- Command register ---------------------------------------------------------------

void Adapter::Impl::commandWritten(std::uint16_t value) {
    s.command = value;
    // The running count lets the delayed start report in reportMacStart tell whether any command
    // was written after the enable: it compares the count it captured with the current one.
    ++s.commandsWritten;
    if (s.macStartReported) {
        // The firmware turns to the new command: an unacknowledged start
        // report is withdrawn, so that it never reads as the new command's
        // completion.
        s.macStartReported = false;
        s.evStat = static_cast<std::uint16_t>(s.evStat & ~reg::kEvCmd);
        updateIrq();
    }
    // In boot loader mode every written code goes to the boot loader's own handler, which ignores
    // the watchdog kick and recognises the entry pattern itself.
    if (s.mode == Mode::BootLoader) {
        bootCommandWritten(value);
        return;
    }
    // Both SwSupport registers holding 0x7E7E when a no-op is written asks for the boot loader; if
    // either register holds anything else, the no-op runs as an ordinary command.
    if (value == reg::kCmdNoop && s.swSupport[0] == 0x7E7E && s.swSupport[1] == 0x7E7E) {
        enterBootLoader();
        return;
    }
    // While the firmware is still booting, a watchdog code gets no special treatment: it falls
    // through and waits in the register like any other code.
    if (value == reg::kCmdWatchdog && !s.booting) {
        // The watchdog's kick: whatever command hangs is abandoned and the
        // no-op completes, so the host sees a command-complete event again.
        if (s.executing) {
            timers.cancel(s.completion);
            s.completion = Clock::kNoTimer;
        }
        // Marking the kick as executing lets complete() clear the flag and raise the event just as
        // for a normal command, without passing through takeCommand.
        s.executing = true;
        s.executingCode = value;
        finish(value, kWatchdogUs, nullptr);
        return;
    }
    s.commandBusy = true;
    // s.command was already overwritten above, so when several codes arrive while busy, only the
    // last one written is ever run; complete() schedules takeCommand for it.
    if (fault(Fault::CommandStuckBusy) || s.booting || s.executing) {
        return;  // the code waits in the register
    }
    // The accept delay leaves room for a clear-busy event to drop the code first, which is why
    // takeCommand checks every condition again.
    timers.after(kCommandAcceptUs, [this] { takeCommand(); });
}

void Adapter::Impl::takeCommand() {
    if (!s.commandBusy || s.executing || s.booting || s.mode != Mode::Firmware ||
        fault(Fault::CommandStuckBusy)) {
        return;
    }
    s.commandBusy = false;
    execute(s.command);
}

// Only a code still waiting in the register is dropped; a command already executing keeps its
// completion timer.
void Adapter::Impl::clearBusy() {
    // The clear-busy event drops a command that was written but not taken.
    if (s.commandBusy) {
        s.commandBusy = false;
        log(fmt::format("clear-busy dropped command 0x{:04X}", s.command));
    }
}

// The action runs when the timer fires, not now, so its effects (disabling the MAC, copying
// records) land at completion time. Its return value becomes the result bits; a null action means
// success. The timer id is kept so a watchdog kick can cancel it.
void Adapter::Impl::finish(std::uint16_t code, Micros after,
                           std::function<std::uint16_t()> action) {
    s.completion = timers.after(after, [this, code, action = std::move(action)] {
        s.completion = Clock::kNoTimer;
        const std::uint16_t result = action ? action() : reg::kResultOk;
        complete(code, result);
    });
}

void Adapter::Impl::complete(std::uint16_t code, std::uint16_t result) {
    s.executing = false;
    s.commandStatus = static_cast<std::uint16_t>((code & reg::kStatusCodeMask) | result);
    raise(reg::kEvCmd);
    // A code written while this command ran has waited in the register; it is taken only after
    // this completion's event has been raised.
    if (s.commandBusy) {
        timers.after(kCommandAcceptUs, [this] { takeCommand(); });
    }
}

void Adapter::Impl::execute(std::uint16_t code) {
    s.executing = true;
    s.executingCode = code;
    // Response words are cleared first, so a value such as an earlier allocation's FID in resp[0]
    // never reads as this command's answer.
    s.resp[0] = s.resp[1] = s.resp[2] = 0;
    // No completion is scheduled and executing stays true, so every later code waits in the
    // register until a watchdog kick ends the hang.
    if (fault(Fault::CommandNeverCompletes, code)) {
        log(fmt::format("command 0x{:04X} left without completion", code));
        return;
    }
    switch (code) {
        case reg::kCmdNoop:
            finish(code, kNoopUs, nullptr);
            break;
        case reg::kCmdDisable:
            finish(code, kDisableUs, [this] {
                disableMac();
                return reg::kResultOk;
            });
            break;
        case reg::kCmdReset:
            // The firmware restarts; it reports with a command-complete event
            // (status echoing the reset) once it runs again.
            restartFirmware(reg::kCmdReset);
            break;
        case reg::kCmdEeRead:
            // The stored records are copied only into the working records; as enableMac notes,
            // they take effect only at the next enable.
            finish(code, kEeReadUs, [this] {
                s.cfg = nv.cfg;
                s.ssid = nv.ssid;
                s.aps = nv.aps;
                return reg::kResultOk;
            });
            break;
        case reg::kCmdAllocate:
            allocate();
            break;
        case reg::kCmdTransmit:
            transmit();
            break;
        case reg::kCmdRecordRead: {
            const std::uint16_t rid = s.param[0];
            // The record's buffer is removed, so the data windows cannot seek to stale contents. A
            // nonzero second fault parameter leaves the command hanging instead of failing it.
            if (fault(Fault::RecordReadFails, rid)) {
                s.rid.erase(rid);
                if (faultSwitch(Fault::RecordReadFails).params.b != 0) {
                    log(fmt::format("record 0x{:04X} read left without completion", rid));
                    return;
                }
                finish(code, kRecordReadUs, [] { return reg::kResultBadParameter; });
                break;
            }
            finish(code, kRecordReadUs, [this, rid] {
                return recordRead(rid) ? reg::kResultOk : reg::kResultBadParameter;
            });
            break;
        }
        case reg::kCmdRecordWrite: {
            const std::uint16_t rid = s.param[0];
            finish(code, rid == rid::kNextWepKey ? kPersistentKeyWriteUs : kRecordWriteUs,
                   [this, rid] { return recordWrite(rid); });
            break;
        }
        case reg::kCmdMagicPacket:
            finish(code, kMagicPacketUs, [this] {
                // The MAC stays in its cell and listens for the wake-up frame;
                // nothing more reaches the host.
                s.magicPacket = true;
                return reg::kResultOk;
            });
            break;
        case reg::kCmdEeSave:
            finish(code, kEeSaveUs, [this] {
                nv.cfg = s.cfg;
                nv.ssid = s.ssid;
                nv.aps = s.aps;
                saveNv();
                return reg::kResultOk;
            });
            break;
        case reg::kCmdEnable:
            finish(code, kEnableUs, [this] {
                enableMac();
                // The start report is scheduled while the completion runs, so its delay counts
                // from the enable's command-complete event.
                reportMacStart();
                return reg::kResultOk;
            });
            break;
        default:
            log(fmt::format("unknown command 0x{:04X}", code));
            finish(code, kUnknownUs, [] { return reg::kResultUnknownCommand; });
            break;
    }
}

// Raises a second command-complete event carrying the enable code with no result bits, 5 ms after
// the enable completes. Any command written in between, a busy or executing command, a disabled
// MAC or boot loader mode suppresses it. The macStartReported flag lets commandWritten withdraw
// the event if the host has not yet acknowledged it.
void Adapter::Impl::reportMacStart() {
    const std::uint32_t serial = s.commandsWritten;
    timers.after(kMacStartReportUs, [this, serial] {
        if (s.commandsWritten != serial || s.executing || s.commandBusy || !s.macEnabled ||
            s.mode != Mode::Firmware) {
            return;  // a new command came first: its completion says enough
        }
        s.commandStatus = reg::kCmdEnable & reg::kStatusCodeMask;
        s.macStartReported = true;
        raise(reg::kEvCmd);
    });
}

void Adapter::Impl::restartFirmware(std::optional<std::uint16_t> completedCommand) {
    resetVolatile(false);
    // Without valid firmware the adapter drops into the idle boot loader and the command being
    // completed never gets its event.
    if (!nv.firmwareValid) {
        s.mode = Mode::BootLoader;
        s.boot = BootState::Idle;
        updateIrq();
        return;
    }
    s.mode = Mode::Firmware;
    // While booting is set, commandWritten and takeCommand leave codes waiting in the register.
    s.booting = true;
    timers.after(kResetRestartUs, [this, completedCommand] { startFirmware(completedCommand); });
    updateIrq();
}

// ---- MAC ---------------------------------------------------------------------------------

StationConfig Adapter::Impl::stationConfig() const {
    // The MAC is configured from the working records, not from the stored ones.
    const auto cfg = recordFrom<CfgX200>(s.cfg);
    const auto ssids = recordFrom<SsidList>(s.ssid);
    const auto aps = recordFrom<ApList>(s.aps);
    StationConfig c;
    // An all-zero configured address means the factory address is used.
    c.address = isZeroMac(cfg.macAddress()) ? profile.factoryAddress : cfg.macAddress();
    c.infrastructure = !cfg.isAdHoc();
    // Empty SSID slots and all-zero access point entries are skipped, so the lists hold only the
    // configured entries, in slot order.
    for (std::size_t i = 0; i < SsidList::kEntries; ++i) {
        if (ssids.ssidLength(i) != 0) {
            c.ssids.push_back(ssids.ssid(i));
        }
    }
    for (std::size_t i = 0; i < ApList::kEntries; ++i) {
        if (!isZeroMac(aps.accessPoint(i))) {
            c.specifiedAps.push_back(aps.accessPoint(i));
        }
    }
    c.channel = cfg.channel();
    // Only the rate's value bits are kept, and an entry whose value bits are zero is dropped.
    for (std::uint8_t r : cfg.rawRates()) {
        if ((r & rate::kValueMask) != 0) {
            c.rates.push_back(r & rate::kValueMask);
        }
    }
    c.wepEnabled = cfg.wepEnabled();
    c.sharedKeyAuth = (cfg.authFlags() & auth::kSharedKey) != 0;
    c.allowMixedCells = (cfg.authFlags() & auth::kMixedCells) != 0;
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
        c.keys[i] = effectiveKey(i);
    }
    c.homeKey = effectiveKey(WepKeyRecord::kHomeKeyIndex);
    c.txKeyIndex = static_cast<std::uint8_t>(transmitKey());
    // A configuration marked as the home profile runs with the home key
    // (key table index 4) as its only key, key id 0, for sending and
    // receiving alike: the home network is set up with that one key.
    if ((cfg.profileFlags() & profile::kMask) == profile::kHome) {
        c.keys = {};
        c.keys[0] = c.homeKey;
        c.txKeyIndex = 0;
    }
    c.beaconPeriodKus = cfg.beaconPeriod();
    c.dtimPeriod = cfg.dtimPeriod();
    c.powerSaveMode = cfg.effectivePowerSaveMode();
    c.listenInterval = cfg.listenInterval();
    c.nodeName = cfg.nodeName();
    // The short radio headers are used only when the configuration asks for them and the hardware
    // has the newer radio; either alone leaves them off.
    c.shortHeaders = cfg.radioHeaders() == radioheaders::kShort &&
                     (profile.hardwareCaps & hwcaps::kNewerRadio) != 0;
    return c;
}

void Adapter::Impl::enableMac() {
    // The configuration records take effect here and only here.
    s.macEnabled = true;
    s.magicPacket = false;
    // The configuration is snapshotted at enable, so later record writes do not change what is
    // reported as in effect until the next enable.
    s.inEffect = configurationForRead();
    radio.enable(stationConfig());
}

void Adapter::Impl::disableMac() {
    if (!s.macEnabled) {
        return;
    }
    s.macEnabled = false;
    radio.disable();
    // A link event is raised only if the link was up, so disabling an unassociated MAC is silent.
    if (s.linkUp) {
        s.linkUp = false;
        s.linkStatus = 0;
        raise(reg::kEvLink);
    }
}

void Adapter::Impl::linkChanged() {
    if (!s.present || s.mode != Mode::Firmware || !s.macEnabled) {
        return;
    }
    // The event is raised on every call, even when the associated state has not changed.
    s.linkUp = radio.link().associated;
    s.linkStatus = s.linkUp ? 1 : 0;
    raise(reg::kEvLink);
}

// ---- Transmit buffers -------------------------------------------------------------------------

void Adapter::Impl::allocate() {
    const std::uint16_t code = reg::kCmdAllocate;
    const std::uint16_t size = s.param[0];
    if (fault(Fault::AllocationFails)) {
        finish(code, kAllocateUs, [] { return reg::kResultNoResource; });
        return;
    }
    // The size is checked before any delay, but the refusal still arrives as an ordinary
    // completion after kAllocateUs.
    if (size == 0 || size > kFrameBufferBytes) {
        log(fmt::format("allocation of {} bytes refused (at most {})", size, kFrameBufferBytes));
        finish(code, kAllocateUs, [] { return reg::kResultBadParameter; });
        return;
    }
    finish(code, kAllocateUs, [this] {
        std::uint16_t fid = 0;
        // The lowest free FID wins: with the first two buffers taken, the third, kFirstTxFid + 2 *
        // kFidStride, is chosen. A fid of 0 means none was found.
        for (std::size_t i = 0; i < kTransmitBuffers && fid == 0; ++i) {
            const auto candidate = static_cast<std::uint16_t>(kFirstTxFid + i * kFidStride);
            if (s.tx.count(candidate) == 0) {
                fid = candidate;
            }
        }
        if (fid == 0) {
            log("allocation refused: every transmit buffer is taken");
            return reg::kResultNoResource;
        }
        s.tx.emplace(fid, TxBuffer{});
        s.resp[0] = fid;
        // The FID is reported twice: in resp[0] with the completion, and in TxAllocFid with an
        // allocation event kAllocEventUs later.
        timers.after(kAllocEventUs, [this, fid] {
            s.txAllocFid = fid;
            raise(reg::kEvAlloc);
        });
        return reg::kResultOk;
    });
}

void Adapter::Impl::transmit() {
    const std::uint16_t code = reg::kCmdTransmit;
    const std::uint16_t fid = s.param[0];
    auto it = s.tx.find(fid);
    if (it == s.tx.end() || it->second.inFlight) {
        log(fmt::format("transmit of buffer 0x{:04X} refused: {}", fid,
                        it == s.tx.end() ? "not allocated" : "already on its way"));
        finish(code, kTransmitUs, [] { return reg::kResultBadParameter; });
        return;
    }
    // The word at 0x36 plus 12 gives the frame length: a stored 50 means 62 bytes copied from
    // kFrameOffset.
    const std::size_t length = std::size_t{loadLe16(it->second.bytes, 0x36)} + 12;
    if (length < kEthernetHeader || length > kMaxFrameBytes) {
        log(fmt::format("transmit of buffer 0x{:04X} refused: frame length {}", fid, length));
        finish(code, kTransmitUs, [] { return reg::kResultBadParameter; });
        return;
    }
    // The frame is copied when the command is taken, so anything the host writes into the buffer
    // afterwards does not change what is sent.
    std::vector<std::uint8_t> frame(
        it->second.bytes.begin() + kFrameOffset,
        it->second.bytes.begin() + kFrameOffset + static_cast<std::ptrdiff_t>(length));
    finish(code, kTransmitUs, [this, fid, frame = std::move(frame)]() mutable {
        s.tx[fid].inFlight = true;
        // The frame leaves after the command-complete event is raised, so
        // the transmission can never be reported before the command.
        timers.after(0, [this, fid, frame = std::move(frame)] {
            if (s.macEnabled && !s.magicPacket) {
                radio.transmit(frame, fid);
            } else {
                // A disabled MAC or a pending magic packet turns the transmit into an immediate
                // unacknowledged completion, so the buffer still gets its event.
                transmitDone(fid, false);
            }
        });
        return reg::kResultOk;
    });
}

void Adapter::Impl::transmitDone(std::uint32_t tag, bool acknowledged) {
    // FIDs are 16 bits, so a tag above 0xFFFF cannot name a buffer.
    if (!s.present || tag > 0xFFFF) {
        return;
    }
    auto it = s.tx.find(static_cast<std::uint16_t>(tag));
    if (it == s.tx.end() || !it->second.inFlight) {
        return;  // a buffer from before a reset
    }
    it->second.inFlight = false;
    const std::size_t length =
        std::min<std::size_t>(loadLe16(it->second.bytes, 0x36) + 12u, kMaxFrameBytes);
    if (acknowledged) {
        countFrame(std::span(it->second.bytes).subspan(kFrameOffset, length), true,
                   s.macEnabled ? radio.link().txRate : 0);
    } else {
        // Statistics offsets are in bytes, with the first 32-bit counter at offset 4: an offset of
        // 12 selects counter index 2.
        ++s.counters[(Statistics32::kTxFailed.offset - 4) / 4];
    }
    // Completions are queued and handed to the host one at a time by presentTxCompletion.
    s.txDone.push_back(TxCompletion{static_cast<std::uint16_t>(tag), acknowledged});
    presentTxCompletion();
}

void Adapter::Impl::presentTxCompletion() {
    // TxCompFID names one buffer at a time: the next completion waits until
    // the host has acknowledged the event of the previous one.
    if ((s.evStat & (reg::kEvTx | reg::kEvTxExc)) != 0 || s.txDone.empty()) {
        return;
    }
    const TxCompletion c = s.txDone.front();
    s.txDone.pop_front();
    s.txCompFid = c.fid;
    raise(c.acknowledged ? reg::kEvTx : reg::kEvTxExc);
}

// ---- Receive buffers ----------------------------------------------------------------------------

void Adapter::Impl::frameReceived(const std::vector<std::uint8_t>& frame) {
    if (!s.present || s.mode != Mode::Firmware || !s.macEnabled || s.magicPacket) {
        return;
    }
    if (frame.size() < kEthernetHeader || frame.size() > kMaxFrameBytes) {
        ++s.counters[(Statistics32::kRxDiscards.offset - 4) / 4];
        log(fmt::format("received frame of {} bytes discarded", frame.size()));
        return;
    }
    // The first free receive buffer is taken; with all of them busy the frame is lost and counted
    // as an overrun.
    std::size_t index = kReceiveBuffers;
    for (std::size_t i = 0; i < kReceiveBuffers; ++i) {
        if (!s.rxBusy[i]) {
            index = i;
            break;
        }
    }
    if (index == kReceiveBuffers) {
        ++s.counters[(Statistics32::kRxOverrunErrors.offset - 4) / 4];
        return;
    }
    // Receive layout: a descriptor (status, signal, rate), the frame length
    // at 0x34, the payload length plus 2 at 0x36, the Ethernet frame at 0x38.
    std::vector<std::uint8_t>& b = s.rx[index];
    // The buffer is zeroed to its full size, so descriptor fields not written below read zero.
    b.assign(kFrameBufferBytes, 0);
    const LinkState link = radio.link();
    storeLe16(b, 0x00, 0x0000);
    // The raw strength is clamped to 255 to fit its single byte.
    b[0x06] = static_cast<std::uint8_t>(std::min<std::uint16_t>(link.rawStrength, 0xFF));
    b[0x07] = link.noiseDbm;
    b[0x08] = static_cast<std::uint8_t>(link.txRate);
    storeLe16(b, 0x34, static_cast<std::uint16_t>(frame.size()));
    storeLe16(b, 0x36, static_cast<std::uint16_t>(frame.size() - kEthernetHeader + 2));
    std::copy(frame.begin(), frame.end(), b.begin() + kFrameOffset);
    // Marking the buffer busy makes its FID reachable through bapTarget until the host releases
    // it.
    s.rxBusy[index] = true;
    s.rxQueue.push_back(index);
    countFrame(frame, false, link.txRate);
    presentRx();
}

void Adapter::Impl::presentRx() {
    // Only one received frame is presented at a time: nothing new is offered while one is
    // presented or its receive event is unacknowledged.
    if (s.rxPresented || (s.evStat & reg::kEvRx) != 0 || s.rxQueue.empty()) {
        return;
    }
    const std::size_t index = s.rxQueue.front();
    s.rxQueue.pop_front();
    s.rxPresented = index;
    // The FID is derived from the buffer index: index 2 gives kFirstRxFid + 2 * kFidStride, which
    // bapTarget maps back to rx[2] while that buffer is busy.
    s.rxFid = static_cast<std::uint16_t>(kFirstRxFid + index * kFidStride);
    raise(reg::kEvRx);
}

}  // namespace corvex::sim
