/*
 * Shows the details of one build of the component in a row of edit fields. The details come in
 * through the constructor and stay in component_. DoDataExchange ties each field to its control,
 * and OnInitDialog copies the texts into the fields after the base class has had its turn.
 */
#include "app/AboutDlg.h"

#include "res/Resource.h"

// Taken by value and moved, so the dialog works from its own object for as long as it is open.
CAboutDlg::CAboutDlg(ComponentUnderTest component)
    : CDialog(IDD_ABOUTBOX), component_(std::move(component)) {}

void CAboutDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ABOUT_LIBRARY, m_editLibrary);
    DDX_Control(dx, IDC_ABOUT_SIZE, m_editSize);
    DDX_Control(dx, IDC_ABOUT_MODIFIED, m_editModified);
    DDX_Control(dx, IDC_ABOUT_BUILD_ID, m_editBuildId);
    DDX_Control(dx, IDC_ABOUT_NOTE, m_editNote);
}

BOOL CAboutDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_editLibrary.SetWindowText(component_.library);
    m_editSize.SetWindowText(component_.size);
    m_editModified.SetWindowText(component_.modified);
    m_editBuildId.SetWindowText(component_.buildId);
    // One field shows one line: the note's lines are joined.
    std::string note = component_.note;
    // Works on a copy, so component_.note keeps its line breaks. Each break becomes one space:
    // "a\nb" shows as "a b".
    for (char& c : note)
        if (c == '\n') c = ' ';
    m_editNote.SetWindowText(note);
    return TRUE;
}
