#pragma once
// The device-list file each detection writes for the tester (the option
// "MobileListFilepath" names it, "MobileList" reads it back): one device a
// line, its name, connection, category and model separated by tabs, then one
// line per note and per error. Text from outside (a device's name, a reason a
// device gave) is escaped, so that one line stays one entry: a backslash, a
// tab, a line break or another control character becomes \\, \t, \n, \r or
// \xHH, and a NUL cuts nothing short.
#include <filesystem>
#include <string>
#include <string_view>

#include "tessaro/Device.h"

namespace tessaro {
std::string EscapeListText(std::string_view text);
// A device's line, without its line break.
std::string DeviceListLine(const Identity& identity);

// Each of these takes only a regular file, and never waits: a FIFO or a
// device at the name is not opened for reading, and is replaced on writing.
// Writes `text` as the whole file.
void WriteMobileList(const std::filesystem::path& file, const std::string& text);
// Adds one line (escaped here) to the file.
void AppendToMobileList(const std::filesystem::path& file, std::string_view line);
// The file's text; empty when there is none or it is no regular file.
std::string ReadMobileList(const std::filesystem::path& file);
}  // namespace tessaro
