// The real program on the Qt backend against the real component, with a
// Bluetooth phone served by BlueZ and obexd mocked on private buses.
#include <QTableWidget>
#include <QTest>
#include <fstream>

#include "res/Resource.h"
#include "tests/qt/QtFixture.h"
#include "tests/tessaro/bluez/BluezRig.h"

namespace {
class BluetoothEndToEnd : public QtFixture {
  protected:
    void SetUp() override {
        QtFixture::SetUp();
        ::setenv("XDG_STATE_HOME", (dir.path() / "state").c_str(), 1);
        std::ofstream(dir.path() / "mountinfo");
        ::setenv("TESSARO_MOUNTINFO", (dir.path() / "mountinfo").c_str(), 1);
        std::ofstream(dir.path() / "devices.json") << R"({"devices": []})";
        ::setenv("TESSARO_DEVICES", (dir.path() / "devices.json").c_str(), 1);
        ::setenv("TESSARO_BLUETOOTH_SEARCH_MS", "200", 1);
        ASSERT_EQ(com::RegisterInprocServer(CLSID_MobileDevice, TESSARO_LIBRARY), S_OK);
        rig = std::make_unique<BluezRig>(dir.path());
        rig->AddAdapter("hci0");
        const auto phone = rig->AddDevice("hci0", "11:22:33:44:55:66", "Pocket phone");
        rig->SetClass(phone, 0x5A020C);
        rig->SetUuids(phone, {kObjectPushUuid, kFileTransferUuid});
        rig->SetModalias(phone, "bluetooth:v0001p0042d0100");
    }
    void TearDown() override {
        QtFixture::TearDown();
        rig.reset();
        for (const char* name : {"XDG_STATE_HOME", "TESSARO_MOUNTINFO", "TESSARO_DEVICES",
                                 "TESSARO_BLUETOOTH_SEARCH_MS"})
            ::unsetenv(name);
    }
    void ClickOn(int id) {
        QWidget* widget = Widget(id);
        ASSERT_TRUE(widget && widget->isEnabled()) << "control " << id << " cannot be clicked";
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // "Bluetooth" in the connection-type box, chosen with the keyboard.
    void ChooseBluetooth(CQuillonDlg& d) {
        QWidget* combo = Widget(IDC_CONNECTION_TYPE);
        ASSERT_NE(combo, nullptr);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(d.m_comboConnection.GetCurSel(), 1);
    }
    void SelectRow(int row) {
        auto* table = qobject_cast<QTableWidget*>(Widget(IDC_DEVICE_LIST));
        ASSERT_NE(table, nullptr);
        const QRect cell = table->visualItemRect(table->item(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    }
    bool Shown(const std::string& text) const {
        return std::find(boxes.begin(), boxes.end(), text) != boxes.end();
    }
    TempDir dir;
    std::unique_ptr<BluezRig> rig;
};

TEST_F(BluetoothEndToEnd, DetectAPhoneItsServicesConnectAndDisconnect) {
    std::filesystem::create_directories(rig->Phone() / "Pictures");
    std::ofstream(rig->Phone() / "hello.txt") << "hello";
    CQuillonDlg& d = Open();
    ChooseBluetooth(d);
    ClickOn(IDC_DETECT);
    ASSERT_EQ(d.m_listDevices.GetItemCount(), 1);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 0), "Pocket phone");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 1), "Bluetooth");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 3), "Mobile phone");
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "Unknown");

    SelectRow(0);
    ClickOn(IDC_DETECT_SERVICES);
    EXPECT_EQ(d.m_listDevices.GetItemText(0, 4), "Object Push + File Transfer");
    ClickOn(IDC_CONNECT);
    EXPECT_TRUE(Shown("Connection with device Pocket phone has passed successfully."));
    EXPECT_EQ(d.m_bConnected, 1);
    EXPECT_EQ(d.m_editManufacturer.GetWindowText(), "Nokia");
    EXPECT_EQ(d.m_editSerial.GetWindowText(), "11:22:33:44:55:66");
    EXPECT_EQ(rig->Sessions(), 1u);

    ClickOn(IDC_DISCONNECT);
    EXPECT_EQ(d.m_bConnected, 0);
    EXPECT_EQ(rig->Sessions(), 0u);
}

TEST_F(BluetoothEndToEnd, WithoutAnAdapterABluetoothSearchSaysBluetoothIsNotAvailable) {
    rig.reset();
    rig = std::make_unique<BluezRig>(dir.path(), BluezRig::Parts{true, false});
    CQuillonDlg& d = Open();
    ChooseBluetooth(d);
    ClickOn(IDC_DETECT);
    EXPECT_TRUE(Shown("Error: Bluetooth connection is not available."));
    EXPECT_EQ(d.m_listDevices.GetItemCount(), 0);
}
}  // namespace
