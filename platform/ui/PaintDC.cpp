/*
 * Passes icon drawing on to the dialog's view, if there is one.
 */
#include "platform/ui/PaintDC.h"

#include "platform/ui/Dialog.h"

void CPaintDC::DrawIcon(int x, int y, HICON icon) {
    if (window_ != nullptr && window_->View() != nullptr) window_->View()->DrawIcon(x, y, icon);
}
