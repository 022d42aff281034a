/*
 * Runs the password tool's three modes over a lockly::PasswordStore: setting the installation
 * password, checking one typed password against the resolved secret, and changing the user's own
 * password once the existing one is verified. Every line comes through a LineReader, so run
 * behaves the same whether lines come from the terminal reader (echo off on /dev/tty) or the
 * stream reader (standard input). Each typed password lives in a Typed, whose destructor wipes it
 * on every return path. run returns 0 when done, 1 when refused and 2 when the caller may not act
 * or storing fails.
 */
#include "tools/lockly-passwd/lockly_passwd.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "lockly/core/password_dialogs.h"

namespace corvex::tools::lockly_passwd {

namespace {

using lockly::Secret;
using lockly::wipe;

// Exit codes handed back to main. kFailed also covers a caller who is not an administrator, so
// usage-like refusals and store failures both give 2.
constexpr int kDone = 0;
constexpr int kRefused = 1;
constexpr int kFailed = 2;

// One typed password, wiped when it goes.
struct Typed {
    std::string text;
    // Set only when the reader reported end of input, which keeps "no line at all" apart from an
    // empty line.
    bool ended = false;
    ~Typed() { wipe(text); }
};

// Returns false and marks `typed.ended` at end of input. Otherwise it keeps at most
// kMaxPasswordLength characters, so a longer line is silently cut and its tail ignored. It then
// wipes the reader's own copy, so only `typed` still holds the text.
bool readInto(const LineReader& read, const std::string& prompt, Typed& typed) {
    std::optional<std::string> line = read(prompt);
    if (!line) {
        typed.ended = true;
        return false;
    }
    typed.text.assign(line->substr(0, lockly::kMaxPasswordLength));
    wipe(*line);
    return true;
}

// The new password and its confirmation, by the change-password dialog's
// rules; true when they may be stored.
bool readNew(const LineReader& read, Typed& fresh, std::ostream& err) {
    // Both lines are read before any rule is checked. The checks then run in a fixed order, and
    // the first failure is the one reported: input ended, empty new, empty confirmation, mismatch.
    // Input "install\nnew" with no third line fails at the first check, since the confirmation
    // read hits end of input.
    Typed confirm;
    if (!readInto(read, "New Password: ", fresh) ||
        !readInto(read, "Confirm New Password: ", confirm)) {
        err << "lockly-passwd: the input ended before the new password was confirmed\n";
        return false;
    }
    if (fresh.text.empty()) {
        err << "lockly-passwd: " << lockly::kNeedNew << '\n';
        return false;
    }
    if (confirm.text.empty()) {
        err << "lockly-passwd: " << lockly::kNeedConfirm << '\n';
        return false;
    }
    if (fresh.text != confirm.text) {
        err << "lockly-passwd: " << lockly::kMismatch << '\n';
        return false;
    }
    return true;
}

}  // namespace

int run(const Request& request, Registry& registry, lockly::HashCost cost, const LineReader& read,
        std::ostream& out, std::ostream& err) {
    lockly::PasswordStore store(registry, cost);
    if (request.mode == Mode::SetDefault) {
        // The administrator check comes before any line is read, so a refused caller is never
        // prompted.
        if (!request.administrator) {
            err << "lockly-passwd: only the superuser or a member of the group "
                << request.adminGroup << " sets the installation password\n";
            return kFailed;
        }
        Typed fresh;
        if (!readNew(read, fresh, err)) {
            return kRefused;
        }
        const RegStatus st = store.setInstallationPassword(fresh.text);
        if (!st) {
            err << "lockly-passwd: the installation password was not stored: " << st.message
                << '\n';
            return kFailed;
        }
        out << "The installation password of Lockly is set.\n";
        return kDone;
    }

    // The secret is resolved once and serves both the check and the change path.
    const Secret secret = store.resolve();
    if (request.mode == Mode::Check) {
        Typed typed;
        // The return value is ignored because `typed.ended` is tested below. End of input and a
        // password that does not match both give kRefused.
        readInto(read, "Password: ", typed);
        return !typed.ended && lockly::PasswordStore::matches(secret, typed.text) ? kDone
                                                                                  : kRefused;
    }

    // When nothing is set up, a change is refused before the existing password is even asked for.
    if (secret.kind == Secret::Kind::NotSetUp) {
        err << "lockly-passwd: " << lockly::kNotSetUp << '\n';
        return kRefused;
    }
    Typed existing;
    if (!readInto(read, "Existing Password: ", existing)) {
        err << "lockly-passwd: the input ended before the existing password\n";
        return kRefused;
    }
    // With Kind::None no lock applies, so only an empty existing password is accepted. For every
    // other kind the store's matches decides.
    const bool right = secret.kind == Secret::Kind::None
                           ? existing.text.empty()
                           : lockly::PasswordStore::matches(secret, existing.text);
    if (!right) {
        err << "lockly-passwd: " << lockly::kInvalidExisting << '\n';
        return kRefused;
    }
    Typed fresh;
    if (!readNew(read, fresh, err)) {
        return kRefused;
    }
    const RegStatus st = store.setUserPassword(fresh.text);
    if (!st) {
        err << "lockly-passwd: the password was not stored: " << st.message << '\n';
        return kFailed;
    }
    out << lockly::kChanged << '\n';
    return kDone;
}

// The lambda holds `in` by reference, so the stream must outlive every call. The prompt is
// ignored, and a trailing CR is dropped, so "pw\r\n" and "pw\n" give the same password.
LineReader streamReader(std::istream& in) {
    return [&in](const std::string&) -> std::optional<std::string> {
        std::string line;
        if (!std::getline(in, line)) {
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    };
}

// Opens /dev/tty on every call and falls back to std::cin when there is none. Echo is turned off
// only when tcgetattr succeeds. TCSAFLUSH discards input typed before the prompt. `got` turns true
// on any byte read, so a last line with no newline still counts, while an immediate end of input
// gives nullopt. A newline is written afterwards because the hidden echo swallowed the user's
// Enter.
LineReader terminalReader() {
    return [](const std::string& prompt) -> std::optional<std::string> {
        const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            return streamReader(std::cin)(prompt);
        }
        (void)!::write(fd, prompt.data(), prompt.size());
        termios saved{};
        const bool quiet = ::tcgetattr(fd, &saved) == 0;
        if (quiet) {
            termios silent = saved;
            silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
            ::tcsetattr(fd, TCSAFLUSH, &silent);
        }
        std::string line;
        bool got = false;
        char c = 0;
        while (::read(fd, &c, 1) == 1) {
            got = true;
            if (c == '\n') {
                break;
            }
            line.push_back(c);
        }
        // Clears the last byte read, so no character of the password stays in `c`.
        c = 0;
        if (quiet) {
            ::tcsetattr(fd, TCSAFLUSH, &saved);
        }
        (void)!::write(fd, "\n", 1);
        ::close(fd);
        if (!got) {
            return std::nullopt;
        }
        return line;
    };
}

}  // namespace corvex::tools::lockly_passwd
