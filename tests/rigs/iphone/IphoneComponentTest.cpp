// The component with iPhones, iPads and iPod touches on USB, through its COM
// face: the phones are the stand-in behind a stand-in usbmuxd, reached by the
// real libimobiledevice, libusbmuxd and OpenSSL.
#include <fcntl.h>
#include <sys/stat.h>

#include <csignal>
#include <ctime>

#include "tests/rigs/iphone/PhoneRig.h"
#include "tests/support/Mapped.h"
#include "tests/support/RigComponentFixture.h"

namespace {
using namespace std::chrono;
namespace fs = std::filesystem;

constexpr RigPace kStandInPace{seconds(60), milliseconds(2), seconds(30), milliseconds(1)};

// Takes a plain function pointer, so the lambdas passed in cannot capture anything. Each call
// starts from a default Phone and changes only what the test is about.
phonerig::Phone With(void (*change)(phonerig::Phone&)) {
    phonerig::Phone p;
    change(p);
    return p;
}

class IphoneComponent : public RigComponentFixture<phonerig::Rig> {
  public:
    IphoneComponent() : RigComponentFixture(kStandInPace) {}
    void SetUp() override {
        ComponentFixture::SetUp();
        Devices(nlohmann::json::array());
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        // Printed first, while the rig and the device still exist to be asked.
        if (HasFailure() && rig) std::cerr << rig->Log() << MobileList();
        // The component lets its phones go before the rig goes, and the rig
        // puts the fixture's usbmuxd address back before the fixture clears it.
        device = nullptr;
        rig.reset();
        ComponentFixture::TearDown();
        ::unsetenv("TZ");
        ::tzset();
    }
    // Builds the rig and the two folders that nearly every listing below expects, DCIM and
    // Downloads, and sets the flag that lets the component look for phones. A test that needs the
    // flag unset, or its own rig folder, makes the rig itself.
    void Start(std::vector<phonerig::Phone> phones = {phonerig::Phone{}}) {
        rig = std::make_unique<phonerig::Rig>(dir.path(), std::move(phones));
        fs::create_directories(rig->Folder() / "DCIM" / "100APPLE");
        fs::create_directories(rig->Folder() / "Downloads");
        SetFlag("NeediDevice");
    }
    // Expects the detection to succeed but hands back the result of connecting, so a test can
    // check for a refusal as well as a success.
    LONG ConnectPhone(LONG index = 0) {
        EXPECT_EQ(Detect(64), 0);
        return SelectAndConnect(index);
    }
    std::string MobileList() {
        // TearDown and the failure messages may ask when there is no device; they get empty text.
        if (!device) return {};
        HRESULT asked = E_FAIL;
        return ReadMobileList(asked);
    }
    // Makes the item `name` the cursor's.
    bool Select(const std::string& name) {
        // Walks from the first item one step at a time, waiting for each step to finish. The bound
        // of 1000 steps ends the search if the name never comes up.
        device->FirstItem();
        if (Wait() != 0) return false;
        for (int i = 0; i < 1000; ++i) {
            if (Text(&IMobileDevice::GetItemName) == name) return true;
            device->NextItem();
            if (Wait() != 0) return false;
        }
        return false;
    }
    LONG Memory(HRESULT (IMobileDevice::*get)(LONG*)) {
        // Starts at -1, so a getter that writes nothing is not mistaken for a size or count of 0.
        LONG value = -1;
        (device.get()->*get)(&value);
        return value;
    }
};

TEST_F(IphoneComponent, PhonesAreFoundOnlyWhenTheProgramAsksForThem) {
    // Made directly, since Start would set NeediDevice and the first half of the test is about the
    // flag being absent.
    rig = std::make_unique<phonerig::Rig>(dir.path());
    for (LONG mask : {64, 0}) {
        EXPECT_EQ(Detect(mask), 20) << "nothing found without NeediDevice, mask " << mask;
        EXPECT_EQ(Count(), 0) << mask;
    }
    SetFlag("NeediDevice");
    for (LONG mask : {64, 0}) {
        EXPECT_EQ(Detect(mask), 0) << mask;
        EXPECT_EQ(Count(), 1) << mask;
    }
    // The phone is still plugged in and the flag still set, so here it is the mask alone that
    // keeps it out, and the count falls from 1 back to 0.
    EXPECT_EQ(Detect(8), 20) << "MTP only";
    EXPECT_EQ(Count(), 0);
}

TEST_F(IphoneComponent, WithoutUsbmuxdTheDeviceListSaysSo) {
    SetFlag("NeediDevice");  // the fixture's usbmuxd socket does not exist
    EXPECT_EQ(Detect(64), 20);
    EXPECT_NE(MobileList().find("usbmuxd: not reachable"), std::string::npos) << MobileList();
    // usbmuxd appears while the component is running: the next detection has to find the phone,
    // and the earlier complaint has to be gone from the list.
    Start();
    EXPECT_EQ(Detect(64), 0);
    EXPECT_EQ(MobileList().find("usbmuxd"), std::string::npos) << MobileList();
}

// A detection of every kind asks usbmuxd first through libusbmuxd alone:
// libimobiledevice and the TLS libraries it brings (about 2 MiB resident)
// come only once a phone is listed on USB.
TEST_F(IphoneComponent, TheIphoneLibrariesComeOnlyWithAPhoneOnUsb) {
    // Libraries are looked up in the whole test process, so one that an earlier test loaded would
    // make the checks below meaningless.
    const char* heavy[] = {"libimobiledevice", "libssl", "libcrypto", "libtessaro-iphone-afc.so"};
    for (const char* library : heavy)
        if (Mapped(library))
            GTEST_SKIP() << library << " was loaded by an earlier test of this run";
    phonerig::Phone wifi = phonerig::Ipad();
    wifi.network = true;
    // In turn, each on the rig the one before left.
    struct Case {
        const char* what;
        bool usbmuxd;                     // the rig runs
        void (*arrange)(phonerig::Rig&);  // null: as it is
    };
    // The cases build on one another. The first has no rig; the second starts one with both phones
    // and unplugs them; the third plugs in just the phone at index 1, the Wi-Fi one.
    const Case nothingOnUsb[] = {
        {"usbmuxd unreachable", false, nullptr},
        {"usbmuxd lists nothing", true,
         [](phonerig::Rig& r) {
             r.Unplug(0);
             r.Unplug(1);
         }},
        {"usbmuxd lists a phone over Wi-Fi only", true, [](phonerig::Rig& r) { r.Plug(1); }},
    };
    SetFlag("NeediDevice");
    for (const Case& c : nothingOnUsb) {
        SCOPED_TRACE(c.what);
        if (c.usbmuxd && !rig) Start({phonerig::Phone{}, wifi});
        if (c.arrange) c.arrange(*rig);
        EXPECT_EQ(Detect(0), 20);
        EXPECT_EQ(Count(), 0);
        // Compares two truths: the message has to be there when the rig is not running and absent
        // when it is.
        EXPECT_EQ(MobileList().find("usbmuxd: not reachable") != std::string::npos, !c.usbmuxd)
            << MobileList();
        // Shows that the driver itself was loaded and asked, so the missing libraries below are
        // not down to a detection that skipped iPhones.
        EXPECT_TRUE(Mapped("libtessaro-iphone.so"));
        for (const char* library : heavy) EXPECT_FALSE(Mapped(library)) << library;
    }

    // The USB phone joins the Wi-Fi one. The count of 1 shows that the second is still left out,
    // and the heavy libraries must be mapped from here on.
    rig->Plug(0);
    EXPECT_EQ(Detect(0), 0);
    ASSERT_EQ(Count(), 1);
    device->SelectDevice(0);
    EXPECT_EQ(Text(&IMobileDevice::GetDeviceName), "Ana's iPhone");
    for (const char* library : heavy) EXPECT_TRUE(Mapped(library)) << library;
}

TEST_F(IphoneComponent, EachKindSaysWhatItIs) {
    Start({phonerig::Phone{}, phonerig::Ipad(), phonerig::IpodTouch()});
    EXPECT_EQ(Detect(64), 0);
    ASSERT_EQ(Count(), 3);
    struct Want {
        std::string name;
        LONG category;
        LONG model;
        std::string serial;
        std::string firmware;
    };
    const Want wants[] = {
        {"Ana's iPhone", 18, 1405, "F2LXQ0AAAAAA", "16.6 (20G75)"},
        {"Studio iPad", 20, 801, "DMPXQ1AAAAAA", "16.6 (20G75)"},
        {"Kid's iPod", 19, 901, "CCQXQ2AAAAAA", "15.7 (19H12)"},
    };
    // The order in which phones are found is not assumed: the names are collected first, and each
    // expected phone is then looked up to get its index.
    std::vector<std::string> found;
    for (LONG i = 0; i < 3; ++i) {
        device->SelectDevice(i);
        found.push_back(Text(&IMobileDevice::GetDeviceName));
    }
    for (const Want& want : wants) {
        SCOPED_TRACE(want.name);
        const auto at = std::find(found.begin(), found.end(), want.name);
        // Stops the test here, because an index worked out from found.end() would select a device
        // that does not exist.
        ASSERT_NE(at, found.end());
        device->SelectDevice(static_cast<LONG>(at - found.begin()));
        LONG type = 0, category = -1, model = -1;
        SHORT services = 0;
        device->GetConnectionType(&type);
        device->GetCategory(&category);
        device->GetModel(&model);
        device->GetServices(&services);
        EXPECT_EQ(type, 64);
        EXPECT_EQ(category, want.category);
        EXPECT_EQ(model, want.model);
        EXPECT_EQ(services, 16);
        EXPECT_EQ(Text(&IMobileDevice::GetManufacturer), "Apple");
        EXPECT_EQ(Text(&IMobileDevice::GetSerialNumber), want.serial);
        EXPECT_EQ(Text(&IMobileDevice::GetFirmware), want.firmware);
        // Everything above was read from a device that was only selected; asking for it must not
        // open a connection.
        EXPECT_FALSE(Connected());
        // The list file has name, connection type and category separated by tabs, so the iPad's
        // line contains "Studio iPad", 64 and 20.
        EXPECT_NE(MobileList().find(want.name + "\t64\t" + std::to_string(want.category)),
                  std::string::npos)
            << MobileList();
    }
}

TEST_F(IphoneComponent, APhoneUsbmuxdFoundOverWifiIsNotListed) {
    phonerig::Phone wifi = phonerig::Ipad();
    wifi.network = true;
    Start({phonerig::Phone{}, wifi});
    EXPECT_EQ(Detect(64), 0);
    ASSERT_EQ(Count(), 1);
    device->SelectDevice(0);
    // The name shows that the one device left is the USB phone and not the iPad.
    EXPECT_EQ(Text(&IMobileDevice::GetDeviceName), "Ana's iPhone");
}

// A phone usbmuxd lists twice on USB is one device, one row: two rows would
// open two sessions with the same phone.
TEST_F(IphoneComponent, APhoneListedTwiceIsOneDevice) {
    // Two identical default phones, so both entries carry the same identity.
    Start({phonerig::Phone{}, phonerig::Phone{}});
    EXPECT_EQ(Detect(64), 0);
    EXPECT_EQ(Count(), 1);
}

TEST_F(IphoneComponent, APhoneThatShowsNothingYetIsListedByItsUdid) {
    Start({With([](auto& p) { p.isPublic = false, p.paired = false, p.locked = true; })});
    EXPECT_EQ(Detect(64), 0);
    ASSERT_EQ(Count(), 1);
    device->SelectDevice(0);
    // With no name to read, the udid stands in for it, and the category falls back to the general
    // one instead of the 18 a readable iPhone gets.
    EXPECT_EQ(Text(&IMobileDevice::GetDeviceName), rig->Udid());
    LONG category = -1;
    device->GetCategory(&category);
    EXPECT_EQ(category, 17) << "Apple iPhone/iPod touch/iPad";
    EXPECT_NE(MobileList().find(rig->Udid() + ": PasswordProtected"), std::string::npos)
        << MobileList();
}

TEST_F(IphoneComponent, DetectingNeverAsksAnUnpairedPhoneToTrustThisComputer) {
    Start({With([](auto& p) { p.paired = false, p.trust = "pending"; })});
    EXPECT_EQ(Detect(64), 0);
    device->SelectDevice(0);
    EXPECT_EQ(Text(&IMobileDevice::GetDeviceName), "Ana's iPhone") << "shown before pairing";
    EXPECT_EQ(Text(&IMobileDevice::GetSerialNumber), rig->Udid()) << "read only once paired";
    // The same text is looked for after a connect in AnUnpairedPhoneIsPairedOnConnect, where it
    // must be present; here its absence shows that detection sent no pairing request.
    EXPECT_EQ(rig->Log().find(": Pair"), std::string::npos) << rig->Log();
}

TEST_F(IphoneComponent, ConnectShowsTheMediaStorageWithItsSizes) {
    Start({With([](auto& p) { p.total = 64'000'000'000ULL, p.free = 12'345'678'901ULL; })});
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_TRUE(Connected());
    ASSERT_EQ(Memory(&IMobileDevice::GetMemoryCount), 1);
    device->SelectMemory(0);
    EXPECT_EQ(Text(&IMobileDevice::GetMemoryName), "Media storage");
    // Sizes are reported in units of 1024 bytes, rounded down: 12,345,678,901 free bytes become
    // 12,056,327, and the 51,654,321,099 used become 50,443,672. In bytes, neither would fit a
    // 32-bit LONG.
    EXPECT_EQ(Memory(&IMobileDevice::GetMemoryFree), 12'345'678'901LL / 1024);
    EXPECT_EQ(Memory(&IMobileDevice::GetMemoryUsed), (64'000'000'000LL - 12'345'678'901LL) / 1024);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Downloads"}));
    device->Disconnect();
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(Connected());
    EXPECT_NE(rig->Log().find("StopSession"), std::string::npos) << "the session ended cleanly";
}

TEST_F(IphoneComponent, BrowsesOneLevelAtATimeWithSizesAndDates) {
    Start({With([](auto& p) {
        // Names that the phone reports in its listing without a file behind them: the parent
        // folder, one with a control character, and one of 304 characters, longer than the 255
        // bytes common Linux file systems allow.
        p.hostile["DCIM/100APPLE"] = {
            {"..", 10}, {"bad\x01name.jpg", 10}, {std::string(300, 'x') + ".jpg", 10}};
    })});
    const fs::path photos = rig->Folder() / "DCIM" / "100APPLE";
    WriteFile(photos / "IMG_0001.JPG", std::string(1234, 'j'));
    WriteFile(photos / "IMG_0002.HEIC", std::string(99, 'h'));
    fs::create_directories(photos / "Edits");
    fs::create_symlink("/private/var/mobile", photos / "link");
    // A fixed time for both access and modification, so that the date checked below is known
    // exactly.
    const timespec when[2] = {{1700000000, 0}, {1700000000, 0}};
    ::utimensat(AT_FDCWD, (photos / "IMG_0001.JPG").c_str(), when, 0);
    ASSERT_EQ(ConnectPhone(), 0);
    device->GoDown(RowOf("DCIM"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"100APPLE"});
    device->GoDown(0);
    EXPECT_EQ(Wait(), 0);
    // Folders first; the link and ".." are left out; the names no local folder
    // can hold are shown as the phone gave them.
    const std::string longName = std::string(300, 'x') + ".jpg";
    EXPECT_EQ(Listing(), (std::vector<std::string>{"Edits", "IMG_0001.JPG", "IMG_0002.HEIC",
                                                   "bad\x01name.jpg", longName}));
    // A name that is no plain file name is never followed.
    EXPECT_EQ(Down(longName, local.path() / "x"), 32);
    // The refusal must come before anything is created on this side.
    EXPECT_TRUE(Names(local.path()).empty());
    ASSERT_TRUE(Select("IMG_0001.JPG"));
    LONG size = -1;
    DATE date = 0;
    device->GetItemSize(&size);
    device->GetItemDate(&date);
    EXPECT_EQ(Text(&IMobileDevice::GetItemName), "IMG_0001.JPG");
    EXPECT_EQ(size, 1234);
    // An OLE date counts days from 30 December 1899, and 25569 is 1 January 1970 on that scale.
    // 1700000000 seconds are 19675.926 days, so about 45244.926 is expected, within one second.
    EXPECT_NEAR(date, 1700000000.0 / 86400 + 25569, 1.0 / 86400);

    // Written straight into the phone's folder, unknown to the component, so only a refresh can
    // bring it in: five names before, six after.
    WriteFile(photos / "IMG_0003.JPG", "new");
    device->Refresh();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing().size(), 6u);
    device->GoUp();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"100APPLE"});
    device->GoToRoot();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Downloads"}));
}

TEST_F(IphoneComponent, CreatesRenamesAndDeletes) {
    Start();
    const fs::path root = rig->Folder();
    // A folder holding a file and another folder with a file of its own, so that deleting it later
    // has to take a whole tree.
    fs::create_directories(root / "Full" / "Inner");
    WriteFile(root / "Full" / "a.txt", "a");
    WriteFile(root / "Full" / "Inner" / "b.txt", "b");
    WriteFile(root / "old.txt", "o");
    ASSERT_EQ(ConnectPhone(), 0);

    device->CreateFolder(_bstr_t("Made").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(fs::is_directory(root / "Made"));
    device->CreateFolder(_bstr_t("Made").get());
    EXPECT_EQ(Wait(), 83) << "AFC's MakeDir would take it silently";
    // Would land beside the phone's root folder if the name were followed, which is why the check
    // below looks in the parent.
    device->CreateFolder(_bstr_t("../out").get());
    EXPECT_NE(Wait(), 0);
    EXPECT_FALSE(fs::exists(root.parent_path() / "out"));

    device->RenameItem(RowOf("old.txt"), _bstr_t("new.txt").get());
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(root / "new.txt"), "o");
    EXPECT_FALSE(fs::exists(root / "old.txt"));
    // A folder renamed onto an existing file: it has to be refused, and the file's content is read
    // again to show it was not replaced.
    device->RenameItem(RowOf("Made"), _bstr_t("new.txt").get());
    EXPECT_EQ(Wait(), 83) << "AFC's rename would replace it";
    EXPECT_EQ(ReadAll(root / "new.txt"), "o");

    device->DeleteItem(RowOf("Full"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(fs::exists(root / "Full"));
    device->DeleteItem(RowOf("new.txt"));
    EXPECT_EQ(Wait(), 0);
    // Checked twice, on disk and in the component's own listing, since the listing could be out of
    // date while the disk is right.
    EXPECT_EQ(Names(root), (std::vector<std::string>{"DCIM", "Downloads", "Made"}));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Downloads", "Made"}));
}

TEST_F(IphoneComponent, CopiesBothWaysByteForByte) {
    Start();
    struct Case {
        std::string name;
        size_t size;
    };
    // The sizes run from nothing through a single byte to 30 MiB (31,457,280 bytes), and one name
    // goes beyond ASCII.
    const Case cases[] = {{"empty.bin", 0},
                          {"one.bin", 1},
                          {"Ünïcødé 写真.jpg", 100000},
                          {"big.bin", size_t{30} << 20}};
    ASSERT_EQ(ConnectPhone(), 0);
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new seed for each case gives each file different bytes, so content from an earlier
        // copy cannot pass for this one's.
        const std::string bytes = RandomBytes(c.size, seed++);
        CopyBothWays(c.name, bytes, rig->Folder() / c.name);
        EXPECT_TRUE(ReadAll(rig->Folder() / c.name) == bytes) << "and what it names is kept";
    }
    // Not one of the case names, so it has to go before the folder is compared with them.
    fs::remove(local.path() / "out");
    std::vector<std::string> names;
    for (const auto& c : cases) names.push_back(c.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(local.path()), names) << "no temporary file is left here";
    names.insert(names.end(), {"DCIM", "Downloads"});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(Names(rig->Folder()), names) << "nor on the phone";
}

TEST_F(IphoneComponent, AFullPhoneRefusesTheCopyAndKeepsNothingOfIt) {
    // The file is three times the free space, so it cannot fit from the outset; the next test
    // covers space that runs out later.
    Start({With([](auto& p) { p.free = 100'000; })});
    WriteFile(local.path() / "big.bin", RandomBytes(300'000, 3));
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_EQ(Up(local.path() / "big.bin", "big.bin"), 28);
    EXPECT_EQ(Names(rig->Folder()), (std::vector<std::string>{"DCIM", "Downloads"}));
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Downloads"}));
}

TEST_F(IphoneComponent, APhoneFullMidCopyAnswersNoSpaceByName) {
    // More free space than the file at the start, taken by the phone itself
    // (photos arriving) once the copy runs.
    Start({With([](auto& p) { p.rate = 4'000'000; })});
    WriteFile(local.path() / "big.bin", RandomBytes(8 << 20, 4));
    ASSERT_EQ(ConnectPhone(), 0);
    StartUp(local.path() / "big.bin", "big.bin");
    // The copy must really be running before the space goes. Otherwise it could be refused at the
    // start, which is the previous test's case.
    ASSERT_TRUE(Underway());
    rig->Set(0, "free", "0");
    EXPECT_EQ(Finish(), 28);
    EXPECT_EQ(Names(rig->Folder()), (std::vector<std::string>{"DCIM", "Downloads"}));
    EXPECT_NE(MobileList().find("AFC_E_NO_SPACE_LEFT"), std::string::npos) << MobileList();
}

TEST_F(IphoneComponent, BlocksReadAndWritten) {
    Start();
    ASSERT_EQ(ConnectPhone(), 0);
    for (size_t size : {size_t{0}, size_t{1}, size_t{600000}}) {
        SCOPED_TRACE(size);
        // A fatal failure inside a helper only returns from the helper; this wrapper makes it end
        // the test too.
        ASSERT_NO_FATAL_FAILURE(
            RoundTripInBlocks(size, rig->Folder(), "moved into place when closed"));
    }
}

TEST_F(IphoneComponent, SendingPutsTheFileInDownloadsWithoutAConnection) {
    Start();
    // Start made this folder. Removing it means that sending has to create it again.
    fs::remove(rig->Folder() / "Downloads");
    WriteFile(local.path() / "card.vcf", "BEGIN:VCARD");
    EXPECT_EQ(Detect(64), 0);
    device->SelectDevice(0);
    EXPECT_EQ(Send(local.path() / "card.vcf", "card.vcf"), 0);
    EXPECT_EQ(ReadAll(rig->Folder() / "Downloads" / "card.vcf"), "BEGIN:VCARD");
    EXPECT_FALSE(Connected());
    // The same name a second time is refused, as CreateFolder and RenameItem refuse one that is
    // taken.
    EXPECT_EQ(Send(local.path() / "card.vcf", "card.vcf"), 83);
    EXPECT_EQ(ConnectPhone(), 0) << "the phone is free again";
}

TEST_F(IphoneComponent, CancelledCopiesLeaveNothingHalfDone) {
    Start({With([](auto& p) { p.rate = 8'000'000; })});
    const std::string bytes = RandomBytes(8 << 20, 5);
    WriteFile(local.path() / "up.bin", bytes);
    WriteFile(rig->Folder() / "down.bin", bytes);
    // A file already stands where the download will go. It must keep its content when the copy is
    // cancelled, so the download may not write over it before it is complete.
    WriteFile(local.path() / "down.bin", "precious");
    ASSERT_EQ(ConnectPhone(), 0);

    StartUp(local.path() / "up.bin", "up.bin");
    ASSERT_NO_FATAL_FAILURE(CancelOnceUnderway());
    EXPECT_EQ(Names(rig->Folder()), (std::vector<std::string>{"DCIM", "Downloads", "down.bin"}))
        << "the half-sent file went";

    StartDown("down.bin", local.path() / "down.bin");
    ASSERT_NO_FATAL_FAILURE(CancelOnceUnderway());
    EXPECT_EQ(ReadAll(local.path() / "down.bin"), "precious");
    // The exact list also rules out a temporary file left beside the old one.
    EXPECT_EQ(Names(local.path()), (std::vector<std::string>{"down.bin", "up.bin"}));

    WriteFile(local.path() / "small.txt", "after");
    EXPECT_EQ(Up(local.path() / "small.txt", "small.txt"), 0) << "the session carries on";
    EXPECT_EQ(ReadAll(rig->Folder() / "small.txt"), "after");
}

TEST_F(IphoneComponent, UnpluggedMidDownloadTheCopyFailsAndDetectingAgainFindsItBack) {
    Start({With([](auto& p) { p.rate = 8'000'000; })});
    WriteFile(rig->Folder() / "big.bin", RandomBytes(8 << 20, 6));
    ASSERT_EQ(ConnectPhone(), 0);
    StartDown("big.bin", local.path() / "big.bin");
    ASSERT_NO_FATAL_FAILURE(UnplugOnceUnderway());
    EXPECT_TRUE(Names(local.path()).empty()) << "nothing partial";
    EXPECT_FALSE(Connected());
    device->GoToRoot();
    // An operation on a phone that is already gone gives 21, unlike the 24 expected where a copy
    // is cut while running.
    EXPECT_EQ(Wait(), 21) << "idle and gone";

    EXPECT_EQ(Detect(64), 20) << "nothing found";
    EXPECT_EQ(Count(), 0);
    rig->Plug();
    // Detects again and reconnects with the same component and rig, so the unplug must not have
    // left either of them unusable.
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Downloads", "big.bin"}));
}

// libimobiledevice answers a read cut by an unplug with success and a full
// count of bytes that are not the file's: such a copy must not count as done.
TEST_F(IphoneComponent, AReadCutMidAnswerIsNoCopy) {
    Start();
    const std::string bytes = RandomBytes(3 << 20, 8);
    WriteFile(rig->Folder() / "photo.heic", bytes);
    ASSERT_EQ(ConnectPhone(), 0);
    // The cut falls at 100,000, well inside the 3,145,728 bytes of the file, so part of it has
    // been asked for by then and the rest can never arrive.
    rig->Set(0, "cut_read_at", "100000");
    EXPECT_EQ(Down("photo.heic", local.path() / "photo.heic"), 24);
    EXPECT_TRUE(Names(local.path()).empty()) << "nothing partial, nothing wrong";
    EXPECT_FALSE(Connected());
}

TEST_F(IphoneComponent, UnpluggedMidUploadTheCopyFailsAndLeavesNoName) {
    Start({With([](auto& p) { p.rate = 8'000'000; })});
    WriteFile(local.path() / "big.bin", RandomBytes(8 << 20, 7));
    ASSERT_EQ(ConnectPhone(), 0);
    StartUp(local.path() / "big.bin", "big.bin");
    ASSERT_NO_FATAL_FAILURE(UnplugOnceUnderway());
    EXPECT_FALSE(Connected());
    // The phone's folder is on this machine and can be looked at while the phone is unplugged.
    EXPECT_FALSE(fs::exists(rig->Folder() / "big.bin"));
    rig->Plug();
    ASSERT_EQ(ConnectPhone(), 0);
    // The component's own view after reconnecting: the interrupted upload must not show up under
    // its name or a temporary one.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"DCIM", "Downloads"}));
}

// A file written block by block to a phone pulled before it is closed: the
// close fails, and nothing of it is on the phone.
TEST_F(IphoneComponent, UnpluggedWhileWritingBlocksTheCloseIs24AndLeavesNothing) {
    Start();
    ASSERT_EQ(ConnectPhone(), 0);
    const std::string bytes = RandomBytes(200000, 7);
    device->OpenFile(_bstr_t("blocks.bin").get(), 1, static_cast<LONG>(bytes.size()));
    ASSERT_EQ(Wait(), 0);
    // Writes two blocks of 65536 bytes, at offsets 0 and 65536. That makes 131072 of the 200000
    // announced, and the remaining 68928 are sent after the unplug.
    for (size_t done = 0; done < 131072; done += 65536) {
        com::UniqueSafeArray block(SafeArrayCreateVector(VT_UI1, 0, 65536));
        std::memcpy(block->pvData, bytes.data() + done, 65536);
        // WriteBlock takes the address of a SAFEARRAY pointer, so a plain variable is needed. The
        // array still belongs to block, which frees it at the end of each round.
        SAFEARRAY* raw = block.get();
        device->WriteBlock(&raw);
        ASSERT_EQ(Wait(), 0);
    }
    rig->Unplug();
    com::UniqueSafeArray last(SafeArrayCreateVector(VT_UI1, 0, 200000 - 131072));
    std::memcpy(last->pvData, bytes.data() + 131072, 200000 - 131072);
    SAFEARRAY* raw = last.get();
    device->WriteBlock(&raw);
    // Only stored for now: the file has to be closed whatever this block returned, and both
    // results are judged afterwards.
    const LONG written = Wait();
    device->CloseFile();
    const LONG closed = Wait();
    // The block may still be staged here before the pull is seen; the close
    // never reports success.
    EXPECT_TRUE(written == 0 || written == 21 || written == 24) << written;
    EXPECT_TRUE(closed == 21 || closed == 24) << closed;
    EXPECT_EQ(Names(rig->Folder()), (std::vector<std::string>{"DCIM", "Downloads"}));
    EXPECT_FALSE(Connected());
}

TEST_F(IphoneComponent, AnIdlePhonePulledReadsAsDisconnected) {
    Start();
    ASSERT_EQ(ConnectPhone(), 0);
    rig->Unplug();
    // Asks only for the connected state, for up to 5 seconds, so no file operation can be what
    // reveals the loss. The loop ends as soon as the state changes.
    const auto deadline = steady_clock::now() + seconds(5);
    while (Connected() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_FALSE(Connected()) << "usbmuxd's detach is followed without any call";
    device->Refresh();
    EXPECT_EQ(Wait(), 21);
}

// A phone that cannot be connected yet: Connect fails with 21 and the
// device-list file says what to do, by the phone's own word.
TEST_F(IphoneComponent, ALockedOrUntrustingPhoneSaysWhatToDo) {
    // Each case holds the phone's state, the word and the advice expected in the list, and the
    // setting that stands for the user following that advice.
    struct Case {
        const char* what;
        phonerig::Phone phone;
        const char* said;
        const char* advice;
        const char* fixKey;
        const char* fixValue;
    };
    const Case cases[] = {
        {"locked", With([](auto& p) { p.locked = true; }), "PasswordProtected", "unlock it",
         "locked", "false"},
        {"prompt showing", With([](auto& p) { p.paired = false, p.trust = "pending"; }),
         "PairingDialogResponsePending", "tap \"Trust\" on the phone, then Connect again", "trust",
         "\"accept\""},
        {"refused", With([](auto& p) { p.paired = false, p.trust = "deny"; }), "UserDeniedPairing",
         "unplug it, plug it in again, tap \"Trust\"", "trust", "\"accept\""},
        {"forgot", With([](auto& p) { p.paired = false, p.forgot = true; }), "InvalidHostID",
         "pair again", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Assigning the new rig directly would build it before destroying the old one, whose end
        // puts the usbmuxd address back and would undo the new rig's.
        rig.reset();
        // A folder for each case, so that pairing state left by one phone does not reach the next.
        rig = std::make_unique<phonerig::Rig>(dir.path() / c.what, std::vector{c.phone});
        SetFlag("NeediDevice");
        EXPECT_EQ(ConnectPhone(), 21);
        EXPECT_FALSE(Connected());
        const std::string list = MobileList();
        EXPECT_NE(list.find(std::string(c.said) + ": "), std::string::npos) << list;
        EXPECT_NE(list.find(c.advice), std::string::npos) << list;
        // Done what it said, the next Connect goes through.
        if (c.fixKey != nullptr) rig->Set(0, c.fixKey, c.fixValue);
        // Connects without another detection, so the device selected before the refusal must still
        // be usable.
        device->Connect(1);
        EXPECT_EQ(Wait(), 0);
        EXPECT_TRUE(Connected());
        device->Disconnect();
        Wait();
    }
}

TEST_F(IphoneComponent, AnUnpairedPhoneIsPairedOnConnect) {
    Start({With([](auto& p) { p.paired = false; })});
    // The pairing record is kept in a file named after the phone's udid. It is missing before the
    // connect and there after it, which ties its creation to connecting.
    const fs::path record =
        dir.path() / "phonerig" / "state" / "lockdown" / (rig->Udid() + ".plist");
    EXPECT_FALSE(fs::exists(record));
    ASSERT_EQ(ConnectPhone(), 0);
    EXPECT_TRUE(fs::exists(record));
    EXPECT_NE(rig->Log().find(": Pair"), std::string::npos);
}
}  // namespace
