#pragma once
// A zip archive written into a device one member after another as each member's bytes come:
// no member is held whole. A member is cut into blocks that threads aside deflate side by
// side (each block primed with the end of the one before, so the packing stays as tight as
// one stream's) and write to the device in their order; the bytes given wait only when the
// threads are that many blocks behind. Sizes stay within the plain zip's 32 bits (4 GB).

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>

class TZipStream {
public:
    // `out` is open for writing, empty and seekable; from here to Close() or the stream's
    // end only this stream writes to it, from its threads too. `level` is zlib's (1 fastest,
    // 9 tightest); `threads` the most threads that deflate, 0 for as many as the machine's
    // cores allow (at most a few).
    TZipStream(QIODevice &out, int level, int threads = 0);
    // Waits for the threads; an archive not closed is left as far as it came.
    ~TZipStream();
    TZipStream(const TZipStream &) = delete;
    TZipStream &operator=(const TZipStream &) = delete;

    // Starts the next member (a member begun before is ended first). False with Error().
    bool Begin(const QString &name);
    // The member's next bytes. False with Error() once a write of the device failed or the
    // archive outgrew what a plain zip counts.
    bool Write(const char *data, qsizetype size);
    bool Write(const QByteArray &data) { return Write(data.constData(), data.size()); }
    // The same for bytes the stream may keep: a stretch of a block's size or more is handed
    // over as it is.
    bool Write(QByteArray &&data);
    // Ends the member: its last block is written and its header completed.
    bool End();
    // Ends the member begun and writes the list of members. False with Error().
    bool Close();
    // The first failure: the device's reason (such as "No space left on device") or the
    // bound of the plain zip's sizes.
    QString Error() const;

    // One member whole, in order: Begin, Write, End.
    bool Add(const QString &name, const QByteArray &content);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
