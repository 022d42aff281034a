// lockly-passwd: sets Lockly's installation password, changes a user's own,
// or checks one (see lockly_passwd.h).
#include <CLI/CLI.hpp>

#include <iostream>

#include "platform/posix/users.h"
#include "platform/sqlite/sqlite_registry.h"
#include "tools/lockly-passwd/lockly_passwd.h"

// Maps the flags to a Mode, with neither flag meaning ChangeOwn. Giving both --default and --check
// is a usage error, exit 2. From posix it fills in whether the caller is an administrator and the
// group name used in the refusal message.
int main(int argc, char** argv) {
    using namespace corvex;
    using namespace corvex::tools::lockly_passwd;
    CLI::App app{"Sets and changes the passwords of Lockly, the WEP key manager."};
    bool setDefault = false;
    bool check = false;
    bool fromStdin = false;
    app.add_flag("--default", setDefault,
                 "set the installation password of this computer (administrators only)");
    app.add_flag("--check", check, "exit 0 when the password opens this user's lock, 1 when not");
    app.add_flag("--stdin", fromStdin, "read the lines from standard input");
    CLI11_PARSE(app, argc, argv);
    if (setDefault && check) {
        std::cerr << "lockly-passwd: --default and --check do not go together\n";
        return 2;
    }
    Request request;
    request.mode = setDefault ? Mode::SetDefault : check ? Mode::Check : Mode::ChangeOwn;
    request.administrator = posix::isAdministrator();
    request.adminGroup = posix::adminGroupName();
    auto registry = openSystemRegistry();
    // Without --stdin the terminal reader is used, which still falls back to std::cin when no
    // terminal can be opened.
    const LineReader read = fromStdin ? streamReader(std::cin) : terminalReader();
    // The interactive hash cost is used here, whereas the tests run with the minimum cost.
    return run(request, *registry, lockly::HashCost::interactive(), read, std::cout, std::cerr);
}
