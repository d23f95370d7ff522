// What a client of the component meets at the interface: no exception ever
// comes through it, and the server library stays loaded while a lock or an
// object lives.
#include <dlfcn.h>

#include <functional>

#include "platform/com/ClassFactory.h"
#include "tests/tessaro/ComponentFixture.h"
#include "tests/tessaro/FailingAllocator.h"

namespace {
// While an instance lives, allocations on the thread that made it fail. The destructor switches
// failing off instead of restoring an earlier state, so scopes must not be nested: the inner one
// would end the outer one's effect.
class FailingAllocations {
  public:
    FailingAllocations() { test::FailAllocationsOnThisThread(true); }
    ~FailingAllocations() { test::FailAllocationsOnThisThread(false); }
};

using Boundary = ComponentFixture;

// Looks up an exported function in the copy of the library that is already loaded. RTLD_NOLOAD
// makes dlopen give a handle only for a loaded library, so a second load can't hide a missing one.
// A failed lookup is recorded but does not stop the test, which is why callers assert on the
// pointer.
template <typename F>
F Export(const char* name) {
    void* library = dlopen(TESSARO_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr) << "loaded by the fixture";
    auto f = reinterpret_cast<F>(dlsym(library, name));
    EXPECT_NE(f, nullptr) << name;
    // Gives back the reference dlopen took. The returned pointer stays valid only while something
    // else keeps the library loaded.
    if (library != nullptr) dlclose(library);
    return f;
}

TEST_F(Boundary, NoExceptionComesThroughTheInterface) {
    Devices({Phone("usb")});
    ASSERT_EQ(ConnectTo(), 0);
    // Everything a call is given is made before allocations start failing.
    const _bstr_t longPath((dir.path() / std::string(200, 'p')).string());
    const _bstr_t shortName("x"), longName(std::string(100, 'f')), mobileList("MobileList"),
        listPath("MobileListFilepath");
    _variant_t value;
    const _variant_t listName = _variant_t::AttachBstr(
        SysAllocString(u"a-list-file-name-long-enough-to-need-the-heap-of-the-component.log"));
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
    };
    const Case cases[] = {
        {"Connect", [&] { return device->Connect(1); }},
        {"TransferFile",
         [&] { return device->TransferFile(longPath.get(), shortName.get(), 1, 255); }},
        {"GetOption", [&] { return device->GetOption(mobileList.get(), &value); }},
        {"SetOption", [&] { return device->SetOption(listPath.get(), listName); }},
        {"CreateFolder", [&] { return device->CreateFolder(longName.get()); }},
    };
    for (const Case& c : cases) {
        HRESULT hr = S_OK;
        const auto failing = [&] {
            // The guard ends when the lambda returns or an exception leaves it, so gtest can
            // allocate again when it reports.
            FailingAllocations failing;
            return c.call();
        };
        EXPECT_NO_THROW(hr = failing()) << c.name;
        EXPECT_EQ(hr, E_OUTOFMEMORY) << c.name;
        // Starting from -1 means a GetOperation that wrote nothing would fail the check too.
        LONG operation = -1;
        device->GetOperation(&operation);
        EXPECT_EQ(operation, 0) << c.name << ": nothing started";
    }
    // The component is whole afterwards.
    device->Refresh();
    // The connection made before the loop must have survived the five failed calls for this to
    // give 0.
    EXPECT_EQ(Wait(), 0);
}

TEST_F(Boundary, TheClassFactoryAnswersOutOfMemory) {
    const auto getClassObject = Export<DllGetClassObjectFunction>("DllGetClassObject");
    ASSERT_NE(getClassObject, nullptr);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        getClassObject(CLSID_MobileDevice, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    // The call must overwrite this on failure; starting from null would let an untouched pointer
    // pass.
    void* object = &factory;  // anything but null
    HRESULT hr = S_OK;
    {
        FailingAllocations failing;
        hr = factory->CreateInstance(nullptr, IID_IMobileDevice, &object);
    }
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(object, nullptr);
    factory->Release();
}

TEST_F(Boundary, LocksAndLiveObjectsKeepTheLibraryLoaded) {
    using CanUnload = HRESULT (*)();
    const auto canUnloadNow = Export<CanUnload>("DllCanUnloadNow");
    const auto getClassObject = Export<DllGetClassObjectFunction>("DllGetClassObject");
    ASSERT_NE(canUnloadNow, nullptr);
    ASSERT_NE(getClassObject, nullptr);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the fixture's object lives";
    // Drops the only object the test holds, so the next check sees neither object nor lock.
    device = nullptr;
    EXPECT_EQ(canUnloadNow(), S_OK);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        getClassObject(CLSID_MobileDevice, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "one lock is left";
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    // The factory pointer is still held here, so a live factory alone does not keep the library
    // loaded.
    EXPECT_EQ(canUnloadNow(), S_OK);
    // Traced: the count is 0, the extra unlock leaves it at 0, and the next lock makes it 1, hence
    // S_FALSE. Had it gone to -1, that lock would bring it to 0 and the library would seem free to
    // unload.
    EXPECT_EQ(factory->LockServer(FALSE), S_OK) << "an extra unlock is harmless";
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "and did not wrap the count";
    // Balances the last lock, which would otherwise outlive this test in the same process.
    factory->LockServer(FALSE);
    factory->Release();
}
}  // namespace
