#pragma once
// The SQL card holder editor's grid as an item model over the lazily read holder list: the
// view asks for more rows as it scrolls, so opening the editor reads only the first batch.
// Rows are coloured red once expired and in the no-access colour for the "NO ACC" level.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

class TSqlCardHolders;

// The [Cards] GridNoAccColor colour (stored blue-green-red).
QColor GridNoAccessColour();

class THolderGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit THolderGridModel(TSqlCardHolders &holders, QObject *parent = nullptr);

    QColor CardGridFont = Qt::black;

    // The list was reopened (or its columns changed): shows its first rows again.
    void Reset();
    // Rows read by a look-up further down the list join the grid.
    void Sync();
    // The field of a grid column; empty for none.
    QString Field(int column) const { return fields_.value(column); }
    // The titles changed (preferences, user field captions).
    void TitlesChanged();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    TSqlCardHolders &holders_;
    QStringList fields_;
    QString today_;
    int shown_ = 0;
};
