#pragma once
// The main window's pull-down menu and button bar, built as actions named after the rights
// table, and the call that applies a list of control states to them by name.

#include "console/OperatorRights.h"

#include <QList>

class QMainWindow;
class QObject;
class QAction;

// Builds the menu bar (Setup, View, Control, Database, Report, Utilities, Attendance, Help),
// the button bar and the server settings action of the main window: every action of the
// window, each once, named as the rights table names it. Other units connect to these by name
// and make none of their own, so no window opens past the rights.
void BuildMainMenus(QMainWindow *window);
// Where the window shows its button bar without its menu bar (the server window), the buttons
// take the keys the menus had: each its Alt letter, shown underlined (the Transactions button
// F2), and Tab reaches them.
void GiveButtonBarKeys(QMainWindow *window);
// The action of that name under root, or nullptr.
QAction *FindControlAction(QObject *root, const QString &name);
// Sets enabled and shown of every named action (or widget) under root; names not present are
// passed over (their windows are not there yet).
void ApplyControlStates(QObject *root, const QList<TControlState> &states);
