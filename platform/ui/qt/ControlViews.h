#pragma once
#include <QWidget>
#include <memory>

#include "platform/ui/Template.h"
#include "platform/ui/Wnd.h"

class CDialog;

// Makes the widget for one template control, placed and in its first state.
QWidget* CreateControlWidget(const ControlTemplate& control, QWidget* parent);

// Reflects a wrapper's state into its widget, and the user's input on the
// widget back into the wrapper plus the dialog's notifications.
std::unique_ptr<ui::ControlObserver> BindControlWidget(CDialog& dialog, CWnd& control,
                                                       QWidget* widget);
