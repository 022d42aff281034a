// Fakes of the setup library's platform layers: a detection that answers
// from sets a test fills (and can fail each kind of call), a service
// manager whose every step can fail, and a fixed system directory. Each
// records its calls.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "ornis/platform_layers.h"

namespace corvex::ornis::testing {

class FakeDetection final : public Detection {
  public:
    std::set<std::uint32_t> busyPorts;    // any port of a range in use
    std::set<std::uint32_t> busyMemory;   // any 1024-byte block in use (block start)
    std::set<std::uint32_t> activeLines;  // traps report activity
    std::set<std::uint32_t> untrappable;  // traps cannot be set
    bool failPortChecks = false;
    bool failMemoryChecks = false;
    bool failQueries = false;
    std::vector<std::string> calls;

    std::optional<bool> portsInUse(std::uint32_t base, std::uint32_t length) override {
        calls.push_back("ports " + std::to_string(base));
        if (failPortChecks) {
            return std::nullopt;
        }
        for (std::uint32_t p : busyPorts) {
            if (p >= base && p < base + length) {
                return true;
            }
        }
        return false;
    }
    std::optional<bool> memoryInUse(std::uint32_t base, std::uint32_t length) override {
        calls.push_back("memory " + std::to_string(base));
        if (failMemoryChecks) {
            return std::nullopt;
        }
        for (std::uint32_t m : busyMemory) {
            if (m >= base && m < base + length) {
                return true;
            }
        }
        return false;
    }
    std::optional<TrapHandle> setInterruptTrap(std::uint32_t line) override {
        calls.push_back("trap " + std::to_string(line));
        if (untrappable.count(line) != 0) {
            return std::nullopt;
        }
        traps_[next_] = line;
        return next_++;
    }
    std::optional<bool> queryInterruptTrap(TrapHandle handle) override {
        if (failQueries || traps_.count(handle) == 0) {
            return std::nullopt;
        }
        return activeLines.count(traps_[handle]) != 0;
    }
    void removeInterruptTrap(TrapHandle handle) override { traps_.erase(handle); }

    // Traps set and not removed.
    std::size_t openTraps() const { return traps_.size(); }

  private:
    std::map<TrapHandle, std::uint32_t> traps_;
    TrapHandle next_ = 1;
};

class FakeServiceManager final : public ServiceManager {
  public:
    bool managerOpens = true;
    Result createAnswer = Result::Done;
    bool serviceOpens = true;
    Result startAnswer = Result::Done;
    std::vector<std::string> calls;

    bool openManager() override {
        calls.push_back("open manager");
        return managerOpens;
    }
    Result createKernelDriver(std::string_view name, std::string_view displayName,
                              std::string_view imagePath) override {
        calls.push_back("create " + std::string(name) + " " + std::string(displayName) + " " +
                        std::string(imagePath));
        return createAnswer;
    }
    bool openService(std::string_view name) override {
        calls.push_back("open " + std::string(name));
        return serviceOpens;
    }
    Result startService(std::string_view name) override {
        calls.push_back("start " + std::string(name));
        return startAnswer;
    }
};

class FakeSystemDirectory final : public SystemDirectory {
  public:
    explicit FakeSystemDirectory(std::string path) : path_(std::move(path)) {}
    std::string path() override { return path_; }

  private:
    std::string path_;
};

}  // namespace corvex::ornis::testing
