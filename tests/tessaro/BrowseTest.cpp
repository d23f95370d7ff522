/*
 * Walks a connected simulated phone's folders through the component and checks listings, item
 * details and changes against the real folder behind it. Storage is normally filled before
 * ConnectTo, because connecting lists the root. Navigation and changes run as operations, so Wait
 * has to end one before its result is read or the next begins. Rows are positions in the current
 * listing and shift as entries come and go, which is why changes look them up again with RowOf.
 */
#include <fcntl.h>
#include <unistd.h>

#include "tests/tessaro/ComponentFixture.h"

namespace {
class Browse : public ComponentFixture {
  protected:
    // The list is written before a test detects anything, so ConnectTo finds this one phone at
    // index 0.
    void SetUp() override {
        ComponentFixture::SetUp();
        Devices({Phone("usb")});
    }
};

// Entries are created out of order, b-dir before a-dir and z.txt before c.txt, so the expected
// order can only come from sorting.
TEST_F(Browse, FoldersFirstThenFilesEachByNameAndTheCursorStopsAtTheEnd) {
    for (const char* folder : {"b-dir", "a-dir"})
        std::filesystem::create_directory(Storage("usb") / folder);
    WriteFile(Storage("usb") / "z.txt", "1");
    WriteFile(Storage("usb") / "c.txt", "22");
    ASSERT_EQ(ConnectTo(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a-dir", "b-dir", "c.txt", "z.txt"}));

    // Listing has already left the cursor on row 3, the last of four. Listing itself ends when the
    // index stops changing, so it depends on this rule.
    device->NextItem();
    Wait();
    LONG index = -1;
    device->GetItemIndex(&index);
    EXPECT_EQ(index, 3) << "NextItem on the last item leaves the cursor there";
    SHORT type = 0;
    LONG size = 0;
    device->GetItemType(&type);
    device->GetItemSize(&size);
    // Type 2 is a file and 1 a folder; z.txt holds a single byte.
    EXPECT_EQ(type, 2);
    EXPECT_EQ(size, 1);
    device->FirstItem();
    Wait();
    device->GetItemType(&type);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(Text(&IMobileDevice::GetItemPath), "/a-dir");
    EXPECT_EQ(Text(&IMobileDevice::GetItemMemoryType), "Internal memory");
    EXPECT_EQ(Text(&IMobileDevice::GetItemAccess), "Read/Write");
}

TEST_F(Browse, AnEmptyLevelEndsFirstItemWith48) {
    ASSERT_EQ(ConnectTo(), 0);
    device->FirstItem();
    // Listing relies on this code to return an empty list instead of reading a row that is not
    // there.
    EXPECT_EQ(Wait(), 48);
}

TEST_F(Browse, NavigationDownAndUp) {
    std::filesystem::create_directories(Storage("usb") / "Music" / "Rock");
    ASSERT_EQ(ConnectTo(), 0);
    device->GoDown(0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Rock"});
    EXPECT_EQ(Text(&IMobileDevice::GetItemPath), "/Music/Rock");
    // Music holds only row 0. The failed move must leave the level as it was, or the GoUp below
    // would not land on the root.
    device->GoDown(5);
    EXPECT_EQ(Wait(), 2) << "no such row";
    device->GoUp();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), std::vector<std::string>{"Music"});
    device->GoUp();
    EXPECT_EQ(Wait(), 1) << "nothing above the root";
}

TEST_F(Browse, ItemAccessorsTellTheTruthAboutOddFiles) {
    // A sparse file larger than 32 bits, a read-only file, a name that is not UTF-8.
    const int fd = ::open((Storage("usb") / "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 3 << 30 is 3221225472, above the 32-bit maximum of 2147483647. The LL keeps the shift itself
    // from overflowing, and ftruncate sets the length without writing data.
    ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    WriteFile(Storage("usb") / "locked.txt", "x");
    std::filesystem::permissions(Storage("usb") / "locked.txt", std::filesystem::perms::owner_read);
    WriteFile(Storage("usb") / "caf\xE9.txt", "latin-1 name");
    ASSERT_EQ(ConnectTo(), 0);
    const auto names = Listing();
    // A lone E9 byte is not valid UTF-8, so the name shows the replacement character U+FFFD, whose
    // bytes are EF BF BD.
    ASSERT_EQ(names, (std::vector<std::string>{"big.bin", "caf\xEF\xBF\xBD.txt", "locked.txt"}));

    device->FirstItem();
    Wait();
    LONG size = 0;
    device->GetItemSize(&size);
    EXPECT_EQ(size, 2147483647) << "too large for 32 bits: the largest value, never wrapped";
    DATE date = 0;
    device->GetItemDate(&date);
    // A DATE counts days from 30 December 1899, so 40000 falls in 2009; a zero or wrongly based
    // date fails.
    EXPECT_GT(date, 40000.0);
    device->NextItem();
    Wait();
    device->NextItem();
    Wait();
    EXPECT_EQ(Text(&IMobileDevice::GetItemAccess), "Read only");

    // The oddly named file is still usable: it goes by its row.
    SetItem(1);
    const auto local = dir.path() / "copy.txt";
    // No file is called cafe.txt in the storage, so the right contents prove that the row set by
    // itemNum chose the source. Direction 2 copies from the device, 1 to it.
    device->TransferFile(_bstr_t("cafe.txt").get(), _bstr_t(local.string()).get(), 2, 255);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(ReadAll(local), "latin-1 name");
}

TEST_F(Browse, CreateRenameAndDeleteOnTheCurrentLevel) {
    std::filesystem::create_directories(Storage("usb") / "full" / "inner");
    WriteFile(Storage("usb") / "full" / "inner" / "f.txt", "x");
    WriteFile(Storage("usb") / "note.txt", "x");
    ASSERT_EQ(ConnectTo(), 0);
    device->CreateFolder(_bstr_t("New").get());
    EXPECT_EQ(Wait(), 0);
    device->CreateFolder(_bstr_t("New").get());
    EXPECT_EQ(Wait(), 83);
    // RowOf lists the level anew before the rename starts, so the row is current.
    device->RenameItem(RowOf("note.txt"), _bstr_t("renamed.txt").get());
    EXPECT_EQ(Wait(), 0);
    device->RenameItem(RowOf("renamed.txt"), _bstr_t("New").get());
    EXPECT_EQ(Wait(), 83) << "a rename never replaces";
    // The folder is not empty: inner and f.txt must go with it.
    device->DeleteItem(RowOf("full"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"New", "renamed.txt"}));
    EXPECT_FALSE(std::filesystem::exists(Storage("usb") / "full"));
}

TEST_F(Browse, WirelessDevicesEnterTheFolderTheyCreate) {
    struct Case {
        int connection;
        bool enters;
    };
    SetFlag("NeedWireless");
    SetFlag("NeedMTP");
    for (const Case c : {Case{1, true}, Case{2, true}, Case{4, false}, Case{8, false}}) {
        const std::string name = "dev" + std::to_string(c.connection);
        // Each round has its own device name and so its own folder; a shared one would already
        // hold New and CreateFolder would end with 83.
        Devices({Phone(name, c.connection)});
        WriteFile(Storage(name) / "note.txt", "x");
        ASSERT_EQ(ConnectTo(), 0) << c.connection;
        device->CreateFolder(_bstr_t("New").get());
        EXPECT_EQ(Wait(), 0);
        EXPECT_TRUE(std::filesystem::is_directory(Storage(name) / "New"));
        device->FirstItem();
        // Inside the new, empty folder FirstItem gives 48; a device still at the root finds New
        // and gets 0.
        EXPECT_EQ(Wait(), c.enters ? 48 : 0) << "connection " << c.connection;
        device->GoUp();
        // From New this climbs to the root; at the root it fails with 1. Both cases end at the
        // root, so one listing fits both.
        EXPECT_EQ(Wait(), c.enters ? 0 : 1) << "connection " << c.connection;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"New", "note.txt"}));
        device->Disconnect();
        EXPECT_EQ(Wait(), 0);
    }
}
}  // namespace
