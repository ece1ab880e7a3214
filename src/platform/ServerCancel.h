#pragma once
// Stopping the statement a server connection runs, from another thread than the one using
// the connection: the key is taken from the open connection on its own thread, and Send asks
// the server, over a short connection of its own, to stop whatever statement that connection
// is running (its sort, its wait for a lock, its sending of rows). The connection itself
// stays usable; its statement ends with an error.

#include <QSqlDatabase>

class TServerCancel {
public:
    // The key of an open connection of the server kind, taken on the thread that uses it;
    // for a connection of another kind there is none and Send does nothing.
    explicit TServerCancel(const QSqlDatabase &db);
    ~TServerCancel();
    TServerCancel(const TServerCancel &) = delete;
    TServerCancel &operator=(const TServerCancel &) = delete;

    // Asks the server to stop the connection's statement; harmless when none runs, or once
    // the connection has closed. False when there is no key or the server was not reached.
    bool Send() const;

private:
    void *key_ = nullptr;
};
