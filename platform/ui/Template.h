#pragma once
#include <span>

#include "platform/ui/Defs.h"

enum class ControlKind {
    PushButton,
    DefPushButton,
    CheckBox,
    GroupBox,
    StaticText,
    StaticIcon,
    Edit,
    ListView,
    ProgressBar,
    ComboBox,
    ListBox,
};

// One control of a dialog template. Positions and sizes are in dialog units;
// the first state is in the styles (WS_DISABLED, WS_VISIBLE). A static icon
// names its icon resource in `resource`.
struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* caption;
    short x, y, cx, cy;
    DWORD style;
    DWORD exStyle = 0;
    int resource = 0;
};

struct DialogTemplate {
    int id;
    const char* caption;
    short cx, cy;
    const char* font;
    int pointSize;
    DWORD style;
    DWORD exStyle;
    std::span<const ControlTemplate> controls;

    const ControlTemplate* Find(int controlId) const {
        for (const auto& c : controls)
            if (c.id == controlId) return &c;
        return nullptr;
    }
};
