// A stand-in for the driver behind the host: it answers the private requests
// the way the driver's request handler does, from plain state a test sets up,
// and records every request it was given. It runs where the server's hooks
// run (the server thread of a test).
//
// Data areas follow the driver's rule: a record, register or memory request
// whose area (address and length taken from its information buffer) does not
// lie wholly inside the caller's data area answers -1 and moves nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/requests.h"
#include "platform/driverlink/server.h"

namespace corvex::driverlink::testing {

class FakeDriver {
  public:
    FakeDriver();

    // Hooks for a server whose requests this driver answers.
    ServerHooks hooks();

    // ---- What the driver answers from ----
    std::vector<AdapterEntry> adapters;
    std::map<std::uint16_t, std::vector<std::uint8_t>> records;  // by record number
    bool macEnabled = true;
    bool adapterAnswers = true;  // IntEn readable: the card is in its slot
    std::string driverVersion = "6.21";
    std::uint32_t stayAwakeValue = 0;
    std::array<std::uint8_t, 0x40> registers{};
    std::vector<std::uint8_t> auxMemory = std::vector<std::uint8_t>(0x20000, 0);
    std::uint32_t stateDumpBytes = request_layout::kStateDumpBytes;

    // Firmware update: the status the driver reports on each poll after the
    // start request, in order (the last one repeats); flashstage::kFailed or
    // kComplete ends the update.
    struct FlashStatus {
        std::uint32_t stage = 0;
        std::uint32_t percent = 0;
        std::uint32_t millisecondsLeft = 15000;
    };
    std::vector<FlashStatus> flashScript;
    bool flashBegun = false;
    bool flashStarted = false;
    std::vector<std::vector<std::uint8_t>> flashBlocks;

    // A private code answered with this result and no effect (e.g. -1000).
    std::map<std::uint32_t, std::int32_t> forcedResults;
    // When set, the next request is not answered until completePending().
    bool holdNextRequest = false;

    // World controls received.
    std::vector<WorldRequest> worldRequests;
    // The PC Card socket report the world gives; empty: the world has no
    // card services, and their controls are unavailable.
    std::string socketReport;

    // Echoes: adapter 0 answers those to `echoAnswers` in a round trip of
    // 100 us per payload byte plus the sequence; others there time out; any
    // other adapter does not run. With `holdEchoes` an echo waits for
    // completeEcho().
    std::array<std::uint8_t, 4> echoAnswers{10, 0, 0, 1};
    std::vector<EchoRequest> echoRequests;
    bool holdEchoes = false;
    bool completeEcho();

    // ---- What the driver was asked ----
    std::vector<HostRequest> seen;
    std::size_t countOf(std::uint32_t code) const;

    std::vector<std::function<void()>> heldEchoes;

    // Answers a held request now (on the server thread). False when none.
    bool completePending();

    void execute(HostRequest request, HostReplyFn done);

  private:
    HostReply answer(HostRequest& request);
    HostReply answerPrivate(HostRequest& request);
    HostReply answerStandard(HostRequest& request);
    HostReply fixedRecord(const RequestEntry& entry, std::vector<std::uint8_t>& b,
                          std::vector<std::uint8_t>& area);

    std::optional<std::pair<HostRequest, HostReplyFn>> pending_;
    std::size_t flashPoll_ = 0;
};

}  // namespace corvex::driverlink::testing
