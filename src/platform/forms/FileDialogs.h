#pragma once
// The station's file pickers. Listing a folder must never open the files in it: closing any
// descriptor of a file drops every lock the process holds on it, so a picker that looked
// into the open database (or its -wal and -shm) to choose an icon would leave it unguarded
// against another program. These pickers and folder trees name and draw entries from their
// names alone.

#include <QString>

#include <memory>

class QAbstractFileIconProvider;
class QFileDialog;
class QFileSystemModel;
class QWidget;

// Icons and type names by kind (folder, file) and file name only; never reads a file.
QAbstractFileIconProvider *NameOnlyFileIcons();
// A dialog of the station's own (not the desktop's, which the station cannot vouch for) with
// the name-only icons in place before it lists anything, opened on start (a folder, or a
// file in it to propose).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget *parent, const QString &caption, const QString &start, const QString &filter);
// The folders of the whole file system as a tree, with the name-only icons: one model for
// every window that shows a folder tree, made at its first use and kept for the
// application's life. A window's own would make it wait, as it closes, for the model's
// listing thread to finish reading a folder, at times for seconds.
QFileSystemModel *FolderTreeModel();
// A file to open or to save to, chosen in such a dialog shown through ShowModal; empty when
// none was chosen.
QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &start, const QString &filter);
QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &start, const QString &filter);
