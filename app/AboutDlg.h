#pragma once
#include "platform/ui/Dialog.h"

class CAboutDlg : public CDialog {
  public:
    CAboutDlg();
};
