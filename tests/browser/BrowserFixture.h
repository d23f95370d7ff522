#pragma once
// The dialog connected to a fake device whose storage is an item table:
// GoToRoot, GoDown and GoUp move through its levels as a device would.
#include <algorithm>
#include <map>

#include "tests/devices/DevicesFixture.h"

// One item of the table, field by field in the fake's order.
inline fake::Item MakeItem(SHORT type, std::u16string name,
                           std::optional<std::u16string> path = std::nullopt, LONG size = 0,
                           DATE date = 0, std::u16string access = {},
                           std::u16string memoryType = {}) {
    fake::Item item;
    item.type = type;
    item.name = std::move(name);
    item.path = std::move(path);
    item.size = size;
    item.date = date;
    item.access = std::move(access);
    item.memoryType = std::move(memoryType);
    return item;
}
inline fake::Item Folder(std::u16string name) {
    return MakeItem(1, std::move(name));
}
inline fake::Item File(std::u16string name, LONG size = 0) {
    return MakeItem(2, std::move(name), std::nullopt, size);
}
inline fake::Item OfType(SHORT type, std::u16string name = u"x") {
    return MakeItem(type, std::move(name));
}
using Levels = std::map<std::string, std::vector<fake::Item>>;

class BrowserFixture : public DevicesFixture {
  protected:
    // Connects `device` (already connected on its side), showing the root.
    CQuillonDlg& Connected(SimDevice device, Levels levels, SHORT mode = 2) {
        device.connected = 1;
        UseDevices({std::move(device)});
        script().levels = std::move(levels);
        CQuillonDlg& d = Open();
        d.m_nLibraryMode = mode;
        d.UpdateConnectionState();
        EXPECT_EQ(d.m_bConnected, 1);
        return d;
    }
    // A plain phone on USB mass storage, in folders mode.
    CQuillonDlg& ConnectedPhone(Levels levels, LONG connection = 4) {
        return Connected({u"Phone", connection, 1, 16}, std::move(levels), 1);
    }

    // The row's texts, column by column.
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 6; ++c) cells.push_back(dlg->m_listItems.GetItemText(row, c));
        return cells;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int r = 0; r < dlg->m_listItems.GetItemCount(); ++r)
            names.push_back(dlg->m_listItems.GetItemText(r, 1));
        return names;
    }
    long Count(const std::string& call) const {
        const auto calls = fake::TheScript().Calls();
        return std::count(calls.begin(), calls.end(), call);
    }
    bool Enabled(int id) const { return dlg->GetDlgItem(id)->IsWindowEnabled() != 0; }
    void Select(int row) { ASSERT_TRUE(backend.SelectRow(*dlg, IDC_ITEM_LIST, row)); }
};
