#pragma once
// The component's published interface: class MobileDevice, interface
// IMobileDevice. It travels with the component, as a type library travels
// with its server, so any client (the program among them) builds against it.
// Slot numbers count from the start of the vtable (IUnknown's three,
// IDispatch's four). The slots marked "not part of the contract" are never
// called; they exist so the later slots keep their places.
#include "platform/com/ComPtr.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

// {A6E220F5-9CEC-4BE8-8ECF-F7A18C0C56FE}
inline constexpr CLSID CLSID_MobileDevice{
    0xA6E220F5, 0x9CEC, 0x4BE8, {0x8E, 0xCF, 0xF7, 0xA1, 0x8C, 0x0C, 0x56, 0xFE}};
// {AB237915-75AD-4D71-A941-397F7EAEED56}
inline constexpr IID IID_IMobileDevice{
    0xAB237915, 0x75AD, 0x4D71, {0xA9, 0x41, 0x39, 0x7F, 0x7E, 0xAE, 0xED, 0x56}};

struct IMobileDevice : IDispatch {
    // Progress of the operation under way; codes are the component's.
    virtual HRESULT GetOperation(LONG* operation) = 0;         // 7
    virtual HRESULT GetPhase(LONG* phase) = 0;                 // 8
    virtual HRESULT GetProgress(double* percent) = 0;          // 9
    virtual HRESULT GetErrorCode(LONG* code) = 0;              // 10
    virtual HRESULT SetOption(BSTR name, VARIANT value) = 0;   // 11
    virtual HRESULT GetOption(BSTR name, VARIANT* value) = 0;  // 12

    // Devices and connection.
    virtual HRESULT DetectDevices(LONG mask) = 0;             // 13
    virtual HRESULT RemoveDevices() = 0;                      // 14
    virtual HRESULT Connect(LONG mode) = 0;                   // 15
    virtual HRESULT CancelConnect() = 0;                      // 16
    virtual HRESULT Disconnect() = 0;                         // 17
    virtual HRESULT DetectServices() = 0;                     // 18
    virtual HRESULT GetDeviceCount(LONG* count) = 0;          // 19
    virtual HRESULT GetCurrentDevice(LONG* index) = 0;        // 20
    virtual HRESULT SelectDevice(LONG index) = 0;             // 21
    virtual HRESULT GetDeviceName(BSTR* name) = 0;            // 22
    virtual HRESULT GetConnectionType(LONG* type) = 0;        // 23
    virtual HRESULT GetCategory(LONG* category) = 0;          // 24
    virtual HRESULT GetServices(SHORT* services) = 0;         // 25
    virtual HRESULT GetManufacturer(BSTR* manufacturer) = 0;  // 26
    virtual HRESULT GetSerialNumber(BSTR* serial) = 0;        // 27
    virtual HRESULT GetModel(LONG* model) = 0;                // 28

    // Memories.
    virtual HRESULT GetMemoryCount(LONG* count) = 0;           // 29
    virtual HRESULT Slot30() = 0;                              // 30, not part of the contract
    virtual HRESULT SelectMemory(LONG index) = 0;              // 31
    virtual HRESULT GetMemoryName(BSTR* name) = 0;             // 32
    virtual HRESULT GetMemoryUsed(LONG* kilobytes) = 0;        // 33
    virtual HRESULT GetMemoryFree(LONG* kilobytes) = 0;        // 34
    virtual HRESULT IsConnected(VARIANT_BOOL* connected) = 0;  // 35
    virtual HRESULT Slot36() = 0;                              // 36, not part of the contract

    // Transfers.
    virtual HRESULT SendFile(BSTR path, BSTR name, LONG reserved, LONG mode) = 0;  // 37
    virtual HRESULT CancelTransfer() = 0;                                          // 38
    virtual HRESULT TransferFile(BSTR source, BSTR destination, LONG direction,
                                 LONG reserved) = 0;  // 39

    // Items of the current level.
    virtual HRESULT DeleteItem(LONG row) = 0;                 // 40
    virtual HRESULT RenameItem(LONG row, BSTR name) = 0;      // 41
    virtual HRESULT CreateFolder(BSTR name) = 0;              // 42
    virtual HRESULT Refresh() = 0;                            // 43
    virtual HRESULT GoToRoot() = 0;                           // 44
    virtual HRESULT FirstItem() = 0;                          // 45
    virtual HRESULT Slot46() = 0;                             // 46, not part of the contract
    virtual HRESULT NextItem() = 0;                           // 47
    virtual HRESULT Slot48() = 0;                             // 48, not part of the contract
    virtual HRESULT GoDown(LONG row) = 0;                     // 49
    virtual HRESULT GoUp() = 0;                               // 50
    virtual HRESULT GetItemIndex(LONG* index) = 0;            // 51
    virtual HRESULT GetItemName(BSTR* name) = 0;              // 52
    virtual HRESULT GetItemType(SHORT* type) = 0;             // 53
    virtual HRESULT GetItemSize(LONG* size) = 0;              // 54
    virtual HRESULT GetItemAccess(BSTR* access) = 0;          // 55
    virtual HRESULT Slot56() = 0;                             // 56, not part of the contract
    virtual HRESULT GetItemDate(DATE* date) = 0;              // 57
    virtual HRESULT GetItemMemoryType(BSTR* memoryType) = 0;  // 58
    virtual HRESULT Slot59() = 0;                             // 59, not part of the contract
    virtual HRESULT GetItemPath(BSTR* path) = 0;              // 60

    // Block I/O on one open file.
    virtual HRESULT OpenFile(BSTR name, LONG mode, LONG size) = 0;  // 61
    virtual HRESULT ReadBlock() = 0;                                // 62
    virtual HRESULT WriteBlock(SAFEARRAY** block) = 0;              // 63, the caller keeps it
    virtual HRESULT CloseFile() = 0;                                // 64
    virtual HRESULT GetBlock(SAFEARRAY** block) = 0;                // 65, may give null
    virtual HRESULT GetFileState(LONG* state) = 0;                  // 66
    virtual HRESULT GetFirmware(BSTR* firmware) = 0;                // 67
    virtual HRESULT RecreateDatabase() = 0;                         // 68

  protected:
    ~IMobileDevice() = default;
};

using IMobileDevicePtr = ComPtr<IMobileDevice, IID_IMobileDevice>;
