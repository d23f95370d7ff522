#pragma once
#include <QTableWidget>

// The report view of a CListCtrl: whole rows selected one at a time, keys as
// in any list (Home and End go to the first and last row, Tab leaves the
// list), and a cell whose text is cut shows the whole text as its tooltip.
class ListTable : public QTableWidget {
    Q_OBJECT
  public:
    explicit ListTable(QWidget* parent);

    // Tells the view how its rows are about to change, so that a row added
    // below a full view costs no repaint of the rows in sight.
    void RowAboutToBeAppended(int row);
    void RowsAboutToChange() { pending_ = Pending::Other; }

    void doItemsLayout() override;

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* event) override;

  private:
    // What changed since the last layout: nothing, only rows added below the
    // last one in sight, or anything else.
    enum class Pending { Nothing, RowsOutOfSight, Other };
    Pending pending_ = Pending::Nothing;
};
