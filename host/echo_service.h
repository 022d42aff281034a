// The daemon's echo requests: the host's own ping through an adapter, with
// one echo binding per adapter, made at its first echo and kept while the
// service lives.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "platform/clock.h"
#include "platform/driverlink/protocol.h"
#include "platform/ndishost/echo_binding.h"
#include "platform/ndishost/host.h"

namespace corvex::host {

class EchoService {
  public:
    // `host` must outlive the service; `log` gets the bindings' messages.
    EchoService(ndishost::NdisHost& host, Clock& clock, ndishost::HostLogFn log = {});
    EchoService(const EchoService&) = delete;
    EchoService& operator=(const EchoService&) = delete;

    // Sends the echo through the adapter the request names; an adapter that
    // does not exist or does not run answers NotRunning at once.
    void echo(const driverlink::EchoRequest& request,
              std::function<void(driverlink::EchoReply)> done);

    // The binding of an adapter, once it has one.
    ndishost::EchoBinding* binding(ndishost::AdapterId id) const;

  private:
    ndishost::NdisHost& host_;
    Clock& clock_;
    ndishost::HostLogFn log_;
    std::map<ndishost::AdapterId, std::unique_ptr<ndishost::EchoBinding>> bindings_;
};

}  // namespace corvex::host
