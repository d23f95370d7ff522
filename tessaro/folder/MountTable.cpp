#include "tessaro/folder/MountTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/win/Files.h"

namespace tessaro {
namespace {
constexpr std::string_view kBlanks = " \t";

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The blank-separated fields of one line, in order.
class Fields {
  public:
    explicit Fields(std::string_view line) : rest_(line) {}

    // The next field; empty at the end of the line.
    std::string_view Next() {
        const size_t start = rest_.find_first_not_of(kBlanks);
        rest_.remove_prefix(start == std::string_view::npos ? rest_.size() : start);
        const std::string_view field = rest_.substr(0, rest_.find_first_of(kBlanks));
        rest_.remove_prefix(field.size());
        return field;
    }
    // The kernel writes an empty field as nothing between its two spaces.
    bool EmptyFieldNext() const { return rest_.size() >= 2 && rest_[0] == ' ' && rest_[1] == ' '; }

  private:
    std::string_view rest_;
};

bool Decode(std::string_view field, std::string& out) {
    auto decoded = DecodeMountField(field);
    if (!decoded) return false;
    out = std::move(*decoded);
    return true;
}

bool IsDeviceNumber(std::string_view field) {
    const size_t colon = field.find(':');
    return colon != std::string_view::npos && AllDigits(field.substr(0, colon)) &&
           AllDigits(field.substr(colon + 1));
}

// What a table's line holds once a carriage return is taken off; empty for
// a blank line or a comment.
std::string_view Content(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t start = line.find_first_not_of(kBlanks);
    if (start == std::string_view::npos || line[start] == '#') return {};
    return line;
}

std::string Where(const std::filesystem::path& file) {
    return "mount table " + file.string();
}
}  // namespace

std::optional<std::string> DecodeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        // Three octal digits make one byte only up to \377.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && IsOctal(field[i + 2]) && IsOctal(field[i + 3])) {
            out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                            (field[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::optional<MountEntry> ParseMountinfoLine(std::string_view line) {
    Fields fields(line);
    if (!AllDigits(fields.Next()) || !AllDigits(fields.Next())) return std::nullopt;
    if (!IsDeviceNumber(fields.Next())) return std::nullopt;
    MountEntry entry;
    const std::string_view root = fields.Next();
    const std::string_view target = fields.Next();
    if (fields.Next().empty()) return std::nullopt;  // the mount's options
    // The optional fields, as many as there are, end at a lone "-".
    for (std::string_view field = fields.Next(); field != "-"; field = fields.Next())
        if (field.empty()) return std::nullopt;
    const std::string_view type = fields.Next();
    const std::string_view source = fields.EmptyFieldNext() ? std::string_view() : fields.Next();
    if (root.empty() || target.empty() || type.empty() || fields.Next().empty())
        return std::nullopt;  // the last: the filesystem's own options
    if (!Decode(root, entry.root) || !Decode(target, entry.target) || !Decode(type, entry.fsType) ||
        !Decode(source, entry.source))
        return std::nullopt;
    return entry;
}

std::optional<MountEntry> ParseMountsLine(std::string_view line) {
    Fields fields(line);
    const std::string_view source = fields.Next();
    const std::string_view target = fields.Next();
    const std::string_view type = fields.Next();
    if (source.empty() || target.empty() || type.empty()) return std::nullopt;
    fields.Next();  // the options, which may be left out
    // The dump frequency and the fsck pass, where given, are numbers.
    for (int number = 0; number < 2; ++number)
        if (const std::string_view field = fields.Next(); !field.empty() && !AllDigits(field))
            return std::nullopt;
    MountEntry entry;
    entry.root = "/";
    if (!Decode(source, entry.source) || !Decode(target, entry.target) ||
        !Decode(type, entry.fsType))
        return std::nullopt;
    return entry;
}

void MountTableParser::Line(std::string_view line) {
    line = Content(line);
    if (line.empty()) return;
    if (format_ == Format::kUnknown) {
        Fields fields(line);
        const bool numbered = AllDigits(fields.Next()) && AllDigits(fields.Next());
        format_ = numbered ? Format::kMountinfo : Format::kMounts;
    }
    const auto entry =
        format_ == Format::kMountinfo ? ParseMountinfoLine(line) : ParseMountsLine(line);
    if (entry) onEntry_(*entry);
}

std::string ReadMountTable(const std::filesystem::path& file,
                           const std::function<void(const MountEntry&)>& onEntry) {
    const win::RegularFile opened = win::OpenRegularFile(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened.notRegular)
        return Where(file) + ": not a regular file (a FIFO, a folder or a device), not read";
    if (!opened.fd.valid()) return Where(file) + ": " + std::strerror(errno);

    MountTableParser parser(onEntry);
    std::vector<char> buffer(size_t{64} << 10);
    std::string line;
    bool overlong = false;  // the line being read is past the limit: dropped whole
    size_t overlongLines = 0;
    size_t total = 0;
    for (;;) {
        const size_t wanted = std::min(buffer.size(), kMountTableLimit - total);
        // At the limit, one byte more says whether the table went on.
        const ssize_t got = ::read(opened.fd.get(), buffer.data(), wanted == 0 ? 1 : wanted);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Where(file) + ": " + std::strerror(errno);
        if (got == 0) break;
        if (wanted == 0)
            return Where(file) + ": longer than " + std::to_string(kMountTableLimit >> 20) +
                   " MiB, the rest is not read";
        total += static_cast<size_t>(got);
        std::string_view chunk(buffer.data(), static_cast<size_t>(got));
        while (!chunk.empty()) {
            const size_t newline = chunk.find('\n');
            const std::string_view piece = chunk.substr(0, newline);
            if (!overlong && line.size() + piece.size() > kMountLineLimit) {
                overlong = true;
                ++overlongLines;
                line.clear();
            }
            if (!overlong) line.append(piece);
            if (newline == std::string_view::npos) break;
            if (!overlong) parser.Line(line);
            line.clear();
            overlong = false;
            chunk.remove_prefix(newline + 1);
        }
    }
    // A last line without its newline is whole when the file ends there.
    if (!overlong) parser.Line(line);
    if (overlongLines > 0)
        return Where(file) + ": " + std::to_string(overlongLines) + " line(s) longer than " +
               std::to_string(kMountLineLimit >> 10) + " KiB skipped";
    return {};
}
}  // namespace tessaro
