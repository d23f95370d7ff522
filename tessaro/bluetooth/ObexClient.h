#pragma once
// One OBEX session with a phone through obexd (org.bluez.obex on the
// session bus): made, used for requests and transfers, and removed.
// A session whose making was abandoned is removed as soon as obexd answers.
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Types.h"
#include "tessaro/Progress.h"
#include "tessaro/bluetooth/Bus.h"

namespace tessaro::bt {
class ObexClient {
  public:
    ObexClient();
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
    bool SessionAlive();
    void Lost();
    // Hands the connection that asked for a session to a thread of its own,
    // which waits for obexd's answer and removes the session it brings.
    struct Answer {
        bool arrived = false;
        Reply reply;
    };
    class Abandoned;
    void Abandon(std::shared_ptr<Bus::Pending> pending, std::shared_ptr<Answer> answer);

    std::unique_ptr<Bus> bus_;
    std::string session_;
    std::vector<std::unique_ptr<Abandoned>> abandoned_;
};
}  // namespace tessaro::bt
