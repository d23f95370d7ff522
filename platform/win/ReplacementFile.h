#pragma once
// A local file that takes the place of another only once it is complete, so
// that a write that fails, is abandoned or is killed never destroys the file
// it was to replace nor leaves a partial one under its name.
#include <string>
#include <string_view>

#include "platform/win/Types.h"

namespace win {
class ReplacementFile {
  public:
    enum class Outcome {
        Placed,       // the written bytes are the file at the path now
        WriteFailed,  // they could not all be made durable (a full disk, an I/O error)
        PlaceFailed,  // they could not be moved onto the path
    };

    // Opens a temporary file beside `path` (UTF-8), first removing the
    // temporaries that ended writers left in that folder. A path naming
    // something that is not a regular file (a device, a FIFO) is opened and
    // written directly, as there is no file there to keep; a folder, or an
    // existing file this user may not write, is refused. valid() tells
    // whether it could be opened; GetLastError() says why not.
    explicit ReplacementFile(const std::string& path);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    // Removes the temporary unless Commit placed it.
    ~ReplacementFile();

    bool valid() const { return fd_ >= 0; }
    HANDLE handle() const;
    // Makes the bytes written so far the file at the path; a replaced file's
    // permissions carry over. The temporary is gone afterwards, whatever the
    // outcome.
    Outcome Commit();
    // Removes the temporary and leaves the path as it was.
    void Discard();

    // Whether `name` is one this class gives its temporaries.
    static bool IsTemporaryName(std::string_view name);
    // Removes from `folder` the temporaries whose writers are gone: files of
    // this user with a temporary's name, one link and no writer holding them.
    // Anything else is left alone. Answers how many went.
    static int RemoveAbandoned(const std::string& folder);

  private:
    void Close();

    int folder_ = -1;     // the destination's folder
    int fd_ = -1;         // the temporary, or the destination itself when direct
    std::string name_;    // the temporary's name in folder_; empty when direct or gone
    std::string target_;  // the destination's name in folder_
};
}  // namespace win
