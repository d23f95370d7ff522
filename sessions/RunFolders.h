#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/Files.h"

namespace sessions {
// The folders the runs of a comparison work in, under one temporary folder
// removed with everything in it when this goes away. What the runs may change
// (the simulated devices' folders, the local folders the session saves into)
// is copied once at the start, as it is then, and every run gets a fresh copy
// of that: no run sees what another did, and the tester's own folders are
// never written. A folder a killed comparison left behind is removed by the
// next one.
class RunFolders {
  public:
    struct Saved {
        std::string variable;          // "OUT"
        std::filesystem::path folder;  // its value on the command line
    };
    // `deviceList` is the simulated device list, if any; nothing and the
    // reason when a copy cannot be made.
    static std::unique_ptr<RunFolders> Make(const std::optional<std::filesystem::path>& deviceList,
                                            const std::vector<Saved>& saved, std::string& problem);
    ~RunFolders();
    RunFolders(const RunFolders&) = delete;
    RunFolders& operator=(const RunFolders&) = delete;

    // Throws away the last run's folders and makes fresh ones; the reason
    // when that fails.
    std::string PrepareRun();

    const std::filesystem::path& Root() const { return root_; }
    // The device list of the run being prepared (nothing without one).
    std::optional<std::filesystem::path> DeviceList() const;
    // The value a saved-into variable has in a run.
    std::filesystem::path SavedFolder(const std::string& variable) const;
    // The component's state and the run's temporary files, fresh each run.
    std::filesystem::path StateFolder() const { return run_ / "state"; }
    std::filesystem::path TempFolder() const { return run_ / "tmp"; }

    size_t DeviceFolders() const { return deviceFolders_; }
    std::uintmax_t CopiedBytes() const { return bytes_; }

  private:
    explicit RunFolders(std::filesystem::path root);
    std::string CopyDevices(const std::filesystem::path& list);

    std::filesystem::path root_;
    std::filesystem::path pristine_;
    std::filesystem::path run_;
    bool devices_ = false;
    std::vector<Saved> saved_;
    size_t deviceFolders_ = 0;
    std::uintmax_t bytes_ = 0;
    win::UniqueFd lock_;  // held while the comparison lives (see RunFolders.cpp)
};
}  // namespace sessions
