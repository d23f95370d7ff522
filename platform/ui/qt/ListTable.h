#pragma once
#include <QTableWidget>

// The report view of a CListCtrl: whole rows selected one at a time, keys as
// in any list (Home and End go to the first and last row, Tab leaves the
// list), and a cell whose text is cut shows the whole text as its tooltip.
class ListTable : public QTableWidget {
    Q_OBJECT
  public:
    explicit ListTable(QWidget* parent);

  protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* event) override;
};
