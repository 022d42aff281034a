// The register fuzzer's engine, shared by the seeded test and the libFuzzer
// target: it turns a stream of numbers into host and radio traffic against
// one adapter and checks the device's rules after every step.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/virtual_clock.h"
#include "sim/adapter/adapter.h"
#include "sim/adapter/machine.h"
#include "sim/adapter/registers.h"
#include "sim/adapter/testing/register_host.h"
#include "sim/adapter/testing/scripted_radio.h"

namespace corvex::sim::testing {

// Where the fuzzer's choices come from.
class ChoiceSource {
  public:
    virtual ~ChoiceSource() = default;
    virtual std::uint32_t next() = 0;
    // A number below n (n > 0).
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

class SeededChoices final : public ChoiceSource {
  public:
    explicit SeededChoices(std::uint32_t seed) : rng_(seed) {}
    std::uint32_t next() override { return static_cast<std::uint32_t>(rng_()); }

  private:
    std::mt19937 rng_;
};

// Bytes from a fuzzer input, four at a time; zeros once they run out.
class ByteChoices final : public ChoiceSource {
  public:
    ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t next() override {
        std::uint32_t v = 0;
        for (int i = 0; i < 4 && at_ < size_; ++i) {
            v |= static_cast<std::uint32_t>(data_[at_++]) << (8 * i);
        }
        return v;
    }
    bool exhausted() const { return at_ >= size_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class RegisterFuzz {
  public:
    RegisterFuzz(const AdapterProfile& profile, const AdapterResources& resources);

    // One operation chosen by `choices`.
    void step(ChoiceSource& choices);
    // The rules that hold whatever the host did; empty when they hold,
    // otherwise what broke.
    std::string violation() const;
    // After the traffic: faults off, power cycled, the probe must find the
    // adapter (in its firmware or its boot loader). Empty when it does.
    std::string recover();

  private:
    AdapterResources resources_;
    VirtualClock clock_;
    Machine machine_{clock_};
    ScriptedRadio radio_{clock_};
    std::unique_ptr<Adapter> adapter_;
    std::vector<std::uint16_t> block_ = std::vector<std::uint16_t>(4096);
};

}  // namespace corvex::sim::testing
