#pragma once
#include <string>
#include <vector>

#include "platform/ui/Defs.h"

// A menu as data: the layer's own system menu is one of these, shown by the
// backend (Alt+Space, or a right click on the dialog's empty area).
class CMenu {
  public:
    struct Item {
        UINT flags;
        UINT command;
        std::string text;
    };

    BOOL AppendMenu(UINT flags, UINT_PTR command = 0, const std::string& text = {});
    const std::vector<Item>& Items() const { return items_; }

  private:
    std::vector<Item> items_;
};
