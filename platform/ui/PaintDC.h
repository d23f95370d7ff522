#pragma once
#include "platform/ui/Resources.h"

class CDialog;

// Painting of a dialog's own: only drawing an icon is needed (the minimised
// window shows its icon centred).
class CPaintDC {
  public:
    explicit CPaintDC(CDialog* window) : window_(window) {}
    void DrawIcon(int x, int y, HICON icon);

  private:
    CDialog* window_;
};
