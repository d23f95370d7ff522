/*
 * Numbers the dialogs, strings, icon, commands and controls, so that the templates, the resource
 * table and the code using them agree on each one. They are compile-time constants, and changing a
 * value here changes it for every file that includes this one once rebuilt.
 */
#pragma once
// Resource and control identifiers of Quillon.

constexpr int IDD_ABOUTBOX = 100;
// Dialogs and strings draw on one run of numbers here, 100 to 104, without sharing any.
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_QUILLON_DIALOG = 102;
constexpr int IDD_COMPONENT_CALLS = 103;
constexpr int IDS_COMPONENT_CALLS = 104;
constexpr int IDR_MAINFRAME = 128;
// Win32 reserves the low four bits of a system command. With them masked off, 16 to 31 all become
// this value: 0x1F & 0xFFF0 is 0x10.
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// Outside 16 to 31, which all open the About box, and outside the system's own.
constexpr unsigned IDM_COMPONENT_CALLS = 0x0120;

// No control number is used twice, even across dialogs, though the numbering has gaps.
constexpr int IDC_DEVICE_LIST = 1004;
constexpr int IDC_ITEM_LIST = 1005;
constexpr int IDC_DETECT = 1007;
constexpr int IDC_CONNECT = 1012;
constexpr int IDC_DISCONNECT = 1013;
constexpr int IDC_ROOT = 1014;
constexpr int IDC_DOWN = 1015;
constexpr int IDC_UP = 1016;
constexpr int IDC_CREATE = 1021;
constexpr int IDC_DELETE = 1022;
constexpr int IDC_COPY_TO = 1024;
constexpr int IDC_COPY_FROM = 1025;
constexpr int IDC_PROGRESS = 1026;
constexpr int IDC_READ_FILE = 1027;
constexpr int IDC_WRITE_FILE = 1028;
constexpr int IDC_SEND = 1031;
constexpr int IDC_ITEM_NAME = 1033;
constexpr int IDC_OPERATION = 1034;
constexpr int IDC_PHASE = 1036;
constexpr int IDC_FILE_PATH = 1037;
constexpr int IDC_REFRESH = 1039;
constexpr int IDC_SERIAL = 1041;
constexpr int IDC_FIRMWARE = 1042;
constexpr int IDC_MEMORY_LIST = 1044;
constexpr int IDC_DEVICE_NAME = 1045;
constexpr int IDC_DETECT_SERVICES = 1046;
constexpr int IDC_CANCEL_OP = 1047;
constexpr int IDC_PATH = 1048;
constexpr int IDC_RENAME = 1049;
constexpr int IDC_MANUFACTURER = 1052;
constexpr int IDC_QUICK_BLUETOOTH = 1063;
constexpr int IDC_CONNECTION_TYPE = 1064;
constexpr int IDC_PLAYLISTS = 1065;
constexpr int IDC_PHOTOALBUMS = 1066;
constexpr int IDC_TEXTS = 1067;
constexpr int IDC_FOLDERS = 1068;

// The About box's fields for the component under test.
constexpr int IDC_ABOUT_LIBRARY = 1100;
constexpr int IDC_ABOUT_SIZE = 1101;
constexpr int IDC_ABOUT_MODIFIED = 1102;
constexpr int IDC_ABOUT_BUILD_ID = 1103;
constexpr int IDC_ABOUT_NOTE = 1104;

// The "Component calls" window.
constexpr int IDC_CALLS_LIST = 1111;
constexpr int IDC_CALLS_OPERATIONS_ONLY = 1112;
constexpr int IDC_CALLS_COPY = 1113;
constexpr int IDC_CALLS_SAVE = 1114;
