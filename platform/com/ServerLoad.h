#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/Guid.h"
#include "platform/com/ModuleIdentity.h"

// Finding and loading the library that serves a class. The registrations are
// tried in the order searched (Registration.h): one whose library cannot be
// loaded is passed over for the next, and the load says so, so that a tester
// whose own registration points at a build that is gone tests the system's
// build knowingly rather than none at all.
namespace com {
struct ServerLoad {
    void* handle = nullptr;  // the loaded library (kept for the life of the process); null: none
    std::optional<ModuleIdentity> identity;  // which build it is
    std::string registration;                // where it was registered ("your registration (...)")
    // When a library was loaded: the registrations searched first whose
    // library could not be loaded, a sentence each (one a line) with the
    // loader's reason; empty when there were none.
    std::string passedOver;
    // Why the class has no usable library (every registration's reason, one a
    // line); empty when it has one.
    std::string failure;
};

// Loads the library that serves `clsid` now, as CoCreateInstance does.
COM_API ServerLoad LoadInprocServer(REFCLSID clsid);
// The last load CoCreateInstance made for `clsid` in this process, whether it
// found a library or not; nothing before the first.
COM_API std::optional<ServerLoad> LastServerLoad(REFCLSID clsid);

// Kept by CoCreateInstance for LastServerLoad; not exported.
void NoteServerLoad(REFCLSID clsid, const ServerLoad& load);
}  // namespace com
