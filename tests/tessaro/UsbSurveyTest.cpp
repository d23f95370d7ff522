// The MTP driver, and libmtp with it, is loaded for a detection only when a
// device on the USB bus could speak MTP, or sysfs cannot tell.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>
#include <vector>

#include "platform/com/Variant.h"
#include "tessaro/Component.h"
#include "tessaro/Drivers.h"
#include "tessaro/UsbSurvey.h"
#include "tests/support/ComponentWait.h"
#include "tests/support/Mapped.h"
#include "tests/support/TempDir.h"
#include "tests/tessaro/UsbSysfs.h"

namespace {
namespace fs = std::filesystem;
using tessaro::UsbSurvey;

// `lay` is a plain function pointer, so the lambdas in the tables capture nothing and build only
// under the path they are given. `survey` is the answer expected for that layout.
struct Case {
    const char* what;
    void (*lay)(const fs::path& sys);
    UsbSurvey survey;
};

// Device class "00" leaves the question to the interfaces, and here each of those has a class that
// rules MTP out. A bus folder without usb in it counts as an answer too: there is no USB, so
// nothing fits.
const Case kNotLoaded[] = {
    {"a bus with no device", [](const fs::path& sys) { UsbSysfs{sys}; }, UsbSurvey::kNoneFits},
    {"a kernel without USB",
     [](const fs::path& sys) { fs::create_directories(sys / "bus" / "pci" / "devices"); },
     UsbSurvey::kNoneFits},
    {"hubs only", [](const fs::path& sys) { UsbSysfs{sys}.Hubs(); }, UsbSurvey::kNoneFits},
    {"a HID mouse", [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("1-2", "00", {"03"}); },
     UsbSurvey::kNoneFits},
    {"a mass-storage card reader",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("1-1.3", "00", {"08"}); },
     UsbSurvey::kNoneFits},
    {"a headset and a composite webcam",
     [](const fs::path& sys) {
         // Two devices with several interfaces each: one that fits would be enough to load the
         // module, so every interface has to be looked at.
         UsbSysfs{sys}
             .Hubs()
             .Plug("1-2", "00", {"01", "01", "01", "03"})
             .Plug("2-1", "ef", {"0e", "0e"});
     },
     UsbSurvey::kNoneFits},
};

// Doubt counts as a fit. The two devices with an odd or unreadable class have the same "03"
// interface as the mouse above, so it is their device class alone that changes the answer. The
// last three rows are a sysfs that cannot be listed at all, which is told apart from a bus with
// nothing on it.
const Case kLoaded[] = {
    {"a camera's still-image interface",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("1-2", "00", {"06"}); },
     UsbSurvey::kOneFits},
    {"a phone's vendor-specific interface beside a mouse",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("1-2", "00", {"03"}).Phone(); },
     UsbSurvey::kOneFits},
    {"a vendor-specific device",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("2-1", "ff"); }, UsbSurvey::kOneFits},
    {"a device that shows no interfaces yet",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("2-1", "00"); }, UsbSurvey::kOneFits},
    {"a composite device that shows no interfaces yet",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("2-1", "ef"); }, UsbSurvey::kOneFits},
    {"a device whose class is no code",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("2-1", "0x3", {"03"}); },
     UsbSurvey::kOneFits},
    {"a device whose class cannot be read",
     [](const fs::path& sys) { UsbSysfs{sys}.Hubs().Plug("2-1", nullptr, {"03"}); },
     UsbSurvey::kOneFits},
    {"no sysfs", [](const fs::path&) {}, UsbSurvey::kUnreadable},
    {"a bus folder that is no folder",
     [](const fs::path& sys) {
         // A plain file stands where the bus folder should be. Unlike a bus folder that merely
         // lacks usb, this says nothing about the devices.
         fs::create_directories(sys);
         std::ofstream(sys / "bus");
     },
     UsbSurvey::kUnreadable},
    {"a USB devices folder that is no folder",
     [](const fs::path& sys) {
         fs::create_directories(sys / "bus" / "usb");
         std::ofstream(sys / "bus" / "usb" / "devices");
     },
     UsbSurvey::kUnreadable},
};

class UsbSurveyDetection : public ::testing::Test {
  public:
    // Detects MTP devices alone on the sysfs `lay` makes, with the MTP
    // module in a folder of this case's own, so that each case tells
    // whether it loaded the module. True when it did.
    bool DetectionLoadsTheModule(const Case& c, int n) {
        // The number gives each case a folder, and with it a module path, that no other case has
        // used.
        const fs::path here = dir.path() / std::to_string(n);
        fs::create_directories(here / "modules");
        fs::create_symlink(QUILLON_MTP_MODULE, here / "modules" / "libtessaro-mtp.so");
        std::ofstream(here / "mountinfo");
        c.lay(here / "sys");
        // The survey is checked by itself first, so a failure shows whether the survey or the
        // loading that follows from it went wrong.
        EXPECT_EQ(tessaro::SurveyUsb(here / "sys"), c.survey) << c.what;

        tessaro::Environment env;
        env.stateBase = here / "state";
        env.mountTable = here / "mountinfo";
        env.sysfs = here / "sys";
        env.systemBus = env.sessionBus = "unix:path=/nonexistent/quillon-no-bus";
        env.stagingRoot = here;
        env.moduleFolder = here / "modules";
        // The driver must not be there yet, or finding it at the end would not show that this
        // detection loaded it.
        EXPECT_EQ(tessaro::DriverAtHand(env, "mtp"), nullptr) << c.what;
        // The component gets a copy, because `env` is needed again below to ask for the driver.
        tessaro::Component component{tessaro::Environment(env)};
        EXPECT_EQ(component.SetOption("NeedMTP", _variant_t::Bool(1)), S_OK);
        component.DetectDevices(8);
        // The detection has to be over before the driver is asked for; until then its absence
        // would mean nothing.
        WaitForOperation(component, c.what);
        return tessaro::DriverAtHand(env, "mtp") != nullptr;
    }
    TempDir dir;
};

TEST_F(UsbSurveyDetection, TheMtpModuleIsLoadedOnlyWhenADeviceCouldSpeakMtpOrSysfsCannotTell) {
    // Another test in this process may have mapped libmtp already. The checks on the mapping would
    // then prove nothing, so they are skipped.
    const bool mappedBefore = Mapped("libmtp");
    int n = 0;
    // These six cases have to come first: once a case from the other table has brought libmtp in,
    // its absence could no longer be checked.
    for (const Case& c : kNotLoaded) EXPECT_FALSE(DetectionLoadsTheModule(c, ++n)) << c.what;
    // Nothing but the module maps libmtp.
    if (!mappedBefore) {
        EXPECT_FALSE(Mapped("libmtp")) << "after the detections that need none";
    }
    // The count carries on from the first table, so these ten cases use folders 7 to 16.
    for (const Case& c : kLoaded) EXPECT_TRUE(DetectionLoadsTheModule(c, ++n)) << c.what;
    if (!mappedBefore) {
        EXPECT_TRUE(Mapped("libmtp")) << "the module brings it";
    }
}
}  // namespace
