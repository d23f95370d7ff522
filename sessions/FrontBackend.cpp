/*
 * Routes modal windows and message pumping through the front, passing each window's real display
 * along as a callback that the front may call or leave. The first modal dialog counts as the main
 * window, and those opened while it runs go to Dialog.
 */
#include "sessions/FrontBackend.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/FileDialog.h"

namespace sessions {
INT_PTR FrontBackend::RunModal(CDialog& dialog) {
    if (main_ != nullptr) return front_.Dialog(dialog, [&] { return inner_.RunModal(dialog); });
    main_ = &dialog;
    const INT_PTR result = front_.RunMain(dialog, [&] { return inner_.RunModal(dialog); });
    main_ = nullptr;
    return result;
}

int FrontBackend::MessageBox(CWnd* owner, const std::string& text, const std::string& caption,
                             UINT type) {
    return front_.MessageBox(text, type,
                             [&] { return inner_.MessageBox(owner, text, caption, type); });
}

INT_PTR FrontBackend::RunFileDialog(CFileDialog& dialog) {
    return front_.FileDialog(dialog, [&] { return inner_.RunFileDialog(dialog); });
}

void FrontBackend::PumpMessages(CWnd& window) {
    // A count rather than a flag, so nested pumps work; the destructor lowers it on exceptions
    // too.
    struct Counted {
        int& count;
        explicit Counted(int& c) : count(c) { ++count; }
        ~Counted() { --count; }
    } counted(pumping_);
    front_.PumpStarts();
    inner_.PumpMessages(window);
    front_.Pumped(window);
}
}  // namespace sessions
