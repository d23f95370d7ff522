#pragma once
// A private folder (mode 0700, made by mkdtemp) for the files the driver
// hands obexd: what it receives from the phone, and what goes out under a
// name of the tester's choice. Only the user can read it; it goes with
// everything in it when the driver is done.
#include <string>

namespace tessaro::bt {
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
}  // namespace tessaro::bt
