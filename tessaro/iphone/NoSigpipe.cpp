#include "tessaro/iphone/NoSigpipe.h"

#include <pthread.h>
#include <time.h>

namespace tessaro::iphone {
NoSigpipe::NoSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
    wasBlocked_ = sigismember(&previous_, SIGPIPE) == 1;
}

NoSigpipe::~NoSigpipe() {
    if (!wasBlocked_) {
        // A SIGPIPE raised meanwhile is this thread's own: take it off before
        // unblocking, or it would be delivered now.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec none{0, 0};
            while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
}  // namespace tessaro::iphone
