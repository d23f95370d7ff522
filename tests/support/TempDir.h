#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder for one test, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillon-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Points the COM registration at a temporary folder for the life of a test.
class ScopedRegistry {
  public:
    ScopedRegistry() { ::setenv("COM_REGISTRY_PATH", dir_.path().c_str(), 1); }
    ~ScopedRegistry() { ::unsetenv("COM_REGISTRY_PATH"); }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
};
