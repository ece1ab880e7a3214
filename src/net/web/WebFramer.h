#pragma once
// Cuts the bytes of one connection into whole HTTP requests, with limits on the header and
// body sizes. Each request comes out as the text the dispatcher reads: the request line
// (method, target, version), a blank line and the body. The version is "HTTP/1.1" when the
// connection stays open after the request and "HTTP/1.0" when it closes (an HTTP/1.0
// request, or one that said "Connection: close").

#include <QByteArray>
#include <QList>
#include <memory>

class TWebFramer {
public:
    static constexpr int HeaderLimit = 16 * 1024;
    static constexpr int BodyLimit = 256 * 1024;

    TWebFramer();
    ~TWebFramer();
    TWebFramer(const TWebFramer &) = delete;
    TWebFramer &operator=(const TWebFramer &) = delete;

    enum class Result {
        Ok,      // everything taken; complete requests are in Take()
        Dropped, // a request that could not be read was dropped; the next one is read
        Fatal    // the stream cannot be followed (a header or body over the limit)
    };
    Result Feed(const QByteArray &bytes);
    // The complete requests read so far, oldest first; they leave the framer.
    QList<QByteArray> Take();
    // Bytes held for a request not yet complete.
    qsizetype Pending() const { return buffer_.size(); }

private:
    struct Parser;
    void beginRequest();
    std::unique_ptr<Parser> parser_;
    QByteArray buffer_; // bytes of the request being read, from its first byte
    qsizetype consumed_ = 0;
    QList<QByteArray> done_;
};
