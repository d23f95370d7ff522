#pragma once
// A FIFO in place of a file the program reads, and a watch that frees
// whoever opens it and waits for a writer: such a reader would otherwise
// hold the test for ever. The watch says whether it had to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

class FifoWatch {
  public:
    explicit FifoWatch(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
        made_ = ::mkfifo(fifo_.c_str(), 0600) == 0;
        watch_ = std::thread([this] {
            const auto grace = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (std::chrono::steady_clock::now() < grace) continue;
                // Opening for writing without waiting succeeds only while a
                // reader waits on the other end.
                const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    freed_ = true;
                    ::close(fd);
                }
            }
        });
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;
    ~FifoWatch() {
        done_ = true;
        watch_.join();
    }
    bool made() const { return made_; }
    // Whether a reader was found waiting on the FIFO and had to be freed.
    bool freed() const { return freed_; }
    const std::filesystem::path& path() const { return fifo_; }

  private:
    std::filesystem::path fifo_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> freed_{false};
    std::thread watch_;
};
