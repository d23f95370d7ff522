#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Export.h"
#include "platform/com/Types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    friend bool operator==(const GUID&, const GUID&) = default;
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

namespace com {
// "{A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}", upper case, as the registry spells it.
COM_API std::string ToString(REFGUID guid);
// Accepts the braced form above, any case; nothing else.
COM_API std::optional<GUID> ParseGuid(std::string_view text);
}  // namespace com
