#pragma once
// The plainest workbook a spreadsheet export is measured against: the rows of an executed
// statement written by libxlsxwriter in its constant memory mode as they come, each of the
// first `columns` values as a text cell from the second row on, without any rule of ours.

#include <QFile>
#include <QSqlQuery>
#include <QString>
#include <xlsxwriter.h>

inline void WriteBareSheet(QSqlQuery &q, int columns, const QString &path)
{
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *ws = wb ? workbook_add_worksheet(wb, nullptr) : nullptr;
    if (!ws) qFatal("no bare workbook");
    lxw_row_t row = 1;
    while (q.next()) {
        for (int c = 0; c < columns; ++c) worksheet_write_string(ws, row, lxw_col_t(c), q.value(c).toString().toUtf8().constData(), nullptr);
        ++row;
    }
    if (workbook_close(wb) != LXW_NO_ERROR) qFatal("the bare workbook was not written");
}
