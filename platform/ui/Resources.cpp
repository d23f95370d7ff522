/*
 * Finds resources by number with a linear search of one global table, where the first match wins.
 * Only the table's pointer is kept, so the table must outlive every lookup and every pointer
 * handed out.
 */
#include "platform/ui/Resources.h"

namespace ui {
const ResourceTable* g_table = nullptr;

void SetResources(const ResourceTable* table) {
    g_table = table;
}

const DialogTemplate* FindDialogTemplate(int id) {
    if (g_table == nullptr) return nullptr;
    for (const DialogTemplate* t : g_table->dialogs)
        if (t->id == id) return t;
    return nullptr;
}

const IconResource* FindIcon(int id) {
    if (g_table == nullptr) return nullptr;
    for (const IconResource& icon : g_table->icons)
        if (icon.id == id) return &icon;
    return nullptr;
}
}  // namespace ui

std::string LoadStringResource(int id) {
    if (ui::g_table == nullptr) return {};
    for (const ui::StringResource& s : ui::g_table->strings)
        if (s.id == id) return s.text;
    return {};
}

// Null when no table is set or the icon is not in it.
HICON LoadIcon(int id) {
    return ui::FindIcon(id);
}
