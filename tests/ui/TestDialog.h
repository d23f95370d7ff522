/*
 * Gives tests a dialog whose events can be read back as strings. The constant template and
 * resource table describe the controls, and the table has to be installed before a TestDialog is
 * constructed from its template id. Data exchange then ties the member controls to their ids,
 * initialisation fills the list, and incoming events become text in a log that a test compares,
 * with an optional callback after each recorded one.
 */
#pragma once
// A small dialog of its own for the layer's tests: one push button, one list,
// one check box; it records every event its table receives.
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"

inline constexpr int kTestTemplate = 900;
inline constexpr int kButton = 10, kList = 11, kCheck = 12, kEdit = 13;

inline constexpr ControlTemplate kTestControls[] = {
    {kButton, ControlKind::PushButton, "Go", 2, 2, 40, 12, WS_VISIBLE | WS_TABSTOP},
    {kList, ControlKind::ListView, "", 2, 20, 100, 60, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {kCheck, ControlKind::CheckBox, "Tick", 2, 84, 40, 10, WS_VISIBLE | WS_TABSTOP},
    {kEdit, ControlKind::Edit, "", 50, 2, 40, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
};
inline constexpr DialogTemplate kTestDialogTemplate{
    kTestTemplate, "Test", 120, 100, "MS Shell Dlg", 8, WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0,
    kTestControls};
inline const DialogTemplate* const kTestDialogs[] = {&kTestDialogTemplate};
inline const ui::ResourceTable kTestResources{kTestDialogs, {}, {}};

// Declared before a fixture's dialog, so the template exists when it is built.
struct UseTestResources {
    // Nothing restores an earlier table on destruction, so the test resources stay set after the
    // fixture ends.
    UseTestResources() { ui::SetResources(&kTestResources); }
};

class TestDialog : public CDialog {
  public:
    TestDialog() : CDialog(kTestTemplate) {}
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, kButton, button);
        DDX_Control(dx, kList, list);
        DDX_Control(dx, kCheck, check);
        DDX_Control(dx, kEdit, edit);
    }
    BOOL OnInitDialog() override {
        // As in MFC, the base call runs the data exchange that binds `list` to its control, so the
        // column and rows can only follow it.
        CDialog::OnInitDialog();
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 80);
        // Inserting at the current count appends, which gives rows 0, 1 and 2 the texts a, b and
        // c.
        for (const char* row : {"a", "b", "c"}) list.InsertItem(list.GetItemCount(), row);
        return TRUE;
    }
    CButton button, check;
    CListCtrl list;
    CEdit edit;
    std::vector<std::string> events;
    // Runs after an event was recorded, as a handler of the dialog would.
    std::function<void(const ui::Event&)> onEvent;

  protected:
    bool OnEvent(const ui::Event& e, LRESULT&) override {
        std::string text;
        if (e.message == WM_COMMAND)
            text = "command " + std::to_string(e.id);
        else if (e.code == LVN_ITEMCHANGED)
            text = "itemchanged " + std::to_string(e.item) + " " + std::to_string(e.oldState) +
                   "->" + std::to_string(e.newState);
        else if (e.code == NM_CLICK)
            text = "click " + std::to_string(e.id);
        else if (e.code == NM_RETURN)
            text = "return " + std::to_string(e.id);
        else if (e.code == NM_DBLCLK)
            text = "dblclk " + std::to_string(e.id);
        else
            return false;
        events.push_back(text);
        // The text is already stored here, so a callback can look at events.back().
        if (onEvent) onEvent(e);
        // IDOK and IDCANCEL are logged too but return false, unlike other commands; a click on
        // kButton logs "command 10" and returns true.
        return e.message != WM_COMMAND || (e.id != IDOK && e.id != IDCANCEL) ? true : false;
    }
};
