/*
 * Forwards to members that tests can't reach otherwise, adding no logic of its own.
 */
#pragma once

#include "ConfigWidget.h"
#include "InputProgressDialog.h"
#include "InputTaskSmallWidget.h"
#include "NewTaskDialog.h"
#include "SelectWidget.h"

// Reaches the older dialogs' forms and private steps for tests.
class LegacyTestAccess
{
public:
    // The ui overloads return references into the dialog, so they are valid only while it lives.
    static Ui::NewTaskDialog &ui(NewTaskDialog &d) { return d.ui; }
    static Ui::ConfigWidget &ui(ConfigWidget &d) { return d.ui; }
    static Ui::SelectWidget &ui(SelectWidget &d) { return d.ui; }
    static Ui::InputProgressDialog &ui(InputProgressDialog &d) { return d.ui; }
    static Ui::InputTaskSmallWidgetClass &ui(InputTaskSmallWidget &d) { return d.ui; }
    static void addFile(NewTaskDialog &d, const QString &path) { d.addFile(path); }
    // Returns a copy, so it must be called again after a mode change.
    static int taskType(NewTaskDialog &d) { return d.taskType; }
    static void testConnection(ConfigWidget &d) { d.testConnection(); }
    static void selectOutPath(NewTaskDialog &d) { d.selectOutPath(); }
    static void selectFiles(NewTaskDialog &d) { d.selectFiles(); }
};
