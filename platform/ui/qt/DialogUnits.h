#pragma once
#include <QFont>
#include <QRect>

// Dialog units to pixels through the base units of the dialog font, by the
// Windows formula, so a template keeps its proportions.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    int X(int dlu) const;
    int Y(int dlu) const;
    QRect Rect(int x, int y, int cx, int cy) const;
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

  private:
    int baseX_;
    int baseY_;
};

// The 8-point dialog font ("MS Shell Dlg" resolves to Liberation Sans).
QFont DialogFont(const char* family, int pointSize);
