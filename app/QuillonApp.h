/*
 * The application object, whose whole run is one modal dialog.
 */
#pragma once
#include "platform/ui/WinApp.h"

class CQuillonApp : public CWinApp {
  public:
    CQuillonApp() = default;
    BOOL InitInstance() override;
    bool OnCmdMsg(UINT command) override;
};
