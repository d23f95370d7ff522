#pragma once
// Message, notification, style and flag values of the window layer, with the
// numbers Windows gives them so tables and tests read the same.
#include "platform/win/Types.h"

using LRESULT = intptr_t;

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;

constexpr UINT BN_CLICKED = 0;
// Negative codes wrap when cast to the unsigned type, -2 becoming 0xFFFFFFFE, so compare them as
// UINT and not as int.
constexpr UINT NM_CLICK = static_cast<UINT>(-2);
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT NM_RETURN = static_cast<UINT>(-4);
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDC_STATIC = -1;
constexpr int LB_ERR = -1;
constexpr UINT ID_HELP = 0xE146;  // 57670, the standard Help command

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
// The box type is a number in the low four bits and the icon one in the next four: 0x24 splits
// into MB_YESNO and MB_ICONQUESTION. Compare the masked value, since 0x30 contains the bits of
// both 0x10 and 0x20.
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0xF0;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// The low four bits of a system command are not part of its identity, so mask with 0xFFF0 before
// comparing.
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_RESTORE = 0xF120;

constexpr UINT MF_STRING = 0x0;
constexpr UINT MF_SEPARATOR = 0x800;

// Window and control styles a template may carry.
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_SYSMENU = 0x00080000;
// Same value as WS_GROUP: the bit means a minimize box on a dialog and a group start on a control.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
// Two bits, one of them WS_BORDER, so a test for a caption must compare both bits.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD BS_LEFT = 0x00000100;
constexpr DWORD BS_FLAT = 0x00008000;
constexpr DWORD ES_READONLY = 0x0800;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD WS_EX_RTLREADING = 0x00002000;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
constexpr DWORD DS_CENTER = 0x0800;

constexpr DWORD LVS_EX_GRIDLINES = 0x1;
constexpr DWORD LVS_EX_FULLROWSELECT = 0x20;
constexpr UINT LVIS_FOCUSED = 0x1;
constexpr UINT LVIS_SELECTED = 0x2;
constexpr int LVCFMT_LEFT = 0;
constexpr int LVCFMT_RIGHT = 1;

constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
