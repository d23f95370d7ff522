/*
 * Follows a device from detection through connecting, storage queries and repair to disconnection,
 * including faults, cancelling and a storage that vanishes. The device list carries the simulated
 * behaviour, such as latency_ms and faults, so it is written before Detect or ConnectTo. Calls
 * that do device work return while it runs: GetOperation tells what is running, and Wait gives the
 * result code once it is idle. Latency is added where a test must catch an operation midway.
 */
#include "tests/tessaro/ComponentFixture.h"

namespace {
using Connection = ComponentFixture;

TEST_F(Connection, IdentityAndServicesOfAWirelessPhone) {
    auto phone = Phone("Nokia", 1);
    phone["services"] = 17;
    Devices({phone});
    SetFlag("NeedWireless");
    // Detect is enough to make device 0 current, with no SelectDevice call; the identity accessors
    // below work without a connection.
    ASSERT_EQ(Detect(), 0);
    LONG type = 0, category = 0, model = 0, current = -1;
    SHORT services = 0;
    device->GetCurrentDevice(&current);
    device->GetConnectionType(&type);
    device->GetCategory(&category);
    device->GetModel(&model);
    device->GetServices(&services);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(category, 1);
    EXPECT_EQ(model, 3);
    // 255 stands for services not yet looked up, even though the list already says 17;
    // DetectServices replaces it.
    EXPECT_EQ(services, 255) << "not detected yet";
    EXPECT_EQ(Text(&IMobileDevice::GetManufacturer), "Maker");
    EXPECT_EQ(Text(&IMobileDevice::GetSerialNumber), "SN1");
    EXPECT_EQ(Text(&IMobileDevice::GetFirmware), "1.0");
    device->DetectServices();
    EXPECT_EQ(Wait(), 0);
    device->GetServices(&services);
    EXPECT_EQ(services, 17);
}

TEST_F(Connection, ConnectListsTheRootAndDisconnectEndsIt) {
    Devices({Phone("usb")});
    WriteFile(Storage("usb") / "a.txt", "abc");
    EXPECT_EQ(ConnectTo(), 0);
    VARIANT_BOOL connected = 0;
    device->IsConnected(&connected);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.txt"});
    LONG memories = 0, used = -1, free = -1;
    device->GetMemoryCount(&memories);
    EXPECT_EQ(memories, 1);
    // A memory is selected before its name and sizes are read.
    device->SelectMemory(0);
    device->GetMemoryUsed(&used);
    device->GetMemoryFree(&free);
    EXPECT_EQ(Text(&IMobileDevice::GetMemoryName), "Internal memory");
    EXPECT_GE(used, 0);
    // Depends on the disk with the temporary folder having free space.
    EXPECT_GT(free, 0);

    device->Disconnect();
    EXPECT_EQ(Wait(), 0);
    device->IsConnected(&connected);
    EXPECT_EQ(connected, 0);
    device->Refresh();
    EXPECT_EQ(Wait(), 21) << "no storage work without a connection";
}

// One device fails to connect with 21, a plain fault; the other with 264, which RecreateDatabase
// can clear.
TEST_F(Connection, SimulatedFaultsAndTheDatabaseRepair) {
    auto failing = Phone("failing");
    failing["faults"] = {{"Connect", 21}};
    auto ipod = Phone("ipod", 4, 6);
    ipod["faults"] = {{"Connect", 264}};
    ipod["latency_ms"] = 100;  // long enough to see the repair run
    Devices({failing, ipod});
    EXPECT_EQ(ConnectTo(0), 21);
    VARIANT_BOOL connected = 1;
    device->IsConnected(&connected);
    EXPECT_EQ(connected, 0);

    device->SelectDevice(1);
    device->Connect(2);
    EXPECT_EQ(Wait(), 264);
    device->RecreateDatabase();
    // Read straight after the call, while the 100 ms latency keeps the repair running.
    LONG operation = 0;
    device->GetOperation(&operation);
    EXPECT_EQ(operation, 20);
    EXPECT_EQ(Wait(), 0);
    // The device list was not rewritten in between, so the test itself did not remove the fault.
    device->Connect(2);
    EXPECT_EQ(Wait(), 0) << "the repair cleared the database fault";
}

TEST_F(Connection, CancelConnectStopsASlowConnection) {
    auto slow = Phone("slow", 1);
    slow["latency_ms"] = 5000;
    Devices({slow});
    SetFlag("NeedWireless");
    Detect();
    device->Connect(1);
    // Long enough for the connection to get under way, yet far short of its 5000 ms, so the cancel
    // arrives in the middle.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    LONG phase = 0;
    device->GetPhase(&phase);
    EXPECT_EQ(phase, 16);
    device->CancelConnect();
    // Without the cancel, the connection would end well inside Wait's 20 seconds, so the code 21,
    // and not a timeout, shows that it was stopped.
    EXPECT_EQ(Wait(), 21);
}

// Nobody asks: the component notices a storage gone while idle, and says so
// without touching the device on the caller's thread.
TEST_F(Connection, AFolderRemovedWhileIdleReadsAsDisconnected) {
    Devices({Phone("usb")});
    ASSERT_EQ(ConnectTo(), 0);
    std::filesystem::remove_all(Storage("usb"));
    VARIANT_BOOL connected = 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Only IsConnected is called here, so no operation can be what uncovers the loss. The deadline
    // turns a missed loss into a failed check instead of an endless loop.
    while (connected != 0 && std::chrono::steady_clock::now() < deadline) {
        EXPECT_EQ(device->IsConnected(&connected), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(connected, 0);
    LONG memories = -1;
    device->GetMemoryCount(&memories);
    EXPECT_EQ(memories, 0);
    device->Refresh();
    EXPECT_EQ(Wait(), 21) << "an operation started after the storage went";
}

// No device list is written and nothing is detected, so there is no current device and index 3 is
// out of range.
TEST_F(Connection, AccessorsWithNoDeviceLeaveTheCallersValue) {
    // A marker value: S_FALSE counts as success to SUCCEEDED, so a caller may read the variable,
    // and it must be unchanged.
    LONG category = 0xFFFF;
    EXPECT_EQ(device->GetCategory(&category), S_FALSE);
    EXPECT_EQ(category, 0xFFFF);
    EXPECT_EQ(device->SelectDevice(3), E_INVALIDARG);
    _bstr_t name;
    device->GetDeviceName(name.GetAddress());
    EXPECT_EQ(name.get(), nullptr);
}
}  // namespace

namespace {
using Operations = ComponentFixture;

// An operation's code reads from the moment its call returns until it ends.
TEST_F(Operations, CodesAreVisibleFromTheCallUntilTheEnd) {
    auto slow = Phone("slow", 1);
    // Keeps each operation running long enough for GetOperation to see its code right after the
    // call.
    slow["latency_ms"] = 150;
    slow["inbox"] = "";
    Devices({slow});
    SetFlag("NeedWireless");
    Detect();
    const auto local = dir.path() / "note.txt";
    WriteFile(local, "hello");
    struct Case {
        const char* name;
        std::function<void()> start;
        LONG code;
    };
    // Order matters at the end: Disconnect needs the connection made by Connect. The first three
    // run with no connection and must still end with 0.
    const Case cases[] = {
        {"DetectServices", [&] { device->DetectServices(); }, 14},
        {"SendFile",
         [&] {
             // Both temporary strings are freed as soon as SendFile returns, while the transfer is
             // still running, so the component can't go on using the caller's pointers.
             device->SendFile(_bstr_t(local.string()).get(), _bstr_t("note.txt").get(), 255, 1);
         },
         3},
        {"RecreateDatabase", [&] { device->RecreateDatabase(); }, 20},
        {"Connect", [&] { device->Connect(1); }, 6},
        {"Disconnect", [&] { device->Disconnect(); }, 7},
    };
    for (const Case& c : cases) {
        c.start();
        LONG operation = 0;
        device->GetOperation(&operation);
        EXPECT_EQ(operation, c.code) << c.name;
        EXPECT_EQ(Wait(), 0) << c.name;
        device->GetOperation(&operation);
        EXPECT_EQ(operation, 0) << c.name;
    }
    // Checked after the loop, so the sent file must also have outlasted the repair, the connection
    // and the disconnection.
    EXPECT_EQ(ReadAll(Storage("slow") / "note.txt"), "hello");
}
}  // namespace
