#pragma once
// The look of every window: Qt's Fusion style, with a group box's frame drawn
// from Fusion's own image decoded once by libpng (see PngImage.h), so that
// painting the first group box loads no image plugin.
#include <QProxyStyle>

class DialogStyle : public QProxyStyle {
  public:
    DialogStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

  private:
    QPixmap groupFrame_;
};
