#pragma once
// File work on the iPod's own files: the databases' headers and backups, and
// the media files the database names, reached one confined step at a time
// from the mount point, since a database is outside input.
#include <sys/types.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tessaro/shared/SafeFs.h"

namespace tessaro::ipod {
// Reads up to `size` bytes from the start of a regular file (no link is
// followed); the count read, or -1 when it cannot be read.
ssize_t ReadHead(const char* path, unsigned char* buffer, size_t size);

// Whether any of `folders` (from the mount point) holds anything that is
// neither a file nor a folder. libgpod opens the files it reads there by name
// and blocking, so a FIFO would hold it (and the worker, past any cancel) for
// good. Links count by what they point to.
bool HoldsSpecialFiles(const std::filesystem::path& mount,
                       std::initializer_list<const char*> folders);

// Copies `name` in `folder` to `name`.bak, whole or not at all; a missing
// `name` needs no backup.
bool BackUp(const std::filesystem::path& folder, const std::string& name);

// Whether a path from the mount point names a file in the iPod's music or
// photo folders without stepping out of them.
bool ConfinedPath(const std::string& path);

// Opens the folder holding `path` (from the root descriptor) and gives the
// last element's name.
fs::UniqueFd OpenParent(int root, const std::string& path, std::string& name);

// Removes the files in `folder` and, `depth` levels down, in its folders.
void RemoveFilesBelow(const std::filesystem::path& folder, int depth);
}  // namespace tessaro::ipod
