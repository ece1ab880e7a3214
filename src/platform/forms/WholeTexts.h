#pragma once
// Keeps captions whole where a widget's size is fixed by code rather than by its text.

class QTableView;

// Widens each column of the view that is narrower than its title.
void WidenColumnsToTitles(QTableView *view);
// From now on every dialog is made at least as wide as the window manager's title bar needs
// for its caption (its icon and buttons included) when it becomes active, and again whenever
// it is shown or retitled later, so no small dialog's title is cut.
void KeepDialogTitlesWhole();
