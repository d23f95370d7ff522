// Block-wise reading and writing: the program moves every block itself
// between the local file and the component, and stops between blocks when
// the tester cancels.
#include <algorithm>

#include "app/QuillonDlg.h"
#include "component/CodeTexts.h"
#include "platform/com/Bstr.h"
#include "platform/com/SafeArray.h"
#include "platform/ui/WinApp.h"
#include "platform/win/Files.h"
#include "platform/win/LastError.h"
#include "platform/win/ReplacementFile.h"
#include "transfer/FileNames.h"
#include "transfer/LocalChoice.h"
#include "transfer/Transfer.h"

using namespace transfer;
namespace result = tessaro::result;

namespace {
using tessaro::openmode::kRead;
using tessaro::openmode::kWrite;
constexpr DWORD kUsbBlock = 65536;
constexpr DWORD kOtherBlock = 405;

// A whole local copy that could not take its place.
struct PlacingFailure {
    win::ReplacementFile::Outcome outcome;
    LONG code;
};
constexpr PlacingFailure kPlacingFailures[] = {
    {win::ReplacementFile::Outcome::WriteFailed, result::kWriteDestinationFailed},
    {win::ReplacementFile::Outcome::PlaceFailed, result::kCreateDestinationFailed},
};

void ShowLocalFailure(LONG code) {
    AfxMessageBox(ErrorText(code), MB_OK | MB_ICONEXCLAMATION);
}

DWORD BlockSizeFor(LONG connectionType) {
    return connectionType == tessaro::connection::kUsbMassStorage ? kUsbBlock : kOtherBlock;
}
}  // namespace

void CQuillonDlg::OnBnClickedReadFile() {
    if (RefuseSecondTransfer()) return;
    const RunningTransfer running(m_bTransferRunning);
    LONG row = -1;
    std::string saveName;
    if (!GetSelectedSaveName(row, saveName)) return;
    const std::optional<std::string> localPath = ChooseSavePath(this, saveName);
    if (!localPath || !ConfirmReplace(*localPath)) return;
    m_bCancelled = false;
    m_btnCancel.EnableWindow(TRUE);
    m_editFilePath.SetWindowText(*localPath);
    m_nPendingOp = kPendingTransfer;
    const _bstr_t name(saveName);
    m_spDevice->SetOption(_bstr_t("itemNum").get(), _variant_t::Long(row));

    // Read beside the file it replaces and moved onto it only when whole:
    // a read that fails, is cancelled or is killed keeps the old file.
    win::ReplacementFile local(*localPath);
    if (!local.valid()) {
        ShowLocalFailure(result::kCreateDestinationFailed);
    } else if (ReadFileBlocks(name.get(), local.handle())) {
        const auto outcome = local.Commit();
        for (const PlacingFailure& failure : kPlacingFailures)
            if (failure.outcome == outcome) ShowLocalFailure(failure.code);
    }
    m_bCancelled = false;
    m_btnCancel.EnableWindow(FALSE);
    m_nPendingOp = kPendingNone;
}

// Reads the device file into `local` and closes the device file. True only
// when the local copy holds the whole file: not after a device error, a read
// cancelled before the whole file came, a local write that failed, or the
// window closing and releasing the component.
bool CQuillonDlg::ReadFileBlocks(BSTR name, HANDLE local) {
    bool trusted = true;
    bool finished = false;
    LONG code = 0;
    LONG state = 0;
    m_spDevice->OpenFile(name, kRead, 0);
    WaitForOperation();
    if (!m_spDevice) return false;
    m_spDevice->GetErrorCode(&code);
    if (code == 0) {
        m_spDevice->GetFileState(&state);
        while (state != kFileDone && !m_bCancelled) {
            m_spDevice->ReadBlock();
            WaitForOperation();
            if (!m_spDevice) return false;
            code = 0;
            m_spDevice->GetErrorCode(&code);
            if (code != 0) break;
            SAFEARRAY* raw = nullptr;
            m_spDevice->GetBlock(&raw);
            if (const com::UniqueSafeArray block{raw}) {
                const com::SafeArrayLock data(block.get());
                LONG upper = -1;
                if (!data.ok() || FAILED(SafeArrayGetUBound(block.get(), 1, &upper))) {
                    ShowLocalFailure(result::kTransferFailed);
                    break;
                }
                // Never past the array's own data, whatever bound it reports.
                const DWORD count = std::min<DWORD>(static_cast<DWORD>(upper + 1), data.size());
                DWORD written = 0;
                if (!WriteFile(local, data.data(), count, &written, nullptr) || written != count) {
                    ShowLocalFailure(result::kWriteDestinationFailed);
                    trusted = false;
                    break;
                }
            }
            state = 0;
            m_spDevice->GetFileState(&state);
        }
        finished = state == kFileDone && code == 0 && trusted;
    }
    m_spDevice->CloseFile();
    WaitForOperation();
    // Every byte is here once the file state said so: a Cancel that comes
    // only while the device file closes has nothing left to stop.
    return finished && m_spDevice;
}

void CQuillonDlg::OnBnClickedWriteFile() {
    if (RefuseSecondTransfer()) return;
    const RunningTransfer running(m_bTransferRunning);
    const std::optional<LocalFile> chosen = ChooseFileToSend(this);
    if (!chosen) return;
    m_bCancelled = false;
    m_btnCancel.EnableWindow(TRUE);
    m_editFilePath.SetWindowText(chosen->path);
    m_nPendingOp = kPendingTransfer;
    const _bstr_t path(chosen->path);
    const _bstr_t name(chosen->fileName);

    win::UniqueHandle local(CreateFileW(path.get(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD sizeHigh = 0;
    const DWORD size = local.valid() ? GetFileSize(local.get(), &sizeHigh) : INVALID_FILE_SIZE;
    if (!local.valid() || (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS)) {
        ShowLocalFailure(result::kOpenSourceFailed);
    } else if (sizeHigh != 0) {
        // The component takes a 32-bit size: announcing only part of the file
        // would leave a wrong file on the device.
        AfxMessageBox("Error: Files of 4 GiB or more cannot be written to the device.",
                      MB_OK | MB_ICONEXCLAMATION);
    } else {
        WriteFileBlocks(name.get(), local.get(), size);
        if (!m_spDevice) return;
    }
    local.reset();
    m_bCancelled = false;
    m_btnCancel.EnableWindow(FALSE);
    if (!DeviceGone()) {
        m_spDevice->Refresh();
        WaitForOperation();
        if (!DeviceGone()) {
            FillDeviceInfo();
            FillItemList();
        }
    }
    m_nPendingOp = kPendingNone;
}

// Writes `size` bytes of `local` into a new device file named `name`, then
// closes the device file.
void CQuillonDlg::WriteFileBlocks(BSTR name, HANDLE local, DWORD size) {
    LONG code = 0;
    LONG state = 0;
    m_spDevice->OpenFile(name, kWrite, static_cast<LONG>(size));
    WaitForOperation();
    if (!m_spDevice) return;
    m_spDevice->GetErrorCode(&code);
    if (code == 0) {
        DWORD sent = 0;
        m_spDevice->GetFileState(&state);
        while (state != kFileDone && !m_bCancelled) {
            LONG connectionType = kNotDelivered;
            m_spDevice->GetConnectionType(&connectionType);
            const DWORD count = std::min(BlockSizeFor(connectionType), size - sent);
            sent += count;
            const com::UniqueSafeArray block{SafeArrayCreateVector(VT_UI1, 0, count)};
            if (!block) break;
            void* data = nullptr;
            if (FAILED(SafeArrayAccessData(block.get(), &data))) break;
            DWORD read = 0;
            const bool filled = ReadFile(local, data, count, &read, nullptr) && read == count;
            if (FAILED(SafeArrayUnaccessData(block.get()))) break;
            if (!filled) {
                // A short block would be written as if it were the file's.
                ShowLocalFailure(result::kOpenSourceFailed);
                break;
            }
            SAFEARRAY* raw = block.get();
            m_spDevice->WriteBlock(&raw);
            WaitForOperation();
            if (!m_spDevice) return;
            code = 0;
            m_spDevice->GetErrorCode(&code);
            if (code != 0) break;
            state = 0;
            m_spDevice->GetFileState(&state);
        }
    }
    m_spDevice->CloseFile();
    WaitForOperation();
}
