#pragma once
// The program's window on one simulated USB stick of many small files, for
// benchmarks that time what the window does with a long level.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/QuillonDlg.h"

namespace stickdialog {
// Fills dir/stick with `count` small files, file0000.txt onwards, lists the
// stick as the only device and points the component at dir.
inline void MakeStick(const std::filesystem::path& dir, int count) {
    std::filesystem::create_directories(dir / "stick");
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%04d.txt", i);
        std::ofstream(dir / "stick" / name) << i;
    }
    std::ofstream(dir / "devices.json")
        << R"({"devices": [{"name": "Stick", "connection": 4, "category": 3, "folder": "stick"}]})";
    std::ofstream(dir / "mountinfo");
    ::setenv("TESSARO_DEVICES", (dir / "devices.json").c_str(), 1);
    ::setenv("TESSARO_MOUNTINFO", (dir / "mountinfo").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
}

// Detects and connects as the handlers do, without their questions; false,
// said on stderr, unless the stick connected with `items` rows listed.
inline bool ConnectAndList(CQuillonDlg& dlg, int items) {
    dlg.m_spDevice->DetectDevices(0);
    dlg.WaitForOperation();
    dlg.m_spDevice->SelectDevice(0);
    dlg.m_spDevice->Connect(1);
    dlg.WaitForOperation();
    if (dlg.m_bConnected != 1 || dlg.m_listItems.GetItemCount() != items) {
        std::fprintf(stderr, "the device did not connect and list (%d rows)\n",
                     dlg.m_listItems.GetItemCount());
        return false;
    }
    return true;
}
}  // namespace stickdialog
