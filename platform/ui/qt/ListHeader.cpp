/*
 * Measures a column title in the header's own font, unless the model supplies a size hint.
 */
#include "platform/ui/qt/ListHeader.h"

#include <QStyleOptionHeader>

QSize ListHeader::sectionSizeFromContents(int logicalIndex) const {
    ensurePolished();
    const QVariant hint = model()->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    if (hint.isValid()) return qvariant_cast<QSize>(hint);
    QStyleOptionHeader option;
    initStyleOption(&option);  // the header's own font
    option.section = logicalIndex;
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    // Set for whichever column is measured, sorted or not, so its width does not depend on where
    // the arrow currently is.
    if (isSortIndicatorShown()) option.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}
