#pragma once
#include <string>

#include "platform/ui/Defs.h"

class CWnd;
class CDialog;
class CFileDialog;

namespace ui {
// What a backend does for the layer: realise dialogs and run their modal
// loops, show the modal boxes, pump waiting input, and answer metrics.
class Backend {
  public:
    virtual ~Backend() = default;
    // Realises the dialog, runs its initialisation and its modal loop until
    // EndDialog; returns the result.
    virtual INT_PTR RunModal(CDialog& dialog) = 0;
    virtual int MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                           UINT type) = 0;
    virtual INT_PTR RunFileDialog(CFileDialog& dialog) = 0;
    // Dispatches whatever input is waiting for `window`, without blocking.
    virtual void PumpMessages(CWnd& window) = 0;
    virtual int ComboItemHeight() const = 0;
    virtual int SystemMetric(int index) const = 0;
    // Shows a modeless dialog beside its owner, realising and initialising it
    // the first time, without taking the focus from the window that has it.
    // A backend without windows only initialises it.
    virtual void ShowModeless(CDialog& dialog);
    // Puts text on the clipboard, for other programs to paste.
    virtual void SetClipboardText(const std::string& text) { (void)text; }
};

Backend& CurrentBackend();
void SetBackend(Backend* backend);
void SetClipboardText(const std::string& text);

}  // namespace ui

void PumpMessages(CWnd* window);
int GetSystemMetrics(int index);
