#pragma once
// A file of the web folder as a reply body, read in pieces as the connection drains, so a
// large picture held for a slow browser costs the station a piece, not the file. Pages and
// scripts are read as lines joined without their line ends, text files with CR LF after each
// line, pictures byte for byte; the length is known before the first byte goes out.

#include "net/listen/BoundedListener.h"

#include <QFile>
#include <QString>

class TWebFileReply : public IReplyPart {
public:
    enum class Lines {
        Bytes,  // byte for byte
        Joined, // lines joined without their line ends
        CrLf    // each line followed by CR LF
    };
    // How a file of this name is read, and the reply kind it gives ("JPG", "GIF", "BMP",
    // "TXT" or "HTM").
    static Lines LinesOf(const QString &file, QString &kind);

    // Opens the file and measures what it gives; false (error says why) when it cannot be
    // read or is larger than maxBytes.
    bool Open(const QString &file, Lines lines, qint64 maxBytes, QString &error);
    // The bytes it gives in all.
    qint64 Size() const { return size_; }
    // True when a page or text file is valid UTF-8 throughout (a file in another code page
    // is sent without a charset of its own, so its meta line decides).
    bool Utf8() const { return utf8_; }
    QByteArray Next(qint64 max, bool &ok) override;
    // All it gives at once; false when the file could not be read to its end as measured.
    bool ReadAll(QByteArray &out);

private:
    // The line rule over a stream of pieces: a CR before a line end goes with it, and so does
    // one at the very end; the last line gets its CR LF only when it holds something.
    struct Fold {
        Lines lines = Lines::Bytes;
        bool cr = false;      // a CR held: it goes out unless a line end follows it
        bool content = false; // the line being read has given bytes
        void Feed(const QByteArray &in, QByteArray &out);
        void End(QByteArray &out);
    };
    QFile file_;
    Fold fold_;
    qint64 size_ = 0, given_ = 0;
    QByteArray ready_; // folded bytes not yet given
    bool ended_ = false;
    bool utf8_ = false;
};
