#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/ui/Wnd.h"

// Push buttons and check boxes.
class CButton : public CWnd {
  public:
    int GetCheck() const { return check_; }
    void SetCheck(int check);
    // Stores the state without calling Changed, unlike SetCheck.
    void NoteCheck(int check) { check_ = check; }

  private:
    int check_ = BST_UNCHECKED;
};

class CEdit : public CWnd {
  public:
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    // Reads the same style bit that SetReadOnly sets, so a template style carrying ES_READONLY
    // would count too.
    bool IsReadOnly() const { return (style_ & ES_READONLY) != 0; }
};

class CProgressCtrl : public CWnd {
  public:
    void SetRange(short lower, short upper);
    int SetPos(int position);  // returns the previous position
    int GetPos() const { return position_; }
    int GetLower() const { return lower_; }
    int GetUpper() const { return upper_; }

  private:
    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
};

class CComboBox : public CWnd {
  public:
    int AddString(const std::string& text);
    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return selection_; }
    int SetCurSel(int index);
    std::string GetLBText(int index) const;
    int GetItemHeight(int index) const;
    int SetDroppedWidth(UINT width);
    int GetDroppedWidth() const { return droppedWidth_; }
    const std::vector<std::string>& Items() const { return items_; }
    // No range check and no Changed call, so the caller must pass -1 or an existing index.
    void NoteCurSel(int index) { selection_ = index; }

  private:
    std::vector<std::string> items_;
    int selection_ = -1;
    int droppedWidth_ = 0;
};

// A list of text lines, as a list box of single lines; a line may be marked,
// and the backend shows a marked line highlighted. Lines come and go at
// either end cheaply, so a long log stays cheap to keep.
class CListBox : public CWnd {
  public:
    int AddString(const std::string& text, bool marked = false);  // its index
    int DeleteString(int index);                                  // the lines left, or LB_ERR
    void ResetContent();
    int GetCount() const { return static_cast<int>(lines_.size()); }
    std::string GetText(int index) const;
    bool IsMarked(int index) const;

  private:
    struct Line {
        std::string text;
        bool marked;
    };
    std::deque<Line> lines_;
};
