#pragma once
#include "component/UnderTest.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

// The About box names the program's version and the build of the component
// under test, in read-only fields a tester can copy from.
class CAboutDlg : public CDialog {
  public:
    explicit CAboutDlg(ComponentUnderTest component = {});

    CEdit m_editLibrary;
    CEdit m_editSize;
    CEdit m_editModified;
    CEdit m_editBuildId;
    CEdit m_editNote;

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

  private:
    ComponentUnderTest component_;
};
