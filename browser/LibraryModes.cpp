// The four "Apple iPod's mode:" boxes. The mode is Folders alone (1) or a
// non-empty set of library parts (2, 4, 8), never nothing.
#include "app/QuillonDlg.h"
#include "tessaro/interface/Codes.h"

namespace {
using tessaro::library::kFolders;
using tessaro::library::kPhotoAlbums;
using tessaro::library::kPlaylists;
using tessaro::library::kTexts;
}  // namespace

// The box has already toggled itself; its new state decides.
void CQuillonDlg::ToggleLibraryPart(const CButton& box, SHORT bit) {
    if (box.GetCheck() == BST_CHECKED) {
        m_chkFolders.SetCheck(BST_UNCHECKED);
        m_nLibraryMode = static_cast<SHORT>((m_nLibraryMode & ~kFolders) | bit);
    } else {
        m_nLibraryMode = static_cast<SHORT>(m_nLibraryMode & ~bit);
        if (m_nLibraryMode == 0) {
            m_chkFolders.SetCheck(BST_CHECKED);
            m_nLibraryMode = kFolders;
        }
    }
    ShowServices(-1);
}

void CQuillonDlg::OnBnClickedPlaylists() {
    ToggleLibraryPart(m_chkPlaylists, kPlaylists);
}

void CQuillonDlg::OnBnClickedPhotoalbums() {
    ToggleLibraryPart(m_chkPhotoalbums, kPhotoAlbums);
}

void CQuillonDlg::OnBnClickedTexts() {
    ToggleLibraryPart(m_chkTexts, kTexts);
}

void CQuillonDlg::OnBnClickedFolders() {
    if (m_chkFolders.GetCheck() == BST_CHECKED) {
        for (CButton* part : {&m_chkPlaylists, &m_chkPhotoalbums, &m_chkTexts})
            part->SetCheck(BST_UNCHECKED);
        m_nLibraryMode = kFolders;
    } else {
        m_chkPlaylists.SetCheck(BST_CHECKED);
        m_nLibraryMode = kPlaylists;
    }
    ShowServices(-1);
}
