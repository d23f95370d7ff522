// The component as a client built elsewhere meets it: through the vtable,
// with its own structs of the OLE shapes, freeing with the one runtime.
#include <dlfcn.h>

#include <string>

#include "tests/tessaro/ComponentFixture.h"

extern "C" int ForeignClientSetFlag(void* device, const char* name);
extern "C" int ForeignClientTextLength(void* device, const char* name);

namespace {
using ForeignClient = ComponentFixture;

TEST_F(ForeignClient, AVariantPassedByValueArrivesWhole) {
    for (const char* flag : {"NeedMTP", "NeedWireless", "iTunesSync"}) {
        _variant_t before;
        ASSERT_EQ(device->GetOption(_bstr_t(flag).get(), before.GetAddress()), S_OK);
        EXPECT_EQ(before.boolVal, VARIANT_FALSE) << flag << " is off until set";
        EXPECT_EQ(ForeignClientSetFlag(device.get(), flag), 0)
            << flag << ": 1 refused, 2 not read back, 3 wrong type, 4 stored false";
    }
}

TEST_F(ForeignClient, TextTheComponentMadeIsFreedByTheClientsRuntime) {
    EXPECT_EQ(ForeignClientTextLength(device.get(), "MobileListFilepath"),
              static_cast<int>(std::string("MobileList.log").size()));
}

// The strings the component hands out come from the same library the program
// frees them with: the component carries no runtime of its own.
TEST(OneRuntime, TheComponentAndThisProgramShareTheRuntimesCalls) {
    void* component = dlopen(TESSARO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(component, nullptr) << dlerror();
    for (const char* name : {"SysAllocString", "SysFreeString", "SysStringLen", "VariantClear",
                             "SafeArrayDestroy", "SafeArrayCreateVector", "CoCreateInstance"}) {
        void* seenByComponent = dlsym(component, name);
        void* seenHere = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(seenByComponent, nullptr) << name;
        EXPECT_EQ(seenByComponent, seenHere) << name;
        Dl_info info{};
        ASSERT_NE(dladdr(seenByComponent, &info), 0) << name;
        EXPECT_NE(std::string(info.dli_fname).find("libquillon-oleaut.so"), std::string::npos)
            << name << " comes from " << info.dli_fname;
    }
    dlclose(component);
}
}  // namespace
