#pragma once
#include <string>

#include "platform/com/Export.h"
#include "platform/com/Types.h"

// The error a COM support class throws: an owning pointer used while null
// (E_POINTER), a string that could not be allocated (E_OUTOFMEMORY).
class COM_API _com_error {
  public:
    explicit _com_error(HRESULT hr) : hr_(hr) {}
    HRESULT Error() const { return hr_; }
    // A plain description, as the system's message table words it.
    std::string ErrorMessage() const;

  private:
    HRESULT hr_;
};

[[noreturn]] COM_API void _com_issue_error(HRESULT hr);
