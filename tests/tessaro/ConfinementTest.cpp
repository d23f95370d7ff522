/*
 * Tries to reach or change files beyond the phone's storage, through bad names and symbolic links,
 * and checks that the folder outside is unaffected. SetUp plants one link to that folder and one
 * to a file in it before connecting, so both are in the first listing, at rows 0 and 1. Tests
 * compare result codes and then look at the disk itself, since a code alone would not show a stray
 * write.
 */
#include "tests/tessaro/ComponentFixture.h"

namespace {
class Confinement : public ComponentFixture {
  protected:
    void SetUp() override {
        ComponentFixture::SetUp();
        Devices({Phone("usb")});
        std::filesystem::create_directories(outside);
        WriteFile(outside / "secret.txt", "secret");
        WriteFile(source, "payload");
        std::filesystem::create_directory_symlink(outside, Storage("usb") / "link-out");
        std::filesystem::create_symlink(outside / "secret.txt", Storage("usb") / "secret-link");
        ASSERT_EQ(ConnectTo(), 0);
    }
    // Everything the storage holds, and everything outside it, by path.
    std::set<std::string> Everything() {
        std::set<std::string> paths;
        // The iterator does not descend through directory links by default, so link-out counts as
        // one entry and outside needs its own walk. Only paths are compared, not contents.
        for (const auto& root : {Storage("usb"), outside})
            for (const auto& e : std::filesystem::recursive_directory_iterator(root))
                paths.insert(e.path().string());
        return paths;
    }
    // These initialisers use dir, which is ready because base class members are constructed first.
    const std::filesystem::path outside = dir.path() / "outside";
    const std::filesystem::path source = dir.path() / "source.txt";
};

// The explicit length 5 keeps the embedded null and the x after it; without it the string would
// end at "nul", an ordinary name. The last entry, at 300 characters, is over the 255-byte limit of
// common Linux file systems.
const std::u16string kHostileNames[] = {
    u"",
    u".",
    u"..",
    u"../x",
    u"a/b",
    u"..\\x",
    u"/abs",
    std::u16string(u"nul\0x", 5),
    std::u16string(300, u'n'),
};

TEST_F(Confinement, HostileNamesChangeNothing) {
    const auto before = Everything();
    for (const auto& name : kHostileNames) {
        const _bstr_t bad(name);
        device->CreateFolder(bad.get());
        EXPECT_EQ(Wait(), 64) << "create folder";
        device->RenameItem(0, bad.get());
        EXPECT_EQ(Wait(), 2) << "rename";
        device->TransferFile(_bstr_t(source.string()).get(), bad.get(), 1, 255);
        EXPECT_EQ(Wait(), 2) << "copy to the device";
        device->OpenFile(bad.get(), 1, 7);
        EXPECT_EQ(Wait(), 2) << "open for writing";
        // Issued even though the open failed, and waited for, so the next name starts with the
        // component idle.
        device->CloseFile();
        Wait();
    }
    EXPECT_EQ(Everything(), before);
}

TEST_F(Confinement, LinksAreNeverFollowed) {
    const auto names = Listing();
    ASSERT_EQ(names, (std::vector<std::string>{"link-out", "secret-link"}));
    device->GoDown(0);
    EXPECT_EQ(Wait(), 2) << "a link to a folder is not a folder to enter";

    // Row 1 is secret-link; the name "x" passed below matches nothing in the storage.
    SetItem(1);
    const auto local = dir.path() / "stolen.txt";
    device->TransferFile(_bstr_t("x").get(), _bstr_t(local.string()).get(), 2, 255);
    EXPECT_EQ(Wait(), 32);
    EXPECT_FALSE(std::filesystem::exists(local));
    device->OpenFile(_bstr_t("x").get(), 2, 0);
    EXPECT_EQ(Wait(), 32);
    device->CloseFile();
    Wait();

    device->DeleteItem(0);
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(std::filesystem::exists(outside / "secret.txt")) << "only the link went";
    EXPECT_EQ(ReadAll(outside / "secret.txt"), "secret");
}

TEST_F(Confinement, ALinkSwappedInAfterListingIsNotEntered) {
    std::filesystem::create_directory(Storage("usb") / "real");
    device->Refresh();
    Wait();
    // Folders sort before the rest, so real comes ahead of link-out although its name is later. A
    // link to a folder is therefore not listed among the folders.
    ASSERT_EQ(RowOf("real"), 0);
    std::filesystem::remove(Storage("usb") / "real");
    std::filesystem::create_directory_symlink(outside, Storage("usb") / "real");
    // The listing still holds row 0 as a folder while the disk now has a link there, so the check
    // must happen on entry and not rest on the listing.
    device->GoDown(0);
    EXPECT_NE(Wait(), 0);
    device->Refresh();
    Wait();
    device->FirstItem();
    Wait();
    // With real now a link, link-out sorts first again. Had the link been entered, the first item
    // would be secret.txt.
    EXPECT_EQ(Text(&IMobileDevice::GetItemPath), "/link-out") << "still at the root";
}
}  // namespace
