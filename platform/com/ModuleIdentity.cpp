/*
 * Finds which loaded ELF object contains a given address and reports its path, build id, file size
 * and modification time. The loader's object list is walked with a callback that shares one Search
 * record with its caller; the callback fills it from the first object whose loaded segments cover
 * the address. The build id comes from the image in memory, while size and time come from the file
 * now at that path, so the two can differ if the file was replaced after loading.
 */
#include "platform/com/ModuleIdentity.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

namespace com {
namespace {
struct Search {
    std::uintptr_t address = 0;
    bool found = false;
    std::string name;
    std::string buildId;
};

std::string Hex(const unsigned char* bytes, size_t size) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

size_t Aligned(size_t size, size_t alignment) {
    // Rounds up, and works only for a power-of-two alignment: size 5 with alignment 4 gives (5 +
    // 3) & ~3 = 8, while 8 stays 8.
    return (size + alignment - 1) & ~(alignment - 1);
}

// The notes of one PT_NOTE segment, as the linker laid them out: a header,
// the owner's name and the description, each padded to the segment's
// alignment (four bytes, or eight in a segment of 8-byte notes).
std::string BuildIdIn(const unsigned char* notes, size_t size, size_t alignment) {
    size_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        const size_t name = at + sizeof header;
        const size_t description = name + Aligned(header.n_namesz, alignment);
        // The order matters because the sizes are unsigned: size - description would wrap round if
        // description were already past the end. A note that overruns the segment ends the search.
        if (description > size || header.n_descsz > size - description) break;
        // The name size of 4 counts the terminating NUL, which memcmp compares too.
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
            std::memcmp(notes + name, "GNU", 4) == 0)
            return Hex(notes + description, header.n_descsz);
        at = description + Aligned(header.n_descsz, alignment);
    }
    return {};
}

int Visit(dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        holds = segment.p_type == PT_LOAD && search->address >= start &&
                search->address < start + segment.p_memsz;
    }
    // Zero tells dl_iterate_phdr to go on to the next object; the 1 returned below stops it.
    if (!holds) return 0;
    search->found = true;
    search->name = info->dlpi_name ? info->dlpi_name : "";
    for (int i = 0; i < info->dlpi_phnum && search->buildId.empty(); ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE) continue;
        search->buildId =
            BuildIdIn(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr),
                      segment.p_memsz, segment.p_align == 8 ? 8 : 4);
    }
    return 1;
}
}  // namespace

std::optional<ModuleIdentity> IdentifyModuleAt(const void* address) {
    Search search;
    search.address = reinterpret_cast<std::uintptr_t>(address);
    dl_iterate_phdr(Visit, &search);
    if (!search.found) return std::nullopt;
    ModuleIdentity identity;
    // The program itself has no name in the loader's list.
    std::error_code ec;
    // With the error code overload, a link that cannot be read gives an empty path instead of
    // throwing, and the stat below is then skipped, leaving size and time unset.
    identity.path = search.name.empty() ? std::filesystem::read_symlink("/proc/self/exe", ec)
                                        : std::filesystem::path(search.name);
    identity.buildId = search.buildId;
    struct stat status {};
    if (!identity.path.empty() && ::stat(identity.path.c_str(), &status) == 0) {
        identity.size = static_cast<std::uintmax_t>(status.st_size);
        identity.modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) +
                std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    }
    return identity;
}
}  // namespace com
