/*
 * Gathers bytes into requests at each CR, records them, then answers from the public fields, so a
 * test can change the card or list between two requests.
 */
#include "DeskSim.h"

void TDeskSim::Feed(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (quint8(c) == 0xD0) input_.clear();
        else if (c == '\r') {
            handle(input_);
            input_.clear();
        } else if (input_.size() < 256) input_ += c;
    }
}

void TDeskSim::handle(const QByteArray &request)
{
    Requests << request;
    if (Silent || !Write) return;
    const QByteArray cmd = request.left(2);
    QByteArray reply("\xD0");
    reply += cmd;
    if (cmd == "QA") {
        if (!Card.isEmpty()) reply += QByteArray(10, '0') + Card.left(6) + (CardIsDup ? '1' : '0');
    } else if (cmd == "GD") {
        for (const QByteArray &e : DupList) reply += e;
    } else if (cmd == "ID") {
        DupList << request.mid(2, 20);
    } else if (cmd == "DD") {
        // The card lies between the command letters and two trailing characters; entries hold it
        // at offset 8. Going backwards keeps unvisited indexes valid.
        const QByteArray card = request.mid(2, request.size() - 4);
        for (qsizetype i = DupList.size() - 1; i >= 0; --i)
            if (DupList.at(i).mid(8, 6) == card) DupList.removeAt(i);
    }
    Write(reply + '\r');
}
