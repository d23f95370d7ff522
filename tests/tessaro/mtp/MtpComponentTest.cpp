// The component with an Android phone on USB, through its COM face: the
// phone is umtprd behind the emulated cable, reached by the real libmtp.
#include "tests/rigs/mtp/MtpRig.h"
#include "tests/support/RigComponentFixture.h"

namespace {
using namespace std::chrono;

// A big copy over the emulated cable takes its time.
constexpr RigPace kCablePace{seconds(200), milliseconds(5), seconds(60), milliseconds(2)};

// Runs the component against the rig's phone. A test calls Start, or builds the rig itself, before
// detecting anything; SetUp leaves the rig out so that each test can choose its storages and
// whether NeedMTP is set. Operations run in the background, so a test starts one, takes its result
// from Wait, and only then looks at the listing.
class MtpComponent : public RigComponentFixture<mtprig::Rig> {
  public:
    MtpComponent() : RigComponentFixture(kCablePace) {}
    void SetUp() override {
        ComponentFixture::SetUp();
        Devices(nlohmann::json::array());
    }
    void TearDown() override {
        // The logs have to be read while the rig still exists, and a test that failed before
        // building one has none. The base teardown also comes before the reset, so the component
        // is shut down with its phone still there.
        if (HasFailure() && rig) std::cerr << rig->Logs();
        ComponentFixture::TearDown();
        rig.reset();
    }
    void Start(int storages = 1) {
        rig = std::make_unique<mtprig::Rig>(dir.path(), mtprig::Options{storages});
        SetFlag("NeedMTP");
    }
    // The EXPECT lines let the test go on, so callers assert on the returned result. Row 0 is
    // enough because the rig offers a single phone.
    LONG ConnectPhone() {
        EXPECT_EQ(Detect(8), 0);
        EXPECT_EQ(Count(), 1);
        return SelectAndConnect(0);
    }
    std::string MobileList() {
        HRESULT asked = E_FAIL;
        const std::string list = ReadMobileList(asked);
        EXPECT_EQ(asked, S_OK);
        return list;
    }
    // Local files: what a failed copy may have left.
    std::vector<std::string> LocalLeftovers(const std::filesystem::path& folder) {
        return Names(folder);
    }
    std::vector<std::string> PhoneFiles(int storage = 0) { return Names(rig->Storage(storage)); }
};

// Builds the rig by hand because Start would set NeedMTP. Masks 8 and 0 must behave alike: result
// 20 and no device without the flag, the phone with it.
TEST_F(MtpComponent, ThePhoneIsFoundOnlyWhenMtpIsWanted) {
    rig = std::make_unique<mtprig::Rig>(dir.path());
    for (LONG mask : {8, 0}) {
        EXPECT_EQ(Detect(mask), 20) << "nothing found without NeedMTP, mask " << mask;
        EXPECT_EQ(Count(), 0) << mask;
    }
    SetFlag("NeedMTP");
    for (LONG mask : {8, 0}) {
        EXPECT_EQ(Detect(mask), 0) << mask;
        ASSERT_EQ(Count(), 1) << mask;
    }
    // Mask 4 leaves MTP out even though the flag is set, and the count falls back from 1 to 0, so
    // an earlier find does not linger.
    EXPECT_EQ(Detect(4), 20) << "mass storage only";
    EXPECT_EQ(Count(), 0);
}

TEST_F(MtpComponent, ThePhoneSaysWhatItIs) {
    Start();
    EXPECT_EQ(Detect(8), 0);
    ASSERT_EQ(Count(), 1);
    device->SelectDevice(0);
    // The starting values differ from the expected ones, so a getter that writes nothing is
    // noticed.
    LONG type = 0, category = -1, model = -1;
    SHORT services = 0;
    device->GetConnectionType(&type);
    device->GetCategory(&category);
    device->GetModel(&model);
    device->GetServices(&services);
    EXPECT_EQ(type, 8);
    EXPECT_EQ(category, 21) << "an Android phone";
    EXPECT_EQ(model, 0x4ee1);
    EXPECT_EQ(services, 16);
    EXPECT_EQ(Text(&IMobileDevice::GetDeviceName), mtprig::kModel);
    EXPECT_EQ(Text(&IMobileDevice::GetManufacturer), mtprig::kManufacturer);
    EXPECT_EQ(Text(&IMobileDevice::GetSerialNumber), mtprig::kSerial);
    EXPECT_EQ(Text(&IMobileDevice::GetFirmware), mtprig::kFirmware);
    // Everything above was answered by detection and selection alone, without a connection.
    EXPECT_FALSE(Connected());
    // The list separates its fields by tabs: the model, then the same type 8 and category 21 the
    // getters gave.
    EXPECT_NE(MobileList().find("Pixel 7\t8\t21"), std::string::npos) << MobileList();
}

TEST_F(MtpComponent, EachStorageIsAMemoryAndAFolderAtTheTop) {
    Start(2);
    WriteFile(rig->Storage(0) / "internal.txt", "in");
    WriteFile(rig->Storage(1) / "card.txt", "sd");
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_TRUE(Connected());
    LONG memories = 0;
    device->GetMemoryCount(&memories);
    // Asserted, since the loop below selects memories by index.
    ASSERT_EQ(memories, 2);
    for (LONG i = 0; i < 2; ++i) {
        device->SelectMemory(i);
        EXPECT_EQ(Text(&IMobileDevice::GetMemoryName), mtprig::kStorageNames[i]);
        LONG free = -1;
        device->GetMemoryFree(&free);
        EXPECT_GT(free, 0);
    }
    // With two storages the root shows them as folders, in the order of the memories, so row 1 is
    // the card.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Internal shared storage", "SD card"}));
    device->GoDown(1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"card.txt"});
    device->GoUp();
    EXPECT_EQ(Wait(), 0);
    device->GoDown(0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"internal.txt"});
    // Called from inside a storage: the root is the list of both storages, not the top of the one
    // being browsed.
    device->GoToRoot();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing().size(), 2u);
}

TEST_F(MtpComponent, BrowsesDownUpAndBackToTheRoot) {
    Start();
    std::filesystem::create_directories(rig->Storage() / "DCIM" / "Camera");
    std::filesystem::create_directories(rig->Storage() / "Music");
    WriteFile(rig->Storage() / "DCIM" / "Camera" / "IMG_0001.jpg", std::string(1234, 'j'));
    WriteFile(rig->Storage() / "notes.txt", "n");
    ASSERT_EQ(ConnectPhone(), 0);
    LONG memories = 0;
    device->GetMemoryCount(&memories);
    EXPECT_EQ(memories, 1);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Music", "notes.txt"}))
        << "one storage: its top is the top";
    // Found by name, because the row depends on what else the level holds. Below it, row 0 will
    // do, as Camera is the only entry.
    device->GoDown(RowOf("DCIM"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Camera"});
    device->GoDown(0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"IMG_0001.jpg"});
    // The item getters that follow speak of the current item, so one has to be chosen first.
    device->FirstItem();
    EXPECT_EQ(Wait(), 0);
    LONG size = 0;
    SHORT type = -1;
    DATE date = 0;
    device->GetItemSize(&size);
    device->GetItemType(&type);
    device->GetItemDate(&date);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(type, 2) << "a file";
    // A DATE counts days from 30 December 1899, so 40000 falls in July 2009. An unset date or the
    // start of 1970, day 25569, would fail here.
    EXPECT_GT(date, 40000.0) << "a date of this century";
    // With one storage the path starts at its top and does not name the storage.
    EXPECT_EQ(Text(&IMobileDevice::GetItemPath), "/DCIM/Camera/IMG_0001.jpg");

    // Refresh reads the level again: the phone took a picture meanwhile.
    WriteFile(rig->Storage() / "DCIM" / "Camera" / "IMG_0002.jpg", "new");
    device->Refresh();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg"}));

    device->GoUp();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Camera"});
    device->GoDown(0);
    EXPECT_EQ(Wait(), 0);
    device->GoToRoot();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Music", "notes.txt"}));
}

TEST_F(MtpComponent, CreatesRenamesAndDeletes) {
    Start();
    std::filesystem::create_directories(rig->Storage() / "Full" / "Inner");
    WriteFile(rig->Storage() / "Full" / "a.txt", "a");
    WriteFile(rig->Storage() / "Full" / "Inner" / "b.txt", "b");
    WriteFile(rig->Storage() / "old.txt", "o");
    ASSERT_EQ(ConnectPhone(), 0);

    device->CreateFolder(_bstr_t("Made").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(rig->Storage() / "Made"));
    EXPECT_NE(RowOf("Made"), -1);
    // The same name again must answer 83 and not make a second folder.
    device->CreateFolder(_bstr_t("Made").get());
    EXPECT_EQ(Wait(), 83);
    device->CreateFolder(_bstr_t("../out").get());
    // Only success is ruled out for a name that leads out of the folder; the exact code is left
    // open.
    EXPECT_NE(Wait(), 0);

    // Rows are looked up before each call, since creating, renaming and deleting can shift them.
    device->RenameItem(RowOf("old.txt"), _bstr_t("new.txt").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(rig->Storage() / "new.txt"), "o");
    EXPECT_FALSE(std::filesystem::exists(rig->Storage() / "old.txt"));
    device->RenameItem(RowOf("Made"), _bstr_t("Renamed").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(rig->Storage() / "Renamed"));
    // A folder may not take the name of a file either. Both survive the refusal, as the deletions
    // below rely on new.txt still being there.
    device->RenameItem(RowOf("Renamed"), _bstr_t("new.txt").get());
    EXPECT_EQ(Wait(), 83);

    // The folder holds a file and a folder with a file of its own, so deleting it has to reach two
    // levels down.
    device->DeleteItem(RowOf("Full"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(rig->Storage() / "Full"));
    device->DeleteItem(RowOf("new.txt"));
    EXPECT_EQ(Wait(), 0);
    // Checked on the phone's own disk and in the component's listing, so that a stale level would
    // show.
    EXPECT_EQ(PhoneFiles(), std::vector<std::string>{"Renamed"});
    EXPECT_EQ(Listing(), std::vector<std::string>{"Renamed"});
}

TEST_F(MtpComponent, CopiesBothWaysByteForByte) {
    Start();
    struct Case {
        std::string name;
        size_t size;
    };
    // Covers a file with no data, a single byte, and a name beyond ASCII that must survive the way
    // through COM and MTP.
    const Case cases[] = {{"empty.bin", 0}, {"one.bin", 1}, {"Ünïcødé 写真.jpg", 100000}};
    ASSERT_EQ(ConnectPhone(), 0);
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The seed changes with each file, so the bytes of one cannot pass for those of another.
        CopyBothWays(c.name, RandomBytes(c.size, seed++), rig->Storage() / c.name);
    }
    // Clears away the copy that came back, if there is one, so that the source files are all that
    // may remain.
    std::filesystem::remove(local.path() / "out");
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(LocalLeftovers(local.path()), names) << "no temporary file is left";
}

TEST_F(MtpComponent, Copies30MiBBothWays) {
    Start();
    const std::string bytes = RandomBytes(30 << 20, 30);
    WriteFile(local.path() / "big.bin", bytes);
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_EQ(Up(local.path() / "big.bin", "big.bin"), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 30 MiB of bytes, as EXPECT_EQ
    // would.
    EXPECT_TRUE(ReadAll(rig->Storage() / "big.bin") == bytes);
    EXPECT_EQ(Down("big.bin", local.path() / "back.bin"), 0);
    EXPECT_TRUE(ReadAll(local.path() / "back.bin") == bytes);
}

TEST_F(MtpComponent, BlocksReadAndWritten) {
    Start();
    ASSERT_EQ(ConnectPhone(), 0);
    for (size_t size : {size_t{0}, size_t{1}, size_t{600000}}) {
        SCOPED_TRACE(size);
        // A fatal failure inside a helper ends only the helper; this wrapper ends the test as
        // well.
        ASSERT_NO_FATAL_FAILURE(RoundTripInBlocks(size, rig->Storage(), "sent when closed"));
    }
}

TEST_F(MtpComponent, SendingPutsTheFileInTheDownloadFolderWithoutAConnection) {
    Start();
    std::filesystem::create_directories(rig->Storage() / "Download");
    WriteFile(local.path() / "card.vcf", "BEGIN:VCARD");
    EXPECT_EQ(Detect(8), 0);
    // Selected but never connected: the send has to open the phone for itself and let it go
    // afterwards.
    device->SelectDevice(0);
    EXPECT_EQ(Send(local.path() / "card.vcf", "card.vcf"), 0);
    EXPECT_EQ(ReadAll(rig->Storage() / "Download" / "card.vcf"), "BEGIN:VCARD");
    EXPECT_FALSE(Connected());
    // The file is there from the first send, so the second is refused with 83 and does not replace
    // it.
    EXPECT_EQ(Send(local.path() / "card.vcf", "card.vcf"), 83);
    // The phone is free again once the send is over.
    EXPECT_EQ(ConnectPhone(), 0);
}

TEST_F(MtpComponent, CancelledCopiesLeaveNothingHalfDone) {
    Start();
    // 30 MiB keeps the copy running long enough for the cancel to arrive in the middle.
    const std::string bytes = RandomBytes(30 << 20, 5);
    WriteFile(local.path() / "up.bin", bytes);
    WriteFile(rig->Storage() / "down.bin", bytes);
    // Stands where the download will go. A cancelled copy must leave this older file as it was, so
    // the target may not be overwritten before the copy is complete.
    WriteFile(local.path() / "down.bin", "precious");
    ASSERT_EQ(ConnectPhone(), 0);

    StartUp(local.path() / "up.bin", "up.bin");
    ASSERT_NO_FATAL_FAILURE(CancelOnceUnderway());
    EXPECT_EQ(PhoneFiles(), std::vector<std::string>{"down.bin"}) << "the half-sent file went";
    EXPECT_EQ(Listing(), std::vector<std::string>{"down.bin"});

    StartDown("down.bin", local.path() / "down.bin");
    ASSERT_NO_FATAL_FAILURE(CancelOnceUnderway());
    EXPECT_EQ(ReadAll(local.path() / "down.bin"), "precious");
    // Only the two source names remain, so the broken download left no temporary file either.
    EXPECT_EQ(LocalLeftovers(local.path()), (std::vector<std::string>{"down.bin", "up.bin"}));

    // The session carries on.
    WriteFile(local.path() / "small.txt", "after");
    EXPECT_EQ(Up(local.path() / "small.txt", "small.txt"), 0);
    EXPECT_EQ(ReadAll(rig->Storage() / "small.txt"), "after");
}

TEST_F(MtpComponent, UnpluggedMidCopyTheCopyFailsAndTheNextDetectionSeesItGoneAndBack) {
    Start();
    WriteFile(rig->Storage() / "big.bin", RandomBytes(30 << 20, 6));
    ASSERT_EQ(ConnectPhone(), 0);
    StartDown("big.bin", local.path() / "big.bin");
    ASSERT_NO_FATAL_FAILURE(UnplugOnceUnderway());
    // Nothing was in this folder before the download, so anything found here would be part of it.
    EXPECT_TRUE(LocalLeftovers(local.path()).empty()) << "nothing partial";
    EXPECT_FALSE(Connected());
    EXPECT_NE(MobileList().find("went away"), std::string::npos) << MobileList();
    // The operation is refused with 21 because the session ended with the cable. The next
    // detection then drops the phone from the list.
    device->GoToRoot();
    EXPECT_EQ(Wait(), 21) << "idle and gone";

    EXPECT_EQ(Detect(8), 20) << "nothing found";
    EXPECT_EQ(Count(), 0);
    rig->Plug();
    // Plugging in does not revive the old session; the phone is detected and connected afresh.
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"big.bin"});
}

TEST_F(MtpComponent, UnpluggedMidUploadTheCopyFails) {
    Start();
    WriteFile(local.path() / "big.bin", RandomBytes(30 << 20, 7));
    ASSERT_EQ(ConnectPhone(), 0);
    StartUp(local.path() / "big.bin", "big.bin");
    // The upload has to end by itself when the cable goes, and the component must no longer count
    // as connected.
    ASSERT_NO_FATAL_FAILURE(UnplugOnceUnderway());
    EXPECT_FALSE(Connected());
}

// libmtp answers a listing the cable broke off with what it had read: the
// level is not that shorter list, the operation fails.
TEST_F(MtpComponent, UnpluggedMidListingTheLevelFails) {
    Start();
    std::filesystem::create_directory(rig->Storage() / "Many");
    // 3000 entries make the listing slow enough to be caught in the middle.
    for (int i = 0; i < 3000; ++i)
        WriteFile(rig->Storage() / "Many" / ("f" + std::to_string(i) + ".txt"), "x");
    ASSERT_EQ(ConnectPhone(), 0);
    device->GoDown(RowOf("Many"));
    std::this_thread::sleep_for(milliseconds(300));
    LONG operation = 0;
    device->GetOperation(&operation);
    // An operation of 0 means the listing is already over, and pulling the cable would then prove
    // nothing, so the test stops here.
    ASSERT_NE(operation, 0) << "listed before the cable was pulled";
    rig->Unplug();
    // The broken listing ends with 24, while the call after it gets 21 because no phone is
    // connected any more.
    EXPECT_EQ(Finish(), 24);
    EXPECT_FALSE(Connected());
    device->FirstItem();
    EXPECT_EQ(Wait(), 21) << "idle and gone";
}

TEST_F(MtpComponent, APhoneHeldByAnotherProgramIsListedButCannotBeConnected) {
    Start();
    // Taken before detection, so the component never sees the phone free until Release.
    auto holder = rig->Hold();
    EXPECT_EQ(Detect(8), 0);
    ASSERT_EQ(Count(), 1) << "a held phone is still listed";
    device->SelectDevice(0);
    device->Connect(1);
    EXPECT_EQ(Wait(), 21);
    EXPECT_FALSE(Connected());
    const std::string list = MobileList();
    // The list names the program that holds the phone and its process ID, so a user can tell what
    // to close.
    EXPECT_NE(list.find("mtp-holder"), std::string::npos) << list;
    EXPECT_NE(list.find("pid " + std::to_string(holder.Pid())), std::string::npos) << list;
    holder.Release();
    // Connects without a new detection: the refused attempt must leave the selection usable.
    device->Connect(1);
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(Connected());
}
}  // namespace
