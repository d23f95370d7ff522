#pragma once
// A private folder (mode 0700, made by mkdtemp) for files on their way to or
// from a device that moves files only whole, or through another program
// (obexd reads and writes paths). Only the user can read it; it goes with
// everything in it when its owner is done.
#include <string>

namespace tessaro::kit {
class Staging {
  public:
    Staging() = default;
    ~Staging();
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    // A path in the folder that nothing uses yet ("" when the folder cannot
    // be made); with `name`, a fresh private sub-folder holding that name.
    std::string NewPath(const std::string& name = "");

  private:
    bool Ensure();
    std::string folder_;
    unsigned next_ = 0;
};
}  // namespace tessaro::kit
