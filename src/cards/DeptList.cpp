/*
 * Lists, adds, renames and deletes the entries of one name table, for departments or positions,
 * and keeps the holders in cards in step with it. One button both starts an edit and saves it, and
 * another cancels or closes, depending on Adding and Renaming. A save checks the text and looks
 * for a duplicate, then inserts or renames, and reloads the list through FormShow. Current indexes
 * Tags and is -1 when nothing is selected, which rename and delete check before using it.
 */
#include "cards/DeptList.h"

#include "core/AttendanceUpkeep.h"
#include "core/CmsgLayout.h"
#include "core/Conversions.h"
#include "core/Globals.h"
#include "core/IniSettings.h"
#include "core/LocalText.h"
#include "core/Logger.h"
#include "core/StationDb.h"
#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "platform/MessageBox.h"
#include "platform/Query.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <exception>

namespace {
bool attendanceLinkOn()
{
    const auto &o = IniCfg.Options;
    return o.ZWTMS || o.Vandrel_Link || o.ZarvTime_Link || o.Sulcrin_Link || o.PZPSQL_Link;
}
} // namespace

TDeptList::TDeptList(StationDb &db) : db_(db) {}

QString TDeptList::EditCaption() const
{
    if (db_.Kind() == DbKind::Local) return Editing() ? QStringLiteral("&Save") : QStringLiteral("&Edit");
    return Editing() ? InIntern(65, QStringLiteral("Save")) : InIntern(187, QStringLiteral("Edit"));
}

QString TDeptList::CloseCaption() const
{
    if (db_.Kind() == DbKind::Local) return Editing() ? QStringLiteral("&Cancel") : QStringLiteral("&Close");
    return Editing() ? InIntern(14, QStringLiteral("Cancel")) : InIntern(41, QStringLiteral("Close"));
}

// Reloads the tags and puts the selection back: on the given tag, else on the one selected before.
// A tag no longer listed makes indexOf give -1, which qMax turns into 0, the first entry; an empty
// list leaves -1.
bool TDeptList::FormShow(const QString &locate)
{
    // Taken before Tags is cleared, as the old selection is known only by its index there.
    const QString keep = locate.isEmpty() && Current >= 0 && Current < Tags.size() ? Tags.at(Current) : locate;
    Tags.clear();
    Current = -1;
    TQuery q(db_.Database1.DatabaseName);
    db_.RunSQL(q, QStringLiteral("select tag_name from ") + table() + QStringLiteral(" order by tag_name"), true);
    if (!q.Active()) return false;
    for (q.First(); !q.Eof(); q.Next()) Tags << q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed();
    Current = Tags.isEmpty() ? -1 : qMax(0, int(Tags.indexOf(keep)));
    return true;
}

void TDeptList::AButtonClick()
{
    if (Editing()) return;
    Edit1.clear();
    Adding = true;
}

void TDeptList::stopEditing()
{
    Adding = Renaming = false;
    Edit1.clear();
}

// True means the window may close; during an edit the click only drops the edit and answers false.
bool TDeptList::CbuttonClick()
{
    if (!Editing()) return true;
    stopEditing();
    return false;
}

// The first click copies the selected tag into the edit, the second saves it. False means no edit
// was started or the save did not go through, in which case the edit stays open.
bool TDeptList::EButtonClick()
{
    if (!Editing()) {
        if (Current < 0) return false;
        Renaming = true;
        Edit1 = Tags.at(Current);
        return true;
    }
    return save();
}

bool TDeptList::save()
{
    const QString tag = Edit1.trimmed();
    if (tag.isEmpty()) {
        MsgBox::Inform(QString(), ListWord() + QStringLiteral(" must not be blank !"));
        return false;
    }
    if (!IsOneLineText(tag)) {
        MsgBox::Inform(QString(), NotOneLineMessage(tag), MsgBox::Error);
        return false;
    }
    // Empty while adding, which the duplicate check below relies on.
    const QString old = Renaming && Current >= 0 ? Tags.at(Current) : QString();
    if (Renaming && tag == old) { // nothing to change
        stopEditing();
        return true;
    }
    // The local tables compare without regard to case, so "sales" and "SALES" cannot both
    // be listed; the entry being renamed does not count against itself.
    const bool local = db_.Kind() == DbKind::Local;
    TQuery q(db_.Database1.DatabaseName);
    const QString find = local ? QStringLiteral("select tag_name from ") + table() + QStringLiteral(" where upper(tag_name)=upper(:t)")
                               : QStringLiteral("select tag_name from ") + table() + QStringLiteral(" where tag_name=:t");
    const bool found = db_.RunSQL(q, find, {{QStringLiteral("t"), tag}}, true);
    if (!q.Active()) {
        MsgBox::Inform(QString(), ListWord() + QStringLiteral(" : cannot read the list"), MsgBox::Error);
        return false;
    }
    bool duplicate = false;
    // A row that matches the old name apart from case is the entry being renamed, so "sales" can
    // become "SALES". While adding, old is empty and each row found counts as a duplicate.
    for (q.First(); found && !q.Eof(); q.Next())
        if (q.FieldByName(QStringLiteral("tag_name")).AsString().trimmed().compare(old, Qt::CaseInsensitive) != 0 || old.isEmpty())
            duplicate = true;
    if (duplicate) {
        MsgBox::Inform(QString(), local ? tag + QStringLiteral(" Already Defined.") : InIntern(679, QStringLiteral("Already Exists.")));
        return false;
    }
    bool ok;
    if (Adding) {
        TQuery ins(db_.Database1.DatabaseName);
        ok = db_.RunSQL(ins, QStringLiteral("insert into ") + table() + QStringLiteral("(tag_name) values(:t)"), {{QStringLiteral("t"), tag}},
                        false);
    } else {
        // A rename touches the holders too, so it goes through a transaction instead of a single
        // statement.
        ok = renameEverywhere(old, tag);
    }
    if (!ok) {
        MsgBox::Inform(QString(), ListWord() + QStringLiteral(" ") + tag + QStringLiteral(" was not saved."), MsgBox::Error);
        return false;
    }
    if (IAttendanceUpkeep *upkeep = local ? Service<IAttendanceUpkeep>() : nullptr) upkeep->WriteFlagFile();
    stopEditing();
    // Reloading by the new tag moves the selection to the entry just saved, at its sorted place.
    FormShow(tag);
    return true;
}

// Changes the list, the holders' column and, for departments, HSDept in one transaction, so that
// no holder is left with a name the list no longer has.
bool TDeptList::renameEverywhere(const QString &from, const QString &to)
{
    QSqlDatabase h = db_.Database1.Handle();
    // Without a transaction nothing is changed at all, since a failure halfway could not be taken
    // back.
    const bool began = h.isValid() && h.transaction();
    if (!began) {
        err_log(QStringLiteral("TDeptList.Rename : no transaction"));
        return false;
    }
    try {
        const QVariantMap p{{QStringLiteral("n"), to}, {QStringLiteral("o"), from}};
        auto run = [&](const QString &sql) {
            TQuery q(db_.Database1.DatabaseName);
            q.SetSQL(sql);
            q.SetParams(p);
            q.ExecSQL();
        };
        run(QStringLiteral("update ") + table() + QStringLiteral(" set tag_name=:n where tag_name=:o"));
        run(QStringLiteral("update cards set ") + column() + QStringLiteral("=:n where ") + column() + QStringLiteral("=:o"));
        // HSDept is not present in every database, so it is looked for first; updating a missing
        // table would fail and undo the whole rename.
        if (!Positions() && h.tables().contains(QStringLiteral("HSDept"), Qt::CaseInsensitive))
            run(QStringLiteral("update HSDept set Department=:n where Department=:o"));
        // A failed commit is thrown so that it takes the same rollback and log path as a failed
        // statement.
        if (!h.commit()) throw std::runtime_error(h.lastError().text().toStdString());
        return true;
    } catch (const std::exception &e) {
        h.rollback();
        err_log(QStringLiteral("TDeptList.Rename : ") + ExceptionText(e));
        return false;
    }
}

// An entry that a holder still uses is not deleted; the message names the first holder found. The
// question comes before that check, so a confirmed delete can still be refused.
bool TDeptList::DButtonClick()
{
    if (Editing() || Current < 0) return false;
    const QString tag = Tags.at(Current);
    if (IntlMode) {
        if (CMessageDlg(GetIText(496) + QStringLiteral(" : ") + tag + QStringLiteral(" ?"), CmsgOkCancel) != 1) return false;
    } else {
        if (!MsgBox::Ask(QString(), QStringLiteral("Delete ") + tag + QStringLiteral(" ?"), MsgBox::AccelYesNoButtons())) return false;
    }

    TQuery q(db_.Database1.DatabaseName);
    const bool linked = db_.RunSQL(q, QStringLiteral("select name from cards where ") + column() + QStringLiteral("=:t"),
                                   {{QStringLiteral("t"), tag}}, true);
    // A failed read must not pass for "no holder linked", so it stops the delete.
    if (!q.Active()) {
        MsgBox::Inform(QString(), tag + QStringLiteral(" was not deleted."), MsgBox::Error);
        return false;
    }
    if (linked) {
        MsgBox::Inform(QString(), tag + QStringLiteral(" is linked to ") + q.FieldByName(QStringLiteral("name")).AsString().trimmed());
        return false;
    }
    TQuery del(db_.Database1.DatabaseName);
    if (!db_.RunSQL(del, QStringLiteral("delete from ") + table() + QStringLiteral(" where tag_name=:t"), {{QStringLiteral("t"), tag}}, false)) {
        MsgBox::Inform(QString(), tag + QStringLiteral(" was not deleted."), MsgBox::Error);
        return false;
    }
    // The attendance program keeps departments only; a position leaves it alone.
    if (!Positions() && attendanceLinkOn() && db_.Database2.Connected()) {
        const QString sql = QStringLiteral("delete from department where depart_desc=:t");
        DText(10, sql + QStringLiteral(" [") + tag + QStringLiteral("]"));
        TQuery att(db_.Database2.DatabaseName);
        // The result is not looked at: the entry is already gone from the station's own list, and
        // a failure here does not bring it back.
        db_.RunSQL(att, sql, {{QStringLiteral("t"), tag}}, false);
    }
    // The deleted tag is no longer found, so the selection falls to the first entry, or to -1 when
    // the list is now empty.
    FormShow();
    return true;
}
