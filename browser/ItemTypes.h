#pragma once
// The kinds of item a level holds, and what the browser may do with each.
#include "platform/win/Types.h"

namespace browser {
struct ItemType {
    LONG code;
    const char* text;
    bool leaf;       // read rather than entered
    bool deletable;  // offered "Delete Item"
    bool renamable;  // offered "Rename Item" where the connection allows renaming
};

// The entry for `code`; a code the table does not hold is an "UNKNOWN" container.
const ItemType& ItemTypeFor(LONG code);

// Entering these forbids writing files into them.
constexpr bool ForbidsWriting(LONG code) {
    return code == 5 || code == 6;
}
}  // namespace browser
