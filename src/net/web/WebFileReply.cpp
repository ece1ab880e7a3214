#include "net/web/WebFileReply.h"

#include "platform/CodePage.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace web_file_reply {
constexpr qint64 ReadPiece = 64 * 1024;
} // namespace web_file_reply

TWebFileReply::Lines TWebFileReply::LinesOf(const QString &file, QString &kind)
{
    const QString ext = QFileInfo(file).suffix().toUpper();
    if (ext == QLatin1String("JPG") || ext == QLatin1String("GIF") || ext == QLatin1String("BMP")) {
        kind = ext;
        return Lines::Bytes;
    }
    if (ext == QLatin1String("TXT") || ext == QLatin1String("INI") || ext == QLatin1String("LOG")) {
        kind = QStringLiteral("TXT");
        return Lines::CrLf;
    }
    kind = QStringLiteral("HTM");
    return Lines::Joined;
}

void TWebFileReply::Fold::Feed(const QByteArray &in, QByteArray &out)
{
    if (lines == Lines::Bytes) {
        out += in;
        return;
    }
    out.reserve(out.size() + in.size() + (lines == Lines::CrLf ? in.size() / 8 + 2 : 0));
    for (const char c : in) {
        if (c == '\n') {
            cr = false;
            content = false;
            if (lines == Lines::CrLf) out += "\r\n";
            continue;
        }
        if (cr) {
            out += '\r';
            content = true;
            cr = false;
        }
        if (c == '\r') {
            cr = true;
            continue;
        }
        out += c;
        content = true;
    }
}

void TWebFileReply::Fold::End(QByteArray &out)
{
    // A CR at the very end is a line end's half and is dropped.
    cr = false;
    if (lines == Lines::CrLf && content) out += "\r\n";
    content = false;
}

bool TWebFileReply::Open(const QString &file, Lines lines, qint64 maxBytes, QString &error)
{
    file_.setFileName(file);
    if (file_.size() > maxBytes) {
        error = QStringLiteral("file too large");
        return false;
    }
    if (!file_.open(QIODevice::ReadOnly)) {
        error = file_.errorString();
        return false;
    }
    fold_ = Fold{lines};
    given_ = 0;
    ready_.clear();
    ended_ = false;
    utf8_ = false;
    if (lines == Lines::Bytes) {
        size_ = file_.size();
        return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QByteArray tail; // the file's last bytes
    // The folded length, measured piece by piece before the first byte goes out.
    Fold measure{lines};
    qint64 read = 0;
    size_ = 0;
    QByteArray out;
    while (true) {
        const QByteArray piece = file_.read(web_file_reply::ReadPiece);
        if (piece.isEmpty()) break;
        read += piece.size();
        (void)QString(utf8.decode(piece));
        tail = (tail + piece.right(4)).right(4);
        if (read > maxBytes) {
            error = QStringLiteral("file too large");
            return false;
        }
        out.clear();
        measure.Feed(piece, out);
        size_ += out.size();
    }
    if (file_.error() != QFileDevice::NoError) {
        error = file_.errorString();
        return false;
    }
    out.clear();
    measure.End(out);
    size_ += out.size();
    // A character cut off by the end of the file is no UTF-8 either: the decoder holds it
    // back without an error, so the last character is looked at on its own.
    qsizetype lead = tail.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(tail.at(lead)) & 0xC0) == 0x80) --lead;
    utf8_ = !utf8.hasError() && IsValidUtf8(tail.mid(std::max<qsizetype>(lead, 0)));
    if (!file_.seek(0)) {
        error = file_.errorString();
        return false;
    }
    return true;
}

QByteArray TWebFileReply::Next(qint64 max, bool &ok)
{
    ok = true;
    const qint64 want = qMin(max, size_ - given_);
    if (want <= 0) return QByteArray();
    while (ready_.size() < want && !ended_) {
        const QByteArray piece = file_.read(qMax(want, web_file_reply::ReadPiece));
        if (piece.isEmpty()) {
            ended_ = true;
            fold_.End(ready_);
        } else {
            fold_.Feed(piece, ready_);
        }
    }
    if (ready_.isEmpty()) {
        // The file gave less than it measured (changed or unreadable since): the reply
        // cannot be made to the length its head promised.
        ok = false;
        return QByteArray();
    }
    // What the file gives past its measured length (it grew since) is not sent.
    const qsizetype n = qsizetype(qMin<qint64>(want, ready_.size()));
    QByteArray out = ready_.left(n);
    ready_.remove(0, n);
    given_ += n;
    return out;
}

bool TWebFileReply::ReadAll(QByteArray &out)
{
    QByteArray all;
    all.reserve(qsizetype(size_));
    bool ok = true;
    while (ok) {
        const QByteArray piece = Next(size_ - given_ + 1, ok);
        if (piece.isEmpty()) break;
        all += piece;
    }
    if (!ok || all.size() != size_) return false;
    out = all;
    return true;
}
