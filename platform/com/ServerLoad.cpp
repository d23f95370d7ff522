#include "platform/com/ServerLoad.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>

#include "platform/com/Registration.h"
#include "platform/com/Runtime.h"

namespace com {
namespace {
struct Records {
    std::mutex mutex;
    std::map<std::string, ServerLoad> byClass;
};
Records& TheRecords() {
    static Records records;
    return records;
}

std::string LoaderError() {
    const char* why = dlerror();
    return why ? why : "the loader gave no reason";
}
}  // namespace

ServerLoad LoadInprocServer(REFCLSID clsid) {
    ServerLoad load;
    const auto entries = FindInprocServers(clsid);
    std::string passedOver;
    for (const InprocServerEntry& entry : entries) {
        const std::string where = DescribeRegistryRoot(entry.root);
        // A server library stays loaded for the life of the process, as an
        // in-process server does until CoUninitialize.
        void* handle = dlopen(entry.library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            passedOver += "The library " + entry.library.string() + " that " + where +
                          " names cannot be loaded: " + LoaderError() + ".\n";
            continue;
        }
        load.handle = handle;
        load.registration = where;
        // The dynamic section lies inside the image, whatever the library exports.
        link_map* map = nullptr;
        if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr)
            load.identity = IdentifyModuleAt(map->l_ld);
        // A library that serves nothing is the tested build failing, not a
        // registration to pass over.
        if (dlsym(handle, "DllGetClassObject") == nullptr)
            load.failure =
                entry.library.string() + " (" + where + ") does not export DllGetClassObject.";
        break;
    }
    if (entries.empty()) load.failure = "The class " + ToString(clsid) + " has no registration.";
    if (load.handle == nullptr && !entries.empty())
        load.failure = passedOver;
    else
        load.passedOver = passedOver;
    for (std::string* text : {&load.failure, &load.passedOver})
        if (!text->empty() && text->back() == '\n') text->pop_back();
    return load;
}

std::optional<ServerLoad> LastServerLoad(REFCLSID clsid) {
    Records& records = TheRecords();
    std::lock_guard lock(records.mutex);
    const auto it = records.byClass.find(ToString(clsid));
    if (it == records.byClass.end()) return std::nullopt;
    return it->second;
}

// CoCreateInstance's record of what it loaded, for LastServerLoad.
void NoteServerLoad(REFCLSID clsid, const ServerLoad& load) {
    Records& records = TheRecords();
    std::lock_guard lock(records.mutex);
    records.byClass[ToString(clsid)] = load;
}
}  // namespace com
