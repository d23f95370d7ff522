// The Bluetooth driver itself, against the rig: BlueZ and obexd mocked on
// private buses, a folder standing for the phone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "tessaro/Codes.h"
#include "tessaro/bluetooth/Driver.h"
#include "tests/rigs/bluez/BluezRig.h"
#include "tests/support/FifoWatch.h"
#include "tests/support/TempDir.h"

namespace {
using namespace tessaro;
using namespace std::chrono;

// Exercises the driver directly, so each call returns its result code and there is no separate
// wait. The fixture builds a rig with one phone; Phone() takes that device out of a search and
// Connected() also opens its session, after which the tests compare listings, codes and the files
// in the phone's folder. TestProgress runs through these calls in both directions: the driver
// reports phase and percentage into it and reads the cancel flag from it. Tests that interrupt a
// call do so from a helper thread, which must be joined before the test ends.
class TestProgress : public Progress {
  public:
    void SetPhase(LONG p) override { phase = p; }
    // `partial` stays set once a value strictly between 0 and 100 has been seen. `percent` alone
    // would show only where the operation ended.
    void SetPercent(double p) override {
        percent = p;
        if (p > 0 && p < 100) partial = true;
    }
    bool Cancelled() const override { return cancel.load(); }
    // Sleeps in slices of 2 ms so that a cancel from another thread ends the pause almost at once.
    // The result is false when cancelled, which tells the caller to stop.
    bool Pause(int ms) override {
        const auto end = steady_clock::now() + milliseconds(ms);
        while (steady_clock::now() < end && !cancel) std::this_thread::sleep_for(milliseconds(2));
        return !cancel;
    }
    LONG phase = 0;
    double percent = 0;
    bool partial = false;
    // Atomic because a helper thread sets it while the driver polls it. The other fields are
    // plain, so the tests read them after the call has returned.
    std::atomic<bool> cancel{false};
};

// The stream is a temporary, so the file is flushed and closed by the time the function returns,
// and the driver can read it straight away. Existing content is replaced.
void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
// A file that cannot be opened reads as empty, so a comparison with real content fails for a
// missing file too.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern slowly so that blocks
    // differ. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// Gives each test a rig with one adapter and one phone offering both services. Devices handed out
// by the helpers belong to the test and end with its body, before the rig they talk to.
class BluetoothDriver : public ::testing::Test {
  protected:
    void SetUp() override {
        rig = std::make_unique<BluezRig>(dir.path());
        rig->AddAdapter("hci0");
        phonePath = rig->AddDevice("hci0", "11:22:33:44:55:66", "Test phone");
        rig->SetClass(phonePath, 0x5A020C);
        rig->SetUuids(phonePath, {kObjectPushUuid, kFileTransferUuid});
    }
    // The phone as the search finds it.
    std::unique_ptr<bt::BluetoothDevice> Phone() {
        TestProgress progress;
        // A search time of 0 lists what BlueZ already knows without waiting for discovery. The
        // last two arguments are the part of the percentage scale that the search may fill.
        auto found = bt::Search(0, progress, 0, 100);
        for (auto& device : found.devices)
            if (device->Info().path == phonePath) return std::move(device);
        ADD_FAILURE() << "the phone was not found";
        return nullptr;
    }
    // The checks are not fatal, so the device is returned even when the connection failed; the
    // failure is already recorded by then.
    std::unique_ptr<bt::BluetoothDevice> Connected() {
        auto phone = Phone();
        TestProgress progress;
        EXPECT_EQ(phone->Connect(1, progress), 0);
        EXPECT_TRUE(phone->IsConnected());
        return phone;
    }
    // The names as the phone gave them, in the order of the driver's listing, so that an index
    // here is a row there.
    static std::vector<std::string> Names(const bt::BluetoothDevice& d) {
        std::vector<std::string> names;
        for (const auto& item : *d.Items()) names.push_back(item.rawName);
        return names;
    }
    // Gives the number of rows when the name is absent, which is one past the last valid row. A
    // caller that is not sure of the name has to compare it with the size first.
    static size_t Row(const bt::BluetoothDevice& d, const std::string& name) {
        const auto names = Names(d);
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    // Declared before the rig and therefore destroyed after it: the folder must outlast the rig
    // that works in it.
    TempDir dir;
    std::unique_ptr<BluezRig> rig;
    std::string phonePath;
};

TEST_F(BluetoothDriver, SearchListsKnownDevicesAndWhatDiscoveryAdds) {
    rig->AddDevice("hci0", "AA:BB:CC:DD:EE:01", "Headset");
    TestProgress progress;
    // The second device appears 150 ms into a search of 600 ms, so it can be listed only if the
    // search also takes in what turns up while it runs.
    std::thread later([this] {
        std::this_thread::sleep_for(milliseconds(150));
        rig->AddDevice("hci0", "AA:BB:CC:DD:EE:02", "Found later");
    });
    const auto start = steady_clock::now();
    auto found = bt::Search(600, progress, 0, 50);
    // Joined before the checks, as destroying a thread that is still joinable ends the program.
    later.join();
    // Already knowing some devices does not cut the search short.
    EXPECT_GE(steady_clock::now() - start, milliseconds(600));
    EXPECT_TRUE(found.available);
    std::vector<std::string> names;
    for (const auto& d : found.devices) names.push_back(d->Ident().name);
    // Sorted because the order of the search results is not part of what is tested.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Found later", "Headset", "Test phone"}));
    EXPECT_TRUE(progress.partial);
    // The search was given the range 0 to 50 and must end on its upper bound, leaving the rest of
    // the scale to the caller.
    EXPECT_EQ(progress.percent, 50);
}

TEST_F(BluetoothDriver, CancelEndsDiscoveryAtOnce) {
    TestProgress progress;
    // The cancel comes 100 ms into a search of 20 seconds, so returning within 3 seconds is due to
    // the flag and not to the search running out.
    std::thread cancel([&progress] {
        std::this_thread::sleep_for(milliseconds(100));
        progress.cancel = true;
    });
    const auto start = steady_clock::now();
    bt::Search(20000, progress, 0, 100);
    cancel.join();
    EXPECT_LT(steady_clock::now() - start, seconds(3));
    // Discovery was stopped on the adapter, not left running.
    const auto reply = rig->System().Call(
        "org.bluez", "/org/bluez/hci0", "org.freedesktop.DBus.Properties", "Get",
        [](sd_bus_message* m) {
            // "ss" announces two strings, the interface and the property whose value is wanted.
            return sd_bus_message_append(m, "ss", "org.bluez.Adapter1", "Discovering");
        });
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply.args.items.at(0).Bool());
}

// Does not use the fixture, since that would start a rig with an adapter and these cases need the
// earlier stages. They go up one step at a time: no bus, a bus without bluetoothd, bluetoothd
// without an adapter.
TEST(BluetoothSearch, NoBusNoBluezOrNoAdapterIsUnavailable) {
    TempDir dir;
    TestProgress progress;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    EXPECT_FALSE(bt::Search(0, progress, 0, 100).available);
    {
        // The inner scope destroys this rig before the next one is built in the same folder.
        BluezRig rig(dir.path(), {.bluetoothd = false, .obexd = false});
        EXPECT_FALSE(bt::Search(0, progress, 0, 100).available);
    }
    BluezRig rig(dir.path(), {.bluetoothd = true, .obexd = false});
    EXPECT_FALSE(bt::Search(0, progress, 0, 100).available);
    rig.AddAdapter("hci0");
    // With an adapter but no devices the search is available and empty, which is how a caller
    // tells "nothing found" from "no Bluetooth".
    const auto found = bt::Search(0, progress, 0, 100);
    EXPECT_TRUE(found.available);
    EXPECT_TRUE(found.devices.empty());
}

TEST_F(BluetoothDriver, IdentityComesFromBluez) {
    // Read as company 0075, product 0100 and version 0200. The company is turned into a name and
    // the product into a number, but the version stays text, so its leading zero is kept.
    rig->SetModalias(phonePath, "bluetooth:v0075p0100d0200");
    const auto phone = Phone();
    const Identity& id = phone->Ident();
    EXPECT_EQ(id.name, "Test phone");
    EXPECT_EQ(id.connection, 1);
    EXPECT_EQ(id.category, 1);
    EXPECT_EQ(id.serial, "11:22:33:44:55:66");
    EXPECT_EQ(id.manufacturer, "Samsung");
    EXPECT_EQ(id.model, 0x0100);
    EXPECT_EQ(id.firmware, "0200");
}

TEST(BluetoothIdentity, CategoryServicesAndMakerTables) {
    struct Category {
        uint32_t cls;
        const char* icon;
        LONG category;
    };
    // The major class (cls >> 8) & 0x1F decides first: 0x5A020C and 0x000204 both give 2 and
    // category 1. Under major class 1 the minor class counts, (cls & 0xFF) >> 2: 0x10 and 0x14
    // give 4 and 5 and category 2, while 0x0C gives 3 and category 0. The icon is consulted only
    // when the class is 0, so 0x000100 with a phone icon stays 0.
    for (const Category& c : std::initializer_list<Category>{{0x5A020C, "", 1},
                                                             {0x000204, "", 1},
                                                             {0x000110, "", 2},
                                                             {0x000114, "", 2},
                                                             {0x00010C, "", 0},
                                                             {0x240404, "", 0},
                                                             {0, "phone", 1},
                                                             {0, "", 0},
                                                             {0x000100, "phone", 0}})
        EXPECT_EQ(bt::CategoryOf(c.cls, c.icon), c.category) << std::hex << c.cls << " " << c.icon;

    struct Services {
        std::vector<std::string> uuids;
        SHORT services;
    };
    const std::string push = kObjectPushUuid, ftp = kFileTransferUuid;
    std::string upper = ftp;
    // The same UUID in capitals must be recognised, so the comparison may not depend on case.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
    // Order and unrelated UUIDs make no difference: file transfer and push with another service
    // between them still give 16 + 1 = 17.
    for (const Services& s :
         std::initializer_list<Services>{{{}, 0},
                                         {{push}, 1},
                                         {{ftp}, 16},
                                         {{ftp, "0000110a-0000-1000-8000-00805f9b34fb", push}, 17},
                                         {{upper}, 16},
                                         {{"0000110a-0000-1000-8000-00805f9b34fb"}, 0}})
        EXPECT_EQ(bt::ServicesOf(s.uuids), s.services);

    bt::BluezDevice d;
    d.modalias = "usb:v1D6Bp0246d0540";
    d.companies = {0x004C};
    EXPECT_EQ(bt::IdentityOf(d).manufacturer, "Apple");  // a USB vendor is no Bluetooth company
    // The product number is used whatever the prefix, although the vendor beside it was passed
    // over.
    EXPECT_EQ(bt::IdentityOf(d).model, 0x0246);
    // `companies` still holds 0x004C here, so the result also shows that a Bluetooth modalias goes
    // before that list. A company without a known name is shown by its number.
    d.modalias = "bluetooth:v1234p0001d0001";
    EXPECT_EQ(bt::IdentityOf(d).manufacturer, "Company 0x1234");
    d.modalias = "bluetooth:vXYZ";
    // With a modalias that cannot be parsed and no company listed there is no source left; the
    // maker is then empty and the model 0, with no error.
    d.companies.clear();
    EXPECT_EQ(bt::IdentityOf(d).manufacturer, "");
    EXPECT_EQ(bt::IdentityOf(d).model, 0);
}

TEST_F(BluetoothDriver, ServicesAreUnknownUntilDetected) {
    struct Case {
        std::vector<std::string> uuids;
        SHORT services;
    };
    const Case cases[] = {{{kObjectPushUuid}, 1},
                          {{kFileTransferUuid}, 16},
                          {{kObjectPushUuid, kFileTransferUuid}, 17},
                          {{"0000111f-0000-1000-8000-00805f9b34fb"}, 0}};
    for (const Case& c : cases) {
        rig->SetUuids(phonePath, c.uuids);
        // Each case needs a newly found device. It starts at 255 even though BlueZ already has the
        // UUIDs, and only DetectServices turns them into the sum of 1 and 16.
        auto phone = Phone();
        EXPECT_EQ(phone->Services(), 255);
        TestProgress progress;
        EXPECT_EQ(phone->DetectServices(progress), 0);
        EXPECT_EQ(phone->Services(), c.services);
    }
}

TEST_F(BluetoothDriver, ServicesNotYetKnownAreResolvedThroughBluez) {
    rig->SetUuids(phonePath, {});
    // The phone starts with no UUIDs and the rig supplies them only on a connection. The 16 below
    // therefore shows that DetectServices had BlueZ connect, and did not take the empty list as an
    // answer.
    rig->ResolveOnConnect(phonePath, {kFileTransferUuid});
    auto phone = Phone();
    TestProgress progress;
    EXPECT_EQ(phone->DetectServices(progress), 0);
    EXPECT_EQ(phone->Services(), 16);
}

TEST_F(BluetoothDriver, BrowsesAndChangesThePhone) {
    std::filesystem::create_directories(rig->Phone() / "Pictures" / "Camera");
    Write(rig->Phone() / "note.txt", "hello");
    auto phone = Connected();
    EXPECT_EQ(Names(*phone), (std::vector<std::string>{"Pictures", "note.txt"}));
    // Refers into the current listing, so it is checked before GoDown moves to another folder.
    const Item& note = (*phone->Items())[1];
    EXPECT_EQ(note.type, 2);
    EXPECT_EQ(note.size, 5u);
    EXPECT_GT(note.modified, 40000.0);
    EXPECT_EQ((*phone->Items())[0].type, 1);

    EXPECT_EQ(phone->GoDown(0), 0);
    EXPECT_EQ(Names(*phone), (std::vector<std::string>{"Camera"}));
    // An item's path starts at the phone's root, not at the current folder.
    EXPECT_EQ((*phone->Items())[0].path, "/Pictures/Camera");
    EXPECT_EQ(phone->GoDown(0), 0);
    EXPECT_EQ(phone->GoUp(), 0);
    EXPECT_EQ(Names(*phone), (std::vector<std::string>{"Camera"}));
    EXPECT_EQ(phone->GoToRoot(), 0);
    EXPECT_EQ(phone->GoUp(), result::kFailed);  // no level above the root

    // A new folder becomes the current one.
    EXPECT_EQ(phone->CreateFolder("Music"), 0);
    EXPECT_TRUE(phone->Items()->empty());
    EXPECT_TRUE(std::filesystem::is_directory(rig->Phone() / "Music"));
    EXPECT_EQ(phone->GoUp(), 0);
    // Works only after the GoUp above: inside the new Music folder the same name would still be
    // free.
    EXPECT_EQ(phone->CreateFolder("Music"), result::kAlreadyExists);
    // An empty name, the parent folder and a name with a separator are refused, as none of them
    // names a new entry in the current folder.
    for (const char* bad : {"", "..", "a/b"}) EXPECT_EQ(phone->CreateFolder(bad), 64) << bad;

    EXPECT_EQ(phone->Rename(Row(*phone, "note.txt"), "renamed.txt"), 0);
    EXPECT_EQ(Read(rig->Phone() / "renamed.txt"), "hello");
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "note.txt"));
    // Renaming onto an existing entry is refused, even though that entry is a folder and the
    // renamed one a file.
    EXPECT_EQ(phone->Rename(Row(*phone, "renamed.txt"), "Music"), result::kAlreadyExists);
    EXPECT_EQ(phone->Rename(Row(*phone, "renamed.txt"), "../out.txt"), result::kInvalidValue);

    TestProgress progress;
    // The folder still holds Camera, so a folder with content is deleted along with it.
    EXPECT_EQ(phone->Delete(Row(*phone, "Pictures"), progress), 0);
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "Pictures"));
    EXPECT_EQ(Names(*phone), (std::vector<std::string>{"Music", "renamed.txt"}));
}

TEST_F(BluetoothDriver, NamesFromThePhoneStayInsideItsFolder) {
    std::filesystem::create_directories(rig->Phone() / "inside");
    Write(dir.path() / "victim.txt", "mine");
    // These entries appear in the listing without existing in the phone's folder. They stand for a
    // phone that sends names which, joined to a path, would lead elsewhere.
    for (const char* name : {"..", "../..", "a/b", "/"}) rig->AddListed("folder", name);
    rig->AddListed("file", "../victim.txt");
    auto phone = Connected();
    const auto names = Names(*phone);
    TestProgress progress;
    for (size_t row = 0; row < names.size(); ++row) {
        // The one genuine folder is left out, since these calls would succeed on it and change
        // what is checked at the end.
        if (names[row] == "inside") continue;
        EXPECT_EQ(phone->GoDown(row), result::kInvalidValue) << names[row];
        EXPECT_EQ(phone->Delete(row, progress), result::kInvalidValue) << names[row];
        EXPECT_EQ(phone->Rename(row, "x"), result::kInvalidValue) << names[row];
    }
    const size_t file = Row(*phone, "../victim.txt");
    // Row gives the size of the list for a missing name, so this makes sure that the next calls
    // act on the listed file and not on a row out of range.
    ASSERT_LT(file, names.size());
    // Reading such a file fails as a source that cannot be opened, a different code from the one
    // for changing or entering it.
    EXPECT_EQ(phone->CopyOut(file, (dir.path() / "copy.txt").string(), progress),
              result::kOpenSourceFailed);
    EXPECT_EQ(phone->OpenRead(file), result::kOpenSourceFailed);
    EXPECT_EQ(Read(dir.path() / "victim.txt"), "mine");
    // The session still stands where the component says: at the root.
    EXPECT_EQ(phone->GoDown(Row(*phone, "inside")), 0);
    // The path consists of the current folder and the raw name. If a refused GoDown had been
    // counted as a level, that level would stand before "inside".
    EXPECT_EQ((*phone->Items())[0].path, "/inside/" + (*phone->Items())[0].rawName);
}

TEST_F(BluetoothDriver, CopiesBothWaysByteForByte) {
    // At 65536 bytes a step the 300000 bytes need five steps, enough for percentages between 0 and
    // 100 while keeping the test short.
    rig->Pace(65536, 5);
    const std::string bytes = Bytes(300000);
    Write(dir.path() / "local.bin", bytes);
    auto phone = Connected();
    TestProgress in;
    EXPECT_EQ(phone->CopyIn((dir.path() / "local.bin").string(), "on-phone.bin", in), 0);
    EXPECT_EQ(Read(rig->Phone() / "on-phone.bin"), bytes);
    EXPECT_TRUE(in.partial);
    // The copied file is in the listing without a Refresh, so CopyIn brings the listing up to date
    // itself.
    EXPECT_EQ(Names(*phone), (std::vector<std::string>{"on-phone.bin"}));
    // A name already in the listing is refused, so a copy to the phone does not overwrite.
    EXPECT_EQ(phone->CopyIn((dir.path() / "local.bin").string(), "on-phone.bin", in),
              result::kAlreadyExists);
    EXPECT_EQ(phone->CopyIn((dir.path() / "missing").string(), "x", in), result::kOpenSourceFailed);

    TestProgress out;
    EXPECT_EQ(phone->CopyOut(0, (dir.path() / "back.bin").string(), out), 0);
    EXPECT_EQ(Read(dir.path() / "back.bin"), bytes);
    EXPECT_TRUE(out.partial);
}

TEST_F(BluetoothDriver, CancelledTransfersLeaveNoFileOnEitherSide) {
    // At 1000 bytes each 20 ms the 200000 bytes would take 4 seconds. That is more than the 3
    // allowed below, so a transfer that ignored the cancel could not pass.
    rig->Pace(1000, 20);
    Write(dir.path() / "local.bin", Bytes(200000));
    Write(rig->Phone() / "big.bin", Bytes(200000));
    auto phone = Connected();
    for (int direction : {1, 2}) {
        // A new object for each direction, because the cancel flag stays set and would stop the
        // second transfer at its start.
        TestProgress progress;
        std::thread cancel([&progress] {
            std::this_thread::sleep_for(milliseconds(200));
            progress.cancel = true;
        });
        const auto start = steady_clock::now();
        const LONG code =
            direction == 1
                ? phone->CopyIn((dir.path() / "local.bin").string(), "sent.bin", progress)
                : phone->CopyOut(Row(*phone, "big.bin"), (dir.path() / "got.bin").string(),
                                 progress);
        cancel.join();
        EXPECT_EQ(code, result::kTransferFailed) << direction;
        EXPECT_LT(steady_clock::now() - start, seconds(3));
        // Cancelling ends the transfer, not the session; the second round depends on the
        // connection still being there.
        EXPECT_TRUE(phone->IsConnected());
    }
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "sent.bin"));
    EXPECT_EQ(Names(*phone), (std::vector<std::string>{"big.bin"}));
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename(), "got.bin");
}

TEST_F(BluetoothDriver, PhoneVanishingMidTransferFailsAndDisconnects) {
    rig->Pace(1000, 20);
    Write(rig->Phone() / "big.bin", Bytes(200000));
    auto phone = Connected();
    // The phone goes after 200 ms of a transfer that needs 4 seconds, so CopyOut is certain to be
    // waiting for data.
    std::thread vanish([this] {
        std::this_thread::sleep_for(milliseconds(200));
        rig->Vanish();
    });
    TestProgress progress;
    EXPECT_EQ(phone->CopyOut(0, (dir.path() / "got.bin").string(), progress),
              result::kTransferFailed);
    vanish.join();
    EXPECT_FALSE(phone->IsConnected());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "got.bin"));
    // Once the session is lost, later calls report the connection and no longer a failed transfer.
    EXPECT_EQ(phone->Refresh(), result::kConnectionFailed);
}

TEST_F(BluetoothDriver, ObexErrorsBecomeTheirResultCodes) {
    std::filesystem::create_directories(rig->Phone() / "sub");
    auto phone = Connected();
    struct Case {
        const char* message;
        LONG code;
    };
    // Responses known from HTTP keep their number as an offset: Conflict is 409, so 4352 + 9 =
    // 4361, and Not Implemented is 501, so 4608 + 1 = 4609. Text that is no OBEX response, as in
    // the last row, becomes the general code 1.
    const Case cases[] = {{"Not Found", 4356},
                          {"Forbidden", 4355},
                          {"Unauthorized", 4353},
                          {"Bad Request", 4352},
                          {"Not Acceptable", 4358},
                          {"Conflict", 4361},
                          {"Internal Server Error", 4608},
                          {"Not Implemented", 4609},
                          {"Service Unavailable", 4611},
                          {"Database Full", 4864},
                          {"Database Locked", 4865},
                          {"Unsupported Media Type", 4367},
                          {"Something local", 1}};
    for (const Case& c : cases) {
        // Each call replaces the failure set by the row before, so one reset after the loop is
        // enough.
        rig->Fail("ChangeFolder", "org.bluez.obex.Error.Failed", c.message);
        EXPECT_EQ(phone->GoDown(0), c.code) << c.message;
        EXPECT_TRUE(phone->IsConnected());
    }
    rig->Fail("ChangeFolder", "", "");
    rig->Fail("Delete", "org.bluez.obex.Error.Failed", "Forbidden");
    TestProgress progress;
    EXPECT_EQ(phone->Delete(0, progress), 4355);
    // Here the D-Bus error name decides, not the message: InvalidArguments becomes an invalid
    // value, while Failed is judged by its text.
    rig->Fail("Delete", "org.bluez.obex.Error.InvalidArguments", "");
    EXPECT_EQ(phone->Delete(0, progress), result::kInvalidValue);
    EXPECT_TRUE(std::filesystem::exists(rig->Phone() / "sub"));
}

TEST_F(BluetoothDriver, SessionThatCannotBeMadeIs21) {
    rig->Fail("CreateSession", "org.bluez.obex.Error.Failed", "Unable to find service record");
    // Only the making of a session is set to fail, so the search still finds the phone and the
    // error belongs to Connect.
    auto phone = Phone();
    TestProgress progress;
    EXPECT_EQ(phone->Connect(1, progress), result::kConnectionFailed);
    EXPECT_FALSE(phone->IsConnected());
}

TEST_F(BluetoothDriver, CancelledConnectionIsRemovedWhenItArrives) {
    // The session arrives after 700 ms and the cancel after 100 ms. A Connect that waited for the
    // session could not return within the 600 ms allowed below.
    rig->CreateDelay(700);
    auto phone = Phone();
    TestProgress progress;
    std::thread cancel([&progress] {
        std::this_thread::sleep_for(milliseconds(100));
        progress.cancel = true;
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(phone->Connect(1, progress), result::kConnectionFailed);
    cancel.join();
    EXPECT_LT(steady_clock::now() - start, milliseconds(600));
    EXPECT_FALSE(phone->IsConnected());
    // The session goes as soon as obexd has made it, with no further use of
    // the driver.
    const auto deadline = steady_clock::now() + seconds(5);
    while (rig->Sessions() != 0 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(rig->Sessions(), 0u);
    rig->CreateDelay(0);
    // The first object is still cancelled, so a second attempt with it would be given up as well.
    TestProgress again;
    EXPECT_EQ(phone->Connect(1, again), 0);
    EXPECT_EQ(rig->Sessions(), 1u);
    // Destroying the device closes its session before the destructor returns, which is why the
    // count is checked at once and without polling.
    phone.reset();
    EXPECT_EQ(rig->Sessions(), 0u);
}

// Dropped while obexd still makes the session: the session does not outlive
// the driver.
TEST_F(BluetoothDriver, ASessionStillComingWhenTheDriverGoesIsRemoved) {
    rig->CreateDelay(500);
    auto phone = Phone();
    TestProgress progress;
    // Set before the call, so no helper thread is needed and Connect gives up without the 500 ms
    // having passed.
    progress.cancel = true;
    EXPECT_EQ(phone->Connect(1, progress), result::kConnectionFailed);
    phone.reset();
    const auto deadline = steady_clock::now() + seconds(5);
    while (rig->Sessions() != 0 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(rig->Sessions(), 0u);
}

TEST_F(BluetoothDriver, SendsByObjectPushUnderTheChosenName) {
    Write(dir.path() / "card.vcf", "BEGIN:VCARD");
    // Only found and not connected: Send makes the session it needs.
    auto phone = Phone();
    TestProgress progress;
    EXPECT_EQ(phone->Send((dir.path() / "card.vcf").string(), "contact.vcf", 1, progress), 0);
    EXPECT_EQ(Read(rig->Phone() / "contact.vcf"), "BEGIN:VCARD");
    EXPECT_EQ(rig->Sessions(), 0u);  // the push session is closed again
    // The name on the phone is checked as well as the local file, and each has its own code: an
    // invalid value for a name that leaves the folder, a source that cannot be opened for a
    // missing file.
    EXPECT_EQ(phone->Send((dir.path() / "card.vcf").string(), "../x.vcf", 1, progress),
              result::kInvalidValue);
    EXPECT_EQ(phone->Send((dir.path() / "none").string(), "x.vcf", 1, progress),
              result::kOpenSourceFailed);
}

// A FIFO in place of the file to send is refused without waiting on it for a
// writer.
TEST_F(BluetoothDriver, AFifoToSendIsRefusedWithoutWaitingOnIt) {
    auto phone = Phone();
    TestProgress progress;
    // An ordinary open of a FIFO for reading blocks until someone opens it for writing. The watch
    // reports through freed() whether the send got stuck in that way.
    const FifoWatch fifo(dir.path() / "pipe.vcf");
    ASSERT_TRUE(fifo.made());
    EXPECT_EQ(phone->Send(fifo.path().string(), "pipe.vcf", 1, progress),
              result::kOpenSourceFailed);
    EXPECT_FALSE(fifo.freed()) << "the send waited for a writer on the FIFO";
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "pipe.vcf"));
}

TEST_F(BluetoothDriver, BlockIoStagesTheFile) {
    const std::string bytes = Bytes(70000);
    Write(rig->Phone() / "read.bin", bytes);
    auto phone = Connected();
    EXPECT_EQ(phone->OpenRead(0), 0);
    std::string got;
    TestProgress progress;
    // Reads until the state no longer says that more is to come, without assuming a block size.
    // The fatal check inside ends the test if a read fails, where the state might never change.
    while (phone->FileState() == filestate::kMore) {
        std::vector<BYTE> block;
        ASSERT_EQ(phone->ReadBlock(block, progress), 0);
        got.append(block.begin(), block.end());
    }
    EXPECT_EQ(phone->CloseFile(false), 0);
    EXPECT_EQ(got, bytes);

    EXPECT_EQ(phone->OpenWrite("written.bin", 6), 0);
    EXPECT_EQ(phone->WriteBlock(reinterpret_cast<const BYTE*>("abc"), 3, progress), 0);
    // Half of the announced 6 bytes are written and nothing may show on the phone yet: the blocks
    // are collected locally and sent by CloseFile.
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "written.bin"));
    EXPECT_EQ(phone->WriteBlock(reinterpret_cast<const BYTE*>("def"), 3, progress), 0);
    EXPECT_EQ(phone->CloseFile(false), 0);
    EXPECT_EQ(Read(rig->Phone() / "written.bin"), "abcdef");

    EXPECT_EQ(phone->OpenWrite("short.bin", 6), 0);
    EXPECT_EQ(phone->WriteBlock(reinterpret_cast<const BYTE*>("abc"), 3, progress), 0);
    // 6 bytes were announced and 3 written. CloseFile treats the incomplete file as a failed
    // transfer, and no shortened copy reaches the phone.
    EXPECT_EQ(phone->CloseFile(false), result::kTransferFailed);
    EXPECT_FALSE(std::filesystem::exists(rig->Phone() / "short.bin"));
}
}  // namespace
