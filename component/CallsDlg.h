#pragma once
// The "Component calls" window: the trace of what the program asked the
// component and what it answered, live beside the main window, newest at the
// bottom, failures marked. It reads the trace only while it is shown;
// opened again, it shows the trace's kept lines afresh, so closing it loses
// nothing.
#include <string>

#include "component/Trace.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CCallsDlg : public CDialog, private calltrace::Reader {
  public:
    explicit CCallsDlg(CWnd* owner);
    ~CCallsDlg() override;

    // Shows the window (again), with the trace's lines up to now.
    void Show();
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void OnOK() override { Close(IDOK); }
    void OnCancel() override { Close(IDCANCEL); }

    void OnBnClickedOperationsOnly();
    void OnBnClickedCopy();
    void OnBnClickedSave();
    // The lines the window shows, one per line of text.
    std::string ShownText() const;

    CListBox m_listCalls;
    CButton m_chkOperationsOnly, m_btnCopy, m_btnSave, m_btnClose;

  protected:
    bool OnEvent(const ui::Event& event, LRESULT& result) override;

  private:
    void Added(const calltrace::Line& line) override;
    bool Shows(const calltrace::Line& line) const;
    void Refill();
    void Close(int result);

    calltrace::Trace* reading_ = nullptr;
};
