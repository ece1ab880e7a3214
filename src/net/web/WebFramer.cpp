#include "net/web/WebFramer.h"

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

struct TWebFramer::Parser {
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> p;
};

TWebFramer::TWebFramer() : parser_(std::make_unique<Parser>()) { beginRequest(); }
TWebFramer::~TWebFramer() = default;

void TWebFramer::beginRequest()
{
    parser_->p.emplace();
    parser_->p->header_limit(HeaderLimit);
    parser_->p->body_limit(BodyLimit);
    parser_->p->eager(true);
}

TWebFramer::Result TWebFramer::Feed(const QByteArray &bytes)
{
    namespace http = boost::beast::http;
    buffer_ += bytes;
    Result result = Result::Ok;
    while (consumed_ < buffer_.size()) {
        boost::beast::error_code ec;
        const std::size_t n =
            parser_->p->put(boost::asio::buffer(buffer_.constData() + consumed_, size_t(buffer_.size() - consumed_)), ec);
        consumed_ += qsizetype(n);
        if (ec == http::error::need_more) {
            // A header that can never end within the limit is refused without waiting for it.
            if (!parser_->p->is_header_done() && buffer_.size() > HeaderLimit) return Result::Fatal;
            break;
        }
        if (ec) {
            if (ec == http::error::header_limit || ec == http::error::body_limit || ec == http::error::buffer_overflow)
                return Result::Fatal;
            // Drop the unreadable request: its header block, or all that is held when it
            // has none yet; what follows is read as the next request.
            const qsizetype blank = buffer_.indexOf("\r\n\r\n");
            buffer_ = blank < 0 ? QByteArray() : buffer_.mid(blank + 4);
            consumed_ = 0;
            beginRequest();
            result = Result::Dropped;
            continue;
        }
        if (parser_->p->is_done()) {
            const auto &msg = parser_->p->get();
            QByteArray text;
            const auto method = msg.method_string();
            const auto target = msg.target();
            text.append(method.data(), qsizetype(method.size()));
            text += ' ';
            text.append(target.data(), qsizetype(target.size()));
            // The connection stays open after an HTTP/1.1 request unless it asked to close.
            text += msg.version() >= 11 && msg.keep_alive() ? " HTTP/1.1\r\n\r\n" : " HTTP/1.0\r\n\r\n";
            text.append(msg.body().data(), qsizetype(msg.body().size()));
            done_.append(text);
            buffer_ = buffer_.mid(consumed_);
            consumed_ = 0;
            beginRequest();
        } else if (n == 0) {
            break;
        }
    }
    return result;
}

QList<QByteArray> TWebFramer::Take()
{
    QList<QByteArray> out;
    out.swap(done_);
    return out;
}
