/*
 * Finds a driver's table by name, first among the environment's linked drivers, then the built-in
 * ones, then in a module file named after the driver. DriverNamed() loads that module on first
 * demand and records the outcome in `loaded`, under loadedMutex; DriverAtHand() reads the same
 * record without loading.
 */
#include "tessaro/Drivers.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "tessaro/folder/Driver.h"

namespace tessaro {
namespace {
// The component's own drivers.
constexpr const DriverTable* kBuiltIn[] = {&folder::kDriver};

std::filesystem::path OwnFolder() {
    Dl_info info{};
    // Asks the loader which file holds this very function, so modules are looked for beside the
    // component's own binary.
    if (::dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return std::filesystem::path(info.dli_fname).parent_path();
}

struct Loaded {
    const DriverTable* table = nullptr;
    std::string why;
};

// A module once loaded stays for the process's life: the devices it made
// may outlive any one component.
Loaded Load(const std::filesystem::path& file) {
    // RTLD_NOW makes a missing symbol fail here rather than in a later call; RTLD_LOCAL keeps the
    // module's symbols from satisfying those of others.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = ::dlerror();
        return {nullptr, error ? error : file.string() + ": cannot be loaded"};
    }
    auto entry = reinterpret_cast<TessaroDriverEntry>(::dlsym(handle, TESSARO_DRIVER_ENTRY));
    const DriverTable* table = entry ? entry() : nullptr;
    if (table == nullptr) return {nullptr, file.string() + ": no driver table in it"};
    // Checked before any other field is used, since another shape may lay them out differently.
    if (table->abi != kDriverAbi)
        return {nullptr, file.string() + ": built for another version of the component"};
    return {table, {}};
}

const DriverTable* Resident(const Environment& env, std::string_view name) {
    for (const DriverTable* table : env.linkedDrivers)
        if (table->name == name) return table;
    for (const DriverTable* table : kBuiltIn)
        if (table->name == name) return table;
    return nullptr;
}

std::filesystem::path ModuleFile(const Environment& env, std::string_view name) {
    // For example, "mtp" gives libtessaro-mtp.so in the module folder.
    return ModuleFolder(env) / ("libtessaro-" + std::string(name) + ".so");
}

std::mutex loadedMutex;
std::map<std::filesystem::path, Loaded> loaded;
}  // namespace

std::filesystem::path ModuleFolder(const Environment& env) {
    return env.moduleFolder.empty() ? OwnFolder() : env.moduleFolder;
}

bool HasModule(const Environment& env, std::string_view name) {
    std::error_code ec;
    // With `ec`, a folder that cannot be read gives false instead of an exception.
    return std::filesystem::is_regular_file(ModuleFile(env, name), ec);
}

const DriverTable* DriverAtHand(const Environment& env, std::string_view name) {
    if (const DriverTable* table = Resident(env, name)) return table;
    std::lock_guard lock(loadedMutex);
    const auto it = loaded.find(ModuleFile(env, name));
    // Null means either not loaded yet or tried and failed.
    return it == loaded.end() ? nullptr : it->second.table;
}

const DriverTable* DriverNamed(const Environment& env, std::string_view name, std::string& why) {
    if (const DriverTable* table = Resident(env, name)) return table;
    const std::filesystem::path file = ModuleFile(env, name);
    std::lock_guard lock(loadedMutex);
    auto it = loaded.find(file);
    // A failed load is kept as well, so it is not tried again and later callers get the same
    // reason. The lock is held while loading, so a module's entry function must not ask for a
    // driver here.
    if (it == loaded.end()) it = loaded.emplace(file, Load(file)).first;
    why = it->second.why;
    return it->second.table;
}
}  // namespace tessaro
