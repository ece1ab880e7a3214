#pragma once
// Stopping the statement a connection runs, from another thread than the one using the
// connection: the key is taken from the open connection on its own thread, and Send asks the
// engine to stop whatever statement that connection is running (its sort, its wait for a
// lock, its sending of rows). The connection itself stays usable; its statement ends with an
// error. The server is asked over a short connection of its own, so its key may be used
// also once its connection has closed; the local engine is asked through the connection
// itself, so its key must not be used once the connection closes.

#include <QSqlDatabase>

class TServerCancel {
public:
    // The key of an open connection of the server or the local kind, taken on the thread that
    // uses it; for a connection of another kind there is none and Send does nothing.
    explicit TServerCancel(const QSqlDatabase &db);
    ~TServerCancel();
    TServerCancel(const TServerCancel &) = delete;
    TServerCancel &operator=(const TServerCancel &) = delete;

    // Asks the engine to stop the connection's statement; harmless when none runs. False when
    // there is no key or the server was not reached.
    bool Send() const;

private:
    void *key_ = nullptr;
    // The local engine's connection, when the key is one of those.
    void *local_ = nullptr;
};
