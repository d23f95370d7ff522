/*
 * Puts a real component in front of fake phones, so that tests drive it through its public calls
 * and look at both ends afterwards. SetUp makes the library, then the component, then one phone
 * with one storage, which the next detection finds. The component's calls only start an operation;
 * the helpers here follow them with Wait() and return its code. Connect() detects and selects
 * first, and copies from the phone pick their file by its row in the current listing. Tests change
 * the shared phone directly to make it fail.
 */
#pragma once
// The real component with the MTP driver linked in, reaching an in-process
// device through the driver's libmtp seam.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/com/Variant.h"
#include "tessaro/Component.h"
#include "tessaro/mtp/Driver.h"
#include "tests/support/ComponentWait.h"
#include "tests/support/TempDir.h"
#include "tests/tessaro/mtp/FakeMtp.h"

class MtpFixture : public ::testing::Test {
  public:
    void SetUp() override {
        // The library has to exist before MakeComponent(), which hands this pointer to the
        // component.
        library = std::make_shared<fake::Library>();
        MakeComponent();
        SetFlag("NeedMTP");
        phone = library->Add();
        internal = phone->AddStorage("Internal shared storage", 64ull << 30, 40ull << 30);
    }
    // Ends the component while the phones and the folder it works with still exist.
    void TearDown() override { component.reset(); }

    // The component in surroundings of the test's own: a private state
    // folder, no drives, no buses, the fake phones behind the MTP seam, and
    // `deviceList` for simulated devices, or none.
    void MakeComponent(const std::filesystem::path& deviceList = {}) {
        tessaro::Environment env;
        env.stateBase = dir.path() / "state";
        // Creates an empty mount table, hence no drives. It lies in the test folder and so turns
        // up as "mountinfo" when a test lists that folder.
        std::ofstream(dir.path() / "mountinfo");
        env.mountTable = dir.path() / "mountinfo";
        env.sysfs = dir.path() / "sys";
        env.systemBus = env.sessionBus = "unix:path=/nonexistent/quillon-no-bus";
        env.stagingRoot = dir.path();
        env.deviceList = deviceList;
        env.mtpLibrary = library;
        env.linkedDrivers = {&tessaro::mtp::kDriver};
        // The old component must be gone before the new one is built on the same state folder; the
        // assignment alone would let both live for a moment.
        component.reset();
        component = std::make_unique<tessaro::Component>(std::move(env));
    }

    void SetFlag(const char* name, bool on = true) {
        // A failed ASSERT in a helper leaves only the helper; the test itself runs on.
        ASSERT_EQ(component->SetOption(name, _variant_t::Bool(on ? 1 : 0)), S_OK);
    }
    void SetItem(LONG row) {
        ASSERT_EQ(component->SetOption("itemNum", _variant_t::Long(row)), S_OK);
    }

    LONG Wait() { return WaitForOperation(*component); }
    LONG Detect(LONG mask = 8) {
        component->DetectDevices(mask);
        return Wait();
    }
    LONG Connect(LONG index = 0) {
        Detect();
        component->SelectDevice(index);
        component->Connect(1);
        return Wait();
    }
    LONG Count() {
        return component->Read([](const tessaro::State& s) { return LONG(s.views.size()); });
    }
    tessaro::DeviceView View() {
        return component->Read([](const tessaro::State& s) { return s.views[s.current]; });
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const auto& item : *View().items) names.push_back(item.rawName);
        return names;
    }
    // A name that is not listed gives -1, which Down() and CopyOut() pass on to the component as
    // it is.
    LONG RowOf(const std::string& name) {
        const auto names = Names();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : LONG(it - names.begin());
    }
    LONG Down(const std::string& name) {
        component->GoDown(RowOf(name));
        return Wait();
    }
    bool Connected() { return component->IsConnected(); }
    // The device-list file of the last detection, with what the device added.
    std::string ListFile() {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(dir.path() / "state" / "tessaro" / "MobileList.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path Local(const std::string& name, const std::string& data) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }
    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::string Bytes(size_t n, int seed = 7) {
        std::string s(n, '\0');
        // The i / 251 term breaks the 256-byte period: with seed 7, byte 0 is 0 but byte 256 is
        // 1792 + 1, cut to 1. A block that is lost or swapped therefore shows.
        for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * seed + i / 251) & 0xFF);
        return s;
    }
    LONG CopyOut(const std::string& name, const std::filesystem::path& to) {
        SetItem(RowOf(name));
        // Direction 2 is from the phone: the source is the row set just before, so the first path
        // stays empty. Direction 1 in CopyIn() sends the local file into the level shown.
        component->TransferFile("", to.string(), 2);
        return Wait();
    }
    LONG CopyIn(const std::filesystem::path& from, const std::string& name) {
        component->TransferFile(from.string(), name, 1);
        return Wait();
    }

    TempDir dir;
    std::shared_ptr<fake::Library> library;
    std::shared_ptr<fake::Phone> phone;
    uint32_t internal = 0;
    std::unique_ptr<tessaro::Component> component;
};
