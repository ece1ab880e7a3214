/*
 * Keeps one yes/no column of every reader in memory as two parallel lists, tags and "1"/"0" flags,
 * so that turning pages needs no database access. Load fills both lists in one pass and has to run
 * before paging or writing. Box j of page p stands for entry p * 64 + j. Ticks reach the flags
 * through StorePage, which ChangePage and Write call first with the boxes on view.
 */
#include "readers/ReaderSelection.h"

#include "core/Logger.h"
#include "core/StationDb.h"

QString SelectionColumn(int mode)
{
    switch (mode) {
    case SelActive: return QStringLiteral("Active");
    case SelSbar: return QStringLiteral("sbar_selected");
    case SelPhoto: return QStringLiteral("photo_selected");
    default: return QStringLiteral("Selected");
    }
}

TReaderSelection::TReaderSelection(StationDb &db, int mode) : db_(db), mode_(mode) {}

bool TReaderSelection::Load(bool sqlDatabase, int selectionSort)
{
    sql_ = sqlDatabase;
    tags_.clear();
    flags_.clear();
    page_ = 0;
    pageCount_ = DesignPages;
    try {
        QString sql = QStringLiteral("Select * from rdrmain");
        if (!sqlDatabase || selectionSort == 1) sql = QStringLiteral("select * from RdrMain order by Tag_Name");
        TQuery q(db_.Database1.DatabaseName);
        q.SetSQL(sql);
        q.Open();
        const QString column = Column();
        for (q.First(); !q.Eof(); q.Next()) {
            tags_ << q.FieldByName(QStringLiteral("Tag_Name")).AsString().trimmed();
            const TField f = q.FieldByName(column);
            // The SQL database holds the column as text: only "Y" counts as yes, and any other
            // text reads as no. Local tables hold a boolean.
            const bool yes = sqlDatabase ? f.AsString().trimmed() == QLatin1String("Y") : f.AsBoolean();
            flags_ << (yes ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // The tab set grows only past 256 readers: 257 give 256 / 64 + 1 = 5 pages, 320 still 5,
        // and 321 give 6.
        if (sqlDatabase && tags_.size() > DesignPages * ReadersPerPage)
            pageCount_ = int((tags_.size() - 1) / ReadersPerPage) + 1;
        return true;
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<SelRdr.Show> ") + ExceptionText(e));
        return false;
    }
}

QStringList TReaderSelection::PageNames() const
{
    QStringList names;
    for (int p = 1; p <= pageCount_; ++p)
        names << (p <= DesignPages ? QStringLiteral("Page %1").arg(p) : QStringLiteral("Page%1").arg(p));
    return names;
}

TSelectionPage TReaderSelection::Page(int page) const
{
    TSelectionPage boxes;
    for (int j = 0; j < ReadersPerPage; ++j) {
        const qsizetype i = qsizetype(page) * ReadersPerPage + j;
        // Places after the last reader keep the default box, which is not visible.
        if (i < 0 || i >= tags_.size()) continue;
        boxes[j] = {true, tags_[i], flags_[i] == QLatin1String("1")};
    }
    return boxes;
}

void TReaderSelection::StorePage(const std::array<bool, ReadersPerPage> &checked)
{
    for (int j = 0; j < ReadersPerPage; ++j) {
        const qsizetype i = qsizetype(page_) * ReadersPerPage + j;
        if (i >= flags_.size()) break;
        flags_[i] = checked[j] ? QStringLiteral("1") : QStringLiteral("0");
    }
}

TSelectionPage TReaderSelection::ChangePage(const std::array<bool, ReadersPerPage> &checked, int page)
{
    // Must come before page_ changes, since StorePage files the ticks under the page that page_
    // names.
    StorePage(checked);
    page_ = qBound(0, page, pageCount_ - 1);
    return Page(page_);
}

void TReaderSelection::SetAll(bool on)
{
    // The boxes on view have to be refilled from Page afterwards: ChangePage and Write store them
    // over these flags again.
    for (QString &f : flags_) f = on ? QStringLiteral("1") : QStringLiteral("0");
}

bool TReaderSelection::Write(const std::array<bool, ReadersPerPage> &checked)
{
    StorePage(checked);
    TQuery q(db_.Database1.DatabaseName);
    const QString sql = QStringLiteral("update rdrmain set ") + Column() + QStringLiteral("=:v where tag_name=:t");
    for (qsizetype i = 0; i < tags_.size(); ++i) {
        const bool yes = flags_[i] == QLatin1String("1");
        // Written in the form Load reads back: "Y" or "N" on the SQL database, a boolean in local
        // tables.
        const QVariant value = sql_ ? QVariant(yes ? QStringLiteral("Y") : QStringLiteral("N")) : QVariant(yes);
        if (!db_.RunSQL(q, sql, {{QStringLiteral("v"), value}, {QStringLiteral("t"), tags_[i]}}, false)) return false;
    }
    return true;
}
