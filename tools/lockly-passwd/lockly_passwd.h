// lockly-passwd: Lockly's passwords from a shell.
//
//   lockly-passwd             changes this user's own password: existing, new,
//                             confirm (the existing one must open the lock
//                             that applies now; empty when none applies)
//   lockly-passwd --default   sets the installation password of this computer
//                             (the machine hive: the superuser or a member of
//                             the administrators' group): new, confirm
//   lockly-passwd --check     exits 0 when the password opens this user's
//                             lock, 1 when it does not
//   --stdin                   reads the lines from standard input instead of
//                             the terminal (without echo)
//
// Exit codes: 0 done, 1 refused (a wrong or mismatched password, --check
// that does not open), 2 usage or a failure to store.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "lockly/core/password_store.h"
#include "platform/registry.h"

namespace corvex::tools::lockly_passwd {

enum class Mode { ChangeOwn, SetDefault, Check };

// Asks for one line with `prompt`; nothing at the end of the input.
using LineReader = std::function<std::optional<std::string>(const std::string& prompt)>;

struct Request {
    Mode mode = Mode::ChangeOwn;
    // Who may write the machine hive (posix::isAdministrator for the program).
    bool administrator = false;
    std::string adminGroup = "corvexadm";
};

int run(const Request& request, Registry& registry, lockly::HashCost cost, const LineReader& read,
        std::ostream& out, std::ostream& err);

// Lines from a stream (standard input), prompts to nothing.
LineReader streamReader(std::istream& in);
// Lines from the terminal without echo, prompts to it; standard input when
// there is no terminal.
LineReader terminalReader();

}  // namespace corvex::tools::lockly_passwd
