#pragma once
// The tester's side of a transfer: which local file, where to save, and
// whether to replace what is there.
#include <optional>
#include <string>

class CWnd;

namespace transfer {
struct LocalFile {
    std::string path;      // the full path, as the dialog gives it
    std::string fileName;  // its last element
};

// The open dialog of copying to the device, block writing and sending.
// Nothing when the tester did not choose a file.
std::optional<LocalFile> ChooseFileToSend(CWnd* parent);
// The save dialog of copying and reading from the device, proposing `saveName`.
std::optional<std::string> ChooseSavePath(CWnd* parent, const std::string& saveName);
// True when nothing exists at `path` or the tester agrees to replace it.
bool ConfirmReplace(const std::string& path);
}  // namespace transfer
