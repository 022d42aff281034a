// The input layout of driverlink_frame_fuzzer, shared with the program that
// writes its seeds:
//   byte 0     below kPayloadMode: how the stream is cut into reads;
//              kPayloadMode and above: the rest is one bare payload
//   stream     bytes as a client sends them down the socket
//   payload    byte 1 picks the message type from kPayloadTypes, the rest is
//              the payload of that type
#pragma once

#include <cstdint>

#include "platform/driverlink/protocol.h"

namespace corvex::driverlink::fuzz {

inline constexpr std::uint8_t kPayloadMode = 0x80;

inline constexpr MessageType kPayloadTypes[] = {
    MessageType::EnumerateRequest, MessageType::InfoRequest,    MessageType::SubscribeRequest,
    MessageType::WorldRequest,     MessageType::EnumerateReply, MessageType::InfoReply,
    MessageType::SubscribeReply,   MessageType::WorldReply,     MessageType::Event,
    MessageType::Goodbye,
};

}  // namespace corvex::driverlink::fuzz
