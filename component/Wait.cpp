// The wait that follows every operation: poll the component every 10 ms, keep
// the window alive, show what runs, and give up when progress stands still.
#include <cmath>

#include "app/QuillonDlg.h"
#include "component/CodeTexts.h"
#include "platform/ui/Backend.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Sleep.h"

namespace {
constexpr DWORD kPollIntervalMs = 10;
constexpr LONG kStallLimit = 12000;
// How the component answers a call that would start an operation while
// another runs.
constexpr HRESULT kRefusedBusy = MakeHresult(0x800700AAu);

// The progress truncated toward zero; a value the bar cannot hold goes to its
// nearer end, and the bar keeps it inside its range.
int ProgressPosition(double progress) {
    if (std::isnan(progress)) return 0;
    if (progress >= 1e6) return 1000000;
    if (progress <= -1e6) return -1000000;
    return static_cast<int>(progress);
}
}  // namespace

bool CQuillonDlg::WaitForOperation() {
    LONG operation = 0;
    LONG phase = 0;
    double progress = 0.0;
    double previousProgress = 0.0;
    LONG unchangedPolls = 0;
    for (;;) {
        Sleep(kPollIntervalMs);
        // A handler run inside this wait may have closed the window and
        // released the component: the wait then ends as a given-up one, and
        // what its handler does after is not shown (see CDialog::Send).
        if (!m_spDevice || IsEnded()) return false;
        m_spDevice->GetOperation(&operation);
        m_spDevice->GetPhase(&phase);
        m_spDevice->GetProgress(&progress);
        m_progress.SetPos(ProgressPosition(progress));
        ShowPhaseName(phase);
        ShowOperationName(operation);
        if (operation == 0) break;

        PumpMessages(this);
        // An exact comparison: any change, however small, is progress; a NaN
        // never equals anything and so counts as a change too.
        if (!(progress == previousProgress)) {
            previousProgress = progress;
            unchangedPolls = 0;
            continue;
        }
        if (++unchangedPolls < kStallLimit) continue;
        AfxMessageBox("MobileDevice component is busy. Operation failed.", MB_OK);
        return false;
    }
    m_spDevice->GetErrorCode(&m_nLastError);
    // The item list reads an empty level; it is never a message.
    if (m_nLastError != tessaro::result::kEmptyLevel) ShowError(m_nLastError);
    m_progress.SetPos(0);
    if (m_bTrackConnection) UpdateConnectionState();
    return true;
}

// A refused call started nothing: a wait after it would take the running
// operation's end, and its result, for this one's. The caller stops instead,
// and the running operation's own wait goes on as before.
bool CQuillonDlg::Refused(HRESULT call) {
    if (call != kRefusedBusy) return false;
    ShowError(tessaro::result::kBusy);
    return true;
}

// Polls until the component is idle, as a wait does, but shows nothing and
// dispatches nothing: the window is closing and no handler may start now.
// False when the progress stood still for the whole stall limit.
bool CQuillonDlg::WaitUntilIdle() {
    double previousProgress = 0.0;
    for (LONG unchangedPolls = 0; unchangedPolls < kStallLimit;) {
        Sleep(kPollIntervalMs);
        LONG operation = 0;
        double progress = 0.0;
        m_spDevice->GetOperation(&operation);
        if (operation == 0) return true;
        m_spDevice->GetProgress(&progress);
        if (!(progress == previousProgress)) {
            previousProgress = progress;
            unchangedPolls = 0;
        } else {
            ++unchangedPolls;
        }
    }
    return false;
}
