#include "app/QuillonDlg.h"

// Switching between the device list and the connected-device view comes with
// the devices subsystem; until then the window stays in the device layout.
void CQuillonDlg::UpdateConnectionState() {}
