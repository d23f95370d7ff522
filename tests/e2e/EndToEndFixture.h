#pragma once
// The real program on the Qt backend against the real component, in an
// environment of its own: the component registered, a private state folder,
// an empty mount table, no system or session bus, and a device list that
// simulates devices in temporary folders. A suite with a rig of its own (a
// Bluetooth stack, an MTP phone, a recorded session) starts from here and
// points the component at its rig with SetEnv, which is undone after the test;
// a rig the component talks to goes after the window and before the rest:
// QtFixture::TearDown(), then the rig, then EndToEndFixture::TearDown().
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "res/Resource.h"
#include "tests/e2e/Tester.h"
#include "tests/qt/QtFixture.h"

class EndToEndFixture : public QtFixture, public tester::FileDialogs {
  protected:
    using Strings = tester::Strings;

    void SetUp() override {
        QtFixture::SetUp();
        SetEnv("XDG_STATE_HOME", (dir.path() / "state").string());
        std::ofstream(dir.path() / "mountinfo");
        SetEnv("TESSARO_MOUNTINFO", (dir.path() / "mountinfo").string());
        SetEnv("TESSARO_DEVICES", DeviceListFile().string());
        for (const char* bus : {"DBUS_SYSTEM_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"})
            SetEnv(bus, "unix:path=/nonexistent/quillon-no-bus");
        SetEnv("USBMUXD_SOCKET_ADDRESS", "UNIX:/nonexistent/quillon-no-usbmuxd");
        Devices(nlohmann::json::array());
        std::filesystem::create_directories(local);
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY), S_OK);
        onModal = [this](QWidget* modal) { return AnswerFileDialog(modal); };
    }
    void TearDown() override {
        QtFixture::TearDown();
        for (auto it = savedEnv_.rbegin(); it != savedEnv_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        savedEnv_.clear();
    }

    // Sets a variable for this test alone; TearDown puts back what was there.
    void SetEnv(const std::string& name, const std::string& value) {
        const bool saved = std::any_of(savedEnv_.begin(), savedEnv_.end(),
                                       [&](const auto& e) { return e.first == name; });
        if (!saved) {
            const char* old = std::getenv(name.c_str());
            savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    // The simulated devices, each with a folder of its own under the test's
    // folder; `settings` adds to or replaces the short searches.
    void Devices(nlohmann::json devices,
                 const nlohmann::json& settings = nlohmann::json::object()) {
        for (auto& d : devices)
            if (d.contains("folder"))
                std::filesystem::create_directories(dir.path() / d["folder"].get<std::string>());
        nlohmann::json list{
            {"devices", devices}, {"bluetooth_search_ms", 20}, {"infrared_search_ms", 10}};
        list.update(settings);
        std::ofstream(DeviceListFile()) << list.dump();
    }
    std::filesystem::path DeviceListFile() const { return dir.path() / "devices.json"; }

    // Controls, by the tester's hand.
    void ClickOn(int id) { tester::Click(Widget(id), "control " + std::to_string(id)); }
    QTableWidget* Table(int id) { return qobject_cast<QTableWidget*>(Widget(id)); }
    void ClickRow(int id, int row) { tester::ClickRow(Table(id), row); }
    void DoubleClickRow(int row) { tester::DoubleClickRow(Table(IDC_ITEM_LIST), row); }
    // Replaces the name edit's text by typing.
    void TypeName(const std::string& name) {
        tester::TypeInto(qobject_cast<QLineEdit*>(Widget(IDC_ITEM_NAME)), name);
        ASSERT_EQ(dlg->m_editItemName.GetWindowText(), name);
    }
    // An entry of the connection-type box, chosen with the keyboard.
    void ChooseConnection(int entry) {
        auto* combo = qobject_cast<QComboBox*>(Widget(IDC_CONNECTION_TYPE));
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        for (int keys = 0; keys < 8 && dlg->m_comboConnection.GetCurSel() != entry; ++keys)
            QTest::keyClick(combo,
                            dlg->m_comboConnection.GetCurSel() < entry ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(dlg->m_comboConnection.GetCurSel(), entry);
    }

    // The item list's row whose name is `name`, or -1.
    int RowOf(const std::string& name) {
        for (int r = 0; r < dlg->m_listItems.GetItemCount(); ++r)
            if (dlg->m_listItems.GetItemText(r, 1) == name) return r;
        return -1;
    }
    // Clicks the item `name` in the item list and checks it is the one marked.
    void MarkItem(const std::string& name) {
        const int row = RowOf(name);
        ASSERT_NE(row, -1) << name << " is not listed";
        ClickRow(IDC_ITEM_LIST, row);
        ASSERT_EQ(dlg->m_listItems.GetSelectionMark(), row);
    }
    // The names the item list holds, checked against what the table shows.
    Strings Names() {
        Strings names;
        QTableWidget* table = Table(IDC_ITEM_LIST);
        EXPECT_EQ(table->rowCount(), dlg->m_listItems.GetItemCount());
        for (int r = 0; r < dlg->m_listItems.GetItemCount(); ++r) {
            names.push_back(dlg->m_listItems.GetItemText(r, 1));
            EXPECT_EQ(table->item(r, 1)->text().toStdString(), names.back()) << "row " << r;
        }
        return names;
    }
    // Column `column` of the item list as the screen shows it.
    Strings Column(int column) {
        EXPECT_EQ(Table(IDC_ITEM_LIST)->rowCount(), dlg->m_listItems.GetItemCount());
        return tester::Column(Table(IDC_ITEM_LIST), column);
    }
    std::string Header(int column) { return tester::Header(Table(IDC_ITEM_LIST), column); }
    std::string Path() const { return dlg->m_editPath.GetWindowText(); }

    // Message boxes.
    bool Shown(const std::string& text) const { return tester::Has(boxes, text); }
    size_t TimesShown(const std::string& text) const { return tester::Count(boxes, text); }
    // Boxes shown since the connection was made.
    Strings NewBoxes() const {
        return {boxes.begin() + static_cast<long>(connectionBoxes), boxes.end()};
    }

    // Opens the window unless it is open, detects the one device, selects it,
    // detects its services when the list does not know them yet, and connects
    // with one click, which shows its success once.
    void ConnectTheDevice() {
        if (!dlg) Open();
        ClickOn(IDC_DETECT);
        ASSERT_EQ(dlg->m_listDevices.GetItemCount(), 1);
        ClickRow(IDC_DEVICE_LIST, 0);
        const std::string name = dlg->m_listDevices.GetItemText(0, 0);
        if (dlg->m_listDevices.GetItemText(0, 4) == "Unknown") ClickOn(IDC_DETECT_SERVICES);
        ClickOn(IDC_CONNECT);
        ASSERT_EQ(dlg->m_bConnected, 1);
        EXPECT_EQ(TimesShown("Connection with device " + name + " has passed successfully."), 1u)
            << "one click, one box";
        ASSERT_TRUE(Widget(IDC_ITEM_LIST)->isVisible());
        connectionBoxes = boxes.size();
    }
    CQuillonDlg& Connected() {
        ConnectTheDevice();
        return *dlg;
    }

    static std::vector<char> Bytes(const std::filesystem::path& path) {
        return tester::Bytes(path);
    }
    static void MakeFile(const std::filesystem::path& path, size_t size, unsigned seed) {
        tester::MakeFile(path, size, seed);
    }
    static Strings Entries(const std::filesystem::path& folder) { return tester::Entries(folder); }

    TempDir dir;
    const std::filesystem::path local = dir.path() / "local files";
    size_t connectionBoxes = 0;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};
