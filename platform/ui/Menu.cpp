/*
 * Adds menu items in call order; separators drop their text.
 */
#include "platform/ui/Menu.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR command, const std::string& text) {
    items_.push_back({flags, static_cast<UINT>(command), (flags & MF_SEPARATOR) ? "" : text});
    return TRUE;
}
