/*
 * Fills Win32 version records from one process-wide setting that starts as the default version and
 * can be replaced or emptied. Both overloads end in FillVersion, which relies on the size field to
 * tell the records apart, so callers must set it before the call.
 */
#include "platform/win/Version.h"

#include <cstdio>
#include <cstring>

#include "platform/win/LastError.h"

namespace {
constexpr DWORD kPlatformWin32Nt = 2;

std::optional<win::PresentedVersion>& Presented() {
    static std::optional<win::PresentedVersion> version = win::PresentedVersion{};
    return version;
}

BOOL FillVersion(OSVERSIONINFOEXA* info) {
    const auto& version = Presented();
    const DWORD size = info->dwOSVersionInfoSize;
    const bool extended = size == sizeof(OSVERSIONINFOEXA);
    // An emptied setting, an unknown size and an unreadable extended record all give the same
    // error, with the record untouched.
    if (!version || (size != sizeof(OSVERSIONINFOA) && !extended) ||
        (extended && !version->extendedReadable)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = version->major;
    info->dwMinorVersion = version->minor;
    info->dwBuildNumber = version->build;
    info->dwPlatformId = kPlatformWin32Nt;
    // Clears the whole field, so no old bytes remain when there is no service pack.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (version->servicePackMajor != 0) {
        std::snprintf(info->szCSDVersion, sizeof info->szCSDVersion, "Service Pack %u",
                      unsigned{version->servicePackMajor});
    }
    // A basic record ends at 148 bytes; writing these fields would run past it.
    if (extended) {
        info->wServicePackMajor = version->servicePackMajor;
        info->wServicePackMinor = version->servicePackMinor;
        info->wSuiteMask = 0;
        info->wProductType = 1;
        info->wReserved = 0;
    }
    return TRUE;
}
}  // namespace

BOOL GetVersionExA(OSVERSIONINFOEXA* info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return FillVersion(info);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The basic record is the leading part of the extended one.
    return GetVersionExA(reinterpret_cast<OSVERSIONINFOEXA*>(info));
}

namespace win {
void SetPresentedVersion(std::optional<PresentedVersion> version) {
    Presented() = version;
}
PresentedVersion DefaultPresentedVersion() {
    return PresentedVersion{};
}
}  // namespace win
