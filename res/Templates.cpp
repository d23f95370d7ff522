/*
 * Describes the program's three dialogs as constant data. Style shorthands come first, then one
 * array of controls for each dialog, and last the templates that join an array to a title, size,
 * font and window style. A control's row gives its identifier, kind, text, position, size and
 * style, then optionally an extended style and an icon identifier. Rows marked IDC_STATIC share
 * that identifier, so it cannot single one of them out.
 */
#include "res/Resources.h"

namespace {
constexpr DWORD kVisible = WS_VISIBLE;
// Used for the main dialog's push buttons; those of the other two dialogs leave out BS_FLAT.
constexpr DWORD kButton = kVisible | WS_TABSTOP | BS_FLAT;
// Combined with a base style for controls that start disabled; it does not hide them.
constexpr DWORD kOff = WS_DISABLED;
constexpr DWORD kCheck = kVisible | WS_TABSTOP;
constexpr DWORD kList = kVisible | WS_BORDER | WS_TABSTOP;
// Has no WS_TABSTOP, so an edit field that Tab should reach must add it, as the item name and the
// About fields do.
constexpr DWORD kEdit = kVisible | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kReadOnly = kEdit | ES_READONLY;
// WS_SYSMENU gives the window its system menu and needs WS_CAPTION beside it.
constexpr DWORD kDialog = kVisible | WS_CAPTION | WS_SYSMENU;

using K = ControlKind;

// Beside the version, the build of the component under test: read-only
// fields, so that a path or a build ID can be copied.
constexpr DWORD kAboutField = kReadOnly | WS_TABSTOP;
// Labels sit 2 units below the top of their field, so that the text lines up: "Size:" is at 46,
// its field at 44. The four labelled fields are 14 units apart, and the right edge is 293
// throughout (85 + 208, 39 + 254, 243 + 50), which leaves 7 of the dialog's 300.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, K::StaticIcon, "", 11, 17, 20, 20, kVisible, 0, IDR_MAINFRAME},
    {IDC_STATIC, K::StaticText, "Quillon  v.2.1.0", 39, 12, 119, 8, kVisible | SS_NOPREFIX},
    {IDOK, K::DefPushButton, "OK", 243, 7, 50, 16, kVisible | WS_TABSTOP | WS_GROUP},
    {IDC_STATIC, K::StaticText, "Component:", 39, 32, 44, 8, kVisible},
    {IDC_ABOUT_LIBRARY, K::Edit, "", 85, 30, 208, 12, kAboutField},
    {IDC_STATIC, K::StaticText, "Size:", 39, 46, 44, 8, kVisible},
    {IDC_ABOUT_SIZE, K::Edit, "", 85, 44, 208, 12, kAboutField},
    {IDC_STATIC, K::StaticText, "Modified:", 39, 60, 44, 8, kVisible},
    {IDC_ABOUT_MODIFIED, K::Edit, "", 85, 58, 208, 12, kAboutField},
    {IDC_STATIC, K::StaticText, "Build ID:", 39, 74, 44, 8, kVisible},
    {IDC_ABOUT_BUILD_ID, K::Edit, "", 85, 72, 208, 12, kAboutField},
    {IDC_ABOUT_NOTE, K::Edit, "", 39, 88, 254, 12, kAboutField},
};

// Close carries IDCANCEL, the command Win32 dialogs also send for Escape. The list and the button
// row both end at 456, 4 units short of the dialog's width.
constexpr ControlTemplate kCallsControls[] = {
    {IDC_CALLS_LIST, K::ListBox, "", 4, 4, 452, 250, kList},
    {IDC_CALLS_OPERATIONS_ONLY, K::CheckBox, "Operations and waits only", 4, 261, 120, 10, kCheck},
    {IDC_CALLS_COPY, K::PushButton, "&Copy", 292, 258, 50, 14, kVisible | WS_TABSTOP},
    {IDC_CALLS_SAVE, K::PushButton, "&Save as text...", 346, 258, 60, 14, kVisible | WS_TABSTOP},
    {IDCANCEL, K::PushButton, "Close", 410, 258, 46, 14, kVisible | WS_TABSTOP},
};

// Detect devices is the only push button that starts enabled. The device name, path and item list
// start hidden and disabled, with & ~kVisible taking the bit back out of their base style; they
// lie inside the device list's rectangle, so they would overlap it if shown together. The button
// column and the progress bar end at 512 (411 + 101, 200 + 312) of the dialog's 516.
constexpr ControlTemplate kMainControls[] = {
    {IDC_DETECT, K::PushButton, "Detect devices", 411, 2, 101, 11, kButton},
    {IDC_DETECT_SERVICES, K::PushButton, "Detect device services", 411, 56, 101, 12,
     kButton | kOff},
    {IDC_SEND, K::PushButton, "Send to device...", 411, 72, 101, 12, kButton | kOff,
     WS_EX_RTLREADING},
    {IDC_CONNECT, K::PushButton, "Connect", 411, 88, 101, 12, kButton | kOff},
    {IDC_REFRESH, K::PushButton, "Refresh", 411, 104, 101, 13, kButton | kOff},
    {IDC_COPY_TO, K::PushButton, "Copy file to device...", 411, 120, 101, 12, kButton | kOff},
    {IDC_COPY_FROM, K::PushButton, "Copy file from device...", 411, 136, 101, 12, kButton | kOff},
    {IDC_DELETE, K::PushButton, "Delete Item", 411, 218, 101, 12, kButton | kOff},
    {IDC_RENAME, K::PushButton, "Rename Item", 411, 201, 101, 13, kButton | kOff},
    {IDC_CREATE, K::PushButton, "Create folder", 411, 185, 101, 12, kButton | kOff},
    {IDC_CANCEL_OP, K::PushButton, "Cancel", 411, 233, 101, 13, kButton | kOff},
    {IDC_DISCONNECT, K::PushButton, "Disconnect", 411, 250, 101, 14, kButton | kOff},
    {IDC_STATIC, K::GroupBox, "Apple iPod's mode:", 294, 234, 113, 37, kVisible},
    {IDC_QUICK_BLUETOOTH, K::CheckBox, "Quick Bluetooth search", 419, 30, 93, 10, kCheck},
    {IDC_DEVICE_LIST, K::ListView, "", 1, 2, 406, 195, kList, WS_EX_TRANSPARENT},
    {IDC_DEVICE_NAME, K::Edit, "", 1, 2, 406, 12, (kReadOnly & ~kVisible) | kOff},
    {IDC_PATH, K::Edit, "", 1, 15, 406, 12, (kReadOnly & ~kVisible) | kOff},
    {IDC_ITEM_LIST, K::ListView, "", 1, 27, 406, 153, (kList & ~kVisible) | kOff},
    {IDC_ROOT, K::PushButton, " Go to Root  //", 2, 184, 51, 12, kButton | kOff | BS_LEFT},
    {IDC_UP, K::PushButton, "Go Up     <", 58, 184, 51, 12, kButton | kOff},
    {IDC_DOWN, K::PushButton, "Go Down  >", 113, 184, 51, 12, kButton | kOff},
    {IDC_STATIC, K::StaticText, "Item's name:", 217, 186, 42, 8, kVisible},
    {IDC_ITEM_NAME, K::Edit, "", 261, 184, 146, 12, kEdit | kOff | WS_TABSTOP},
    {IDC_STATIC, K::StaticText, "File path:", 2, 203, 34, 8, kVisible},
    {IDC_FILE_PATH, K::Edit, "", 54, 200, 353, 14, kReadOnly},
    {IDC_STATIC, K::StaticText, "Device's info:", 4, 218, 47, 11, kVisible},
    {IDC_STATIC, K::StaticText, "Manufacturer:", 58, 218, 47, 8, kVisible},
    {IDC_MANUFACTURER, K::Edit, "", 107, 216, 70, 13, kReadOnly},
    {IDC_STATIC, K::StaticText, "S/N:", 192, 218, 15, 8, kVisible},
    {IDC_SERIAL, K::Edit, "", 209, 216, 82, 13, kReadOnly},
    {IDC_STATIC, K::StaticText, "Firmware:", 306, 218, 33, 8, kVisible},
    {IDC_FIRMWARE, K::Edit, "", 341, 216, 66, 13, kReadOnly},
    {IDC_MEMORY_LIST, K::ListView, "", 1, 233, 289, 38, kList | kOff, WS_EX_TRANSPARENT},
    {IDC_OPERATION, K::Edit, "", 1, 273, 93, 15, (kEdit & ~ES_AUTOHSCROLL) | kOff},
    {IDC_PHASE, K::Edit, "", 97, 273, 100, 15, kEdit | kOff},
    {IDC_PROGRESS, K::ProgressBar, "", 200, 273, 312, 15, kVisible | WS_BORDER},
    {IDC_READ_FILE, K::PushButton, "Read file from device...", 411, 152, 101, 13, kButton | kOff},
    {IDC_WRITE_FILE, K::PushButton, "Write file to device...", 411, 169, 101, 12, kButton | kOff},
    {IDC_CONNECTION_TYPE, K::ComboBox, "", 411, 15, 102, 105, kVisible | WS_TABSTOP},
    {IDC_PLAYLISTS, K::CheckBox, "Playlists", 298, 246, 41, 10, kCheck},
    {IDC_PHOTOALBUMS, K::CheckBox, "Photoalbums", 298, 257, 57, 10, kCheck},
    {IDC_TEXTS, K::CheckBox, "Texts", 359, 246, 34, 10, kCheck},
    {IDC_FOLDERS, K::CheckBox, "Folders", 359, 257, 39, 10, kCheck},
};
}  // namespace

// The header declares the templates extern, which lets Icon.cpp refer to them; a const defined
// without that would stay local to this file.
const DialogTemplate kAboutTemplate{
    IDD_ABOUTBOX, "About Quillon", 300, 106, "MS Shell Dlg", 8, kDialog, 0, kAboutControls};

const DialogTemplate kCallsTemplate{
    IDD_COMPONENT_CALLS, "Component calls", 460, 276, "MS Shell Dlg", 8, kDialog, 0,
    kCallsControls};

// The version is written out in this title, in the About text and in kVersionString, so a new one
// has to be entered in each. This is the only dialog with a minimize box, and WS_EX_APPWINDOW
// gives it a taskbar button.
const DialogTemplate kMainTemplate{IDD_QUILLON_DIALOG,
                                   "Quillon  v.2.1.0",
                                   516,
                                   290,
                                   "MS Shell Dlg",
                                   8,
                                   kDialog | WS_MINIMIZEBOX | DS_CENTER,
                                   WS_EX_APPWINDOW,
                                   kMainControls};
