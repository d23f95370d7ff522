#include "platform/ui/qt/LineList.h"

#include <QScrollBar>

#include "platform/ui/Controls.h"

namespace {
constexpr int kCatchUpMs = 100;
}  // namespace

LineList::LineList(QWidget* parent) : QListWidget(parent) {
    // One line each, all alike: a long log lays out in no time.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    timer_.setSingleShot(true);
    timer_.setInterval(kCatchUpMs);
    connect(&timer_, &QTimer::timeout, this, [this] { CatchUp(); });
}

QListWidgetItem* LineList::Line(int row) const {
    auto* item = new QListWidgetItem(QString::fromStdString(box_->GetText(row)));
    if (box_->IsMarked(row)) {
        item->setBackground(QColor(255, 218, 218));
        item->setForeground(QColor(128, 0, 0));
    }
    return item;
}

void LineList::ShowAll(const CListBox& box) {
    timer_.stop();
    box_ = &box;
    removedAtFront_ = 0;
    clear();
    for (int r = 0; r < box.GetCount(); ++r) addItem(Line(r));
    scrollToBottom();
}

void LineList::Appended(const CListBox& box) {
    Later(box);
}

void LineList::FirstRemoved(const CListBox& box) {
    ++removedAtFront_;
    Later(box);
}

void LineList::Later(const CListBox& box) {
    box_ = &box;
    if (!timer_.isActive()) timer_.start();
}

void LineList::CatchUp() {
    if (box_ == nullptr) return;
    const QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    // The box is what the view showed, less lines at its front, plus lines
    // at its end.
    for (; removedAtFront_ > 0 && count() > 0; --removedAtFront_) delete takeItem(0);
    removedAtFront_ = 0;
    for (int r = count(); r < box_->GetCount(); ++r) addItem(Line(r));
    if (atEnd) scrollToBottom();
}
