// A registry that hands every call to another one, for tests that watch or
// refuse a few of the calls and leave the rest alone: derive, override those.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry.h"

namespace corvex::kestra::testing {

class ForwardingRegistry : public Registry {
  public:
    explicit ForwardingRegistry(Registry& inner) : inner_(inner) {}

    bool keyExists(Hive h, std::string_view p) override { return inner_.keyExists(h, p); }
    RegStatus createKey(Hive h, std::string_view p) override { return inner_.createKey(h, p); }
    RegStatus queryValue(Hive h, std::string_view p, std::string_view n, RegValue& out) override {
        return inner_.queryValue(h, p, n, out);
    }
    RegStatus setValue(Hive h, std::string_view p, std::string_view n, const RegValue& v) override {
        return inner_.setValue(h, p, n, v);
    }
    RegStatus enumSubkey(Hive h, std::string_view p, std::uint32_t i, std::string& n) override {
        return inner_.enumSubkey(h, p, i, n);
    }
    RegStatus enumValue(Hive h, std::string_view p, std::uint32_t i, std::string& n,
                        RegValue& v) override {
        return inner_.enumValue(h, p, i, n, v);
    }
    RegStatus deleteValue(Hive h, std::string_view p, std::string_view n) override {
        return inner_.deleteValue(h, p, n);
    }
    RegStatus deleteKey(Hive h, std::string_view p) override { return inner_.deleteKey(h, p); }

  private:
    Registry& inner_;
};

}  // namespace corvex::kestra::testing
