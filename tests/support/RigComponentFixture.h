#pragma once
// The component on a rig that stands in for a phone on a cable: what every
// such test does to find the phone, connect, copy and wait for the cable.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/tessaro/ComponentFixture.h"

// `size` bytes no two seeds share.
inline std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}

// How long a rig's cable may take: a whole operation, and until a copy has
// moved some of its bytes, each with how often to look.
struct RigPace {
    std::chrono::seconds finish;
    std::chrono::milliseconds finishPoll;
    std::chrono::seconds underway;
    std::chrono::milliseconds underwayPoll;
};

template <class RigType>
class RigComponentFixture : public ComponentFixture {
  public:
    explicit RigComponentFixture(RigPace pace) : pace_(pace) {}

    LONG Count() {
        LONG count = -1;
        device->GetDeviceCount(&count);
        return count;
    }
    bool Connected() {
        VARIANT_BOOL connected = -2;
        device->IsConnected(&connected);
        return connected != 0;
    }
    LONG SelectAndConnect(LONG index) {
        device->SelectDevice(index);
        device->Connect(1);
        return Wait();
    }
    // Waits as long as the rig's cable may take for the whole operation.
    LONG Finish() { return Finish(pace_.finish); }
    LONG Finish(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        LONG operation = 1;
        while (operation != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(pace_.finishPoll);
            device->GetOperation(&operation);
        }
        EXPECT_EQ(operation, 0) << "the operation never ended";
        LONG code = -1;
        device->GetErrorCode(&code);
        return code;
    }
    // Waits until the running operation has moved some of its bytes.
    bool Underway() {
        const auto deadline = std::chrono::steady_clock::now() + pace_.underway;
        while (std::chrono::steady_clock::now() < deadline) {
            LONG operation = 0;
            double progress = 0;
            device->GetOperation(&operation);
            device->GetProgress(&progress);
            if (operation == 0) return false;
            if (progress > 2 && progress < 60) return true;
            std::this_thread::sleep_for(pace_.underwayPoll);
        }
        return false;
    }
    // Starts copying `local` to the phone as `name`.
    void StartUp(const std::filesystem::path& local, const std::string& name) {
        device->TransferFile(_bstr_t(local.string()).get(), _bstr_t(name).get(), 1, 255);
    }
    // Starts copying the phone's `name` of the current level to `local`.
    void StartDown(const std::string& name, const std::filesystem::path& local) {
        SetItem(RowOf(name));
        device->TransferFile(_bstr_t(name).get(), _bstr_t(local.string()).get(), 2, 255);
    }
    LONG Up(const std::filesystem::path& local, const std::string& name) {
        StartUp(local, name);
        return Finish();
    }
    LONG Down(const std::string& name, const std::filesystem::path& local) {
        StartDown(name, local);
        return Finish();
    }
    // Sends `local` to the phone as `name`, the way that needs no connection.
    LONG Send(const std::filesystem::path& local, const std::string& name) {
        device->SendFile(_bstr_t(local.string()).get(), _bstr_t(name).get(), 255, 1);
        return Finish();
    }
    // Copies `bytes` to the phone as `name`, which lands at `onPhone`, back
    // into the local folder, then to the phone again under the taken name.
    void CopyBothWays(const std::string& name, const std::string& bytes,
                      const std::filesystem::path& onPhone) {
        WriteFile(local.path() / "out", bytes);
        EXPECT_EQ(Up(local.path() / "out", name), 0);
        EXPECT_TRUE(ReadAll(onPhone) == bytes);
        EXPECT_EQ(Down(name, local.path() / name), 0);
        EXPECT_TRUE(ReadAll(local.path() / name) == bytes);
        EXPECT_EQ(Up(local.path() / "out", name), 83) << "the name is taken";
    }
    // Cancels the running copy once it is under way. Call in
    // ASSERT_NO_FATAL_FAILURE.
    void CancelOnceUnderway() {
        ASSERT_TRUE(Underway());
        device->CancelTransfer();
        EXPECT_EQ(Finish(), 24);
    }
    // Pulls the phone's cable once the running copy is under way. Call in
    // ASSERT_NO_FATAL_FAILURE.
    void UnplugOnceUnderway() {
        ASSERT_TRUE(Underway());
        rig->Unplug();
        EXPECT_EQ(Finish(), 24);
    }
    // The device-list text, and in `result` what asking for it answered.
    std::string ReadMobileList(HRESULT& result) {
        _variant_t list;
        result = device->GetOption(_bstr_t("MobileList").get(), list.GetAddress());
        return list.vt == VT_BSTR ? _bstr_t(list.bstrVal, true).narrow() : std::string();
    }
    static std::vector<std::string> Names(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Opens `name` on the phone for writing and hands it `bytes` in blocks
    // of 64 KiB; the file stays open. Call in ASSERT_NO_FATAL_FAILURE.
    void WriteInBlocks(const std::string& name, const std::string& bytes) {
        device->OpenFile(_bstr_t(name).get(), 1, static_cast<LONG>(bytes.size()));
        ASSERT_EQ(Wait(), 0);
        for (size_t done = 0; done < bytes.size();) {
            const size_t n = std::min<size_t>(65536, bytes.size() - done);
            SendBlock(bytes, done, n);
            ASSERT_EQ(Wait(), 0);
            done += n;
        }
    }
    // Reads the phone's `name` of the current level block by block into
    // `back` and closes it. Call in ASSERT_NO_FATAL_FAILURE.
    void ReadInBlocks(const std::string& name, std::string& back) {
        SetItem(RowOf(name));
        device->OpenFile(_bstr_t(name).get(), 2, 0);
        ASSERT_EQ(Wait(), 0);
        LONG state = 0;
        device->GetFileState(&state);
        for (int guard = 0; state != 2 && guard < 100; ++guard) {
            device->ReadBlock();
            ASSERT_EQ(Wait(), 0);
            TakeBlock(back);
            device->GetFileState(&state);
        }
        device->CloseFile();
        EXPECT_EQ(Wait(), 0);
    }
    // Writes a file of `size` random bytes to the phone in blocks, which
    // lands in `folder` only once closed (`why` says so when it is there
    // before), and reads it back in blocks. Call in ASSERT_NO_FATAL_FAILURE.
    void RoundTripInBlocks(size_t size, const std::filesystem::path& folder, const char* why) {
        const std::string name = "block" + std::to_string(size) + ".bin";
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        ASSERT_NO_FATAL_FAILURE(WriteInBlocks(name, bytes));
        EXPECT_FALSE(std::filesystem::exists(folder / name)) << why;
        device->CloseFile();
        EXPECT_EQ(Wait(), 0);
        EXPECT_TRUE(ReadAll(folder / name) == bytes);

        std::string back;
        ASSERT_NO_FATAL_FAILURE(ReadInBlocks(name, back));
        EXPECT_TRUE(back == bytes) << back.size() << " bytes back";
    }

    TempDir local;
    std::unique_ptr<RigType> rig;

  private:
    RigPace pace_;
};
