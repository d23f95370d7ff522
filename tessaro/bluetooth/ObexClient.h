#pragma once
// One OBEX session with a phone through obexd (org.bluez.obex on the
// session bus): made, used for requests and transfers, and removed.
// A session whose making was abandoned is removed when obexd answers.
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"
#include "tessaro/Progress.h"
#include "tessaro/bluetooth/Bus.h"

namespace tessaro::bt {
class ObexClient {
  public:
    ObexClient() = default;
    ~ObexClient();
    ObexClient(const ObexClient&) = delete;
    ObexClient& operator=(const ObexClient&) = delete;

    // Makes a session of `target` ("ftp", "opp") with the phone at
    // `address`: 0, or 21 when it cannot be made or the wait was cancelled.
    LONG Open(const std::string& address, const char* target, Progress& progress);
    void Close();
    bool IsOpen() const { return !session_.empty(); }

    // A request on the session's `interface`. An error that shows the
    // session gone also closes it here.
    Reply Call(const char* interface, const char* method, const Append& append = {});

    // Starts a transfer with `method` (which answers a Transfer1 object) and
    // waits for its end with progress; a cancel asks obexd to cancel it.
    // 0 when complete; 24 when it failed, was cancelled or the session went;
    // a request refused before any byte moved is `refused` with its error.
    struct Outcome {
        LONG code = 0;
        BusError refused;
    };
    Outcome Transfer(const char* interface, const char* method, const Append& append,
                     Progress& progress);

  private:
    bool EnsureBus();
    // Dispatches what has arrived and removes abandoned sessions that came.
    void Settle();
    bool SessionAlive();
    void Lost();

    std::unique_ptr<Bus> bus_;
    std::string session_;
    std::vector<std::shared_ptr<Bus::Pending>> abandoned_;
    std::vector<std::string> orphans_;
};
}  // namespace tessaro::bt
