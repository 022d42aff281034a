// Runs kreg commands against hives of their own, capturing what they print.
#pragma once

#include <deque>
#include <sstream>

#include "platform/sqlite/testing/registry_fixture.h"
#include "tools/kreg/kreg.h"

namespace corvex::testing {

class KregFixture : public RegistryFixture {
  protected:
    struct Result {
        int code = -1;
        std::string out, err;
    };

    // Runs one command. With `answers`, a person answers the questions in turn.
    Result kreg(const std::vector<std::string>& args,
                const std::optional<std::deque<std::string>>& answers = std::nullopt) {
        std::ostringstream out, err;
        std::deque<std::string> pending = answers.value_or(std::deque<std::string>{});
        kreg::Console console{out, err, answers.has_value(), [&]() -> std::optional<std::string> {
                                  if (pending.empty()) {
                                      return std::nullopt;
                                  }
                                  std::string line = pending.front();
                                  pending.pop_front();
                                  return line;
                              }};
        Result r;
        r.code = kreg::run(args, *reg_, console);
        r.out = out.str();
        r.err = err.str();
        return r;
    }
};

}  // namespace corvex::testing
