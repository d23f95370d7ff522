// The component with Bluetooth phones, through its COM face, against BlueZ
// and obexd mocked on private buses.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/rigs/bluez/BluezRig.h"
#include "tests/tessaro/ComponentFixture.h"

namespace {
using namespace std::chrono;

// Drives the component as a client program would: a call on `device` starts an operation, Wait()
// gives its result code, and getters then read the state it left. SetUp leaves the component with
// no simulated devices and a search time of zero, StartPhone puts a mocked phone on private buses,
// and ConnectPhone takes the component through search, selection and connection, in that order.
// The tests then change the rig's folder, replies or speed and compare both the codes and the
// files on either side. The rig is shared through the fixture and works inside the fixture's
// temporary folder, so two rigs must not exist there at once.
class BluetoothComponent : public ComponentFixture {
  public:
    // The base runs first because `device` and `environment` are used only after it has set them
    // up. The search time of 0 keeps ordinary tests quick; a test that measures a search sets its
    // own value before it starts one.
    void SetUp() override {
        ComponentFixture::SetUp();
        Devices(nlohmann::json::array());
        SetFlag("NeedWireless");
        environment->Set("TESSARO_BLUETOOTH_SEARCH_MS", "0");
    }
    // The base is torn down while the rig's buses still exist, and the rig goes last. The other
    // order would take the buses away from a component that may still hold a session on them.
    void TearDown() override {
        ComponentFixture::TearDown();
        rig.reset();
    }
    // The rig with one adapter and a phone offering both services.
    void StartPhone() {
        rig = std::make_unique<BluezRig>(dir.path());
        rig->AddAdapter("hci0");
        phone = rig->AddDevice("hci0", "11:22:33:44:55:66", "Test phone");
        // The major class is (0x5A020C >> 8) & 0x1F = 2, which is a phone in the Bluetooth class
        // of device. The tests rely on this to see category 1.
        rig->SetClass(phone, 0x5A020C);
        rig->SetUuids(phone, {kObjectPushUuid, kFileTransferUuid});
    }
    // Returns the code of the connection alone. A failed search is recorded by EXPECT_EQ but does
    // not stop the method. Index 0 is the phone only as long as the rig has no other device, so a
    // test that adds one must select for itself.
    LONG ConnectPhone() {
        EXPECT_EQ(Detect(1), 0);
        device->SelectDevice(0);
        device->Connect(1);
        return Wait();
    }
    bool Connected() {
        // Neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an output that IsConnected left
        // unwritten reads as connected and cannot satisfy EXPECT_FALSE by accident.
        VARIANT_BOOL connected = -2;
        device->IsConnected(&connected);
        return connected != 0;
    }
    // Direction 1 copies from the computer to the phone and 2 from the phone to the computer; for
    // 2 the tests choose the row with SetItem first. The _bstr_t temporaries end with the
    // TransferFile statement, before Wait, so the strings passed in do not live as long as the
    // transfer.
    LONG Copy(const std::string& from, const std::string& to, LONG direction) {
        device->TransferFile(_bstr_t(from).get(), _bstr_t(to).get(), direction, 255);
        return Wait();
    }

    // Owned here so that a test can destroy it and build another with other services running.
    std::unique_ptr<BluezRig> rig;
    // What AddDevice returned for the phone; the rig's setters take it to say which device they
    // change.
    std::string phone;
};

TEST_F(BluetoothComponent, WithoutBluetoothABluetoothSearchSaysSo) {
    Devices({Phone("drive", 4)});
    struct Case {
        LONG mask;
        LONG code;
        LONG count;
    };
    // Bit 1 of the mask asks for Bluetooth: 1 and 4097 (4096 + 1) both fail with 26 and leave an
    // empty list, even though a simulated drive exists. Masks 0 and 4096 lack that bit and find
    // the drive, and 2 has a failure code of its own, 27.
    const Case cases[] = {{1, 26, 0}, {4097, 26, 0}, {0, 0, 1}, {4096, 0, 1}, {2, 27, 0}};
    auto check = [&](const char* setting) {
        for (const Case& c : cases) {
            EXPECT_EQ(Detect(c.mask), c.code) << setting << " mask " << c.mask;
            // Starts at -1, which no row expects, so a count that was never written fails the
            // comparison.
            LONG count = -1;
            device->GetDeviceCount(&count);
            EXPECT_EQ(count, c.count) << setting << " mask " << c.mask;
        }
    };
    check("no bus");
    rig = std::make_unique<BluezRig>(dir.path(), BluezRig::Parts{false, false});
    check("no bluetoothd");
    // The old rig has to go before the new one is made. Assignment alone would build the second
    // while the first still used the same folder.
    rig.reset();
    rig = std::make_unique<BluezRig>(dir.path(), BluezRig::Parts{true, false});
    check("no adapter");
}

TEST_F(BluetoothComponent, SimulatedInfraredAndBluetoothDevicesStillCount) {
    Devices({Phone("ir", 2, 5), Phone("sim", 1)});
    // No rig runs here, so the previous test's codes would be 27 for mask 2 and 26 for mask 1. One
    // simulated entry for the connection asked for is enough to turn either into 0.
    EXPECT_EQ(Detect(2), 0);
    EXPECT_EQ(Detect(1), 0);
    LONG count = 0;
    device->GetDeviceCount(&count);
    // Two entries are simulated but one is counted: the list holds what the last search, mask 1,
    // found, and the result of the search before it is not added.
    EXPECT_EQ(count, 1);
}

TEST_F(BluetoothComponent, FindsThePhonesBluezKnows) {
    StartPhone();
    // The digits after v name the company and those after p the product: 004C becomes Apple and
    // 1234 becomes model 0x1234, both checked below.
    rig->SetModalias(phone, "bluetooth:v004Cp1234d0102");
    const auto headset = rig->AddDevice("hci0", "AA:BB:CC:DD:EE:01", "Headset");
    rig->SetClass(headset, 0x240404);
    rig->AddDevice("hci0", "AA:BB:CC:DD:EE:02", "Tablet");
    EXPECT_EQ(Detect(1), 0);
    LONG count = 0;
    device->GetDeviceCount(&count);
    // Fatal, since the loop's checks mean little on a list of the wrong length.
    ASSERT_EQ(count, 3);
    // The order of the list is not assumed, so the phone is recognised by name. Without this flag
    // the test would pass if no device had that name.
    bool sawPhone = false;
    for (LONG i = 0; i < count; ++i) {
        device->SelectDevice(i);
        LONG type = 0, category = -1, model = -1;
        SHORT services = 0;
        device->GetConnectionType(&type);
        device->GetCategory(&category);
        device->GetServices(&services);
        device->GetModel(&model);
        EXPECT_EQ(type, 1);
        EXPECT_EQ(services, 255) << "unknown until detected";
        EXPECT_FALSE(Connected());
        if (Text(&IMobileDevice::GetDeviceName) != "Test phone") {
            // The headset has a class that is not a phone's and the tablet has no class set at
            // all; both end in category 0.
            EXPECT_EQ(category, 0);
            continue;
        }
        sawPhone = true;
        EXPECT_EQ(category, 1);
        EXPECT_EQ(model, 0x1234);
        EXPECT_EQ(Text(&IMobileDevice::GetSerialNumber), "11:22:33:44:55:66");
        EXPECT_EQ(Text(&IMobileDevice::GetManufacturer), "Apple");
    }
    EXPECT_TRUE(sawPhone);
}

TEST_F(BluetoothComponent, QuickAndFullSearchesTakeTheirTimeWithProgress) {
    StartPhone();
    // Replaces the 0 from SetUp. The quick search must last at least this long and the full one,
    // mask 4097, at least three times as long.
    environment->Set("TESSARO_BLUETOOTH_SEARCH_MS", "400");
    std::vector<steady_clock::duration> took;
    for (LONG mask : {1, 4097}) {
        const auto start = steady_clock::now();
        // Started directly and not through Detect, because phase and progress have to be sampled
        // while the search is still running.
        device->DetectDevices(mask);
        // Sampled as the program's wait does: the phase, and progress that moves.
        bool searching = false, partial = false;
        // Starts as non-zero so that the loop is entered; GetOperation brings it to 0 when the
        // search is over. The 20 second limit keeps a search that never ends from hanging the test
        // here.
        LONG operation = 1;
        while (operation != 0 && steady_clock::now() - start < seconds(20)) {
            LONG phase = 0;
            double progress = -1;
            device->GetPhase(&phase);
            device->GetProgress(&progress);
            searching = searching || phase == 1;
            // Only values strictly between 0 and 100 count. The initial -1, or a jump from 0
            // straight to 100, does not pass for progress.
            partial = partial || (phase == 1 && progress > 0 && progress < 100);
            std::this_thread::sleep_for(milliseconds(10));
            device->GetOperation(&operation);
        }
        EXPECT_EQ(Wait(), 0);
        took.push_back(steady_clock::now() - start);
        EXPECT_TRUE(searching) << mask;
        EXPECT_TRUE(partial) << mask;
    }
    EXPECT_GE(took[0], milliseconds(400));
    EXPECT_GE(took[1], milliseconds(1200));
    // With 400 ms the two should differ by about 800 ms (1200 - 400). Asking for 600 leaves room
    // for a quick search that was slow to finish.
    EXPECT_GE(took[1] - took[0], milliseconds(600)) << "a full search is the longer one";
}

TEST_F(BluetoothComponent, RemoveDevicesEndsADiscoveryAtOnce) {
    StartPhone();
    // At three times this value the full search would last a minute, so ending within 2 seconds
    // can only come from RemoveDevices.
    environment->Set("TESSARO_BLUETOOTH_SEARCH_MS", "20000");
    device->DetectDevices(4097);
    std::this_thread::sleep_for(milliseconds(200));
    const auto start = steady_clock::now();
    device->RemoveDevices();
    // Ending a search this way is no failure: the code is 0, and the list is empty although the
    // rig's phone was there to be found.
    EXPECT_EQ(Wait(), 0);
    EXPECT_LT(steady_clock::now() - start, seconds(2));
    LONG count = -1;
    device->GetDeviceCount(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(BluetoothComponent, ServicesComeFromTheServiceUuids) {
    StartPhone();
    struct Case {
        std::vector<std::string> uuids;
        SHORT services;
    };
    // The codes are bits that add up: object push is 1, file transfer is 16, and both give 1 + 16
    // = 17. A service of another kind adds nothing, so a phone offering only that gives 0 and not
    // the 255 of an undetected one.
    const Case cases[] = {{{kObjectPushUuid}, 1},
                          {{kFileTransferUuid}, 16},
                          {{kObjectPushUuid, kFileTransferUuid}, 17},
                          {{"0000110b-0000-1000-8000-00805f9b34fb"}, 0}};
    for (const Case& c : cases) {
        rig->SetUuids(phone, c.uuids);
        // A fresh search for each case makes the services unknown again, which the check for 255
        // confirms before DetectServices fills them in.
        EXPECT_EQ(Detect(1), 0);
        device->SelectDevice(0);
        SHORT services = 0;
        device->GetServices(&services);
        EXPECT_EQ(services, 255);
        device->DetectServices();
        EXPECT_EQ(Wait(), 0);
        device->GetServices(&services);
        EXPECT_EQ(services, c.services);
    }
}

TEST_F(BluetoothComponent, BrowsesCreatesRenamesAndDeletes) {
    StartPhone();
    std::filesystem::create_directories(rig->Phone() / "Pictures" / "Camera");
    WriteFile(rig->Phone() / "note.txt", "hello");
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_TRUE(Connected());
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Pictures", "note.txt"}));
    LONG memories = 0;
    device->GetMemoryCount(&memories);
    EXPECT_EQ(memories, 1);

    device->GoDown(0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Camera"}));
    device->GoUp();
    EXPECT_EQ(Wait(), 0);
    // Leaves the root again so that GoToRoot has a level to climb.
    device->GoDown(0);
    Wait();
    device->GoToRoot();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Pictures", "note.txt"}));

    device->CreateFolder(_bstr_t("Music").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(Listing().empty()) << "the new folder is the current one";
    device->GoUp();
    Wait();
    // Rows are looked up by name from here on, because the new Music folder can shift the
    // positions used earlier.
    device->RenameItem(RowOf("note.txt"), _bstr_t("renamed.txt").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(rig->Phone() / "renamed.txt"), "hello");
    // Pictures still contains Camera, so this also covers deleting a folder that is not empty.
    device->DeleteItem(RowOf("Pictures"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Music", "renamed.txt"}));
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "Pictures"));

    device->Disconnect();
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(Connected());
    // Asks the rig and not the component: Disconnect has to end the session in obexd as well as
    // change what IsConnected reports.
    EXPECT_EQ(rig->Sessions(), 0u);
}

TEST_F(BluetoothComponent, CopiesBothWaysAndCancelLeavesNothing) {
    StartPhone();
    std::string bytes(250000, '\0');
    // The pattern repeats every 251 bytes, which does not divide the usual power-of-two block
    // sizes. A block that is lost, repeated or swapped therefore changes the content even when the
    // length is right.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    WriteFile(dir.path() / "local.bin", bytes);
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_EQ(Copy((dir.path() / "local.bin").string(), "phone.bin", 1), 0);
    EXPECT_EQ(ReadAll(rig->Phone() / "phone.bin"), bytes);
    SetItem(RowOf("phone.bin"));
    EXPECT_EQ(Copy("phone.bin", (dir.path() / "back.bin").string(), 2), 0);
    EXPECT_EQ(ReadAll(dir.path() / "back.bin"), bytes);

    // 2000 bytes each 20 ms makes the 250000 bytes last about 2.5 seconds, so the cancel after 300
    // ms falls in the middle of the transfer. The pace stays in force for the copy back further
    // down.
    rig->Pace(2000, 20);
    device->TransferFile(_bstr_t((dir.path() / "local.bin").string()).get(),
                         _bstr_t("slow.bin").get(), 1, 255);
    std::this_thread::sleep_for(milliseconds(300));
    double progress = 0;
    device->GetProgress(&progress);
    EXPECT_GT(progress, 0.0);
    EXPECT_LT(progress, 100.0);
    device->CancelTransfer();
    EXPECT_EQ(Wait(), 24);
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "slow.bin"));
    EXPECT_TRUE(Connected());

    // The destination already exists this time. A cancelled copy must leave its old content whole,
    // so neither truncating it at the start nor deleting it on failure would pass.
    WriteFile(dir.path() / "keep.bin", "precious");
    SetItem(RowOf("phone.bin"));
    device->TransferFile(_bstr_t("phone.bin").get(),
                         _bstr_t((dir.path() / "keep.bin").string()).get(), 2, 255);
    std::this_thread::sleep_for(milliseconds(300));
    device->CancelTransfer();
    EXPECT_EQ(Wait(), 24);
    EXPECT_EQ(ReadAll(dir.path() / "keep.bin"), "precious");
}

TEST_F(BluetoothComponent, PhoneVanishingMidTransferIs24AndDisconnected) {
    StartPhone();
    WriteFile(rig->Phone() / "big.bin", std::string(200000, 'v'));
    ASSERT_EQ(ConnectPhone(), 0);
    // The 200000 bytes take about 2 seconds at this pace, so the phone disappears at 300 ms with
    // the transfer unfinished. The code is the same 24 as for a cancel, but here the connection is
    // lost too.
    rig->Pace(2000, 20);
    SetItem(0);
    device->TransferFile(_bstr_t("big.bin").get(), _bstr_t((dir.path() / "got.bin").string()).get(),
                         2, 255);
    std::this_thread::sleep_for(milliseconds(300));
    rig->Vanish();
    EXPECT_EQ(Wait(), 24);
    EXPECT_FALSE(Connected());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "got.bin"));
}

TEST_F(BluetoothComponent, ObexResponsesBecomeObexCodes) {
    StartPhone();
    std::filesystem::create_directories(rig->Phone() / "sub");
    ASSERT_EQ(ConnectPhone(), 0);
    struct Case {
        const char* method;
        const char* message;
        LONG code;
    };
    // The code follows the number that HTTP gives the same response: 400 + n becomes 4352 + n and
    // 500 + n becomes 4608 + n. Not Found is 404, so 4352 + 4 = 4356; Service Unavailable is 503,
    // so 4608 + 3 = 4611. The two database responses have their own range from 4864.
    const Case cases[] = {{"ChangeFolder", "Not Found", 4356},
                          {"ChangeFolder", "Unauthorized", 4353},
                          {"Delete", "Forbidden", 4355},
                          {"Delete", "Precondition Failed", 4364},
                          {"CreateFolder", "Database Full", 4864},
                          {"CreateFolder", "Database Locked", 4865},
                          {"ListFolder", "Service Unavailable", 4611},
                          {"ListFolder", "Internal Server Error", 4608}};
    for (const Case& c : cases) {
        rig->Fail(c.method, "org.bluez.obex.Error.Failed", c.message);
        const std::string method = c.method;
        if (method == "ChangeFolder") device->GoDown(0);
        if (method == "Delete") device->DeleteItem(0);
        if (method == "CreateFolder") device->CreateFolder(_bstr_t("new").get());
        if (method == "ListFolder") device->Refresh();
        EXPECT_EQ(Wait(), c.code) << c.method << " " << c.message;
        // Takes the failure back before the next row, which may use another method.
        rig->Fail(c.method, "", "");
        // A refusal by the phone is an answer over a working session, so it must not be treated as
        // a lost connection.
        EXPECT_TRUE(Connected());
    }
    EXPECT_TRUE(std::filesystem::exists(rig->Phone() / "sub"));
}

// The phone's OBEX response, by name, is the component's reason for the failure.
TEST_F(BluetoothComponent, TheObexResponseIsTheReasonOfTheFailure) {
    StartPhone();
    std::filesystem::create_directories(rig->Phone() / "sub");
    ASSERT_EQ(ConnectPhone(), 0);
    rig->Fail("Delete", "org.bluez.obex.Error.Failed", "Forbidden");
    device->DeleteItem(0);
    EXPECT_EQ(Wait(), 4355);
    _variant_t value;
    EXPECT_EQ(device->GetOption(_bstr_t("LastFailure").get(), &value), S_OK);
    // Fatal because bstrVal may be read only when the variant holds a string.
    ASSERT_EQ(value.vt, VT_BSTR);
    // The `true` makes _bstr_t copy the string. Without the copy both it and `value` would free
    // the same BSTR.
    EXPECT_EQ(_bstr_t(value.bstrVal, true).narrow(), "org.bluez.obex.Error.Failed: Forbidden");
    rig->Fail("Delete", "", "");
}

TEST_F(BluetoothComponent, ASessionThatCannotBeMadeIs21AndCancelConnectAbandonsIt) {
    StartPhone();
    rig->Fail("CreateSession", "org.bluez.obex.Error.Failed", "Host is down");
    EXPECT_EQ(ConnectPhone(), 21);
    EXPECT_FALSE(Connected());
    rig->Fail("CreateSession", "", "");

    // The session would be ready after 800 ms and the cancel comes at 100 ms, so about 700 ms
    // remain. Wait returning in under 600 ms shows that the component did not sit out obexd's
    // reply.
    rig->CreateDelay(800);
    device->Connect(1);
    std::this_thread::sleep_for(milliseconds(100));
    const auto start = steady_clock::now();
    device->CancelConnect();
    EXPECT_EQ(Wait(), 21);
    EXPECT_LT(steady_clock::now() - start, milliseconds(600));
    EXPECT_FALSE(Connected());
    // The session obexd still makes goes as soon as it comes, while the
    // component sits idle: the phone's radio link is not kept up.
    const auto deadline = steady_clock::now() + seconds(5);
    while (rig->Sessions() != 0 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(rig->Sessions(), 0u) << "the abandoned session is still open";
    rig->CreateDelay(0);
    device->Connect(1);
    EXPECT_EQ(Wait(), 0);
    // Exactly one: an abandoned session that was still open would make it two, and a removal that
    // hit the new session would make it none.
    EXPECT_EQ(rig->Sessions(), 1u) << "the abandoned session was removed";
}

// Files staged by the component for block I/O, under XDG_RUNTIME_DIR.
size_t StagedFiles(const std::filesystem::path& run) {
    size_t files = 0;
    // Walks the subfolders too but counts regular files only, so an empty folder left behind is
    // not held against the component.
    for (const auto& e : std::filesystem::recursive_directory_iterator(run))
        if (e.is_regular_file()) ++files;
    return files;
}

// The phone hands a file over whole: the block read fetches it at OpenFile
// and the block write puts it at CloseFile. Both show that transfer's
// progress and stop on CancelTransfer, leaving nothing on either side.
TEST_F(BluetoothComponent, BlockIoMovesTheFileAtOpenAndCloseWithProgressAndCancel) {
    const auto run = dir.path() / "run";
    std::filesystem::create_directories(run);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    StartPhone();
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 % 253);
    WriteFile(rig->Phone() / "big.bin", bytes);
    ASSERT_EQ(ConnectPhone(), 0);
    rig->Pace(4000, 20);  // a second for the file
    // True if some sample lies strictly between 0 and 100; the end values alone prove no progress.
    const auto partly = [](const std::vector<double>& seen) {
        return std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0 && p < 100; });
    };
    // To be called with an operation started and not yet waited for. The clock starts after the
    // sleep, so the 2 seconds measure the cancel alone.
    const auto cancelLater = [this] {
        std::this_thread::sleep_for(milliseconds(300));
        const auto start = steady_clock::now();
        device->CancelTransfer();
        EXPECT_EQ(Wait(), 24);
        EXPECT_LT(steady_clock::now() - start, seconds(2));
    };

    SetItem(RowOf("big.bin"));
    // Mode 2 opens for reading and 1, further down, for writing with the size announced. At this
    // pace the fetch takes 200000 / 4000 * 20 ms = 1 second, long enough to watch and to cancel at
    // 300 ms.
    device->OpenFile(_bstr_t("big.bin").get(), 2, 0);
    std::vector<double> seen;
    EXPECT_EQ(WaitWatching(seen), 0);
    EXPECT_TRUE(partly(seen)) << "no progress while the phone hands the file over";
    std::string got;
    LONG state = 0;
    device->GetFileState(&state);
    while (state == 1) {
        device->ReadBlock();
        // Fatal, since a read that kept failing without changing the state would loop for ever.
        ASSERT_EQ(Wait(), 0);
        SAFEARRAY* raw = nullptr;
        device->GetBlock(&raw);
        // `block` takes over the array and `data` locks it. Declared in this order, the lock is
        // released before the array is destroyed, which a locked array would refuse.
        com::UniqueSafeArray block(raw);
        com::SafeArrayLock data(block.get());
        got.append(reinterpret_cast<const char*>(data.data()), data.size());
        device->GetFileState(&state);
    }
    EXPECT_EQ(got, bytes);
    device->CloseFile();
    EXPECT_EQ(Wait(), 0);

    device->OpenFile(_bstr_t("big.bin").get(), 2, 0);
    cancelLater();
    device->GetFileState(&state);
    EXPECT_EQ(state, 0) << "a cancelled fetch opens nothing";
    // Closing when the cancelled open left nothing open still gives 0.
    device->CloseFile();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(StagedFiles(run), 0u);

    // Leaves CloseFile running without a Wait, so that the caller can either watch the transfer or
    // cancel it. The 200000 bytes go as three blocks of 65536 and a last one of 3392.
    const auto writeAll = [&](const std::string& name) {
        device->OpenFile(_bstr_t(name).get(), 1, static_cast<LONG>(bytes.size()));
        ASSERT_EQ(Wait(), 0);
        for (size_t done = 0; done < bytes.size(); done += 65536) {
            const size_t n = std::min<size_t>(65536, bytes.size() - done);
            SendBlock(bytes, done, n);
            ASSERT_EQ(Wait(), 0);
        }
        device->CloseFile();
    };
    writeAll("up.bin");
    // The samples of the read are dropped; otherwise they would satisfy the check meant for the
    // write.
    seen.clear();
    EXPECT_EQ(WaitWatching(seen), 0);
    EXPECT_TRUE(partly(seen)) << "no progress while the file goes to the phone";
    EXPECT_EQ(ReadAll(rig->Phone() / "up.bin"), bytes);

    writeAll("gone.bin");
    cancelLater();
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "gone.bin"));
    EXPECT_TRUE(Connected());
    EXPECT_EQ(StagedFiles(run), 0u);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// A file the phone saved after the component's last listing (a photo just
// taken) is neither replaced by a copy of the same name nor deleted when
// that copy fails; a failed copy of a new name leaves nothing of itself.
TEST_F(BluetoothComponent, AFileThePhoneSavedSinceTheListingIsNeverReplacedNorDeleted) {
    StartPhone();
    const auto local = dir.path() / "ours.jpg";
    WriteFile(local, "the tester's picture");
    ASSERT_EQ(ConnectPhone(), 0);
    struct Case {
        const char* name;
        bool failing;
        bool blocks;
    };
    // Each way of copying, whole or in blocks, is tried with a transfer that would work and one
    // set to fail. The failing rows matter because clearing up after a failed copy could delete
    // the phone's photo under that name.
    const Case cases[] = {{"a.jpg", false, false},
                          {"b.jpg", true, false},
                          {"c.jpg", false, true},
                          {"d.jpg", true, true}};
    for (const Case& c : cases) {
        const std::string ours = ReadAll(local);
        // The block write is opened and filled while the name is still free on the phone, so the
        // clash can only be noticed at CloseFile.
        if (c.blocks) {
            device->OpenFile(_bstr_t(c.name).get(), 1, static_cast<LONG>(ours.size()));
            ASSERT_EQ(Wait(), 0);
            SendBlock(ours, 0, ours.size());
            ASSERT_EQ(Wait(), 0);
        }
        // Written straight into the phone's folder with no Refresh afterwards, so the component's
        // listing does not know of it.
        WriteFile(rig->Phone() / c.name, "the phone's own photo");
        if (c.failing) rig->Fail("Transfer", "org.bluez.obex.Error.Failed", "");
        if (c.blocks) {
            device->CloseFile();
            EXPECT_EQ(Wait(), 83) << c.name;
        } else {
            EXPECT_EQ(Copy(local.string(), c.name, 1), 83) << c.name;
        }
        rig->Fail("Transfer", "", "");
        EXPECT_EQ(ReadAll(rig->Phone() / c.name), "the phone's own photo") << c.name;
    }
    rig->Fail("Transfer", "org.bluez.obex.Error.Failed", "");
    // With no file of that name on the phone the failure is reported as 24 and not 83, and the
    // remains of the copy are removed.
    EXPECT_EQ(Copy(local.string(), "new.jpg", 1), 24);
    rig->Fail("Transfer", "", "");
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "new.jpg"));
    EXPECT_TRUE(Connected());
}

TEST_F(BluetoothComponent, SendsByObjectPushToAPhoneNotConnected) {
    StartPhone();
    WriteFile(dir.path() / "card.vcf", "BEGIN:VCARD");
    // Searching and selecting are enough for SendFile. It opens a session of its own, and the
    // checks at the end show that none remains and that the device never counts as connected.
    EXPECT_EQ(Detect(1), 0);
    device->SelectDevice(0);
    device->SendFile(_bstr_t((dir.path() / "card.vcf").string()).get(),
                     _bstr_t("contact.vcf").get(), 255, 1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(rig->Phone() / "contact.vcf"), "BEGIN:VCARD");
    EXPECT_FALSE(Connected());
    EXPECT_EQ(rig->Sessions(), 0u);
}
}  // namespace
