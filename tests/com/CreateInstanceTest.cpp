#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "component/MobileDevice.h"
#include "platform/com/Registration.h"
#include "platform/com/ServerLoad.h"
#include "tests/support/BuildId.h"
#include "tests/support/FakeMobileDevice.h"
#include "tests/support/TempDir.h"

namespace {
class CreateInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        fake::Reset();
    }
    void TearDown() override {
        CoUninitialize();
        // The pointers local to a test body are already released when this runs, so a count above
        // zero means a leaked reference.
        EXPECT_EQ(fake::TheScript().liveObjects, 0);
    }
    // Lives as long as the fixture object, so the registrations outlast the test body and
    // TearDown.
    ScopedRegistry registry;
};

TEST_F(CreateInstanceTest, ARegisteredLibraryServesTheClass) {
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    EXPECT_TRUE(std::filesystem::exists(
        registry.path() / "CLSID" / "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}" / "InprocServer32"));
    IMobileDevicePtr device;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK);
    ASSERT_TRUE(device);
    EXPECT_EQ(fake::TheScript().Calls(), std::vector<std::string>{"Run"}) << "put into running";
    // Starts at a value the script does not return, so a call that left the output untouched would
    // be noticed.
    LONG count = -1;
    fake::TheScript().answers.deviceCount = 3;
    device->GetDeviceCount(&count);
    EXPECT_EQ(count, 3);
}

TEST_F(CreateInstanceTest, MissingOrBrokenRegistrationIsClassNotRegistered) {
    // One pointer goes through three failures: no entry, an entry naming a file that is not there,
    // and a file that is no library. The caller sees the same code each time.
    IMobileDevicePtr device;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(device);

    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, registry.path() / "gone.so"), S_OK);
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), REGDB_E_CLASSNOTREG);

    const auto notALibrary = registry.path() / "text.so";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load is tried.
    std::ofstream(notALibrary) << "not a library";
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, notALibrary), S_OK);
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(device);

    ASSERT_EQ(com::UnregisterInprocServer(CLSID_MobileDevice), S_OK);
    EXPECT_FALSE(com::FindInprocServer(CLSID_MobileDevice));
}

// A registration is read only from a regular file: a FIFO or a device in its
// place is no registration, found at once.
TEST_F(CreateInstanceTest, ARegistrationThatIsNoRegularFileIsNotRegisteredAtOnce) {
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    const auto entry =
        registry.path() / "CLSID" / "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}" / "InprocServer32";
    std::filesystem::remove(entry);
    ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0);
    EXPECT_FALSE(com::FindInprocServer(CLSID_MobileDevice));
    IMobileDevicePtr device;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), REGDB_E_CLASSNOTREG);
    std::filesystem::remove(entry);
    std::filesystem::create_symlink("/dev/zero", entry);
    EXPECT_FALSE(com::FindInprocServer(CLSID_MobileDevice)) << "a device read without end";
}

TEST_F(CreateInstanceTest, EveryStepDecidesTheResult) {
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    IMobileDevicePtr device;
    fake::TheScript().runResult = E_FAIL;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), E_FAIL);
    EXPECT_FALSE(device) << "a failure code leaves the pointer null";

    fake::TheScript().runResult = S_OK;
    // S_FALSE is a success code, so the pointer is kept, but the code must reach the caller
    // unchanged instead of becoming S_OK.
    fake::TheScript().queryResult = S_FALSE;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), S_FALSE);
    EXPECT_TRUE(device) << "a success code keeps the interface obtained";

    // Undoes the initialization made in SetUp to reach the uninitialized state. The CoInitialize
    // at the end restores the balance for TearDown.
    CoUninitialize();
    IUnknown* raw = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_MobileDevice, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&raw)),
              CO_E_NOTINITIALIZED);
    CoInitialize(nullptr);
}

// A server that answers S_OK and hands out no object fails cleanly, at
// either step, and nothing is released that was never given.
TEST_F(CreateInstanceTest, SuccessWithNoObjectIsNoInterface) {
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    fake::TheScript().createGivesNothing = true;
    IUnknown* raw = reinterpret_cast<IUnknown*>(intptr_t{1});
    EXPECT_EQ(CoCreateInstance(CLSID_MobileDevice, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&raw)),
              E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
    IMobileDevicePtr device;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), E_NOINTERFACE);
    EXPECT_FALSE(device);

    fake::TheScript().createGivesNothing = false;
    fake::TheScript().queryGivesNothing = true;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), E_NOINTERFACE);
    EXPECT_FALSE(device);
    EXPECT_EQ(fake::TheScript().liveObjects, 0) << "the object made was released";
}

TEST_F(CreateInstanceTest, NullPointerThrowsInvalidPointer) {
    IMobileDevicePtr device;
    try {
        // The arrow operator raises the error itself, before any method is called through the null
        // pointer.
        device->Refresh();
        FAIL() << "no error raised";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
}

// The boundary is a binary one: a caller that knows only slot numbers reaches
// the same operations.
TEST_F(CreateInstanceTest, OperationsSitInTheirVtableSlots) {
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    IMobileDevicePtr device;
    ASSERT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK);
    void** vtable = *reinterpret_cast<void***>(device.get());
    using GetLong = HRESULT (*)(IMobileDevice*, LONG*);
    using GetBool = HRESULT (*)(IMobileDevice*, VARIANT_BOOL*);
    using NoArgs = HRESULT (*)(IMobileDevice*);
    fake::TheScript().answers.deviceCount = 4;
    fake::TheScript().answers.connected = 1;
    fake::TheScript().answers.fileState = 2;
    LONG count = 0, state = 0;
    VARIANT_BOOL connected = 0;
    reinterpret_cast<GetLong>(vtable[19])(device.get(), &count);
    reinterpret_cast<GetBool>(vtable[35])(device.get(), &connected);
    reinterpret_cast<GetLong>(vtable[66])(device.get(), &state);
    reinterpret_cast<NoArgs>(vtable[68])(device.get());
    EXPECT_EQ(count, 4);
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(fake::TheScript().Calls().back(), "RecreateDatabase");
}

// Two registration folders searched in order, as the user's and the
// system's are: `first` is searched before `second`.
class TwoRegistrations {
  public:
    TwoRegistrations() {
        ::setenv("COM_REGISTRY_PATH",
                 (first.path().string() + ":" + second.path().string()).c_str(), 1);
    }
    ~TwoRegistrations() { ::unsetenv("COM_REGISTRY_PATH"); }
    static void Register(const std::filesystem::path& root, const std::filesystem::path& library) {
        const auto file =
            root / "CLSID" / "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}" / "InprocServer32";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << library.string() << "\n";
    }
    TempDir first, second;
};

// A first registration whose library is gone or is no library is passed over
// for the next one, and the load says which and why; with no next one the
// class is not registered, with every reason.
TEST_F(CreateInstanceTest, ARegistrationWhoseLibraryCannotBeLoadedFallsBackToTheNextSayingSo) {
    TwoRegistrations roots;
    const auto gone = roots.first.path() / "gone" / "libtessaro.so";
    const auto text = roots.first.path() / "text.so";
    std::ofstream(text) << "not a library";
    for (const auto& broken : {gone, text}) {
        TwoRegistrations::Register(roots.first.path(), broken);
        TwoRegistrations::Register(roots.second.path(), fake::LibraryPath());
        IMobileDevicePtr device;
        EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK) << broken;
        EXPECT_TRUE(device);
        const auto load = com::LastServerLoad(CLSID_MobileDevice);
        ASSERT_TRUE(load);
        ASSERT_TRUE(load->identity);
        EXPECT_TRUE(std::filesystem::equivalent(load->identity->path, fake::LibraryPath()));
        EXPECT_EQ(load->failure, "");
        EXPECT_NE(
            load->passedOver.find("The library " + broken.string() + " that the registration in " +
                                  roots.first.path().string() + " names cannot be loaded: "),
            std::string::npos)
            << load->passedOver;
        EXPECT_NE(load->registration.find(roots.second.path().string()), std::string::npos);
        device = nullptr;

        std::filesystem::remove_all(roots.second.path() / "CLSID");
        EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), REGDB_E_CLASSNOTREG) << broken;
        const auto none = com::LastServerLoad(CLSID_MobileDevice);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->identity);
        EXPECT_EQ(none->passedOver, "");
        EXPECT_NE(none->failure.find(broken.string() + " that the registration in " +
                                     roots.first.path().string() + " names cannot be loaded"),
                  std::string::npos)
            << none->failure;
    }
}

TEST_F(CreateInstanceTest, AWorkingFirstRegistrationIsTheOneUsed) {
    TwoRegistrations roots;
    TwoRegistrations::Register(roots.first.path(), fake::LibraryPath());
    TwoRegistrations::Register(roots.second.path(), roots.second.path() / "other.so");
    IMobileDevicePtr device;
    EXPECT_EQ(device.CreateInstance(CLSID_MobileDevice), S_OK);
    const auto load = com::LastServerLoad(CLSID_MobileDevice);
    ASSERT_TRUE(load && load->identity);
    EXPECT_TRUE(std::filesystem::equivalent(load->identity->path, fake::LibraryPath()));
    EXPECT_EQ(load->passedOver, "") << "nothing was passed over";
    EXPECT_NE(load->registration.find(roots.first.path().string()), std::string::npos);
}

// The identity is the loaded image's own: its build ID as binutils reads the
// file, its size and modification time as the file system has them.
TEST_F(CreateInstanceTest, TheLoadNamesTheLibrarysFileSizeTimeAndBuildId) {
    ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, fake::LibraryPath()), S_OK);
    const com::ServerLoad load = com::LoadInprocServer(CLSID_MobileDevice);
    ASSERT_NE(load.handle, nullptr);
    ASSERT_TRUE(load.identity);
    const com::ModuleIdentity& identity = *load.identity;
    EXPECT_TRUE(std::filesystem::equivalent(identity.path, fake::LibraryPath()));
    const std::string onDisk = BuildIdOnDisk(fake::LibraryPath());
    ASSERT_EQ(onDisk.size(), 40u) << "the fake is linked with a SHA-1 build ID";
    EXPECT_EQ(identity.buildId, onDisk);
    EXPECT_EQ(identity.size, std::filesystem::file_size(fake::LibraryPath()));
    ASSERT_TRUE(identity.modified);
    const auto written =
        std::chrono::file_clock::to_sys(std::filesystem::last_write_time(fake::LibraryPath()));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::microseconds>(
                  identity.modified->time_since_epoch()),
              std::chrono::duration_cast<std::chrono::microseconds>(written.time_since_epoch()));
    EXPECT_EQ(load.failure, "");
    EXPECT_EQ(load.passedOver, "");
}

TEST_F(CreateInstanceTest, TheIdentityOfAnAddressIsTheObjectHoldingIt) {
    // The test program itself has no name in the loader's list, yet is named.
    static int here = 0;
    const auto program = com::IdentifyModuleAt(&here);
    ASSERT_TRUE(program);
    EXPECT_TRUE(std::filesystem::equivalent(program->path, "/proc/self/exe"));
    EXPECT_EQ(program->buildId, BuildIdOnDisk(std::filesystem::read_symlink("/proc/self/exe")));
    EXPECT_FALSE(com::IdentifyModuleAt(nullptr));
}
}  // namespace
