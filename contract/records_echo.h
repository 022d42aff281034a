// The echo test records of the active site survey: the request (RID 0xFF70,
// written) and the results (RID 0xFF71, read), 134 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/records_base.h"
#include "contract/records_text.h"

namespace corvex {

// Request control words.
namespace echocontrol {
inline constexpr std::uint16_t kStart = 0x0001;
// With kStart: the destination is not an access point of the maker, so the
// test runs through the access point in infrastructure mode.
inline constexpr std::uint16_t kGenericDestination = 0x4000;
inline constexpr std::uint16_t kStartThroughAp = kStart | kGenericDestination;
inline constexpr std::uint16_t kStop = 0x8000;
// The bit of kStartThroughAp that sends the test through the access point.
inline constexpr std::uint16_t kThroughAp = 0x4000;
}  // namespace echocontrol

// Result test status words.
namespace echostatus {
inline constexpr std::uint16_t kInactive = 0;
inline constexpr std::uint16_t kActive = 1;
inline constexpr std::uint16_t kEchoComplete = 2;
inline constexpr std::uint16_t kSurveyComplete = 4;
inline constexpr std::uint16_t kError = 0x4000;
inline constexpr std::uint16_t kAborted = 0x8000;
}  // namespace echostatus

class EchoTestRequest : public RecordImage<134> {
  public:
    // Bytes of parameters after the parameter length word: the destination
    // and six u16 settings.
    static constexpr std::uint16_t kParameterBytes = 18;

    static constexpr U16 kControl{2};
    static constexpr U16 kParameterLength{4};
    static constexpr Bytes<6> kDestination{6};
    static constexpr U16 kTransmitType{12};  // 0 unicast, 1 multicast
    static constexpr U16 kDataRate{14};      // 500 kbit/s units
    static constexpr U16 kPacketSize{16};
    static constexpr U16 kCount{18};
    static constexpr U16 kRetries{20};  // 0 none, 1 default retries
    static constexpr U16 kDelay{22};    // ms between packets

    // Zero-filled (the parameter length included), length word 134. A stop
    // request may go out like this with only the control word set.
    EchoTestRequest() noexcept { setLength(kSize); }

    std::uint16_t control() const noexcept { return get(kControl); }
    void setControl(std::uint16_t v) noexcept { set(kControl, v); }
    std::uint16_t parameterLength() const noexcept { return get(kParameterLength); }
    void setParameterLength(std::uint16_t v) noexcept { set(kParameterLength, v); }
    MacAddress destination() const noexcept { return toArray(get(kDestination)); }
    void setDestination(const MacAddress& mac) noexcept { set(kDestination, mac); }
    std::uint16_t transmitType() const noexcept { return get(kTransmitType); }
    void setTransmitType(std::uint16_t v) noexcept { set(kTransmitType, v); }
    std::uint16_t dataRate() const noexcept { return get(kDataRate); }
    void setDataRate(std::uint16_t v) noexcept { set(kDataRate, v); }
    std::uint16_t packetSize() const noexcept { return get(kPacketSize); }
    void setPacketSize(std::uint16_t v) noexcept { set(kPacketSize, v); }
    std::uint16_t count() const noexcept { return get(kCount); }
    void setCount(std::uint16_t v) noexcept { set(kCount, v); }
    std::uint16_t retries() const noexcept { return get(kRetries); }
    void setRetries(std::uint16_t v) noexcept { set(kRetries, v); }
    std::uint16_t delay() const noexcept { return get(kDelay); }
    void setDelay(std::uint16_t v) noexcept { set(kDelay, v); }

    bool operator==(const EchoTestRequest&) const = default;
};

static_assert(sizeof(EchoTestRequest) == 134 && EchoTestRequest::kSize == 134);
static_assert(EchoTestRequest::kDelay.offset + 2 ==
                  EchoTestRequest::kDestination.offset + EchoTestRequest::kParameterBytes,
              "the parameter length covers destination to delay");

class EchoTestResult : public RecordImage<134> {
  public:
    static constexpr U16 kTestStatus{2};
    static constexpr U16 kPacketsSent{6};
    static constexpr U16 kLostToTarget{8};
    static constexpr U16 kLostToSource{10};
    static constexpr U16 kTotalRetries{12};
    static constexpr U32 kTotalTimeMicros{14};
    static constexpr U16 kMinQuality{18};
    static constexpr U16 kMaxQuality{20};
    static constexpr U32 kTotalQuality{22};
    static constexpr U16 kMinStrength{26};
    static constexpr U16 kMaxStrength{28};
    static constexpr U32 kTotalStrength{30};

    // Zero-filled with the length word preset to 134, as the read expects.
    EchoTestResult() noexcept { setLength(kSize); }

    // Test status, echostatus::k*.
    std::uint16_t testStatus() const noexcept { return get(kTestStatus); }
    void setTestStatus(std::uint16_t v) noexcept { set(kTestStatus, v); }
    std::uint16_t packetsSent() const noexcept { return get(kPacketsSent); }
    void setPacketsSent(std::uint16_t v) noexcept { set(kPacketsSent, v); }
    std::uint16_t lostToTarget() const noexcept { return get(kLostToTarget); }
    void setLostToTarget(std::uint16_t v) noexcept { set(kLostToTarget, v); }
    std::uint16_t lostToSource() const noexcept { return get(kLostToSource); }
    void setLostToSource(std::uint16_t v) noexcept { set(kLostToSource, v); }
    std::uint16_t totalRetries() const noexcept { return get(kTotalRetries); }
    void setTotalRetries(std::uint16_t v) noexcept { set(kTotalRetries, v); }
    std::uint32_t totalTimeMicros() const noexcept { return get(kTotalTimeMicros); }
    void setTotalTimeMicros(std::uint32_t v) noexcept { set(kTotalTimeMicros, v); }
    std::uint16_t minQuality() const noexcept { return get(kMinQuality); }
    void setMinQuality(std::uint16_t v) noexcept { set(kMinQuality, v); }
    std::uint16_t maxQuality() const noexcept { return get(kMaxQuality); }
    void setMaxQuality(std::uint16_t v) noexcept { set(kMaxQuality, v); }
    std::uint32_t totalQuality() const noexcept { return get(kTotalQuality); }
    void setTotalQuality(std::uint32_t v) noexcept { set(kTotalQuality, v); }
    std::uint16_t minStrength() const noexcept { return get(kMinStrength); }
    void setMinStrength(std::uint16_t v) noexcept { set(kMinStrength, v); }
    std::uint16_t maxStrength() const noexcept { return get(kMaxStrength); }
    void setMaxStrength(std::uint16_t v) noexcept { set(kMaxStrength, v); }
    std::uint32_t totalStrength() const noexcept { return get(kTotalStrength); }
    void setTotalStrength(std::uint32_t v) noexcept { set(kTotalStrength, v); }

    bool operator==(const EchoTestResult&) const = default;
};

static_assert(sizeof(EchoTestResult) == 134 && EchoTestResult::kSize == 134);

}  // namespace corvex
