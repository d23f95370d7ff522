#pragma once
#include <span>
#include <string>

#include "platform/ui/Template.h"

// A program's resources, handed to the layer once at start: dialog templates,
// strings and icons by number, as a resource script would declare them.
namespace ui {
struct IconImage {
    int size;  // pixels, square
    std::span<const unsigned char> png;
};
struct IconResource {
    int id;
    std::span<const IconImage> images;
};
struct StringResource {
    int id;
    const char* text;
};
struct ResourceTable {
    std::span<const DialogTemplate* const> dialogs;
    std::span<const StringResource> strings;
    std::span<const IconResource> icons;
};

void SetResources(const ResourceTable* table);
const DialogTemplate* FindDialogTemplate(int id);
const IconResource* FindIcon(int id);
}  // namespace ui

using HICON = const ui::IconResource*;

// Empty text when the string does not exist.
std::string LoadStringResource(int id);
HICON LoadIcon(int id);
