#pragma once
// The column titles of a list view. Qt measures a title as if it were bold
// (a highlighted section is drawn bold); a list here never highlights one,
// and measuring in bold loads a second face of the font at start.
#include <QHeaderView>

class ListHeader : public QHeaderView {
    Q_OBJECT
  public:
    explicit ListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

  protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
