#include "platform/ui/qt/ListTable.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>
#include <memory>

#include "platform/ui/qt/ListHeader.h"

ListTable::ListTable(QWidget* parent) : QTableWidget(parent) {
    auto header = std::make_unique<ListHeader>(this);
    header->setSectionsClickable(true);     // as the table's own header is
    setHorizontalHeader(header.release());  // the view owns it
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the list for the next control, as in any dialog; arrows
    // move inside it.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setShowGrid(false);
    verticalHeader()->hide();
    // Rows of one height, never measured: a listing of thousands of rows
    // grows without laying the view out again for each one.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
}

void ListTable::RowAboutToBeAppended(int row) {
    const bool outOfSight = row == rowCount() && rowAt(viewport()->height() - 1) >= 0;
    if (!outOfSight)
        pending_ = Pending::Other;
    else if (pending_ == Pending::Nothing)
        pending_ = Pending::RowsOutOfSight;
}

// A table lays itself out again after every change of its row count, and that
// repaints every row in sight. A listing of thousands of rows added one by one
// while the window is pumped would repaint the same rows thousands of times:
// when only rows out of sight were added, the scroll bar alone is brought up
// to date.
void ListTable::doItemsLayout() {
    const bool quiet = pending_ == Pending::RowsOutOfSight;
    pending_ = Pending::Nothing;
    if (quiet && isVisible()) {
        updateGeometries();
        return;
    }
    QTableWidget::doItemsLayout();
}

QModelIndex ListTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A table's Home and End stay in the row; a list's go to its ends.
    if (action == MoveHome || action == MoveEnd) modifiers |= Qt::ControlModifier;
    return QTableWidget::moveCursor(action, modifiers);
}

bool ListTable::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableWidget::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString text = index.data().toString();
    // The cell's text area is its rectangle less the style's margins on both sides.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int room = visualRect(index).width() - 2 * margin;
    if (index.isValid() && fontMetrics().horizontalAdvance(text) > room)
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
    else
        QToolTip::hideText();
    return true;
}
