#pragma once
// The dialog with an item list to copy from and local files to copy to, on
// the headless backend against the scripted fake.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "res/Resource.h"
#include "tests/support/DialogFixture.h"

class TransferFixture : public DialogFixture {
  protected:
    // The window as a connected device shows it, with the transfer buttons
    // usable; the listing itself belongs to the browser and is set up here.
    CQuillonDlg& OpenConnected() {
        CQuillonDlg& d = Open();
        script().answers.connected = 1;
        d.m_bConnected = 1;
        for (CWnd* b : std::initializer_list<CWnd*>{&d.m_btnCopyTo, &d.m_btnCopyFrom,
                                                    &d.m_btnReadFile, &d.m_btnWriteFile})
            b->EnableWindow(TRUE);
        script().log.clear();
        return d;
    }
    // A row of the item list: its name and its third column.
    int AddItem(const std::string& name, const std::string& third = "", LONG type = 1) {
        const int row = dlg->m_listItems.GetItemCount();
        dlg->m_listItems.InsertItem(row, "File");
        dlg->m_listItems.SetItemText(row, 1, name);
        dlg->m_listItems.SetItemText(row, 2, third);
        dlg->m_arrItemTypes.push_back(type);
        return row;
    }
    void Mark(int row) { dlg->m_listItems.SetSelectionMark(row); }

    std::filesystem::path Local(const std::string& name) const { return dir.path() / name; }
    // The names in the local folder, sorted, hidden ones included.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static void WriteBytes(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<BYTE> ReadBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static std::vector<BYTE> Pattern(size_t size, unsigned seed = 7) {
        std::vector<BYTE> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>((i * 131 + seed) >> 3);
        return bytes;
    }

    // Whether `expected` occurs in the logged calls in this order, other
    // calls between them allowed.
    ::testing::AssertionResult CalledInOrder(const std::vector<std::string>& expected) {
        const auto calls = script().Calls();
        auto at = calls.begin();
        for (const auto& call : expected) {
            // A bare name stands for the call with any arguments.
            at = std::find_if(at, calls.end(), [&](const std::string& c) {
                return c == call ||
                       (call.find('(') == std::string::npos && c.rfind(call + "(", 0) == 0);
            });
            if (at == calls.end()) {
                std::string all;
                for (const auto& c : calls) all += "\n  " + c;
                return ::testing::AssertionFailure()
                       << "missing or out of order: " << call << "\ncalls:" << all;
            }
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    size_t Count(const std::string& prefix) {
        const auto calls = script().Calls();
        return static_cast<size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const auto& c) { return c.rfind(prefix, 0) == 0; }));
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& box : backend.Boxes())
            if (!box.caption.empty()) texts.push_back(box.text);  // not a file dialog
        return texts;
    }

    TempDir dir;
};
