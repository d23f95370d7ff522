/*
 * Gathers the program's dialogs, strings and icon images into one constant table, which
 * QuillonResources hands out by reference.
 */
#include "res/Resources.h"

// Without extern, a const at namespace scope would be local to this file.
extern const unsigned char embedded_quillon_16[];
extern const unsigned long embedded_quillon_16_size;
extern const unsigned char embedded_quillon_32[];
extern const unsigned long embedded_quillon_32_size;
extern const unsigned char embedded_quillon_48[];
extern const unsigned long embedded_quillon_48_size;

namespace {
const ui::IconImage kIconImages[] = {
    {16, {embedded_quillon_16, embedded_quillon_16_size}},
    {32, {embedded_quillon_32, embedded_quillon_32_size}},
    {48, {embedded_quillon_48, embedded_quillon_48_size}},
};
// The About template's icon control names this same identifier, so the two must stay equal.
const ui::IconResource kIcons[] = {{IDR_MAINFRAME, kIconImages}};
const ui::StringResource kStrings[] = {{IDS_ABOUTBOX, "&About Quillon..."},
                                       {IDS_COMPONENT_CALLS, "Com&ponent calls..."}};
// A new dialog template has to be listed here to be part of the table.
const DialogTemplate* const kDialogs[] = {&kAboutTemplate, &kMainTemplate, &kCallsTemplate};
const ui::ResourceTable kTable{kDialogs, kStrings, kIcons};
}  // namespace

const ui::ResourceTable& QuillonResources() {
    return kTable;
}
