#pragma once
#include <QListWidget>
#include <QTimer>

class CListBox;

// The view of a CListBox of log lines. Lines come in bursts and mostly at the
// end, and the front ones go once the box is full: the view catches up with
// the box at most ten times a second, so that a burst of lines costs one
// repaint, not one each. Marked lines are highlighted; a reader at the newest
// line keeps seeing the newest, one who scrolled up stays where he is.
class LineList : public QListWidget {
    Q_OBJECT
  public:
    explicit LineList(QWidget* parent);

    // Shows every line of `box` at once.
    void ShowAll(const CListBox& box);
    // The line `row` came at the end of `box`, or the first line went.
    void Appended(const CListBox& box);
    void FirstRemoved(const CListBox& box);

  private:
    void Later(const CListBox& box);
    void CatchUp();
    QListWidgetItem* Line(int row) const;

    const CListBox* box_ = nullptr;
    int removedAtFront_ = 0;  // lines the box let go since the view last caught up
    QTimer timer_;
};
