// The rig on its own, through libmtp directly: what a driver will meet.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libmtp.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/rigs/mtp/MtpRig.h"
#include "tests/support/TempDir.h"

namespace {

struct DeviceRelease {
    // unique_ptr does not call this for a null pointer, so Open may return one.
    void operator()(LIBMTP_mtpdevice_t* d) const { LIBMTP_Release_Device(d); }
};
using DevicePtr = std::unique_ptr<LIBMTP_mtpdevice_t, DeviceRelease>;
struct Free {
    void operator()(void* p) const { std::free(p); }
};

// The same seed and size give the same bytes each time, so a test can make the expected content
// again and need not keep it.
std::string Random(size_t size, unsigned seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
}
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the content is in the file
    // when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Takes over a string that libmtp allocated for its caller and frees it; null becomes an empty
// string.
std::string Take(char* text) {
    std::string s = text != nullptr ? text : "";
    std::free(text);
    return s;
}

struct Entry {
    uint32_t id;
    std::string name;
    bool folder;
    uint64_t size;
};

// A test calls Start, puts files into the rig's storage folders, and then talks to the phone
// through the device from Open. Results are checked on both sides: through libmtp, and directly in
// the folders that the responder serves.
class RigSmoke : public ::testing::Test {
  public:
    static void SetUpTestSuite() { LIBMTP_Init(); }

    // Must come before any detection, because the rig's constructor sets the variable that leads
    // libusb to the emulated bus.
    void Start(int storages = 1) {
        rig = std::make_unique<mtprig::Rig>(dir.path(), mtprig::Options{storages});
    }
    void TearDown() override {
        if (HasFailure() && rig) std::cerr << rig->Logs();
    }

    std::vector<LIBMTP_raw_device_t> Raw() {
        LIBMTP_raw_device_t* raw = nullptr;
        int count = 0;
        const auto rc = LIBMTP_Detect_Raw_Devices(&raw, &count);
        std::unique_ptr<LIBMTP_raw_device_t, Free> owned(raw);
        // Having no device is an error code for libmtp too, so an empty result means either that
        // or a failed detection.
        if (rc != LIBMTP_ERROR_NONE) return {};
        // The entries are copied into the vector before the owner above frees the array.
        return {raw, raw + count};
    }
    DevicePtr Open() {
        auto raw = Raw();
        if (raw.size() != 1) return nullptr;
        // Uncached, so that libmtp does not read the whole object tree on opening and List can ask
        // for one folder at a time.
        return DevicePtr(LIBMTP_Open_Raw_Device_Uncached(&raw[0]));
    }
    static std::vector<Entry> List(LIBMTP_mtpdevice_t* dev, uint32_t parent, uint32_t storage = 0) {
        // 0 stands for the phone's first storage.
        if (storage == 0) storage = dev->storage->id;
        std::vector<Entry> out;
        LIBMTP_file_t* f = LIBMTP_Get_Files_And_Folders(dev, storage, parent);
        while (f != nullptr) {
            out.push_back(
                {f->item_id, f->filename, f->filetype == LIBMTP_FILETYPE_FOLDER, f->filesize});
            // The link is read before the entry that holds it is destroyed.
            LIBMTP_file_t* next = f->next;
            LIBMTP_destroy_file_t(f);
            f = next;
        }
        return out;
    }
    // Looks only at the direct children of parent, on the first storage. Returns 0 when the name
    // is absent, and also when the listing fails, which the unplugging test relies on.
    static uint32_t Find(LIBMTP_mtpdevice_t* dev, const std::string& name,
                         uint32_t parent = LIBMTP_FILES_AND_FOLDERS_ROOT) {
        for (const auto& e : List(dev, parent))
            if (e.name == name) return e.id;
        return 0;
    }
    int Get(LIBMTP_mtpdevice_t* dev, uint32_t id, const std::filesystem::path& to,
            LIBMTP_progressfunc_t progress = nullptr, void* data = nullptr) {
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int rc = LIBMTP_Get_File_To_File_Descriptor(dev, id, fd, progress, data);
        ::close(fd);
        return rc;
    }
    // Sends a local file into the root of the first storage; its new id in `id`.
    int Send(LIBMTP_mtpdevice_t* dev, const std::filesystem::path& from, const std::string& name,
             uint32_t* id = nullptr, LIBMTP_progressfunc_t progress = nullptr,
             void* data = nullptr) {
        LIBMTP_file_t* file = LIBMTP_new_file_t();
        // Copied with strdup because LIBMTP_destroy_file_t releases the name with free.
        file->filename = strdup(name.c_str());
        // MTP announces an object's size before its data, so it has to be known up front.
        file->filesize = std::filesystem::file_size(from);
        file->filetype = LIBMTP_FILETYPE_UNKNOWN;
        file->parent_id = 0;
        file->storage_id = dev->storage->id;
        const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int rc = LIBMTP_Send_File_From_File_Descriptor(dev, fd, file, progress, data);
        ::close(fd);
        // libmtp writes the new object's id into the structure, so it is read before the structure
        // is destroyed.
        if (id != nullptr) *id = file->item_id;
        LIBMTP_destroy_file_t(file);
        return rc;
    }
    // Tells a cancelled transfer from one that failed otherwise. It empties the error stack as
    // well, so that a later check does not meet old entries.
    static bool Cancelled(LIBMTP_mtpdevice_t* dev) {
        bool cancelled = false;
        for (auto* e = LIBMTP_Get_Errorstack(dev); e != nullptr; e = e->next)
            cancelled = cancelled || e->errornumber == LIBMTP_ERROR_CANCELLED;
        LIBMTP_Clear_Errorstack(dev);
        return cancelled;
    }

    // The rig is declared after both folders and so is destroyed first, while the folder it works
    // in still exists.
    TempDir dir;
    TempDir local;
    std::unique_ptr<mtprig::Rig> rig;
};

// Stops a transfer (by cancelling, or by a callback) once a quarter has gone.
struct AtAQuarter {
    // Its result goes back to libmtp: nonzero cancels the transfer, 0 lets it go on.
    std::function<int()> act;
    bool acted = false;
    static int Progress(uint64_t const sent, uint64_t const total, void const* const data) {
        auto* self = static_cast<AtAQuarter*>(const_cast<void*>(data));
        // For a file of 8 MiB this acts on the first call with at least 2 MiB sent, and later
        // calls return 0. Multiplying avoids the rounding that total / 4 would bring.
        if (self->acted || sent * 4 < total) return 0;
        self->acted = true;
        return self->act();
    }
};

TEST_F(RigSmoke, LibmtpFindsAGooglePixelAtTheRigsNode) {
    Start();
    const auto raw = Raw();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].device_entry.vendor_id, mtprig::kVendor);
    EXPECT_EQ(raw[0].device_entry.product_id, mtprig::kProduct);
    // Vendor and product names come from libmtp's own device table, found by the two ids above,
    // and not from the phone.
    EXPECT_STREQ(raw[0].device_entry.vendor, "Google Inc");
    EXPECT_STREQ(raw[0].device_entry.product, "Nexus/Pixel (MTP)");
    EXPECT_EQ(raw[0].bus_location, rig->Bus());
    EXPECT_EQ(raw[0].devnum, 2u);
    EXPECT_EQ(rig->DeviceNumber(), 2u);
}

TEST_F(RigSmoke, IdentityAndEveryStorage) {
    Start(2);
    auto dev = Open();
    ASSERT_TRUE(dev);
    EXPECT_EQ(Take(LIBMTP_Get_Friendlyname(dev.get())), mtprig::kModel);
    EXPECT_EQ(Take(LIBMTP_Get_Manufacturername(dev.get())), mtprig::kManufacturer);
    EXPECT_EQ(Take(LIBMTP_Get_Modelname(dev.get())), mtprig::kModel);
    EXPECT_EQ(Take(LIBMTP_Get_Serialnumber(dev.get())), mtprig::kSerial);
    EXPECT_EQ(Take(LIBMTP_Get_Deviceversion(dev.get())), mtprig::kFirmware);
    std::vector<std::string> names;
    // The comparison below also fixes the order: the rig's first folder has to be the first
    // storage in the list.
    for (auto* s = dev->storage; s != nullptr; s = s->next) {
        names.push_back(s->StorageDescription ? s->StorageDescription : "");
        EXPECT_GT(s->MaxCapacity, 0u);
        EXPECT_LE(s->FreeSpaceInBytes, s->MaxCapacity);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Internal shared storage", "SD card"}));
}

TEST_F(RigSmoke, BrowsesOneFolderAtATimeOnEachStorage) {
    Start(2);
    std::filesystem::create_directories(rig->Storage(0) / "DCIM" / "Camera");
    WriteFile(rig->Storage(0) / "DCIM" / "Camera" / "IMG_0001.jpg", "jpeg");
    WriteFile(rig->Storage(1) / "on-card.txt", "card");
    auto dev = Open();
    ASSERT_TRUE(dev);
    const auto root = List(dev.get(), LIBMTP_FILES_AND_FOLDERS_ROOT);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].name, "DCIM");
    EXPECT_TRUE(root[0].folder);
    // Each listing holds just the next level down, so a responder or call that recursed would fail
    // the size checks.
    const auto dcim = List(dev.get(), root[0].id);
    ASSERT_EQ(dcim.size(), 1u);
    EXPECT_EQ(dcim[0].name, "Camera");
    const auto camera = List(dev.get(), dcim[0].id);
    ASSERT_EQ(camera.size(), 1u);
    EXPECT_EQ(camera[0].name, "IMG_0001.jpg");
    EXPECT_EQ(camera[0].size, 4u);
    // The second storage has a root of its own, and its file must not have shown up in the first
    // listing.
    const auto card = List(dev.get(), LIBMTP_FILES_AND_FOLDERS_ROOT, dev->storage->next->id);
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].name, "on-card.txt");
}

TEST_F(RigSmoke, CopiesBothWaysByteForByte) {
    Start();
    struct Case {
        std::string name;
        size_t size;
    };
    // The sizes cover no data at all, a single byte, the 512 bytes of a high-speed bulk packet, a
    // length beyond 16 bits and 3145728 bytes. The non-ASCII name has to survive the conversion to
    // MTP's UTF-16 and back.
    const Case cases[] = {{"empty.bin", 0},
                          {"one.bin", 1},
                          {"packet.bin", 512},
                          {"Ünïcødé 写真.bin", 70000},
                          {"three-mib.bin", 3 << 20}};
    unsigned seed = 1;
    for (const auto& c : cases) WriteFile(rig->Storage() / c.name, Random(c.size, seed++));
    auto dev = Open();
    ASSERT_TRUE(dev);
    // Starting again at 1 gives each case the seed its file was written with: three-mib.bin has 5
    // in both loops.
    seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Random(c.size, seed++);
        const uint32_t id = Find(dev.get(), c.name);
        ASSERT_NE(id, 0u);
        ASSERT_EQ(Get(dev.get(), id, local.path() / "got"), 0);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of random bytes.
        EXPECT_TRUE(ReadAll(local.path() / "got") == bytes);

        WriteFile(local.path() / "up", bytes);
        uint32_t sent = 0;
        ASSERT_EQ(Send(dev.get(), local.path() / "up", "up-" + c.name, &sent), 0);
        EXPECT_NE(sent, 0u);
        // Read straight from the folder, so the check does not depend on libmtp's own view of the
        // upload.
        EXPECT_TRUE(ReadAll(rig->Storage() / ("up-" + c.name)) == bytes);
    }
}

TEST_F(RigSmoke, ACancelledDownloadLeavesTheSessionWorking) {
    Start();
    const std::string big = Random(8 << 20, 7);
    WriteFile(rig->Storage() / "big.bin", big);
    WriteFile(rig->Storage() / "small.txt", "small");
    auto dev = Open();
    ASSERT_TRUE(dev);
    AtAQuarter cancel{[] { return 1; }};
    EXPECT_NE(Get(dev.get(), Find(dev.get(), "big.bin"), local.path() / "part",
                  &AtAQuarter::Progress, &cancel),
              0);
    EXPECT_TRUE(cancel.acted);
    EXPECT_TRUE(Cancelled(dev.get()));
    // Uses the same open device: leftovers of the cancelled transfer in the pipe would upset this
    // small copy or the full one after it.
    ASSERT_EQ(Get(dev.get(), Find(dev.get(), "small.txt"), local.path() / "small"), 0);
    EXPECT_EQ(ReadAll(local.path() / "small"), "small");
    ASSERT_EQ(Get(dev.get(), Find(dev.get(), "big.bin"), local.path() / "whole"), 0);
    EXPECT_TRUE(ReadAll(local.path() / "whole") == big);
}

TEST_F(RigSmoke, ACancelledUploadLeavesTheSessionWorking) {
    Start();
    WriteFile(local.path() / "big.bin", Random(8 << 20, 8));
    auto dev = Open();
    ASSERT_TRUE(dev);
    AtAQuarter cancel{[] { return 1; }};
    uint32_t id = 0;
    EXPECT_NE(
        Send(dev.get(), local.path() / "big.bin", "big.bin", &id, &AtAQuarter::Progress, &cancel),
        0);
    EXPECT_TRUE(cancel.acted);
    EXPECT_TRUE(Cancelled(dev.get()));
    // The responder keeps what came, as a phone may; whoever sent it removes it.
    const uint32_t partial = Find(dev.get(), "big.bin");
    ASSERT_NE(partial, 0u);
    // The upload stopped soon after a quarter, so the file must be short of its 8388608 bytes.
    EXPECT_LT(std::filesystem::file_size(rig->Storage() / "big.bin"), 8u << 20);
    EXPECT_EQ(LIBMTP_Delete_Object(dev.get(), partial), 0);
    EXPECT_FALSE(std::filesystem::exists(rig->Storage() / "big.bin"));
    WriteFile(local.path() / "small.txt", "after");
    ASSERT_EQ(Send(dev.get(), local.path() / "small.txt", "small.txt"), 0);
    EXPECT_EQ(ReadAll(rig->Storage() / "small.txt"), "after");
}

TEST_F(RigSmoke, UnpluggedMidCopyTheTransferFailsAndThePhoneComesBackOnANewNumber) {
    Start();
    WriteFile(rig->Storage() / "big.bin", Random(8 << 20, 9));
    WriteFile(rig->Storage() / "small.txt", "back");
    auto dev = Open();
    ASSERT_TRUE(dev);
    // Returns 0, so libmtp is not asked to cancel; the copy has to fail because the device is
    // gone.
    AtAQuarter pull{[this] {
        rig->Unplug();
        return 0;
    }};
    EXPECT_NE(Get(dev.get(), Find(dev.get(), "big.bin"), local.path() / "part",
                  &AtAQuarter::Progress, &pull),
              0);
    EXPECT_TRUE(pull.acted);
    EXPECT_TRUE(Find(dev.get(), "small.txt") == 0) << "the phone still answers";
    // The dead device is released before the bus is searched again.
    dev.reset();
    EXPECT_TRUE(Raw().empty());

    rig->Plug();
    // The first plug gave number 2, and plugging in again gives the next one, not the old one.
    EXPECT_EQ(rig->DeviceNumber(), 3u);
    const auto raw = Raw();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].devnum, 3u);
    dev = Open();
    ASSERT_TRUE(dev);
    // The id is looked up again because MTP object handles hold only within one session.
    ASSERT_EQ(Get(dev.get(), Find(dev.get(), "small.txt"), local.path() / "small"), 0);
    EXPECT_EQ(ReadAll(local.path() / "small"), "back");
}

TEST_F(RigSmoke, APhoneHeldByAnotherProcessCannotBeOpened) {
    Start();
    auto holder = rig->Hold();
    // The holder's descriptor leads to the node (under the testbed's folder here).
    bool found = false;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(holder.Pid()) + "/fd")) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
        // The link may read ROOT/dev/bus/usb/005/002 while Node() is /dev/bus/usb/005/002, so only
        // the ends are compared. The length check comes first because the subtraction would wrap
        // on a shorter target, such as the empty one left by a failed read_symlink.
        found = found || (target.size() >= rig->Node().size() &&
                          target.compare(target.size() - rig->Node().size(), std::string::npos,
                                         rig->Node()) == 0);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Raw().size(), 1u) << "a held phone is still on the bus";
    // Detection only reads the bus, but opening has to claim the interface, which the holder has.
    EXPECT_FALSE(Open());
    holder.Release();
    // Release waits for the holder to end, so the claim is free by now.
    EXPECT_TRUE(Open());
}

}  // namespace
