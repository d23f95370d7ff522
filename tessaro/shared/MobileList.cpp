#include "tessaro/shared/MobileList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tessaro/shared/SafeFs.h"

namespace tessaro {
namespace {
struct Escape {
    char raw;
    const char* written;
};
constexpr Escape kEscapes[] = {{'\\', "\\\\"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"}};

// Far more than any detection writes; the reader never takes more.
constexpr size_t kMaxListBytes = 16 << 20;

// Opens `file` as a regular file or not at all, without waiting on a FIFO.
fs::UniqueFd OpenRegular(const std::filesystem::path& file, int flags) {
    fs::UniqueFd fd(::open(file.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    // Regular file reads and writes never wait anyway; clearing the flag keeps
    // them ordinary.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}
}  // namespace

std::string EscapeListText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const Escape* named = nullptr;
        for (const Escape& e : kEscapes)
            if (e.raw == c) named = &e;
        if (named != nullptr) {
            escaped += named->written;
        } else if (byte < 0x20 || byte == 0x7F) {
            escaped += "\\x";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 0xF];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string DeviceListLine(const Identity& identity) {
    return EscapeListText(identity.name) + "\t" + std::to_string(identity.connection) + "\t" +
           std::to_string(identity.category) + "\t" + std::to_string(identity.model);
}

void WriteMobileList(const std::filesystem::path& file, const std::string& text) {
    // Written whole beside its name and moved over whatever is there, so a
    // reader sees the old list or the new one, and a FIFO is simply replaced.
    const fs::UniqueFd folder(
        ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return;
    fs::TempFile temporary(folder.get());
    if (!temporary.valid() || fs::WriteAll(temporary.fd(), text.data(), text.size()) != 0) return;
    temporary.Commit(file.filename().string(), true);
}

void AppendToMobileList(const std::filesystem::path& file, std::string_view line) {
    const fs::UniqueFd fd = OpenRegular(file, O_WRONLY | O_APPEND | O_CREAT);
    if (!fd.valid()) return;
    const std::string text = EscapeListText(line) + "\n";
    fs::WriteAll(fd.get(), text.data(), text.size());
}

std::string ReadMobileList(const std::filesystem::path& file) {
    const fs::UniqueFd fd = OpenRegular(file, O_RDONLY);
    std::string text;
    if (!fd.valid()) return text;
    char chunk[65536];
    while (text.size() < kMaxListBytes) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    if (text.size() > kMaxListBytes) text.resize(kMaxListBytes);
    return text;
}
}  // namespace tessaro
