#pragma once
// The drivers, by name. The folder driver is the component's own; the
// others (the mounted drives', the iPod's, Bluetooth's, MTP's, the iPhone's)
// live in modules of their own beside the component, libtessaro-<name>.so,
// each loaded the first time a detection needs its kind, so their libraries
// are not mapped before. The iPhone's is in two: "iphone" asks usbmuxd alone
// whether a phone is on USB, and loads "iphone-afc", with libimobiledevice
// and OpenSSL, only once one is.
#include <string>
#include <string_view>

#include "tessaro/DriverTable.h"
#include "tessaro/Environment.h"

namespace tessaro {
// The driver named `name`: one the environment has linked in, else the
// component's own, else its module's. Null, with the reason in `why`, when
// it cannot be had (the module missing, unloadable, or of another build).
const DriverTable* DriverNamed(const Environment& env, std::string_view name, std::string& why);

// The driver named `name` when it is had without loading anything: linked
// in, the component's own, or a module loaded already. Null otherwise.
const DriverTable* DriverAtHand(const Environment& env, std::string_view name);

// The folder the modules are loaded from, where their helper programs live too.
std::filesystem::path ModuleFolder(const Environment& env);

// Whether `name` has a module file to load (it may still fail to load).
bool HasModule(const Environment& env, std::string_view name);
}  // namespace tessaro
