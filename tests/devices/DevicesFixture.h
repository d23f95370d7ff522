/*
 * Holds a list of simulated devices and copies the selected one into the fake component's scripted
 * answers. UseDevices installs a hook on the component's calls, and a SelectDevice or SelectMemory
 * call seen there replaces the answers that later accessors give. The answers are copies, so a
 * change to a device reaches the dialog only through another selection or by writing the answer as
 * well.
 */
#pragma once
// The dialog against a fake component that holds several devices: selecting
// a device or a memory makes the accessors answer for it.
#include "res/Resource.h"
#include "tests/support/DialogFixture.h"

struct SimDevice {
    struct Memory {
        std::u16string name;
        LONG used, free;
    };
    // The defaults let a test name only the leading fields, as in {u"d", 1, 1, 17}. Arguments go
    // by position, so a new one belongs at the end.
    SimDevice(std::u16string name_, LONG type_ = 4, LONG category_ = 1, SHORT services_ = 16,
              LONG model_ = 0, VARIANT_BOOL connected_ = 0, std::u16string manufacturer_ = {},
              std::u16string serial_ = {}, std::u16string firmware_ = {},
              std::vector<Memory> memories_ = {})
        : name(std::move(name_)),
          type(type_),
          category(category_),
          services(services_),
          model(model_),
          connected(connected_),
          manufacturer(std::move(manufacturer_)),
          serial(std::move(serial_)),
          firmware(std::move(firmware_)),
          memories(std::move(memories_)) {}

    std::u16string name;
    LONG type = 4;
    LONG category = 1;
    SHORT services = 16;
    LONG model = 0;
    VARIANT_BOOL connected = 0;
    std::u16string manufacturer;
    std::u16string serial;
    std::u16string firmware;
    std::vector<Memory> memories;
};

class DevicesFixture : public DialogFixture {
  protected:
    // Takes over script().onCall, so a test that wants to watch calls sets the fixture's own
    // onCall instead.
    void UseDevices(std::vector<SimDevice> list) {
        devices_ = std::move(list);
        script().answers.deviceCount = static_cast<LONG>(devices_.size());
        // Select indexes the list without a check, so an empty list must not reach it.
        if (!devices_.empty()) Select(0);
        script().onCall = [this](const std::string& call) {
            int index = 0;
            // sscanf returns 1 only if the call's text matches up to the number: "SelectDevice(1)"
            // gives index 1. An index past the end keeps the former device.
            if (std::sscanf(call.c_str(), "SelectDevice(%d)", &index) == 1 &&
                index < static_cast<int>(devices_.size()))
                Select(index);
            if (std::sscanf(call.c_str(), "SelectMemory(%d)", &index) == 1) {
                const auto& memories = devices_[current_].memories;
                if (index < static_cast<int>(memories.size())) {
                    script().answers.memoryName = memories[index].name;
                    script().answers.memoryUsed = memories[index].used;
                    script().answers.memoryFree = memories[index].free;
                }
            }
            // The test's hook runs last, so it sees the answers of the new selection and can
            // override them.
            if (onCall) onCall(call);
        };
    }
    // The current device's state, which tests change as the device would.
    SimDevice& Current() { return devices_[current_]; }
    // Writes both places: the answer for the next query, and the device so that selecting it again
    // does not bring back the old state.
    void SetConnected(VARIANT_BOOL connected) {
        Current().connected = connected;
        script().answers.connected = connected;
    }

    // Detection with "All" and quick search, answering what it shows.
    void DetectAll() {
        dlg->m_comboConnection.SetCurSel(0);
        ASSERT_TRUE(Click(IDC_DETECT));
    }
    // Connects the current device, answering the question and the result.
    void ConnectCurrent(const std::string& name) {
        // Both boxes are queued before the click, because the click itself runs the code that
        // shows them.
        backend.ExpectBox("You will be connected to device " + name, IDOK);
        backend.ExpectBox("Connection with device " + name + " has passed successfully.");
        ASSERT_TRUE(Click(IDC_CONNECT));
    }

    std::function<void(const std::string&)> onCall;

  private:
    // Copies everything but the memory details, which wait for a SelectMemory call. The index must
    // be within the list.
    void Select(int index) {
        current_ = index;
        const SimDevice& d = devices_[index];
        auto& a = script().answers;
        a.currentDevice = index;
        a.deviceName = d.name;
        a.connectionType = d.type;
        a.category = d.category;
        a.services = d.services;
        a.model = d.model;
        a.connected = d.connected;
        a.manufacturer = d.manufacturer;
        a.serialNumber = d.serial;
        a.firmware = d.firmware;
        a.memoryCount = static_cast<LONG>(d.memories.size());
    }
    std::vector<SimDevice> devices_;
    int current_ = 0;
};
