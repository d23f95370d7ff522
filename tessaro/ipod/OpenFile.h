#pragma once
// The file open for block I/O on an iPod's library, whole wherever the
// device is made or ended.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "tessaro/ipod/IpodDevice.h"

namespace tessaro::ipod {
// A local folder of the component's own for a file being written block by
// block; removed with what it holds.
class LocalTemp {
  public:
    LocalTemp() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessaro-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    LocalTemp(const LocalTemp&) = delete;
    LocalTemp& operator=(const LocalTemp&) = delete;
    ~LocalTemp() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct IpodDevice::OpenFile {
    bool writing = false;
    fs::UniqueFd reader;
    std::string bytes;  // an image, rendered
    bool fromBytes = false;
    std::unique_ptr<LocalTemp> temp;
    fs::UniqueFd writer;
    std::string name;
    uint64_t size = 0;
    uint64_t done = 0;
    bool atEnd = false;
};
}  // namespace tessaro::ipod
