#include "app/QuillonDlg.h"

// The storage browser's path line and item list come with the browser
// subsystem; until then a connected view shows an empty list.
void CQuillonDlg::UpdatePath(LONG) {}
void CQuillonDlg::FillItemList() {}
