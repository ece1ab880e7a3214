#pragma once
// The install-all over a controller's own TCP connection: the card list of the reader
// (card, slot, floor zone, PIN), the connection in three attempts and one "AC" frame per
// card with a wait for its echoed reply. The window over it only shows the result lines.

#include "readers/InstallAllFrames.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTcpSocket;
class StationDb;

class TOptInsAll : public QObject {
    Q_OBJECT
public:
    enum class Pass { Card, Pin };

    explicit TOptInsAll(StationDb &db, QObject *parent = nullptr);
    ~TOptInsAll() override;

    QString Reader;
    quint16 Port = InstallAllPort;
    bool CancelFlag = false;
    // Connection attempts of the last pass (up to three).
    int ConnectAttempts = 0;
    // The result lines as they are written; ResultLine sees each one.
    QStringList Lines;
    std::function<void(const QString &)> ResultLine;
    // The station's short wait that lets events run (ZW_Sleep by default).
    std::function<void(int ms)> Sleep;

    // "Go": the reader's address and card list, the card pass and, when asked, the PIN pass.
    // False when the reader is missing from the reader table.
    bool Go(bool updatePin);
    // The reader's cards with access, one entry each; true when the list is not empty.
    bool PrepareCardList(const QString &reader, QStringList &list, bool withFloors);
    // One pass over the list on the connection to address.
    void InstallAllCards(const QString &address, Pass pass, const QStringList &list);
    bool ConnectIP(const QString &address);
    void Close();
    bool Connected() const;

private:
    void line(const QString &text);
    void onRead();
    void onError(int code);

    StationDb &db_;
    QTcpSocket *socket_;
    InstallAllReplyReader replies_;
    bool replied_ = false;
};
