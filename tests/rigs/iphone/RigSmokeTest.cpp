// The stand-in phone proven with libimobiledevice's own tools and its AFC
// client: if these pass, the rig speaks what the real client stack speaks.
#include <gtest/gtest.h>
#include <libimobiledevice/afc.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/rigs/iphone/PhoneRig.h"

namespace {
namespace fs = std::filesystem;

// Gives each test its own folder, named after the process and the test, so parallel runs don't
// meet. A test's Rig is a local of its body and is gone before TearDown deletes the folder beneath
// it.
class PhoneRigSmoke : public ::testing::Test {
  protected:
    void SetUp() override {
        // The client writes to sockets the phone may have cut.
        std::signal(SIGPIPE, SIG_IGN);
        dir_ = fs::temp_directory_path() /
               ("quillon-phonerig-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that died before TearDown may have left a folder under a reused process id; its
        // old pairing records would change what a test sees.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(PhoneRigSmoke, IdeviceIdListsEveryPhoneOnUsb) {
    phonerig::Rig rig(dir_, {phonerig::Phone{}, phonerig::Ipad(), phonerig::IpodTouch()});
    std::string out;
    ASSERT_EQ(rig.Run({"idevice_id", "-l"}, out), 0) << out << rig.Log();
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(out.find(rig.Udid(i)), std::string::npos) << out;
    // Returns only after the rig's reply, so the listing can follow at once with no wait.
    rig.Unplug(1);
    ASSERT_EQ(rig.Run({"idevice_id", "-l"}, out), 0) << out;
    EXPECT_EQ(out.find(rig.Udid(1)), std::string::npos) << out;
    rig.Plug(1);
    ASSERT_EQ(rig.Run({"idevice_id", "-l"}, out), 0) << out;
    EXPECT_NE(out.find(rig.Udid(1)), std::string::npos) << out;
}

TEST_F(PhoneRigSmoke, APhoneOverWifiIsListedAsSuch) {
    phonerig::Phone wifi = phonerig::Ipad();
    wifi.network = true;
    phonerig::Rig rig(dir_, {phonerig::Phone{}, wifi});
    std::string out;
    ASSERT_EQ(rig.Run({"idevice_id", "-l"}, out), 0) << out << rig.Log();
    // Compares the whole output, so the test also fails if the Wi-Fi phone shows up here or the
    // USB one below.
    EXPECT_EQ(out, rig.Udid(0) + "\n") << "USB only";
    ASSERT_EQ(rig.Run({"idevice_id", "-n"}, out), 0) << out;
    EXPECT_EQ(out, rig.Udid(1) + "\n") << "the network ones";
}

TEST_F(PhoneRigSmoke, IdeviceinfoReadsEachPhoneThroughItsTlsSession) {
    phonerig::Rig rig(dir_, {phonerig::Phone{}, phonerig::Ipad(), phonerig::IpodTouch()});
    // Must keep the order given to the rig, because phones[i] is checked against the answer of
    // rig.Udid(i).
    const std::vector<phonerig::Phone> phones = {phonerig::Phone{}, phonerig::Ipad(),
                                                 phonerig::IpodTouch()};
    for (size_t i = 0; i < phones.size(); ++i) {
        struct Case {
            const char* key;
            std::string want;
        };
        // SerialNumber is read only inside the session, so TLS must have worked.
        const Case cases[] = {{"DeviceName", phones[i].name},
                              {"DeviceClass", phones[i].deviceClass},
                              {"ProductType", phones[i].productType},
                              {"ProductVersion", phones[i].version},
                              {"SerialNumber", phones[i].serial}};
        for (const Case& c : cases) {
            std::string out;
            ASSERT_EQ(rig.Run({"ideviceinfo", "-u", rig.Udid(i), "-k", c.key}, out), 0)
                << out << rig.Log();
            EXPECT_EQ(out, c.want + "\n") << c.key;
        }
    }
    std::string out;
    // No -u here: all three phones keep the default free space, so the expected number holds
    // whichever one the tool picks.
    ASSERT_EQ(rig.Run({"ideviceinfo", "-q", "com.apple.disk_usage", "-k", "FSFreeBytes"}, out), 0)
        << out;
    EXPECT_EQ(out, "40000000000\n");
}

TEST_F(PhoneRigSmoke, IdevicenameRenamesThePhone) {
    phonerig::Rig rig(dir_);
    std::string out;
    ASSERT_EQ(rig.Run({"idevicename", "Bo's iPhone"}, out), 0) << out << rig.Log();
    // Asks the rig itself first, then the client tool, so the new name is shown to have reached
    // the phone and to be read back from it.
    EXPECT_EQ(rig.Name(), "Bo's iPhone");
    ASSERT_EQ(rig.Run({"idevicename"}, out), 0) << out;
    EXPECT_EQ(out, "Bo's iPhone\n");
}

TEST_F(PhoneRigSmoke, AnUnpairedPhoneIsPairedAndTheRecordKept) {
    phonerig::Phone phone;
    phone.paired = false;
    phonerig::Rig rig(dir_, {phone});
    const fs::path record = dir_ / "phonerig" / "state" / "lockdown" / (phone.udid + ".plist");
    // Checked before any client runs, so the record found later must come from the pairing that
    // ideviceinfo sets off; the phone's default answer to the prompt is "accept".
    EXPECT_FALSE(fs::exists(record));
    std::string out;
    ASSERT_EQ(rig.Run({"ideviceinfo", "-k", "SerialNumber"}, out), 0) << out << rig.Log();
    EXPECT_EQ(out, phone.serial + "\n");
    EXPECT_TRUE(fs::exists(record));
    // The client kept the record and the phone trusts it from now on.
    ASSERT_EQ(rig.Run({"idevicepair", "validate"}, out), 0) << out;
    EXPECT_NE(out.find("SUCCESS"), std::string::npos) << out;
}

// Each row is one phone state and the error number the tool must print. The two locked rows expect
// the same number: the lock is reported even when the phone is also unpaired.
TEST_F(PhoneRigSmoke, RefusalsReachTheClientAsLockdownErrors) {
    struct Case {
        const char* what;
        phonerig::Phone phone;
        const char* error;
    };
    // Starts from a default phone, so a row names only the settings that differ.
    auto with = [](auto change) {
        phonerig::Phone p;
        change(p);
        return p;
    };
    const Case cases[] = {
        {"locked", with([](auto& p) { p.locked = true; }), "(-17)"},
        {"locked, unpaired", with([](auto& p) { p.locked = true, p.paired = false; }), "(-17)"},
        {"prompt showing", with([](auto& p) { p.paired = false, p.trust = "pending"; }), "(-19)"},
        {"refused", with([](auto& p) { p.paired = false, p.trust = "deny"; }), "(-18)"},
        {"forgot", with([](auto& p) { p.paired = false, p.forgot = true; }), "(-21)"},
    };
    for (const Case& c : cases) {
        // A folder per row keeps one row's pairing records from the next. The rig ends with each
        // pass, which restores the socket address before the next rig saves it.
        const fs::path dir = dir_ / c.what;
        phonerig::Rig rig(dir, {c.phone});
        std::string out;
        // EXPECT, not ASSERT, so one failing row doesn't hide the others.
        EXPECT_NE(rig.Run({"ideviceinfo", "-k", "SerialNumber"}, out), 0) << c.what;
        EXPECT_NE(out.find(c.error), std::string::npos) << c.what << ": " << out;
    }
}

// The AFC stand-in through libimobiledevice's own AFC calls.
struct Session {
    // Null means not opened yet; the destructor relies on it when a failed ASSERT leaves a test
    // halfway through connecting.
    idevice_t device = nullptr;
    lockdownd_client_t lockdown = nullptr;
    lockdownd_service_descriptor_t service = nullptr;
    afc_client_t afc = nullptr;
    // Frees in the reverse of the opening order, so the device goes last, after the clients that
    // use it.
    ~Session() {
        if (afc) afc_client_free(afc);
        if (service) lockdownd_service_descriptor_free(service);
        if (lockdown) lockdownd_client_free(lockdown);
        if (device) idevice_free(device);
    }
};

TEST_F(PhoneRigSmoke, AfcServesTheFolderWithRealErrorCodes) {
    phonerig::Phone phone;
    // Small enough for the test to fill: the ten-byte write fits, the later one of 200 can't.
    phone.free = 100;
    phonerig::Rig rig(dir_, {phone});
    fs::create_directories(rig.Folder() / "DCIM" / "100APPLE");
    std::ofstream(rig.Folder() / "DCIM" / "100APPLE" / "IMG_0001.JPG") << "jpeg";

    // Declared after the rig, so it is destroyed first and the clients close while the phone is
    // still there.
    Session s;
    ASSERT_EQ(idevice_new_with_options(&s.device, rig.Udid().c_str(), IDEVICE_LOOKUP_USBMUX),
              IDEVICE_E_SUCCESS);
    // The handshake opens the trusted session, pairing first if needed; the AFC service is then
    // started through this client.
    ASSERT_EQ(lockdownd_client_new_with_handshake(s.device, &s.lockdown, "rig-test"),
              LOCKDOWN_E_SUCCESS)
        << rig.Log();
    ASSERT_EQ(lockdownd_start_service(s.lockdown, AFC_SERVICE_NAME, &s.service),
              LOCKDOWN_E_SUCCESS);
    ASSERT_EQ(afc_client_new(s.device, s.service, &s.afc), AFC_E_SUCCESS);

    char** names = nullptr;
    ASSERT_EQ(afc_read_directory(s.afc, "/DCIM/100APPLE", &names), AFC_E_SUCCESS);
    std::vector<std::string> listed;
    // The array ends with a null pointer and belongs to the caller, who frees it once the names
    // are copied.
    for (char** n = names; *n; ++n) listed.emplace_back(*n);
    afc_dictionary_free(names);
    EXPECT_EQ(listed, (std::vector<std::string>{".", "..", "IMG_0001.JPG"}));

    char** info = nullptr;
    ASSERT_EQ(afc_get_file_info(s.afc, "/DCIM/100APPLE/IMG_0001.JPG", &info), AFC_E_SUCCESS);
    std::string size, kind;
    // Keys and values alternate in one flat list, hence the step of two. The file holds "jpeg", so
    // st_size is "4".
    for (char** i = info; i[0] && i[1]; i += 2) {
        if (std::string(i[0]) == "st_size") size = i[1];
        if (std::string(i[0]) == "st_ifmt") kind = i[1];
    }
    afc_dictionary_free(info);
    EXPECT_EQ(size, "4");
    EXPECT_EQ(kind, "S_IFREG");

    char* free = nullptr;
    ASSERT_EQ(afc_get_device_info_key(s.afc, "FSFreeBytes", &free), AFC_E_SUCCESS);
    EXPECT_STREQ(free, "100");
    // Needs the std:: prefix, because the local variable named free hides the function.
    std::free(free);

    uint64_t handle = 0;
    ASSERT_EQ(afc_file_open(s.afc, "/Downloads.part", AFC_FOPEN_WRONLY, &handle), AFC_E_SUCCESS);
    uint32_t written = 0;
    ASSERT_EQ(afc_file_write(s.afc, handle, "0123456789", 10, &written), AFC_E_SUCCESS);
    EXPECT_EQ(written, 10u);
    const std::string big(200, 'x');  // more than the phone has left
    // The refused write must leave nothing behind; the reads below confirm it by finding only the
    // first ten bytes.
    EXPECT_EQ(afc_file_write(s.afc, handle, big.data(), 200, &written), AFC_E_NO_SPACE_LEFT);
    ASSERT_EQ(afc_file_close(s.afc, handle), AFC_E_SUCCESS);
    ASSERT_EQ(afc_rename_path(s.afc, "/Downloads.part", "/note.txt"), AFC_E_SUCCESS);

    ASSERT_EQ(afc_file_open(s.afc, "/note.txt", AFC_FOPEN_RDONLY, &handle), AFC_E_SUCCESS);
    // From offset 4 of "0123456789" six bytes remain, so the 16-byte read comes back short with
    // "456789".
    ASSERT_EQ(afc_file_seek(s.afc, handle, 4, SEEK_SET), AFC_E_SUCCESS);
    char buffer[16] = {};
    uint32_t got = 0;
    ASSERT_EQ(afc_file_read(s.afc, handle, buffer, sizeof buffer, &got), AFC_E_SUCCESS);
    EXPECT_EQ(std::string(buffer, got), "456789");
    ASSERT_EQ(afc_file_read(s.afc, handle, buffer, sizeof buffer, &got), AFC_E_SUCCESS);
    EXPECT_EQ(got, 0u);  // the end: an empty read
    ASSERT_EQ(afc_file_close(s.afc, handle), AFC_E_SUCCESS);

    EXPECT_EQ(afc_file_open(s.afc, "/missing", AFC_FOPEN_RDONLY, &handle), AFC_E_OBJECT_NOT_FOUND);
    EXPECT_EQ(afc_file_open(s.afc, "/DCIM", AFC_FOPEN_RDONLY, &handle), AFC_E_OBJECT_IS_DIR);
    // Still points at the list freed above, so it is cleared before being passed again.
    names = nullptr;
    // A path that climbs above the phone's root must be refused, not resolved on the host.
    EXPECT_EQ(afc_read_directory(s.afc, "/../..", &names), AFC_E_PERM_DENIED);
    // Neither folder exists yet, so this also shows that parents are created, and it leaves /Books
    // non-empty for the next check.
    ASSERT_EQ(afc_make_directory(s.afc, "/Books/New"), AFC_E_SUCCESS);
    // The phone answers "unknown error" for a folder that is not empty; the
    // client turns that into its own code.
    EXPECT_EQ(afc_remove_path(s.afc, "/Books"), AFC_E_DIR_NOT_EMPTY);
    ASSERT_EQ(afc_remove_path_and_contents(s.afc, "/Books"), AFC_E_SUCCESS);
    // Looks at the host's folder directly, so the removal isn't judged by the client's answer
    // alone.
    EXPECT_FALSE(fs::exists(rig.Folder() / "Books"));
    EXPECT_EQ(afc_remove_path(s.afc, "/note.txt"), AFC_E_SUCCESS);
}

TEST_F(PhoneRigSmoke, AnUnplugCutsTheSessionAndTheClientSeesIt) {
    phonerig::Rig rig(dir_);
    std::ofstream(rig.Folder() / "f") << "data";
    Session s;
    ASSERT_EQ(idevice_new_with_options(&s.device, rig.Udid().c_str(), IDEVICE_LOOKUP_USBMUX),
              IDEVICE_E_SUCCESS);
    ASSERT_EQ(lockdownd_client_new_with_handshake(s.device, &s.lockdown, "rig-test"),
              LOCKDOWN_E_SUCCESS);
    ASSERT_EQ(lockdownd_start_service(s.lockdown, AFC_SERVICE_NAME, &s.service),
              LOCKDOWN_E_SUCCESS);
    ASSERT_EQ(afc_client_new(s.device, s.service, &s.afc), AFC_E_SUCCESS);
    // Cuts the phone while the AFC client is open: the existing connection must fail, and so must
    // a new lookup by the same udid.
    rig.Unplug();
    char** names = nullptr;
    EXPECT_NE(afc_read_directory(s.afc, "/", &names), AFC_E_SUCCESS);
    // A separate handle, so s.device keeps its value and is still freed by Session.
    idevice_t again = nullptr;
    EXPECT_NE(idevice_new_with_options(&again, rig.Udid().c_str(), IDEVICE_LOOKUP_USBMUX),
              IDEVICE_E_SUCCESS);
    if (again) idevice_free(again);
}
}  // namespace
