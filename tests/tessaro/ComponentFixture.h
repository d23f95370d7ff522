#pragma once
// The real component, created through the COM registration like the program
// does, on simulated devices whose storage is a temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/com/Bstr.h"
#include "platform/com/Registration.h"
#include "platform/com/SafeArray.h"
#include "tessaro/interface/MobileDevice.h"
#include "tests/support/IsolatedEnvironment.h"
#include "tests/support/TempDir.h"

class ComponentFixture : public ::testing::Test {
  public:
    void SetUp() override {
        // No real drive or bus of the machine running the tests takes part;
        // Bluetooth looks for BlueZ on buses where none listens, unless a
        // test starts its own (tests/rigs/bluez).
        environment.emplace(dir.path(), dir.path() / "devices.json");
        CoInitialize(nullptr);
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY), S_OK);
        ASSERT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK);
    }
    void TearDown() override {
        device = nullptr;
        CoUninitialize();
        environment.reset();
    }

    // Writes the device list; each device's folder is made under the test folder.
    void Devices(nlohmann::json devices, nlohmann::json extra = nlohmann::json::object()) {
        for (auto& d : devices)
            if (d.contains("folder"))
                std::filesystem::create_directories(dir.path() / d["folder"].get<std::string>());
        extra["devices"] = devices;
        if (!extra.contains("bluetooth_search_ms")) extra["bluetooth_search_ms"] = 0;
        if (!extra.contains("infrared_search_ms")) extra["infrared_search_ms"] = 0;
        std::ofstream(dir.path() / "devices.json") << extra.dump(2);
    }
    static nlohmann::json Phone(const std::string& name, int connection = 4, int category = 1) {
        return {{"name", name},
                {"connection", connection},
                {"category", category},
                {"folder", name},
                {"manufacturer", "Maker"},
                {"serial", "SN1"},
                {"firmware", "1.0"},
                {"model", 3}};
    }
    std::filesystem::path Storage(const std::string& name) const { return dir.path() / name; }

    void SetFlag(const char* name, bool on = true) {
        _variant_t value = _variant_t::Bool(on ? 1 : 0);
        EXPECT_EQ(device->SetOption(_bstr_t(name).get(), value), S_OK);
    }
    void SetItem(LONG row) {
        EXPECT_EQ(device->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(row)), S_OK);
    }

    // Waits for the component to be idle and gives the result code.
    LONG Wait() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        LONG operation = 1;
        while (std::chrono::steady_clock::now() < deadline) {
            device->GetOperation(&operation);
            if (operation == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(operation, 0) << "the operation never ended";
        LONG code = -1;
        device->GetErrorCode(&code);
        return code;
    }
    // Waits as Wait does, noting the progress each poll saw while the
    // operation ran.
    LONG WaitWatching(std::vector<double>& seen) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            LONG operation = 0;
            double progress = -1;
            device->GetOperation(&operation);
            device->GetProgress(&progress);
            if (operation == 0 || std::chrono::steady_clock::now() > deadline) break;
            seen.push_back(progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Wait();
    }
    LONG Detect(LONG mask = 0) {
        device->DetectDevices(mask);
        return Wait();
    }
    // Detects, selects device `index` and connects to it.
    LONG ConnectTo(LONG index = 0) {
        Detect();
        device->SelectDevice(index);
        device->Connect(1);
        return Wait();
    }
    std::string Text(HRESULT (IMobileDevice::*get)(BSTR*)) {
        _bstr_t text;
        (device.get()->*get)(text.GetAddress());
        return text.narrow();
    }
    // The names of the current level, in the component's order.
    std::vector<std::string> Listing() {
        std::vector<std::string> names;
        device->FirstItem();
        if (Wait() == 48) return names;
        LONG index = -1, previous = -2;
        device->GetItemIndex(&index);
        while (index != previous) {
            names.push_back(Text(&IMobileDevice::GetItemName));
            previous = index;
            device->NextItem();
            Wait();
            device->GetItemIndex(&index);
        }
        return names;
    }
    // Hands the component bytes [from, from + n) of `bytes` as one block to write.
    void SendBlock(const std::string& bytes, size_t from, size_t n) {
        com::UniqueSafeArray block(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n)));
        std::memcpy(block->pvData, bytes.data() + from, n);
        SAFEARRAY* raw = block.get();
        device->WriteBlock(&raw);
    }
    // Appends the block the last ReadBlock brought to `back`.
    void TakeBlock(std::string& back) {
        SAFEARRAY* raw = nullptr;
        device->GetBlock(&raw);
        com::UniqueSafeArray block(raw);
        if (block) {
            com::SafeArrayLock lock(block.get());
            back.append(reinterpret_cast<const char*>(lock.data()), lock.size());
        }
    }
    LONG RowOf(const std::string& name) {
        const auto names = Listing();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<LONG>(it - names.begin());
    }

    TempDir dir;
    std::optional<IsolatedEnvironment> environment;
    ScopedRegistry registry;
    IMobileDevicePtr device;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
