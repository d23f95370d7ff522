/*
 * Turns HRESULT codes into readable text and into C++ exceptions. _com_issue_error wraps a code in
 * a _com_error and throws it; whoever catches it can call ErrorMessage, which searches a fixed
 * table and falls back to the code's hexadecimal value.
 */
#include "platform/com/ComError.h"

#include <cstdio>
#include <utility>

namespace {
struct Description {
    HRESULT code;
    const char* text;
};

constexpr Description kDescriptions[] = {
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Catastrophic failure"},
    {E_ACCESSDENIED, "General access denied error"},
    {E_HANDLE, "Invalid handle"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {E_INVALIDARG, "The parameter is incorrect."},
    {CLASS_E_NOAGGREGATION, "Class does not support aggregation (or class object is remote)"},
    {CLASS_E_CLASSNOTAVAILABLE, "ClassFactory cannot supply requested class"},
    {REGDB_E_CLASSNOTREG, "Class not registered"},
    {CO_E_NOTINITIALIZED, "CoInitialize has not been called."},
    {CO_E_ERRORINDLL, "Error in the DLL"},
    {DISP_E_BADVARTYPE, "Bad variable type."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_ARRAYISLOCKED, "Memory is locked."},
};
}  // namespace

std::string _com_error::ErrorMessage() const {
    for (const auto& d : kDescriptions)
        if (d.code == hr_) return d.text;
    // A code absent from the table is shown by its bits: S_FALSE gives "Unknown error 0x00000001".
    // That takes 16 + 8 characters and a terminator, 25 of the 40 bytes. The cast prints a
    // negative HRESULT as its unsigned pattern.
    char text[40];
    std::snprintf(text, sizeof text, "Unknown error 0x%08X", static_cast<unsigned>(hr_));
    return text;
}

void _com_issue_error(HRESULT hr) {
    throw _com_error(hr);
}
