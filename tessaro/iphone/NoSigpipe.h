#pragma once
// While it lives, a write to a socket the phone has cut fails with EPIPE in
// this thread instead of killing the host program: the client library's TLS
// writes do not ask the kernel to spare the signal, and an in-process
// component must not change the program's own signal handling.
#include <signal.h>

namespace tessaro::iphone {
class NoSigpipe {
  public:
    NoSigpipe();
    ~NoSigpipe();
    NoSigpipe(const NoSigpipe&) = delete;
    NoSigpipe& operator=(const NoSigpipe&) = delete;

  private:
    sigset_t previous_;
    bool wasBlocked_ = false;
};
}  // namespace tessaro::iphone
