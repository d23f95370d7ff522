// The Bluetooth driver, and sd-bus with it, is loaded for a detection only
// when the system bus could answer: its address names something that is
// there, or a transport whose presence cannot be told from a path.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/com/Variant.h"
#include "tessaro/BusPresence.h"
#include "tessaro/Component.h"
#include "tessaro/Drivers.h"
#include "tests/support/ComponentWait.h"
#include "tests/support/TempDir.h"

namespace {
namespace fs = std::filesystem;

struct AddressCase {
    std::string address;
    bool mayAnswer;
};

TEST(BusPresence, AnAddressMayAnswerUnlessEachOfItsSocketPathsIsMissing) {
    TempDir dir;
    const std::string there = (dir.path() / "system_bus_socket").string();
    std::ofstream{there};
    const std::string file = (dir.path() / "file").string();
    std::ofstream{file};
    const std::string gone = (dir.path() / "gone").string();
    const AddressCase cases[] = {
        {"unix:path=" + gone, false},
        {"unix:path=" + gone + ",guid=0123456789abcdef0123456789abcdef", false},
        {"unix:guid=0123,path=" + gone, false},
        {"unix:path=" + file + "/socket", false},  // under a file: nothing can be there
        {"unix:path=" + gone + ";unix:path=" + gone + "2", false},
        {"unix:path=" + there, true},
        {"unix:path=" + gone + ";unix:path=" + there, true},
        {"unix:path=" + gone + ";tcp:host=localhost,port=4000", true},
        {"unix:abstract=/tmp/dbus-quillon", true},
        {"unix:tmpdir=/tmp", true},
        {"tcp:host=localhost,port=4000", true},
        {"unix:path=%2Fnonexistent%2Fquillon", false},  // escaped, and missing
        {"unix:path=%2", true},                         // cannot be read
        {"unix:path=", true},
        {"", true},  // sd-bus's default then: never ruled out on a guess
    };
    for (const AddressCase& c : cases)
        EXPECT_EQ(tessaro::BusMayAnswer(c.address), c.mayAnswer) << c.address;
}

class BusPresenceDetection : public ::testing::Test {
  public:
    // Searches Bluetooth alone with the system bus at `address`, the driver's
    // module in a folder of this case's own: whether it loaded the module,
    // and what the detection answered.
    std::pair<bool, LONG> Detect(const std::string& address, int n) {
        const fs::path here = dir.path() / std::to_string(n);
        fs::create_directories(here / "modules");
        fs::create_symlink(QUILLON_BLUETOOTH_MODULE, here / "modules" / "libtessaro-bluetooth.so");
        tessaro::Environment env;
        env.stateBase = here / "state";
        env.systemBus = address;
        env.sessionBus = "unix:path=/nonexistent/quillon-no-bus";
        env.stagingRoot = here;
        env.moduleFolder = here / "modules";
        tessaro::Component component{tessaro::Environment(env)};
        EXPECT_EQ(component.SetOption("NeedWireless", _variant_t::Bool(1)), S_OK);
        component.DetectDevices(1);
        const LONG result = WaitForOperation(component, address);
        return {tessaro::DriverAtHand(env, "bluetooth") != nullptr, result};
    }
    TempDir dir;
};

// Either way the search finds no radio and says so with the same code.
TEST_F(BusPresenceDetection, TheBluetoothModuleIsLoadedOnlyWhenTheSystemBusCouldAnswer) {
    const std::string there = (dir.path() / "system_bus_socket").string();
    std::ofstream{there};  // something there, though no bus answers on it
    const auto [loadedWithout, codeWithout] = Detect("unix:path=/nonexistent/quillon-no-bus", 1);
    EXPECT_FALSE(loadedWithout);
    EXPECT_EQ(codeWithout, 26);
    const auto [loadedWith, codeWith] = Detect("unix:path=" + there, 2);
    EXPECT_TRUE(loadedWith);
    EXPECT_EQ(codeWith, 26);
}
}  // namespace
