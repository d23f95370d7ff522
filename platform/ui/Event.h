#pragma once
#include <concepts>

#include "platform/ui/Defs.h"
#include "platform/ui/Resources.h"

namespace ui {
// One message to a dialog: a window message, or a control's notification
// (WM_COMMAND / WM_NOTIFY with its code and control ID).
struct Event {
    UINT message = 0;
    UINT code = 0;
    int id = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // LVN_ITEMCHANGED: the row and its state before and after.
    int item = -1;
    UINT oldState = 0;
    UINT newState = 0;
};

// An event table row: which event, and the handler it runs.
template <class Dialog>
struct EventEntry {
    UINT message;
    UINT code;
    int id;
    LRESULT (*handler)(Dialog&, const Event&);
};

template <typename T>
struct MemberOf;
template <typename C, typename R, typename... A>
struct MemberOf<R (C::*)(A...)> {
    using type = C;
};
template <auto Handler>
using DialogOf = typename MemberOf<decltype(Handler)>::type;

// Builds a row for a member handler of any of the shapes the layer supports:
// void(), void(const Event&), void(UINT, LPARAM) and HICON().
template <auto Handler>
constexpr EventEntry<DialogOf<Handler>> On(UINT message, UINT code = 0, int id = 0) {
    using Dialog = DialogOf<Handler>;
    return {message, code, id, [](Dialog& d, const Event& e) -> LRESULT {
                if constexpr (std::invocable<decltype(Handler), Dialog&, UINT, LPARAM>) {
                    (d.*Handler)(static_cast<UINT>(e.wParam), e.lParam);
                } else if constexpr (std::invocable<decltype(Handler), Dialog&, const Event&>) {
                    (d.*Handler)(e);
                } else if constexpr (std::same_as<std::invoke_result_t<decltype(Handler), Dialog&>,
                                                  HICON>) {
                    return reinterpret_cast<LRESULT>((d.*Handler)());
                } else {
                    (d.*Handler)();
                }
                return 0;
            }};
}

template <auto Handler>
constexpr auto OnClicked(int id) {
    return On<Handler>(WM_COMMAND, BN_CLICKED, id);
}
template <auto Handler>
constexpr auto OnNotify(UINT code, int id) {
    return On<Handler>(WM_NOTIFY, code, id);
}

// Runs the first row that matches; false when none does.
template <class Dialog, size_t N>
bool DispatchFrom(const EventEntry<Dialog> (&table)[N], Dialog& dialog, const Event& e,
                  LRESULT& result) {
    const bool control = e.message == WM_COMMAND || e.message == WM_NOTIFY;
    for (const auto& row : table) {
        if (row.message != e.message) continue;
        if (control && (row.code != e.code || row.id != e.id)) continue;
        result = row.handler(dialog, e);
        return true;
    }
    return false;
}

enum class Key { Enter, Escape, Tab, Help };
}  // namespace ui
