// What the component reads of the rig's bus before it loads the MTP driver:
// the emulated sysfs shows the phone's still-image interface as Linux does,
// and nothing once the cable is pulled.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/com/Variant.h"
#include "tessaro/Component.h"
#include "tessaro/Drivers.h"
#include "tessaro/UsbSurvey.h"
#include "tests/rigs/mtp/MtpRig.h"
#include "tests/support/ComponentWait.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;
using tessaro::UsbSurvey;

class RigBus : public ::testing::Test {
  public:
    void TearDown() override {
        if (HasFailure() && rig) std::cerr << rig->Logs();
    }
    // An MTP detection by the component on the machine's own (emulated)
    // sysfs, the MTP module taken from a folder of `name`'s own so that it
    // tells whether this detection loaded it. The devices found.
    LONG Detect(const std::string& name, bool& loaded) {
        const fs::path here = dir.path() / name;
        fs::create_directories(here / "modules");
        fs::create_symlink(QUILLON_MTP_MODULE, here / "modules" / "libtessaro-mtp.so");
        std::ofstream(here / "mountinfo");
        tessaro::Environment env;
        env.stateBase = here / "state";
        env.mountTable = here / "mountinfo";
        env.systemBus = env.sessionBus = "unix:path=/nonexistent/quillon-no-bus";
        env.stagingRoot = here;
        env.moduleFolder = here / "modules";
        tessaro::Component component{tessaro::Environment(env)};
        EXPECT_EQ(component.SetOption("NeedMTP", _variant_t::Bool(1)), S_OK);
        component.DetectDevices(8);
        WaitForOperation(component, name, std::chrono::seconds(30));
        loaded = tessaro::DriverAtHand(env, "mtp") != nullptr;
        return component.Read([](const tessaro::State& s) { return LONG(s.views.size()); });
    }
    static std::string Attribute(const fs::path& file) {
        std::ifstream in(file);
        std::string text;
        in >> text;
        return text;
    }

    TempDir dir;
    std::unique_ptr<mtprig::Rig> rig;
};

TEST_F(RigBus, ThePhoneIsSeenOnTheBusWhilePluggedAndItsDriverLoadedOnlyThen) {
    rig = std::make_unique<mtprig::Rig>(dir.path() / "phone");
    const fs::path devices = "/sys/bus/usb/devices";
    const std::string port = std::to_string(rig->Bus()) + "-1";
    EXPECT_EQ(Attribute(devices / port / "bDeviceClass"), "00") << "its interfaces say";
    EXPECT_EQ(Attribute(devices / (port + ":1.0") / "bInterfaceClass"), "06") << "still image";
    EXPECT_EQ(tessaro::SurveyUsb("/sys"), UsbSurvey::kOneFits);
    bool loaded = false;
    EXPECT_EQ(Detect("plugged", loaded), 1);
    EXPECT_TRUE(loaded);

    rig->Unplug();
    EXPECT_FALSE(fs::exists(devices / (port + ":1.0"))) << "the interface goes with the phone";
    EXPECT_EQ(tessaro::SurveyUsb("/sys"), UsbSurvey::kNoneFits);
    EXPECT_EQ(Detect("pulled", loaded), 0);
    EXPECT_FALSE(loaded) << "no device on the bus could speak MTP";

    rig->Plug();
    EXPECT_EQ(tessaro::SurveyUsb("/sys"), UsbSurvey::kOneFits);
    EXPECT_EQ(Detect("plugged again", loaded), 1);
    EXPECT_TRUE(loaded);
}
}  // namespace
