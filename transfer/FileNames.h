#pragma once
// The local names a transfer proposes: bounded to what a Windows path
// element holds, and made usable as a file name.
#include <string>
#include <string_view>

namespace transfer {
// Bytes a save name may hold, its terminator not counted.
inline constexpr size_t kSaveNameMax = 259;
// Bytes of an item's extension that go with its save name.
inline constexpr size_t kExtensionMax = 4;

// Replaces a leading space and the nine characters a Windows file name
// cannot hold with underscores, byte by byte; the length never changes.
void CleanFileName(std::string& saveName);

// Appends `extension` (at most kExtensionMax bytes) to `saveName`; when both do
// not fit kSaveNameMax, the name part gives way and the extension stays whole.
// Text is cut only at a character boundary.
void AppendExtension(std::string& saveName, std::string_view extension);
}  // namespace transfer
