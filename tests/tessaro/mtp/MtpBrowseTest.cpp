// Connecting to an MTP device, its storages as memories, and moving through
// its folders one level at a time by the device's object IDs.
#include "tessaro/OleDate.h"
#include "tests/tessaro/mtp/MtpFixture.h"

namespace {
using namespace tessaro;
using Strings = std::vector<std::string>;

class MtpBrowse : public MtpFixture {};

// With a single storage the root shows that storage's own contents, and paths carry no storage
// name. Sizes of memories are in kilobytes: 40 GiB free is 41943040.
TEST_F(MtpBrowse, OneStorageIsTheRootAndItsMemory) {
    const uint32_t dcim = phone->AddFolder(internal, fake::kTop, "DCIM");
    phone->AddFolder(internal, dcim, "Camera");
    phone->AddFile(internal, fake::kTop, "notes.txt", "hello", 1700000000);
    ASSERT_EQ(Connect(), 0);
    EXPECT_TRUE(Connected());
    // live counts Sessions, so this shows that connecting keeps exactly one open.
    EXPECT_EQ(phone->live.load(), 1);
    const DeviceView view = View();
    ASSERT_EQ(view.memories.size(), 1u);
    EXPECT_EQ(view.memories[0].name, "Internal shared storage");
    EXPECT_EQ(view.memories[0].usedKilobytes, (24ull << 30) / 1024);
    EXPECT_EQ(view.memories[0].freeKilobytes, (40ull << 30) / 1024);

    EXPECT_EQ(Names(), (Strings{"DCIM", "notes.txt"}));
    const Item& folder = (*view.items)[0];
    const Item& file = (*view.items)[1];
    EXPECT_EQ(folder.type, 1);
    EXPECT_EQ(file.type, 2);
    EXPECT_EQ(file.size, 5u);
    EXPECT_EQ(file.modified, OleDateFromUnix(1700000000));
    EXPECT_EQ(file.memoryType, "Internal shared storage");
    EXPECT_EQ(file.path, "/notes.txt");
    // Only the top was read: nothing below it.
    EXPECT_EQ(phone->listed, (std::vector<std::pair<uint32_t, uint32_t>>{{internal, fake::kTop}}));
}

// A second storage turns the root into a list of storages, and the storage's name becomes the
// first part of the path.
TEST_F(MtpBrowse, SeveralStoragesAreFoldersAtTheRoot) {
    const uint32_t card = phone->AddStorage("SD card", 32ull << 30, 1ull << 30);
    phone->AddFile(internal, fake::kTop, "inside.txt", "a");
    const uint32_t music = phone->AddFolder(card, fake::kTop, "Music");
    phone->AddFile(card, music, "song.mp3", "abc");
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(View().memories.size(), 2u);
    EXPECT_EQ(View().memories[1].name, "SD card");
    EXPECT_EQ(Names(), (Strings{"Internal shared storage", "SD card"}));
    EXPECT_EQ((*View().items)[1].type, 1);

    EXPECT_EQ(Down("SD card"), 0);
    EXPECT_EQ(Names(), Strings{"Music"});
    EXPECT_EQ(Down("Music"), 0);
    EXPECT_EQ(Names(), Strings{"song.mp3"});
    EXPECT_EQ((*View().items)[0].path, "/SD card/Music/song.mp3");
    EXPECT_EQ((*View().items)[0].memoryType, "SD card");
    // Going up lists the card's top level again, which is the third entry expected in
    // phone->listed.
    component->GoUp();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Names(), Strings{"Music"});
    // The root is made from the storages themselves, so this step adds no entry to phone->listed.
    component->GoToRoot();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Names(), (Strings{"Internal shared storage", "SD card"}));
    component->GoUp();
    EXPECT_EQ(Wait(), 1) << "nothing above the root";
    // Each level was asked for once, by its own storage and folder.
    const std::vector<std::pair<uint32_t, uint32_t>> asked{
        {card, fake::kTop}, {card, music}, {card, fake::kTop}};
    EXPECT_EQ(phone->listed, asked);
}

TEST_F(MtpBrowse, ItemsAreReachedByTheirObjectsNotTheirNames) {
    // MTP lets two objects share a name; the row decides which one.
    const uint32_t first = phone->AddFile(internal, fake::kTop, "same.txt", "first");
    const uint32_t second = phone->AddFile(internal, fake::kTop, "same.txt", "second!");
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Names(), (Strings{"same.txt", "same.txt"}));
    // The order of two equal names is not assumed: "first" has 5 bytes and "second!" has 7, so if
    // row 0 holds 5 bytes the second object is in row 1.
    const size_t row = (*View().items)[0].size == 5 ? 1 : 0;  // the second one's row
    SetItem(static_cast<LONG>(row));
    component->TransferFile("", (dir.path() / "out.txt").string(), 2);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Read(dir.path() / "out.txt"), "second!");
    component->DeleteItem(static_cast<LONG>(row));
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(phone->Get(first));
    EXPECT_FALSE(phone->Get(second));
}

TEST_F(MtpBrowse, RefreshReadsTheLevelAgain) {
    const uint32_t folder = phone->AddFolder(internal, fake::kTop, "Pictures");
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Down("Pictures"), 0);
    EXPECT_TRUE(Names().empty());
    component->FirstItem();
    EXPECT_EQ(Wait(), 48);
    // AddFile locks the phone's mutex itself, so it stays outside the block that holds it.
    phone->AddFile(internal, folder, "new.jpg", "jpeg");
    {
        std::lock_guard lock(phone->mutex);
        // 1024 bytes less should show as one kilobyte less, which proves that Refresh reads the
        // storages as well as the folder.
        phone->storages[0].freeBytes -= 1024;
    }
    component->Refresh();
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Names(), Strings{"new.jpg"});
    EXPECT_EQ(View().memories[0].freeKilobytes, (40ull << 30) / 1024 - 1);
}

TEST_F(MtpBrowse, GoingDownIntoAFileOrAGoneFolderFails) {
    phone->AddFile(internal, fake::kTop, "a.txt", "a");
    const uint32_t folder = phone->AddFolder(internal, fake::kTop, "Gone");
    ASSERT_EQ(Connect(), 0);
    component->GoDown(RowOf("a.txt"));
    EXPECT_EQ(Wait(), 2);
    {
        std::lock_guard lock(phone->mutex);
        phone->objects.erase(folder);
        // The fake lists a missing parent as empty rather than failing, so the device's refusal
        // has to be planted. The first List uses it up, which lets the current level be read again
        // afterwards.
        phone->failNext["List"] = fake::Ptp(0x201A, "Invalid Parent Object");
    }
    component->GoDown(RowOf("Gone"));
    EXPECT_EQ(Wait(), 2);
    EXPECT_NE(ListFile().find("Test Pixel: Error 201a: Invalid Parent Object"), std::string::npos)
        << ListFile();
    EXPECT_EQ(Names(), Strings{"a.txt"}) << "the level it stayed on, read again";
}

// A phone that opens but offers no storage still connects with 0; the explanation is looked for in
// the list file, not in a result code.
TEST_F(MtpBrowse, ALockedPhoneShowsNoStorageAndSaysWhy) {
    {
        std::lock_guard lock(phone->mutex);
        phone->storages.clear();
    }
    EXPECT_EQ(Connect(), 0);
    EXPECT_TRUE(View().memories.empty());
    component->FirstItem();
    EXPECT_EQ(Wait(), 48);
    EXPECT_NE(ListFile().find("unlock it"), std::string::npos) << ListFile();
}

// Two storages put their names at the root, so each file is reached by going down into its storage
// first.
TEST_F(MtpBrowse, ItemsOfAReadOnlyStorageReadSo) {
    const uint32_t rom = phone->AddStorage("System", 1 << 30, 0);
    {
        std::lock_guard lock(phone->mutex);
        // AddStorage creates writable storages, so the flag is set afterwards; index 1 is the one
        // just added, behind the internal one.
        phone->storages[1].readOnly = true;
    }
    phone->AddFile(internal, fake::kTop, "mine.txt", "a");
    phone->AddFile(rom, fake::kTop, "fixed.txt", "b");
    ASSERT_EQ(Connect(), 0);
    ASSERT_EQ(Down("Internal shared storage"), 0);
    EXPECT_TRUE((*View().items)[0].writable);
    component->GoUp();
    ASSERT_EQ(Wait(), 0);
    ASSERT_EQ(Down("System"), 0);
    EXPECT_FALSE((*View().items)[0].writable);
    EXPECT_EQ(View().memories[1].usedKilobytes, 1u << 20);
}

TEST_F(MtpBrowse, DisconnectLetsTheDeviceGo) {
    ASSERT_EQ(Connect(), 0);
    EXPECT_EQ(phone->live.load(), 1);
    component->Disconnect();
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(Connected());
    // Zero shows that the Session object was destroyed, not just marked as disconnected. A command
    // given after that ends with 21.
    EXPECT_EQ(phone->live.load(), 0);
    component->GoToRoot();
    EXPECT_EQ(Wait(), 21);
}

TEST_F(MtpBrowse, CreateRenameAndDelete) {
    const uint32_t docs = phone->AddFolder(internal, fake::kTop, "Docs");
    phone->AddFile(internal, docs, "inner.txt", "x");
    phone->AddFile(internal, fake::kTop, "a.txt", "a");
    ASSERT_EQ(Connect(), 0);

    component->CreateFolder("New");
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(phone->Find(internal, fake::kTop, "New"));
    EXPECT_EQ(Names(), (Strings{"Docs", "New", "a.txt"})) << "USB: the level stays";
    struct Case {
        const char* name;
        LONG code;
    };
    // A name already present gives 83, while a slash, ".." and an empty name each give 64.
    for (const Case& c : {Case{"New", 83}, Case{"a/b", 64}, Case{"..", 64}, Case{"", 64}}) {
        component->CreateFolder(c.name);
        EXPECT_EQ(Wait(), c.code) << c.name;
    }

    // Rows are looked up by name for each command, because a rename or a new folder can move them.
    for (const char* from : {"a.txt", "Docs"}) {
        component->RenameItem(RowOf(from), std::string("renamed ") + from);
        EXPECT_EQ(Wait(), 0) << from;
    }
    EXPECT_EQ(phone->Names(internal, fake::kTop),
              (Strings{"New", "renamed Docs", "renamed a.txt"}));
    component->RenameItem(RowOf("New"), "renamed a.txt");
    EXPECT_EQ(Wait(), 83);
    // A slash gives 2 when renaming, though it gives 64 when creating a folder.
    component->RenameItem(RowOf("New"), "x/y");
    EXPECT_EQ(Wait(), 2);

    component->DeleteItem(RowOf("renamed a.txt"));
    EXPECT_EQ(Wait(), 0);
    // Four objects existed: Docs, inner.txt, a.txt and New. Deleting the file left three, and
    // deleting the folder takes inner.txt too, leaving one.
    component->DeleteItem(RowOf("renamed Docs"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(phone->Names(internal, fake::kTop), Strings{"New"});
    EXPECT_EQ(phone->Count(), 1u) << "the folder went with what it held";
    EXPECT_EQ(Names(), Strings{"New"});
}

// The fake answers 0x2012 for a folder that still holds something, so deletion has to run from the
// bottom: deep.bin before Mid, then Mid and file.bin before Top. Five objects come down to one.
TEST_F(MtpBrowse, AFolderTheDeviceWillNotDeleteFullIsEmptiedFirst) {
    const uint32_t top = phone->AddFolder(internal, fake::kTop, "Top");
    const uint32_t mid = phone->AddFolder(internal, top, "Mid");
    phone->AddFile(internal, mid, "deep.bin", "deep");
    phone->AddFile(internal, top, "file.bin", "f");
    const uint32_t kept = phone->AddFile(internal, fake::kTop, "kept.txt", "k");
    {
        std::lock_guard lock(phone->mutex);
        phone->refuseNonEmptyFolders = true;
    }
    ASSERT_EQ(Connect(), 0);
    component->DeleteItem(RowOf("Top"));
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(phone->Count(), 1u);
    EXPECT_TRUE(phone->Get(kept));
    EXPECT_EQ(Names(), Strings{"kept.txt"});
}

// The result code depends on the command as well as on the device's response: 0x200F gives 35 for
// Delete but 64 for CreateFolder.
TEST_F(MtpBrowse, ARefusedChangeGivesItsCodeAndTheDevicesWords) {
    phone->AddFile(internal, fake::kTop, "locked.txt", "a");
    ASSERT_EQ(Connect(), 0);
    struct Case {
        const char* call;
        fake::Failure failure;
        LONG code;
    };
    const Case cases[] = {
        {"Delete", fake::Ptp(0x200F, "Access Denied"), 35},
        {"Delete", fake::Ptp(0x200D, "Object Write Protected"), 35},
        {"Delete", fake::Ptp(0x2009, "Invalid Object Handle"), 2},
        {"Rename", fake::Ptp(0x200E, "Store Read-Only"), 2},
        {"CreateFolder", fake::Ptp(0x200C, "Store Full"), 28},
        {"CreateFolder", fake::Ptp(0x200F, "Access Denied"), 64},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard lock(phone->mutex);
            // The fake erases the entry when it fires, so each case plants its own.
            phone->failNext[c.call] = c.failure;
        }
        const std::string call = c.call;
        if (call == "Delete") component->DeleteItem(0);
        if (call == "Rename") component->RenameItem(0, "other.txt");
        if (call == "CreateFolder") component->CreateFolder("Folder");
        EXPECT_EQ(Wait(), c.code) << c.failure.text;
        EXPECT_NE(ListFile().find("Test Pixel: " + c.failure.text), std::string::npos)
            << ListFile();
        // A refusal must not cost the connection, or the next case would have nothing to work on.
        EXPECT_TRUE(Connected());
    }
    EXPECT_EQ(phone->Names(internal, fake::kTop), Strings{"locked.txt"});
}

// Two storages make the root a list of storages rather than a folder, so creating, renaming,
// deleting and copying in are each refused, with 1, 2, 35 and 33.
TEST_F(MtpBrowse, TheListOfStoragesTakesNoChanges) {
    phone->AddStorage("SD card", 1 << 20, 1 << 20);
    ASSERT_EQ(Connect(), 0);
    const size_t before = phone->Count();
    component->CreateFolder("x");
    EXPECT_EQ(Wait(), 1);
    component->RenameItem(0, "x");
    EXPECT_EQ(Wait(), 2);
    component->DeleteItem(0);
    EXPECT_EQ(Wait(), 35);
    const auto local = Local("up.txt", "data");
    EXPECT_EQ(CopyIn(local, "up.txt"), 33);
    // The codes alone would not show that the phone was left as it was, so objects and storages
    // are counted too.
    EXPECT_EQ(phone->Count(), before);
    EXPECT_EQ(View().memories.size(), 2u);
}
}  // namespace
