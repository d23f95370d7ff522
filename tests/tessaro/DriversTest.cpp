// The drivers with libraries of their own live in modules beside the
// component, loaded when a detection first needs their kind; without its
// module a kind finds nothing real, and the device-list file says why.
#include <chrono>
#include <fstream>
#include <thread>

#include "tessaro/Component.h"
#include "tests/rigs/iphone/PhoneRig.h"
#include "tests/support/ComponentWait.h"
#include "tests/support/Mapped.h"
#include "tests/tessaro/ComponentFixture.h"
#include "tests/tessaro/UsbSysfs.h"

namespace {
using nlohmann::json;

using DriverModules = ComponentFixture;

TEST_F(DriverModules, EachDriversLibrariesAreLoadedOnlyWhenItsKindIsFirstNeeded) {
    const char* modules[] = {"libtessaro-ipod.so", "libtessaro-mtp.so", "libtessaro-bluetooth.so",
                             "libtessaro-iphone.so"};
    for (const char* module : modules)
        if (Mapped(module)) GTEST_SKIP() << module << " was loaded by an earlier test of this run";
    // The component itself maps none of the drivers' libraries.
    for (const char* library : {"libgpod", "libmtp", "libsystemd", "libtag", "libcrypto",
                                "libimobiledevice", "libusbmuxd"})
        EXPECT_FALSE(Mapped(library)) << library;
    // A phone on the bus, so that an MTP detection has something to look for.
    environment->Set("TESSARO_SYSFS", UsbSysfs(dir.path() / "sys").Hubs().Phone().root().string());

    std::filesystem::create_directories(Storage("pod") / "iPod_Control");
    Devices({Phone("card", 4, 3)});
    EXPECT_EQ(Detect(), 0);
    for (const char* module : modules) EXPECT_FALSE(Mapped(module)) << module;

    // An iPod is recognised apart, its model read as the driver reads it;
    // its module comes with the first use of the device.
    Devices({Phone("card", 4, 3), Phone("pod", 4, 6)});
    EXPECT_EQ(Detect(), 0);
    for (const char* library : {"libtessaro-ipod.so", "libgpod", "libtag", "libcrypto"})
        EXPECT_FALSE(Mapped(library)) << library;
    EXPECT_EQ(ConnectTo(1), 0);
    EXPECT_TRUE(Mapped("libtessaro-ipod.so"));
    EXPECT_TRUE(Mapped("libgpod"));
    EXPECT_FALSE(Mapped("libtessaro-mtp.so"));
    EXPECT_FALSE(Mapped("libtessaro-bluetooth.so"));

    SetFlag("NeedMTP");
    Detect(8);
    EXPECT_TRUE(Mapped("libtessaro-mtp.so"));
    EXPECT_FALSE(Mapped("libtessaro-bluetooth.so"));

    // Something at the system bus's address, so that a Bluetooth search has
    // a bus to try.
    std::ofstream(dir.path() / "system_bus_socket");
    environment->Set("DBUS_SYSTEM_BUS_ADDRESS",
                     "unix:path=" + (dir.path() / "system_bus_socket").string());
    SetFlag("NeedWireless");
    Detect(1);
    EXPECT_TRUE(Mapped("libtessaro-bluetooth.so"));
    EXPECT_FALSE(Mapped("libtessaro-iphone.so"));

    SetFlag("NeediDevice");
    Detect(64);
    EXPECT_TRUE(Mapped("libtessaro-iphone.so"));
}

// The component in process, its modules looked for in an empty folder.
class MissingModules : public ::testing::Test {
  public:
    void SetUp() override {
        std::filesystem::create_directories(dir.path() / "modules");
        std::filesystem::create_directories(dir.path() / "phone");
        std::filesystem::create_directories(dir.path() / "pod" / "iPod_Control");
        std::ofstream(dir.path() / "mountinfo");
        std::ofstream(dir.path() / "devices.json") << json{
            {"devices",
             {{{"name", "Simulated MTP"}, {"connection", 8}, {"category", 21}, {"folder", "phone"}},
              {{"name", "Simulated iPod"}, {"connection", 4}, {"category", 6}, {"folder", "pod"}}}},
            {"bluetooth_search_ms", 0}};
        tessaro::Environment env;
        env.deviceList = dir.path() / "devices.json";
        env.stateBase = dir.path() / "state";
        env.mountTable = dir.path() / "mountinfo";
        env.sysfs = UsbSysfs(dir.path() / "sys").Hubs().Phone().root();
        env.systemBus = env.sessionBus = "unix:path=/nonexistent/quillon-no-bus";
        env.moduleFolder = dir.path() / "modules";
        component = std::make_unique<tessaro::Component>(std::move(env));
        ASSERT_EQ(component->SetOption("NeedMTP", _variant_t::Bool(1)), S_OK);
    }
    LONG Detect(LONG mask) {
        component->DetectDevices(mask);
        return WaitForOperation(*component);
    }
    std::string ListFile() {
        std::ifstream in(dir.path() / "state" / "tessaro" / "MobileList.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<tessaro::Identity> Found() {
        return component->Read([](const tessaro::State& s) {
            std::vector<tessaro::Identity> ids;
            for (const auto& view : s.views) ids.push_back(view.identity);
            return ids;
        });
    }

    TempDir dir;
    std::unique_ptr<tessaro::Component> component;
};

TEST_F(MissingModules, AKindWithoutItsModuleFindsNothingRealAndTheListSaysWhy) {
    EXPECT_EQ(Detect(8), 0);
    const auto found = Found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Simulated MTP");
    const std::string list = ListFile();
    EXPECT_NE(list.find("Simulated MTP\t8\t21"), std::string::npos) << list;
    EXPECT_NE(list.find("no mtp driver: "), std::string::npos) << list;
    EXPECT_NE(list.find("libtessaro-mtp.so"), std::string::npos) << list;
}

TEST_F(MissingModules, AModuleOfAnotherVersionOrWithoutATableIsRefusedAndTheListSaysWhy) {
    struct Case {
        const char* folder;
        const char* reason;
    };
    const Case cases[] = {
        {"old_driver", "built for another version of the component"},
        {"no_entry_driver", "no driver table in it"},
    };
    for (const Case& c : cases) {
        tessaro::Environment env;
        env.deviceList = dir.path() / "devices.json";
        env.stateBase = dir.path() / "state";
        env.mountTable = dir.path() / "mountinfo";
        env.sysfs = dir.path() / "sys";
        env.moduleFolder = std::filesystem::path(QUILLON_REFUSED_MODULES) / c.folder;
        component = std::make_unique<tessaro::Component>(std::move(env));
        ASSERT_EQ(component->SetOption("NeedMTP", _variant_t::Bool(1)), S_OK);
        EXPECT_EQ(Detect(8), 0) << c.folder;
        const auto found = Found();
        ASSERT_EQ(found.size(), 1u) << c.folder;
        EXPECT_EQ(found[0].name, "Simulated MTP");
        const std::string list = ListFile();
        EXPECT_NE(list.find("no mtp driver: "), std::string::npos) << list;
        EXPECT_NE(list.find(c.reason), std::string::npos) << list;
    }
}

TEST_F(MissingModules, AnIpodWithoutItsModuleIsServedAsFolders) {
    EXPECT_EQ(Detect(4), 0);
    const auto found = Found();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Simulated iPod");
    EXPECT_EQ(found[0].category, 6);
    const std::string list = ListFile();
    EXPECT_NE(list.find("no ipod driver: "), std::string::npos) << list;
    EXPECT_NE(list.find("libtessaro-ipod.so"), std::string::npos) << list;
}
// The iPhone's first look lists the phones through libusbmuxd alone; a phone
// it lists without the full driver beside it is no device, and the list says why.
TEST_F(MissingModules, APhoneOnUsbWithoutTheFullIphoneDriverIsNoDeviceAndTheListSaysWhy) {
    std::filesystem::create_symlink(QUILLON_IPHONE_MODULE,
                                    dir.path() / "modules" / "libtessaro-iphone.so");
    ASSERT_EQ(component->SetOption("NeediDevice", _variant_t::Bool(1)), S_OK);
    const phonerig::Rig rig(dir.path());
    EXPECT_EQ(Detect(64), 20);
    EXPECT_TRUE(Found().empty());
    const std::string list = ListFile();
    EXPECT_NE(list.find("no iphone-afc driver: "), std::string::npos) << list;
    EXPECT_NE(list.find("libtessaro-iphone-afc.so"), std::string::npos) << list;
    EXPECT_EQ(list.find("usbmuxd: not reachable"), std::string::npos) << list;
}
}  // namespace
