/*
 * Builds file pickers and one shared folder tree that take icons and type names from a single
 * provider, which looks at an entry's kind and name. The two Ask functions go through ask, which
 * has MakeFileDialog prepare the dialog, runs it modally and returns the first file chosen.
 */
#include "platform/forms/FileDialogs.h"

#include "platform/forms/ModalDialog.h"

#include <QAbstractFileIconProvider>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QPointer>
#include <QTemporaryDir>

namespace {
class NameOnlyIcons : public QAbstractFileIconProvider {
public:
    QIcon icon(const QFileInfo &info) const override { return QAbstractFileIconProvider::icon(info.isDir() ? Folder : File); }
    // Only the last suffix counts: "a.tar.gz" gives "GZ File", a name without a suffix just
    // "File".
    QString type(const QFileInfo &info) const override
    {
        if (info.isDir()) return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File") : suffix.toUpper() + QStringLiteral(" File");
    }
};

QString ask(QWidget *parent, const QString &caption, const QString &start, const QString &filter, QFileDialog::AcceptMode mode)
{
    const std::unique_ptr<QFileDialog> dialog = MakeFileDialog(parent, caption, start, filter);
    dialog->setAcceptMode(mode);
    // Opening accepts only a file that exists; saving leaves the mode alone, so a new name can be
    // typed.
    if (mode == QFileDialog::AcceptOpen) dialog->setFileMode(QFileDialog::ExistingFile);
    if (ShowModal(*dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    return dialog->selectedFiles().first();
}
} // namespace

QAbstractFileIconProvider *NameOnlyFileIcons()
{
    // Shared by every dialog and the tree model, which use the provider without owning it.
    static NameOnlyIcons icons;
    return &icons;
}

std::unique_ptr<QFileDialog> MakeFileDialog(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    // The dialog starts listing the folder it is made on at once, on a thread of its own: it
    // is made on an empty folder, and only given the real one once its icons are in place.
    const QTemporaryDir empty;
    // The root folder stands in if no temporary one could be made. The temporary folder is removed
    // on return, when the dialog has already moved on.
    auto dialog = std::make_unique<QFileDialog>(parent, caption, empty.isValid() ? empty.path() : QStringLiteral("/"), filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setIconProvider(NameOnlyFileIcons());
    const QFileInfo info(start);
    if (start.isEmpty() || info.isDir()) {
        dialog->setDirectory(start.isEmpty() ? QDir::currentPath() : start);
    } else {
        // A start that is no folder need not exist: "/data/new.txt" opens "/data" with "new.txt"
        // proposed.
        dialog->setDirectory(info.absolutePath());
        dialog->selectFile(info.fileName());
    }
    return dialog;
}

QFileSystemModel *FolderTreeModel()
{
    // Made again for an application made after the first one went.
    static QPointer<QFileSystemModel> model;
    if (!model) {
        model = new QFileSystemModel(QCoreApplication::instance());
        model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
        // Set before the root path, since that call starts the listing that asks for icons.
        model->setIconProvider(NameOnlyFileIcons());
        model->setRootPath(QDir::rootPath());
    }
    return model;
}

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    return ask(parent, caption, start, filter, QFileDialog::AcceptOpen);
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &start, const QString &filter)
{
    return ask(parent, caption, start, filter, QFileDialog::AcceptSave);
}
