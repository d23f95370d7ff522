/*
 * Builds a Qt widget for each template control and, once a wrapper is bound to it, keeps the two
 * in step. Changes in the wrapper arrive at Changed, which has Sync read the wrapper and write the
 * widget. User input goes the other way, through the signals joined in Connect, which note the new
 * value in the wrapper and for check boxes and tables also message the dialog. The widget must
 * exist before it is bound, and the first full sync runs before the signals are joined.
 */
#include "platform/ui/qt/ControlViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionFrame>
#include <QTableWidget>

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/qt/Icons.h"
#include "platform/ui/qt/LineList.h"
#include "platform/ui/qt/ListTable.h"

namespace {
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Windows' '&' marks a mnemonic; Qt uses the same sign, so captions carry over,
// except where a control shows ampersands as typed.
QString Caption(const ControlTemplate& c) {
    // A template without a caption gives an empty string here, so no null pointer reaches Qt.
    QString text = QString::fromUtf8(c.caption ? c.caption : "");
    if (c.kind == ControlKind::StaticText && (c.style & SS_NOPREFIX)) text.replace("&", "&&");
    return text;
}

// True when the edit's text is wider than the room it has to show it.
bool TextIsCut(const QLineEdit& edit) {
    // QLineEdit keeps its own initStyleOption protected, so the parts of the option that decide
    // the contents rectangle are filled in by hand.
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    const QRect contents =
        edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    constexpr int kLineEditMargin = 2;  // the line edit's own inner margin, each side
    // With a contents width of 100 and no text margins the room is 100 - 4 = 96: a text 96 pixels
    // wide still fits, one of 97 is cut.
    const int room = contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
    return edit.fontMetrics().horizontalAdvance(edit.text()) > room;
}

// The parent owns the widget that comes back. Only what the template itself says is set here;
// items, rows and later texts come from the wrapper when it is bound.
QWidget* MakeWidget(const ControlTemplate& c, QWidget* parent) {
    switch (c.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefPushButton: {
            auto* b = new QPushButton(Caption(c), parent);
            if (c.style & BS_LEFT) b->setStyleSheet("text-align: left; padding-left: 3px;");
            if (c.exStyle & WS_EX_RTLREADING) b->setLayoutDirection(Qt::RightToLeft);
            // Enter belongs to the dialog, which gets it from DialogWindow::HandleKey, so no
            // button may claim the key for itself. Default and ordinary push buttons come out
            // alike.
            b->setAutoDefault(false);
            return b;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(Caption(c), parent);
        case ControlKind::GroupBox:
            return new QGroupBox(Caption(c), parent);
        case ControlKind::StaticText:
            return new QLabel(Caption(c), parent);
        case ControlKind::StaticIcon: {
            auto* label = new QLabel(parent);
            label->setPixmap(IconPixmap(LoadIcon(c.resource), 32));
            return label;
        }
        case ControlKind::Edit: {
            auto* edit = new QLineEdit(parent);
            edit->setReadOnly(c.style & ES_READONLY);
            return edit;
        }
        case ControlKind::ListView:
            return new ListTable(parent);
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            // A starting range until a wrapper is bound; the Position sync then replaces it with
            // the wrapper's own limits.
            bar->setRange(0, 100);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::ComboBox:
            return new QComboBox(parent);
        case ControlKind::ListBox:
            return new LineList(parent);
    }
    // A kind without a case above still gets a plain widget, so callers need no null check.
    return new QWidget(parent);
}

// Ties one wrapper to one widget and owns neither. Dialog and wrapper are held by reference and
// used on each signal, so both must live as long as the view does.
class ControlView : public ui::ControlObserver {
  public:
    ControlView(CDialog& dialog, CWnd& control, QWidget* widget)
        : dialog_(dialog), control_(control), widget_(widget) {}
    // The widget may outlive the view (its wrapper went first): it then
    // reports nothing more.
    ~ControlView() override {
        // The lambdas capture this view but are connected without a context object of their own,
        // so Qt would go on calling them after the view is gone.
        for (const auto& c : connections_) QObject::disconnect(c);
    }
    // A copy would share the connections, whose lambdas point at the first view, and would cut
    // them off when destroyed.
    ControlView(const ControlView&) = delete;
    ControlView& operator=(const ControlView&) = delete;

    // The flag is up for the whole sync because Qt emits the table's selection signal from inside
    // selectRow and clearSelection. Without it, the wrapper's own change would come back to it as
    // a choice by the user.
    void Changed(ui::Aspect aspect, int row) override {
        syncing_ = true;
        Sync(aspect, row);
        syncing_ = false;
    }

    // Row -1 stands for no particular row, so this pass scrolls nowhere. Columns come before rows
    // because cells are filled by the table's column count, and a combo box gets its items before
    // the last index is set.
    void SyncAll() {
        for (auto a :
             {ui::Aspect::Enabled, ui::Aspect::Visible, ui::Aspect::Style, ui::Aspect::Columns,
              ui::Aspect::RowsReset, ui::Aspect::Items, ui::Aspect::Text, ui::Aspect::Check,
              ui::Aspect::Position, ui::Aspect::Selection})
            Changed(a, -1);
    }

    void Connect();

  private:
    void Sync(ui::Aspect aspect, int row);
    void SyncList(CListCtrl& list, ListTable& table, ui::Aspect aspect, int row);
    void SyncLines(CListBox& box, LineList& list, ui::Aspect aspect, int row);
    // The id tells the dialog which control speaks, as in a Windows notification.
    void Notify(UINT message, UINT code) { dialog_.Send({message, code, control_.GetDlgCtrlID()}); }

    CDialog& dialog_;
    CWnd& control_;
    QWidget* widget_;
    bool syncing_ = false;
    std::vector<QMetaObject::Connection> connections_;
};

// Enabled and Visible work alike on every widget; the rest depends on the widget's type. The
// static casts rely on a wrapper being bound to a widget of its own kind, such as a CComboBox to a
// QComboBox.
void ControlView::Sync(ui::Aspect aspect, int row) {
    switch (aspect) {
        case ui::Aspect::Enabled:
            widget_->setEnabled(control_.IsWindowEnabled());
            return;
        case ui::Aspect::Visible:
            widget_->setVisible(control_.IsWindowVisible());
            return;
        default:
            break;
    }
    if (auto* table = qobject_cast<ListTable*>(widget_))
        return SyncList(static_cast<CListCtrl&>(control_), *table, aspect, row);
    if (auto* lines = qobject_cast<LineList*>(widget_))
        return SyncLines(static_cast<CListBox&>(control_), *lines, aspect, row);
    if (aspect == ui::Aspect::Text) {
        // A wait rewrites its fields on every poll; an unchanged text costs no repaint.
        const QString text = Q(control_.GetWindowText());
        if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
            if (edit->text() != text) {
                // setText leaves the cursor at the end, which would scroll a long text to its
                // tail; position 0 shows its beginning. The tooltip gives the full text when it is
                // cut and is emptied when it fits.
                edit->setText(text);
                edit->setCursorPosition(0);
                edit->setToolTip(TextIsCut(*edit) ? text : QString());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget_)) {
            if (button->text() != text) button->setText(text);
        }
    } else if (aspect == ui::Aspect::Check) {
        // setChecked emits no clicked signal, so this does not come back through Connect as a
        // user's click.
        if (auto* box = qobject_cast<QCheckBox*>(widget_))
            box->setChecked(static_cast<CButton&>(control_).GetCheck() == BST_CHECKED);
    } else if (aspect == ui::Aspect::Style) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget_))
            edit->setReadOnly(static_cast<CEdit&>(control_).IsReadOnly());
        if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
            // The dropped list is never narrower than the combo box itself.
            const int width = static_cast<CComboBox&>(control_).GetDroppedWidth();
            combo->view()->setMinimumWidth(std::max(width, combo->width()));
        }
    } else if (aspect == ui::Aspect::Position) {
        if (auto* bar = qobject_cast<QProgressBar*>(widget_)) {
            auto& progress = static_cast<CProgressCtrl&>(control_);
            // QProgressBar paints itself at once on every new value; a wait
            // sets it twice a poll. Like a progress control's invalidation, the
            // paint waits for the next round of events (a wait's pump), so a
            // wait costs no paint it could not show anyway.
            bar->setUpdatesEnabled(false);
            // The range goes first, because QProgressBar ignores a value outside its current
            // range: 150 would be lost while the range still ended at 100.
            bar->setRange(progress.GetLower(), progress.GetUpper());
            bar->setValue(progress.GetPos());
            bar->setUpdatesEnabled(true);
        }
    } else if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        // An aspect that reaches this point without being Items only sets the current index again.
        auto& model = static_cast<CComboBox&>(control_);
        if (aspect == ui::Aspect::Items) {
            // Clearing and refilling disturbs the current index, so it is taken from the wrapper
            // again below; -1 leaves no entry chosen.
            combo->clear();
            for (const auto& item : model.Items()) combo->addItem(Q(item));
        }
        combo->setCurrentIndex(model.GetCurSel());
    }
}

// Brings the table in line with the wrapper for one aspect. The table is told before its rows
// change; RowText and Selection skip that, as they leave the set of rows alone.
void ControlView::SyncList(CListCtrl& list, ListTable& table, ui::Aspect aspect, int row) {
    if (aspect == ui::Aspect::RowInserted)
        table.RowAboutToBeAppended(row);
    else if (aspect != ui::Aspect::RowText && aspect != ui::Aspect::Selection)
        table.RowsAboutToChange();
    // A row's cells are rewritten in place: only a text that changed costs
    // an update, and no cell is made anew for each SetItemText.
    const auto fill = [&](int r) {
        for (int c = 0; c < table.columnCount(); ++c) {
            const QString text = Q(list.GetItemText(r, c));
            QTableWidgetItem* item = table.item(r, c);
            // Rows that are new or were cleared have no items yet. Alignment is set only when an
            // item is made, so a changed column format needs the cells made anew.
            if (item == nullptr) {
                item = new QTableWidgetItem(text);
                if (list.GetColumn(c).format == LVCFMT_RIGHT)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                table.setItem(r, c, item);
            } else if (item->text() != text) {
                item->setText(text);
            }
        }
    };
    switch (aspect) {
        case ui::Aspect::Style:
            table.setShowGrid(list.GetExtendedStyle() & LVS_EX_GRIDLINES);
            return;
        case ui::Aspect::Columns: {
            // The count comes first, since widths and titles need their columns to exist. The case
            // then runs on into the rows and the selection, so one Columns change rebuilds the
            // whole table.
            table.setColumnCount(list.GetColumnCount());
            QStringList titles;
            for (int c = 0; c < list.GetColumnCount(); ++c) {
                titles << Q(list.GetColumn(c).title);
                table.setColumnWidth(c, list.GetColumn(c).width);
            }
            // This also creates the header items that the alignment loop looks up.
            table.setHorizontalHeaderLabels(titles);
            // A right-aligned column has its title right-aligned too.
            for (int c = 0; c < list.GetColumnCount(); ++c)
                if (QTableWidgetItem* header = table.horizontalHeaderItem(c))
                    header->setTextAlignment((list.GetColumn(c).format == LVCFMT_RIGHT
                                                  ? Qt::AlignRight
                                                  : Qt::AlignLeft) |
                                             Qt::AlignVCenter);
            table.clearContents();  // cells are made again with their column's alignment
            [[fallthrough]];
        }
        case ui::Aspect::RowsReset:
            // Rows that stay keep their items: going from 5 rows to 3 drops the last two, and fill
            // then touches only cells whose text differs.
            table.setRowCount(list.GetItemCount());
            for (int r = 0; r < list.GetItemCount(); ++r) fill(r);
            [[fallthrough]];
        case ui::Aspect::Selection: {
            // One row at most is shown as selected: the mark, and only if the wrapper also has it
            // selected. A mark without that state clears the selection.
            const int mark = list.GetSelectionMark();
            if (mark >= 0 && list.GetItemState(mark, LVIS_SELECTED))
                table.selectRow(mark);
            else
                table.clearSelection();
            // Scrolls only when the change names the very row the wrapper wants visible.
            if (row >= 0 && list.GetEnsuredVisible() == row) table.scrollToItem(table.item(row, 0));
            return;
        }
        case ui::Aspect::RowInserted:
            table.insertRow(row);
            fill(row);
            return;
        case ui::Aspect::RowDeleted:
            table.removeRow(row);
            return;
        case ui::Aspect::RowText:
            fill(row);
            return;
        default:
            return;
    }
}

// The row test takes a new line as already counted: with 10 lines after the insert, row 9 is the
// end and is appended, while row 4 causes a full redisplay. Aspects that do not concern lines
// change nothing.
void ControlView::SyncLines(CListBox& box, LineList& list, ui::Aspect aspect, int row) {
    // A log grows at its end and loses its first lines; anything else is
    // shown afresh.
    if (aspect == ui::Aspect::RowInserted && row == box.GetCount() - 1)
        list.Appended(box);
    else if (aspect == ui::Aspect::RowDeleted && row == 0)
        list.FirstRemoved(box);
    else if (aspect == ui::Aspect::RowsReset || aspect == ui::Aspect::RowInserted ||
             aspect == ui::Aspect::RowDeleted)
        list.ShowAll(box);
}

// clicked, textEdited and activated are not emitted when code sets the state, so their handlers
// need no look at syncing_. The table's selection signal is, so its handler does.
void ControlView::Connect() {
    // A push button's click is reported by the dialog window, which owns that
    // signal for bound and unbound buttons alike.
    auto& c = connections_;
    if (auto* box = qobject_cast<QCheckBox*>(widget_)) {
        // The wrapper learns the new state before the dialog is notified, so a handler that reads
        // the check mark sees the value after the click.
        c.push_back(QObject::connect(box, &QCheckBox::clicked, [this](bool checked) {
            static_cast<CButton&>(control_).NoteCheck(checked ? BST_CHECKED : BST_UNCHECKED);
            Notify(WM_COMMAND, BN_CLICKED);
        }));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget_)) {
        // Typing is only recorded in the wrapper; no message goes to the dialog.
        c.push_back(QObject::connect(edit, &QLineEdit::textEdited, [this](const QString& text) {
            control_.NoteText(text.toStdString());
        }));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget_)) {
        c.push_back(QObject::connect(combo, &QComboBox::activated, [this](int index) {
            static_cast<CComboBox&>(control_).NoteCurSel(index);
        }));
    } else if (auto* table = qobject_cast<QTableWidget*>(widget_)) {
        auto& list = static_cast<CListCtrl&>(control_);
        c.push_back(
            QObject::connect(table, &QTableWidget::itemSelectionChanged, [this, table, &list] {
                if (syncing_) return;
                const auto rows = table->selectionModel()->selectedRows();
                // An empty selection is reported as -1, otherwise the first selected row counts.
                list.UserSelect(rows.isEmpty() ? -1 : rows.front().row());
            }));
        // A mouse press has already moved the selection when the click is reported, so the wrapper
        // knows the row by the time NM_CLICK arrives.
        c.push_back(QObject::connect(table, &QTableWidget::cellClicked,
                                     [this](int, int) { Notify(WM_NOTIFY, NM_CLICK); }));
        c.push_back(QObject::connect(table, &QTableWidget::cellDoubleClicked,
                                     [this](int, int) { Notify(WM_NOTIFY, NM_DBLCLK); }));
    }
}
}  // namespace

QWidget* CreateControlWidget(const ControlTemplate& control, QWidget* parent) {
    QWidget* widget = MakeWidget(control, parent);
    // DialogWindow::contextMenuEvent reads this property to tell static controls from the others.
    widget->setProperty("controlId", control.id);
    widget->setEnabled((control.style & WS_DISABLED) == 0);
    // A child set visible here appears together with its window; one explicitly hidden stays
    // hidden when the window is shown.
    widget->setVisible((control.style & WS_VISIBLE) != 0);
    // Without WS_TABSTOP a control still takes focus by a click, but Tab passes it by. Texts,
    // icons and group boxes keep Qt's own policy.
    const bool tabStop = control.style & WS_TABSTOP;
    if (control.kind != ControlKind::StaticText && control.kind != ControlKind::GroupBox &&
        control.kind != ControlKind::StaticIcon)
        widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
    return widget;
}

std::unique_ptr<ui::ControlObserver> BindControlWidget(CDialog& dialog, CWnd& control,
                                                       QWidget* widget) {
    auto view = std::make_unique<ControlView>(dialog, control, widget);
    // Syncing before connecting means the first fill has no listeners. The wrapper gets a bare
    // pointer last, so the caller must keep the returned view for as long as the wrapper may
    // report to it.
    view->SyncAll();
    view->Connect();
    control.SetObserver(view.get());
    return view;
}
