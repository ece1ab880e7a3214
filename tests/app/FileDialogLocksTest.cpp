// The station's file pickers, opened from the real main window on the folder that holds the
// open data file: while each lists that folder, the locks the station holds on the data file
// (the reader's mark in its -shm) are still in /proc/locks, so no other program can take
// the file away under the station.
#include "StationGuard.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"
#include "cards/forms/ImpCardForm.h"
#include "core/forms/ReidxForm.h"
#include "platform/forms/ModalDialog.h"
#include "reports/forms/XpBackupForm.h"
#include "reports/forms/XpExportTrForm.h"

#include <QAction>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QScopeGuard>
#include <QPushButton>
#include <QTreeView>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether this process holds a lock on the file (its inode listed against our pid).
bool lockedByUs(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return false;
    const QByteArray pid = ' ' + QByteArray::number(::getpid()) + ' ';
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino)) + ' ';
    for (const QByteArray &line : locks.readAll().split('\n'))
        if (line.contains(pid) && line.contains(inode)) return true;
    return false;
}

class FileDialogLocks : public ProgramFolderTest {
protected:
    void SetUp() override
    {
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate({"kamuwin"})) << folder.logLines().join('\n').toStdString();
        form->RegisterUserLogin(QStringLiteral("All"));
        MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
        shm = folder.file(QStringLiteral("station.db-shm"));
        ASSERT_TRUE(lockedByUs(shm)) << "the data file's lock, before any dialog";
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        form.reset();
    }
    // Waits until the model has listed the program folder, with the data file in it; then
    // whether the lock is still held.
    void listedAndStillLocked(QFileSystemModel *model, const char *who, bool filesShown = true)
    {
        ASSERT_NE(model, nullptr) << who;
        const QString dir = QDir(folder.path()).canonicalPath();
        bool loaded = false;
        // The folder tree's model lives as long as the application: the watch ends with this check.
        const QMetaObject::Connection watch = QObject::connect(model, &QFileSystemModel::directoryLoaded, model,
                                                               [&](const QString &p) { loaded = loaded || QDir(p).canonicalPath() == dir; });
        const auto unwatch = qScopeGuard([&] { QObject::disconnect(watch); });
        // A folder tree lists a folder once it is opened.
        const QModelIndex at = model->index(dir);
        if (model->canFetchMore(at)) model->fetchMore(at);
        // The data file is listed (greyed where the dialog's filter does not take it).
        if (filesShown) model->setNameFilterDisables(true);
        const auto listed = [&] { return filesShown ? model->index(dir + QStringLiteral("/station.db")).isValid() : loaded; };
        PumpUntil(listed, 30000);
        EXPECT_TRUE(listed()) << who << ": the folder was not listed";
        EXPECT_TRUE(lockedByUs(shm)) << who << ": the lock on the data file was dropped while the folder was listed";
        ++checked;
    }
    void trigger(const char *action)
    {
        QAction *a = form->findChild<QAction *>(action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    StationGlobalsGuard guard;
    std::unique_ptr<TKamuWinMain> form;
    QString shm;
    int checked = 0;
};

} // namespace

TEST_F(FileDialogLocks, EveryPickerListsTheDataFolderWithoutDroppingTheLock)
{
    QStringList opened;
    SetModalRunner([&](QDialog &d) {
        opened << QString::fromLatin1(d.metaObject()->className());
        if (auto *files = qobject_cast<QFileDialog *>(&d)) {
            files->setDirectory(folder.path());
            listedAndStillLocked(files->findChild<QFileSystemModel *>(), "file dialog");
            return int(QDialog::Rejected);
        }
        if (auto *x = dynamic_cast<TExportTrForm *>(&d)) x->Button1->click();
        else if (auto *b = dynamic_cast<TBackupForm *>(&d))
            listedAndStillLocked(qobject_cast<QFileSystemModel *>(b->DirectoryListBox1->model()), "backup folder tree", false);
        else if (auto *r = dynamic_cast<TReidxForm *>(&d)) r->BrowseButton->click();
        else if (auto *c = dynamic_cast<TImpCardForm *>(&d)) c->Button1->click();
        return 0;
    });
    for (const char *action : {"ExportTransactions1", "Backup1", "Reindex1", "ImportCards1"}) trigger(action);
    EXPECT_EQ(opened, (QStringList{"TExportTrForm", "QFileDialog", "TBackupForm", "TReidxForm", "QFileDialog", "TImpCardForm", "QFileDialog"}));
    EXPECT_EQ(checked, 4);
    EXPECT_TRUE(lockedByUs(shm));
}
