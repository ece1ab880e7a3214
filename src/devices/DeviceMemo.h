#pragma once
// The message memo of a device family's templates dialog. It is kept by the family's driver
// so that the lines stay while the dialog is closed; an open dialog follows the signals.

#include <QObject>
#include <QStringList>

class TDeviceMemo : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QStringList Memo;
    void AddMemo(const QString &text)
    {
        Memo << text;
        Q_EMIT MemoLine(text);
    }
    void ClearMemo()
    {
        Memo.clear();
        Q_EMIT MemoCleared();
    }

Q_SIGNALS:
    void MemoLine(const QString &text);
    void MemoCleared();
};
