/*
 * Holds the list's columns and rows as data and keeps row indexes, selection mark and selected
 * state in step as they change. Edits update the data first and then call Changed for the display.
 * State changes from the program and from the user both pass through SetItemState, which also
 * sends LVN_ITEMCHANGED to the parent dialog. That handler runs before the call returns and may
 * change the list.
 */
#include "platform/ui/ListCtrl.h"

#include <algorithm>

#include "platform/ui/Dialog.h"

int CListCtrl::InsertColumn(int index, const std::string& title, int format, int width) {
    if (index < 0) return -1;
    // An index past the end appends: 9 in a list of two columns becomes 2, which is also what is
    // returned.
    index = std::min(index, GetColumnCount());
    columns_.insert(columns_.begin() + index, Column{title, format, width < 0 ? 0 : width});
    // Rows hold only the cells written so far. Inserting at 1 turns {a, b} into {a, "", b}, while
    // a row too short to reach the index needs no change because absent cells read as empty.
    for (Row& row : rows_)
        if (static_cast<int>(row.cells.size()) > index)
            row.cells.insert(row.cells.begin() + index, std::string());
    Changed(ui::Aspect::Columns);
    return index;
}

BOOL CListCtrl::DeleteColumn(int index) {
    if (index < 0 || index >= GetColumnCount()) return FALSE;
    columns_.erase(columns_.begin() + index);
    // Cells after the column move left with it; shorter rows had nothing stored there.
    for (Row& row : rows_)
        if (static_cast<int>(row.cells.size()) > index) row.cells.erase(row.cells.begin() + index);
    Changed(ui::Aspect::Columns);
    return TRUE;
}

DWORD CListCtrl::SetExtendedStyle(DWORD style) {
    const DWORD previous = extendedStyle_;
    extendedStyle_ = style;
    Changed(ui::Aspect::Style);
    return previous;
}

int CListCtrl::InsertItem(int index, const std::string& text) {
    if (index < 0) return -1;
    index = std::min(index, GetItemCount());
    rows_.insert(rows_.begin() + index, Row{{text}, 0});
    // The mark follows its row: with the mark on 3, inserting at 3 moves it to 4. In an unmarked
    // list it stays -1.
    if (selectionMark_ >= index) ++selectionMark_;
    Changed(ui::Aspect::RowInserted, index);
    return index;
}

BOOL CListCtrl::SetItemText(int row, int column, const std::string& text) {
    if (row < 0 || row >= GetItemCount() || column < 0) return FALSE;
    auto& cells = rows_[row].cells;
    // Fills the gap with empty cells: writing column 3 of a row with one cell makes four. The
    // column is not checked against the column count.
    if (static_cast<int>(cells.size()) <= column) cells.resize(column + 1);
    cells[column] = text;
    Changed(ui::Aspect::RowText, row);
    return TRUE;
}

std::string CListCtrl::GetItemText(int row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0) return {};
    const auto& cells = rows_[row].cells;
    return column < static_cast<int>(cells.size()) ? cells[column] : std::string();
}

BOOL CListCtrl::DeleteItem(int row) {
    if (row < 0 || row >= GetItemCount()) return FALSE;
    rows_.erase(rows_.begin() + row);
    // Deleting the marked row clears the mark; deleting row 2 with the mark on 4 moves it to 3. No
    // LVN_ITEMCHANGED is sent for the deleted row.
    if (selectionMark_ == row)
        selectionMark_ = -1;
    else if (selectionMark_ > row)
        --selectionMark_;
    Changed(ui::Aspect::RowDeleted, row);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    rows_.clear();
    selectionMark_ = -1;
    ensuredVisible_ = -1;
    Changed(ui::Aspect::RowsReset);
    return TRUE;
}

BOOL CListCtrl::SetItemState(int row, UINT state, UINT mask) {
    if (row < -1 || row >= GetItemCount()) return FALSE;
    // The whole change is made first and reported after: a handler of the
    // notification may refill the rows, so nothing here touches a row once
    // the first notification has gone out.
    struct Change {
        int row;
        UINT before, after;
    };
    std::vector<Change> changes;
    const auto apply = [&](int r, UINT now) {
        const UINT before = rows_[r].state;
        // A row whose state stays the same is not recorded, so setting it again sends nothing.
        if (before == now) return;
        rows_[r].state = now;
        changes.push_back({r, before, now});
    };
    if (row == -1) {  // every row, as the list view takes -1
        for (int r = 0; r < GetItemCount(); ++r)
            apply(r, (rows_[r].state & ~mask) | (state & mask));
    } else {
        const UINT old = rows_[row].state;
        // Bits in the mask come from the new state and the rest are kept: old 0x2 with state 0x1
        // and mask 0x1 gives 0x3.
        const UINT now = (old & ~mask) | (state & mask);
        if ((now & LVIS_SELECTED) && !(old & LVIS_SELECTED)) {
            // Single selection: the row selected before loses it first.
            for (int r = 0; r < GetItemCount(); ++r)
                if (r != row && (rows_[r].state & LVIS_SELECTED))
                    apply(r, rows_[r].state & ~(LVIS_SELECTED | LVIS_FOCUSED));
            selectionMark_ = row;
        }
        // Recorded after the deselected row, so the dialog hears of the loss first. Moving the
        // selection from row 1 to row 4 reports 1 going from 3 to 0, then 4 going from 0 to 3.
        apply(row, now);
    }
    // Changed goes out for all the rows before a dialog handler can run.
    for (const Change& c : changes) Changed(ui::Aspect::Selection, c.row);
    for (const Change& c : changes) NotifyItemChanged(c.row, c.before, c.after);
    return TRUE;
}

UINT CListCtrl::GetItemState(int row, UINT mask) const {
    // A bad row gives 0, the same answer as a row with none of the bits set.
    return row >= 0 && row < GetItemCount() ? rows_[row].state & mask : 0;
}

int CListCtrl::SetSelectionMark(int row) {
    const int previous = selectionMark_;
    // Moves the mark only: no range check, no selection and no report.
    selectionMark_ = row;
    return previous;
}

BOOL CListCtrl::EnsureVisible(int row, BOOL) {
    if (row < 0 || row >= GetItemCount()) return FALSE;
    ensuredVisible_ = row;
    // Uses the Selection aspect although no row state changes; the dialog is not notified.
    Changed(ui::Aspect::Selection, row);
    return TRUE;
}

void CListCtrl::UserSelect(int row) {
    if (row < 0) {
        // The count is read again on each pass because a handler may shorten the list. The
        // selection mark is left where it was.
        for (int r = 0; r < GetItemCount(); ++r) SetItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
        return;
    }
    SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CListCtrl::NotifyItemChanged(int row, UINT oldState, UINT newState) {
    // Without a parent there is no dialog to tell, but the state change stands.
    if (parent_ == nullptr) return;
    ui::Event e;
    e.message = WM_NOTIFY;
    e.code = LVN_ITEMCHANGED;
    e.id = id_;
    e.item = row;
    e.oldState = oldState;
    e.newState = newState;
    parent_->Send(e);
}
