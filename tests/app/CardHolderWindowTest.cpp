// The card holder editor as an operator meets it: opened through the main window's
// "Card Holders" action, it lists the holders in the database, and a holder typed into its
// fields is added, edited, found and deleted through its buttons, on both database kinds.

#include "KindDb.h"
#include "ScratchServerDb.h"
#include "StationGuard.h"
#include "TestSupport.h"
#include "TypedInput.h"

#include "app/KamuWinMain.h"
#include "cards/CardHolder.h"
#include "cards/forms/CardHolderDlg.h"
#include "cards/forms/CardPrefDlg.h"
#include "cards/forms/SQLCardHolderDlg.h"
#include "console/forms/MainMenus.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "platform/MessageBox.h"
#include "comm/poll/CommStation.h"
#include "comm/poll/LineJobs.h"
#include "platform/forms/ModalDialog.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>

namespace {

class CardHolderWindowTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override
    {
        if (server()) {
            SKIP_WITHOUT_POSTGRES();
            serverDb = std::make_unique<ScratchServerDb>(folder);
        }
        MsgBox::SetResponder([this](const MsgBox::Request &r) {
            Shown << r.text;
            return 0;
        });
        form = std::make_unique<TKamuWinMain>();
        ASSERT_TRUE(form->FormCreate(server() ? QStringList{"kamuwin", "/ZQP"} : QStringList{"kamuwin"}))
            << folder.logLines().join('\n').toStdString();
        exec("insert into accmain (tag_name) values ('Staff')");
        holder("S1", "000101", "Ann");
        holder("S2", "000102", "Bob");
        form->RegisterUserLogin(QStringLiteral("All"));
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        form.reset();
        MsgBox::SetResponder(nullptr);
    }
    bool server() const { return GetParam() == DbKind::Server; }
    void exec(const QString &sql, const QVariantMap &params = {}) { ASSERT_TRUE(form->RunSQL(sql, params, false)) << sql.toStdString(); }
    // The window's command clicked goes on after the click: its end.
    void settled()
    {
        TLineJobs &jobs = form->Comm().LineJobs();
        EXPECT_TRUE(PumpUntil([&jobs] { return !jobs.Running() && jobs.Waiting() == 0; }, 60000));
    }
    void holder(const QString &staff, const QString &card, const QString &name)
    {
        exec("insert into cards (staff_number, card_number, name, pin, access_level, floor_access, starting_date, expiry_date, spare2) "
             "values (:s, :c, :n, '1234', 'Staff', 'No Acc', :b, :e, ' ')",
             {{"s", staff}, {"c", card}, {"n", name}, {"b", HolderDateValue("20240101", server())},
              {"e", HolderDateValue("20301231", server())}});
    }
    // The named column of the holder, trimmed; "<none>" when there is no such holder.
    QString stored(const QString &staff, const QString &column)
    {
        if (!form->RunSQL("select " + column + " from cards where staff_number='" + staff + "'", {}, true)) return "<none>";
        return form->Db().Query1.Fields(0).AsString().trimmed();
    }
    // The editor the main window's action opened, shown as an MDI child of the main window
    // (which itself stays hidden here, so that its start-up does not run).
    template <class Editor>
    Editor *openThroughTheMenu()
    {
        QAction *action = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
        if (!action || !action->isEnabled()) return nullptr;
        action->trigger();
        Editor *editor = form->findChild<Editor *>();
        return editor && editor->isVisibleTo(form.get()) ? editor : nullptr;
    }
    // Plays the search dialog: the kind of search and its text.
    void answerSearch(int kind, const QString &text)
    {
        SetModalRunner([kind, text](QDialog &d) {
            auto *search = qobject_cast<TSearchCardForm *>(&d);
            if (!search) return int(QDialog::Rejected);
            search->KindButtons[kind]->click();
            QLineEdit *edits[] = {search->SearchCard, search->SearchStaff, search->SearchName};
            edits[kind]->setText(text);
            return int(QDialog::Accepted);
        });
    }

    StationGlobalsGuard guard;
    TempProgramFolder folder;
    std::unique_ptr<ScratchServerDb> serverDb;
    std::unique_ptr<TKamuWinMain> form;
    QStringList Shown;
};

INSTANTIATE_TEST_SUITE_P(Kinds, CardHolderWindowTest, ::testing::Values(DbKind::Local, DbKind::Server), KindName);

QStringList columnOf(const QTableWidget *grid, int column)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r) out << (grid->item(r, column) ? grid->item(r, column)->text() : QString());
    return out;
}

QStringList columnOf(const QAbstractItemModel *model, int column)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, column).data().toString().trimmed();
    return out;
}

} // namespace

TEST_P(CardHolderWindowTest, AHolderIsListedAddedEditedFoundAndDeletedThroughTheWindow)
{
    if (!server()) {
        TCardHolderDlg *dlg = openThroughTheMenu<TCardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        // Both seeded holders are listed and the level lists are filled.
        EXPECT_EQ(columnOf(dlg->DBGrid1, 0), (QStringList{"S1", "S2"}));
        EXPECT_GE(dlg->DoorLevelCombo->findText("Staff"), 0);
        EXPECT_EQ(dlg->StaffEdit->text(), "S1");
        // Every column shows its whole title.
        for (int c = 0; c < dlg->DBGrid1->columnCount(); ++c)
            EXPECT_GE(dlg->DBGrid1->columnWidth(c), dlg->DBGrid1->horizontalHeader()->sectionSizeHint(c))
                << dlg->DBGrid1->horizontalHeaderItem(c)->text().toStdString();

        // Add.
        dlg->AddButton->click();
        EXPECT_TRUE(dlg->UpdateButton->isEnabled());
        TypeIntoField(dlg->StaffEdit, "S3");
        TypeIntoField(dlg->CardEdit, "000103");
        TypeIntoField(dlg->NameEdit, "Cleo");
        dlg->UpdateButton->click();
        settled();
        EXPECT_EQ(Shown, QStringList{});
        EXPECT_EQ(stored("S3", "card_number"), "000103");
        EXPECT_EQ(stored("S3", "name"), "Cleo");
        EXPECT_EQ(stored("S3", "pin"), "0000");
        EXPECT_EQ(columnOf(dlg->DBGrid1, 0), (QStringList{"S1", "S2", "S3"}));
        EXPECT_TRUE(dlg->AddButton->isEnabled());

        // Edit: a bad PIN is refused with its message and nothing is written; a good one is saved.
        TypeIntoField(dlg->PinEdit, "12a4");
        dlg->UpdateButton->click();
        settled();
        EXPECT_EQ(Shown, QStringList{"PIN # : 4 digits expected."});
        EXPECT_EQ(stored("S3", "pin"), "0000");
        TypeIntoField(dlg->PinEdit, "4321");
        TypeIntoField(dlg->NameEdit, "Cleo B");
        dlg->UpdateButton->click();
        settled();
        EXPECT_EQ(stored("S3", "pin"), "4321");
        EXPECT_EQ(stored("S3", "name"), "Cleo B");

        // Search by staff number from the first holder.
        dlg->DBGrid1->setCurrentCell(0, 0);
        EXPECT_EQ(dlg->StaffEdit->text(), "S1");
        answerSearch(1, "S3");
        dlg->SearchButton->click();
        EXPECT_EQ(dlg->StaffEdit->text(), "S3");
        EXPECT_TRUE(dlg->AddButton->isEnabled()) << "the window stays browsing after a search";
        Shown.clear();
        answerSearch(2, "Nobody");
        dlg->SearchButton->click();
        EXPECT_EQ(Shown, QStringList{"Nobody Not Found."});
        answerSearch(1, "S3");
        dlg->SearchButton->click();

        // Delete the holder found.
        Shown.clear();
        dlg->DelButton->click();
        settled();
        EXPECT_EQ(stored("S3", "name"), "<none>");
        EXPECT_EQ(columnOf(dlg->DBGrid1, 0), (QStringList{"S1", "S2"}));
        EXPECT_EQ(stored("S1", "name"), "Ann");
        dlg->CloseButton->click();
        return;
    }
    TSQL_CardHolderDlg *dlg = openThroughTheMenu<TSQL_CardHolderDlg>();
    ASSERT_NE(dlg, nullptr);
    const int staffColumn = [&] {
        for (int c = 0; c < dlg->GridModel->columnCount(); ++c)
            if (dlg->GridModel->Field(c).compare("staff_number", Qt::CaseInsensitive) == 0) return c;
        return 0;
    }();
    EXPECT_EQ(columnOf(dlg->GridModel, staffColumn), (QStringList{"S1", "S2"}));
    EXPECT_GE(dlg->DoorLevelCombo->findText("Staff"), 0);

    dlg->AddButton->click();
    TypeIntoField(dlg->StaffEdit, "S3");
    TypeIntoField(dlg->CardEdit, "000103");
    TypeIntoField(dlg->NameEdit, "Cleo");
    dlg->UpdateButton->click();
    settled();
    EXPECT_EQ(Shown, QStringList{});
    EXPECT_EQ(stored("S3", "card_number"), "000103");
    EXPECT_EQ(stored("S3", "name"), "Cleo");
    EXPECT_EQ(columnOf(dlg->GridModel, staffColumn), (QStringList{"S1", "S2", "S3"}));

    TypeIntoField(dlg->PinEdit, "12a4");
    dlg->UpdateButton->click();
    settled();
    EXPECT_FALSE(Shown.isEmpty());
    EXPECT_NE(stored("S3", "pin"), "12a4");
    Shown.clear();
    TypeIntoField(dlg->PinEdit, "4321");
    TypeIntoField(dlg->NameEdit, "Cleo B");
    dlg->UpdateButton->click();
    settled();
    EXPECT_EQ(stored("S3", "pin"), "4321");
    EXPECT_EQ(stored("S3", "name"), "Cleo B");

    answerSearch(1, "S3");
    dlg->SearchButton->click();
    EXPECT_EQ(dlg->StaffEdit->text(), "S3");
    Shown.clear();
    dlg->DelButton->click();
    settled();
    EXPECT_EQ(stored("S3", "name"), "<none>");
    EXPECT_EQ(columnOf(dlg->GridModel, staffColumn), (QStringList{"S1", "S2"}));
    dlg->CloseButton->click();
}

// A name is one line on this face as on every other: one pasted with a line break (or a
// line separator, a carriage return) is refused with its message, the name box gets the
// focus and nothing is stored; blanks around a name are never part of it, a tab inside is.
TEST_P(CardHolderWindowTest, ANameOverTwoLinesIsRefusedAndBlanksAroundANameAreDropped)
{
    // Pastes into a field as the clipboard does: the old text replaced by the new one whole.
    const auto paste = [](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        edit->insert(text);
        Q_EMIT edit->editingFinished();
    };
    QLineEdit *staff = nullptr, *card = nullptr, *name = nullptr;
    QPushButton *add = nullptr, *update = nullptr, *close = nullptr;
    if (!server()) {
        auto *dlg = openThroughTheMenu<TCardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        staff = dlg->StaffEdit, card = dlg->CardEdit, name = dlg->NameEdit;
        add = dlg->AddButton, update = dlg->UpdateButton, close = dlg->CloseButton;
    } else {
        auto *dlg = openThroughTheMenu<TSQL_CardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        staff = dlg->StaffEdit, card = dlg->CardEdit, name = dlg->NameEdit;
        add = dlg->AddButton, update = dlg->UpdateButton, close = dlg->CloseButton;
    }
    // The name exactly as stored, blanks and all.
    const auto storedName = [this](const QString &s) {
        if (!form->RunSQL("select name from cards where staff_number=:s", {{"s", s}}, true) || form->Db().Query1.Eof()) return QStringLiteral("<none>");
        return form->Db().Query1.Fields(0).AsString();
    };
    add->click();
    TypeIntoField(staff, "S3");
    TypeIntoField(card, "000103");
    for (const QString &bad : {QStringLiteral("Two\nlines"), QStringLiteral("Carriage\rreturn"), QStringLiteral("Line\u2028separator")}) {
        SCOPED_TRACE(bad.toStdString());
        Shown.clear();
        paste(name, bad);
        ASSERT_EQ(name->text(), bad) << "the box took the pasted text as it is";
        staff->setFocus();
        update->click();
        EXPECT_EQ(Shown, QStringList{"A line break or control character is not allowed : [" + bad + "]"});
        EXPECT_EQ(storedName("S3"), "<none>");
        EXPECT_EQ(name->window()->focusWidget(), name);
    }
    Shown.clear();
    paste(name, QStringLiteral("  张\t伟明 😀  "));
    update->click();
    EXPECT_EQ(Shown, QStringList{});
    EXPECT_EQ(storedName("S3"), QStringLiteral("张\t伟明 😀"));
    close->click();
}

// Whatever moves the grid (the arrow keys, or a look-up that sets the current row as the
// desk reader's does) makes that holder the record shown, and Del deletes that holder.
TEST_P(CardHolderWindowTest, TheRowTheGridMovesToIsTheHolderDeleted)
{
    if (server()) {
        TSQL_CardHolderDlg *dlg = openThroughTheMenu<TSQL_CardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        dlg->Grid->setFocus();
        dlg->Grid->setCurrentIndex(dlg->GridModel->index(0, 0));
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg->Grid, &down);
        EXPECT_EQ(dlg->StaffEdit->text(), "S2") << "the arrow key moved the record too";
        dlg->Grid->setCurrentIndex(dlg->GridModel->index(0, 1));
        EXPECT_EQ(dlg->StaffEdit->text(), "S1");
        Shown.clear();
        dlg->DelButton->click();
        settled();
        EXPECT_EQ(stored("S1", "name"), "<none>");
        EXPECT_EQ(stored("S2", "name"), "Bob");
        dlg->CloseButton->click();
        return;
    }
    TCardHolderDlg *dlg = openThroughTheMenu<TCardHolderDlg>();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(columnOf(dlg->DBGrid1, 0), (QStringList{"S1", "S2"}));
    dlg->DBGrid1->setFocus();
    dlg->DBGrid1->setCurrentCell(0, 0);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(dlg->DBGrid1, &down);
    EXPECT_EQ(dlg->StaffEdit->text(), "S2") << "the arrow key moved the record too";
    // A look-up that only selects the first row, as the desk reader's does.
    dlg->DBGrid1->setCurrentCell(0, 1);
    EXPECT_EQ(dlg->StaffEdit->text(), "S1");
    Shown.clear();
    dlg->DelButton->click();
    settled();
    EXPECT_EQ(stored("S1", "name"), "<none>");
    EXPECT_EQ(stored("S2", "name"), "Bob");
    EXPECT_EQ(columnOf(dlg->DBGrid1, 0), (QStringList{"S2"}));
    dlg->CloseButton->click();
}

// Closing the editor leaves no empty sub-window behind in the main window.
TEST_P(CardHolderWindowTest, ClosingTheEditorLeavesNoBlankSubWindow)
{
    QAction *action = FindControlAction(form.get(), QStringLiteral("Cardholders1"));
    ASSERT_TRUE(action && action->isEnabled());
    auto *mdi = form->findChild<QMdiArea *>();
    ASSERT_NE(mdi, nullptr);
    const qsizetype before = mdi->subWindowList().size();
    action->trigger();
    ASSERT_EQ(mdi->subWindowList().size(), before + 1);
    QWidget *editor = mdi->subWindowList().last()->widget();
    ASSERT_NE(editor, nullptr);
    QMetaObject::invokeMethod(editor, "close");
    // The editor and then its frame go by deferred deletion, which only an event loop (not a
    // bare processing of events) carries out; a few rounds settle both.
    for (int round = 0; round < 5 && mdi->subWindowList().size() != before; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(mdi->subWindowList().size(), before);
}

// Both editors take a date through its mask: an empty date reads "  /  /    ", the digits
// typed fall between its strokes, and a holder saved with an expiry typed and no start keeps
// the expiry and stores no start date.
TEST_P(CardHolderWindowTest, DatesAreTypedIntoTheirMask)
{
    QLineEdit *staff, *card, *name, *start, *expiry;
    QPushButton *add, *update, *close;
    if (server()) {
        TSQL_CardHolderDlg *dlg = openThroughTheMenu<TSQL_CardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        staff = dlg->StaffEdit, card = dlg->CardEdit, name = dlg->NameEdit, start = dlg->StartEdit, expiry = dlg->ExpiryEdit;
        add = dlg->AddButton, update = dlg->UpdateButton, close = dlg->CloseButton;
    } else {
        TCardHolderDlg *dlg = openThroughTheMenu<TCardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        staff = dlg->StaffEdit, card = dlg->CardEdit, name = dlg->NameEdit, start = dlg->StartEdit, expiry = dlg->ExpiryEdit;
        add = dlg->AddButton, update = dlg->UpdateButton, close = dlg->CloseButton;
    }
    add->click();
    TypeIntoField(staff, "S3");
    TypeIntoField(card, "000103");
    TypeIntoField(name, "Cleo");
    TypeIntoField(expiry, "");
    EXPECT_EQ(expiry->displayText(), "  /  /    ");
    TypeIntoField(expiry, "01022025x");
    EXPECT_EQ(expiry->displayText(), "01/02/2025");
    TypeIntoField(start, "");
    EXPECT_EQ(start->displayText(), "  /  /    ");
    update->click();
    EXPECT_EQ(Shown, QStringList{});
    ASSERT_TRUE(form->RunSQL("select starting_date, expiry_date from cards where staff_number='S3'", {}, true));
    const auto ymd = [this](int column) {
        const TField f = form->Db().Query1.Fields(column);
        return server() ? f.AsString().trimmed() : f.AsDateTime().date().toString("yyyyMMdd");
    };
    EXPECT_TRUE(ymd(0).isEmpty() || ymd(0) == "18991230") << ymd(0).toStdString();
    EXPECT_EQ(ymd(1), "20250201");
    close->click();
}

// A holder whose photo is named but not in the photo folder is shown as a holder without a
// photo (an empty frame), not as a picture that cannot load; a photo that is there is shown.
TEST_P(CardHolderWindowTest, APhotoNamedButMissingShowsAsNoPhoto)
{
    ASSERT_TRUE(QDir().mkpath(HolderPhotoFolder()));
    QImage picture(40, 50, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(HolderPhotoFolder() + QStringLiteral("bob.bmp")));
    exec("update cards set spare1='ann.jpg' where staff_number='S1'");
    exec("update cards set spare1='bob.bmp' where staff_number='S2'");
    holder("S3", "000103", "Cleo");
    QWidget *editor = nullptr;
    QLabel *photo = nullptr;
    QPushButton *search = nullptr;
    if (server()) {
        auto *dlg = openThroughTheMenu<TSQL_CardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        editor = dlg, photo = dlg->Image1, search = dlg->SearchButton;
    } else {
        auto *dlg = openThroughTheMenu<TCardHolderDlg>();
        ASSERT_NE(dlg, nullptr);
        editor = dlg, photo = dlg->PhotoLabel, search = dlg->SearchButton;
    }
    const auto shown = [&](const char *staff) {
        answerSearch(1, QLatin1String(staff));
        search->click();
        QCoreApplication::processEvents();
        return photo->grab().toImage();
    };
    const QImage withPhoto = shown("S2");
    EXPECT_FALSE(photo->pixmap().isNull()) << "the photo that is there";
    const QImage missing = shown("S1");
    EXPECT_TRUE(photo->pixmap().isNull());
    const QImage none = shown("S3");
    EXPECT_EQ(missing, none) << "a missing photo looks as no photo";
    EXPECT_NE(withPhoto, none);
    EXPECT_TRUE(Shown.isEmpty()) << Shown.join('|').toStdString();
    editor->close();
}
