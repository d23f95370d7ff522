#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/ui/Backend.h"

void CButton::SetCheck(int check) {
    check_ = check;
    Changed(ui::Aspect::Check);
}

BOOL CEdit::SetReadOnly(BOOL readOnly) {
    style_ = readOnly ? (style_ | ES_READONLY) : (style_ & ~ES_READONLY);
    Changed(ui::Aspect::Style);
    return TRUE;
}

void CProgressCtrl::SetRange(short lower, short upper) {
    lower_ = lower;
    upper_ = upper;
    Changed(ui::Aspect::Position);
}

int CProgressCtrl::SetPos(int position) {
    // The control keeps its position inside its range, as a progress bar does.
    const int previous = position_;
    // std::clamp needs its low bound first, and SetRange accepts a reversed range: with 100 to 0,
    // position 130 becomes 100.
    position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
    if (position_ != previous) Changed(ui::Aspect::Position);
    return previous;
}

int CComboBox::AddString(const std::string& text) {
    items_.push_back(text);
    Changed(ui::Aspect::Items);
    return static_cast<int>(items_.size()) - 1;
}

int CComboBox::SetCurSel(int index) {
    // -1 is valid and clears the selection. With three items, index 3 is out of range and clears
    // it too.
    if (index < -1 || index >= GetCount()) {
        selection_ = -1;
        Changed(ui::Aspect::Selection);
        return -1;
    }
    selection_ = index;
    Changed(ui::Aspect::Selection);
    return index;
}

std::string CComboBox::GetLBText(int index) const {
    return index >= 0 && index < GetCount() ? items_[index] : std::string();
}

int CComboBox::GetItemHeight(int) const {
    return ui::CurrentBackend().ComboItemHeight();
}

int CComboBox::SetDroppedWidth(UINT width) {
    droppedWidth_ = static_cast<int>(width);
    Changed(ui::Aspect::Style);
    return droppedWidth_;
}

int CListBox::AddString(const std::string& text, bool marked) {
    lines_.push_back({text, marked});
    const int index = GetCount() - 1;
    Changed(ui::Aspect::RowInserted, index);
    return index;
}

int CListBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount()) return LB_ERR;
    lines_.erase(lines_.begin() + index);
    Changed(ui::Aspect::RowDeleted, index);
    return GetCount();
}

void CListBox::ResetContent() {
    lines_.clear();
    Changed(ui::Aspect::RowsReset);
}

std::string CListBox::GetText(int index) const {
    return index >= 0 && index < GetCount() ? lines_[index].text : std::string();
}

bool CListBox::IsMarked(int index) const {
    return index >= 0 && index < GetCount() && lines_[index].marked;
}
