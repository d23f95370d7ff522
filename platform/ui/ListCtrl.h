#pragma once
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

// A report-view list with single selection. Selecting a row, by the program or
// by the user, makes it the selection mark and reports LVN_ITEMCHANGED to the
// dialog at once, as a list view does.
class CListCtrl : public CWnd {
  public:
    struct Column {
        std::string title;
        int format = LVCFMT_LEFT;
        int width = 0;
    };

    int InsertColumn(int index, const std::string& title, int format = LVCFMT_LEFT, int width = -1);
    BOOL DeleteColumn(int index);
    int GetColumnCount() const { return static_cast<int>(columns_.size()); }
    const Column& GetColumn(int index) const { return columns_.at(index); }
    const std::vector<Column>& Columns() const { return columns_; }

    DWORD SetExtendedStyle(DWORD style);  // returns the previous style
    DWORD GetExtendedStyle() const { return extendedStyle_; }

    int GetItemCount() const { return static_cast<int>(rows_.size()); }
    int InsertItem(int index, const std::string& text);
    BOOL SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;
    BOOL DeleteItem(int row);
    BOOL DeleteAllItems();
    BOOL SetItemState(int row, UINT state, UINT mask);
    UINT GetItemState(int row, UINT mask) const;
    int GetSelectionMark() const { return selectionMark_; }
    int SetSelectionMark(int row);
    BOOL EnsureVisible(int row, BOOL partialOk);
    int GetEnsuredVisible() const { return ensuredVisible_; }

    // For backends: the user selected `row` (-1: none).
    void UserSelect(int row);

  private:
    struct Row {
        std::vector<std::string> cells;
        UINT state = 0;
    };
    void NotifyItemChanged(int row, UINT oldState, UINT newState);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    DWORD extendedStyle_ = 0;
    int selectionMark_ = -1;
    int ensuredVisible_ = -1;
};
