#pragma once
#include "platform/ui/Resources.h"
#include "res/Resource.h"

// Everything the program's resource script declares: templates 100 and 102,
// string 101, icon 128.
const ui::ResourceTable& QuillonResources();

extern const DialogTemplate kAboutTemplate;
extern const DialogTemplate kMainTemplate;
extern const DialogTemplate kCallsTemplate;

// File and product version 2.1.0.0; its string form.
inline constexpr const char* kVersionString = "2.1";
