// Kestra serves nothing to the network. Qt's VNC platform, which the main job
// uses on a machine without a display, takes a port but no address and
// listens on every address of the machine; anyone who reached it could drive
// the program. This definition of bind() in the program itself comes before
// the C library's for every library the program loads, and puts a listener
// asked for on the wildcard address on the loopback address instead, so only
// this machine's users can connect. Every other bind passes through as asked.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

using BindFunction = int (*)(int, const sockaddr*, socklen_t);

BindFunction nextBind() {
    static const BindFunction next = reinterpret_cast<BindFunction>(dlsym(RTLD_NEXT, "bind"));
    return next;
}

// True when the IPv6 socket `fd` takes IPv6 connections only.
bool ipv6Only(int fd) {
    int only = 0;
    socklen_t size = sizeof only;
    return ::getsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, &size) == 0 && only != 0;
}

}  // namespace

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) {
    const BindFunction next = nextBind();
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    if (address == nullptr) {
        return next(fd, address, length);
    }
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        sockaddr_in in{};
        std::memcpy(&in, address, sizeof in);
        if (in.sin_addr.s_addr == htonl(INADDR_ANY)) {
            in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return next(fd, reinterpret_cast<const sockaddr*>(&in), sizeof in);
        }
    } else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 in6{};
        std::memcpy(&in6, address, sizeof in6);
        if (IN6_IS_ADDR_UNSPECIFIED(&in6.sin6_addr)) {
            // A dual-stack listener keeps taking IPv4 connections, on
            // 127.0.0.1 only; an IPv6-only one listens on ::1.
            if (ipv6Only(fd)) {
                in6.sin6_addr = in6addr_loopback;
            } else {
                static constexpr unsigned char kMappedLoopback[16] = {
                    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 127, 0, 0, 1};
                std::memcpy(&in6.sin6_addr, kMappedLoopback, sizeof kMappedLoopback);
            }
            return next(fd, reinterpret_cast<const sockaddr*>(&in6), sizeof in6);
        }
    }
    return next(fd, address, length);
}
