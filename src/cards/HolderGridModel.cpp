/*
 * Presents the lazily read holder list to a Qt view. shown_ is the number of rows the view has
 * been told of and can lag behind what holders_ has fetched; Sync closes that gap, and fetchMore
 * reads another batch only when there is none. The column fields and the day used for expiry are
 * taken in Reset alone, so it must follow a reopened list or changed columns.
 */
#include "cards/HolderGridModel.h"

#include "cards/SqlCardCompanions.h"
#include "cards/SqlCardHolders.h"
#include "core/IniSettings.h"
#include "platform/Clock.h"

QColor GridNoAccessColour()
{
    // The lowest byte is red: 0x00FF8000 gives red 0, green 128, blue 255.
    const quint32 bgr = IniCfg.Cards.GridNoAccColorValue;
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

THolderGridModel::THolderGridModel(TSqlCardHolders &holders, QObject *parent) : QAbstractTableModel(parent), holders_(holders)
{
    Reset();
}

void THolderGridModel::Reset()
{
    beginResetModel();
    fields_ = holders_.GridFields();
    today_ = Now().date().toString(QStringLiteral("yyyyMMdd"));
    shown_ = holders_.FetchedRows();
    endResetModel();
}

void THolderGridModel::Sync()
{
    const int fetched = holders_.FetchedRows();
    if (fetched <= shown_) return;
    // Qt takes the last row inclusively: going from 50 shown to 80 fetched announces rows 50 to
    // 79. shown_ must change between the begin and end calls.
    beginInsertRows({}, shown_, fetched - 1);
    shown_ = fetched;
    endInsertRows();
}

void THolderGridModel::TitlesChanged()
{
    if (!fields_.isEmpty()) Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(fields_.size()) - 1);
}

int THolderGridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shown_; }

int THolderGridModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(fields_.size()); }

QVariant THolderGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shown_ || index.column() >= fields_.size()) return {};
    if (role == Qt::DisplayRole) return holders_.Cell(index.row(), fields_[index.column()]);
    if (role == Qt::ForegroundRole) {
        // Judged from the row's own fields whatever the column, so the whole row takes one colour.
        switch (SqlGridRowColour(holders_.Cell(index.row(), QStringLiteral("expiry_date")),
                                 holders_.Cell(index.row(), QStringLiteral("access_level")), today_)) {
        case TSqlRowColour::Expired: return QColor(Qt::red);
        case TSqlRowColour::NoAccess: return GridNoAccessColour();
        case TSqlRowColour::Normal: return CardGridFont;
        }
    }
    return {};
}

QVariant THolderGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    return holders_.GridTitles.value(section);
}

bool THolderGridModel::canFetchMore(const QModelIndex &parent) const
{
    // Rows a look-up has already read count as well, even when the list itself has no more to
    // give.
    return !parent.isValid() && (holders_.CanFetchMore() || holders_.FetchedRows() > shown_);
}

void THolderGridModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid()) return;
    if (holders_.FetchedRows() <= shown_) holders_.FetchMore();
    Sync();
}
