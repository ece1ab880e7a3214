#include "platform/ZipStream.h"

#include <QThread>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

// Input bytes a thread deflates at a time, and the end of the block before that primes it.
constexpr qsizetype kZipBlockBytes = qsizetype(1) << 18;
constexpr qsizetype kZipWindowBytes = qsizetype(1) << 15;
constexpr quint32 kZipLocalSig = 0x04034b50;
constexpr quint32 kZipCentralSig = 0x02014b50;
constexpr quint32 kZipEndSig = 0x06054b50;
constexpr quint16 kZipUtf8Names = 0x0800;
constexpr quint64 kZipMaxBytes = 0xffffffffu;
constexpr int kZipMaxMembers = 0xffff;

void zipPut16(QByteArray &b, quint16 v)
{
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}

void zipPut32(QByteArray &b, quint32 v)
{
    zipPut16(b, quint16(v & 0xffff));
    zipPut16(b, quint16(v >> 16));
}

struct ZipMemberEntry {
    QByteArray name;
    quint64 offset = 0, size = 0, packed = 0;
    quint32 crc = 0;
};

// The member's local header (its sizes and check as known so far) or its entry in the list
// of members. Dated 1 January 1980, the earliest zip date: the archive does not depend on the
// clock.
QByteArray zipHeader(const ZipMemberEntry &m, bool central)
{
    QByteArray b;
    zipPut32(b, central ? kZipCentralSig : kZipLocalSig);
    if (central) zipPut16(b, 20);
    zipPut16(b, 20);
    zipPut16(b, kZipUtf8Names);
    zipPut16(b, 8);
    zipPut16(b, 0);
    zipPut16(b, quint16((0 << 9) | (1 << 5) | 1));
    zipPut32(b, m.crc);
    zipPut32(b, quint32(m.packed));
    zipPut32(b, quint32(m.size));
    zipPut16(b, quint16(m.name.size()));
    zipPut16(b, 0);
    if (central) {
        zipPut16(b, 0);
        zipPut16(b, 0);
        zipPut16(b, 0);
        zipPut32(b, 0);
        zipPut32(b, quint32(m.offset));
    }
    b.append(m.name);
    return b;
}

// Where the check and sizes sit in a local header.
constexpr qint64 kZipLocalSizesAt = 14;

struct ZipBlock {
    // The block's bytes, the bytes before it (the end of them primes the packing) and the
    // packed block.
    QByteArray input, before, output;
    quint32 crc = 0;
    bool last = false, packed = false, good = true;
};

// A deflate stream that packs one block after another, each on its own: the block's raw
// deflate, primed with the bytes before it and ending on a byte boundary (the member's last
// block ends the stream), so the blocks laid end to end are one stream.
class ZipPacker {
public:
    explicit ZipPacker(int level) { ready_ = deflateInit2(&z_, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~ZipPacker()
    {
        if (ready_) deflateEnd(&z_);
    }
    ZipPacker(const ZipPacker &) = delete;
    ZipPacker &operator=(const ZipPacker &) = delete;

    void pack(ZipBlock &b)
    {
        b.crc = quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(b.input.constData()), uInt(b.input.size())));
        const qsizetype primed = std::min(b.before.size(), kZipWindowBytes);
        b.good = ready_ && deflateReset(&z_) == Z_OK &&
                 (primed == 0 || deflateSetDictionary(&z_, reinterpret_cast<const Bytef *>(b.before.constData() + b.before.size() - primed),
                                                      uInt(primed)) == Z_OK);
        b.before = QByteArray();
        if (!b.good) return;
        // Packed into the packer's own space, the block keeps only the packed bytes.
        const qsizetype bound = qsizetype(deflateBound(&z_, uLong(b.input.size()))) + 64;
        if (space_.size() < bound) space_.resize(bound);
        // Read only: the bytes stay shared with the next block's primer, uncopied.
        z_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(b.input.constData()));
        z_.avail_in = uInt(b.input.size());
        const int flush = b.last ? Z_FINISH : Z_SYNC_FLUSH;
        qsizetype have = 0;
        for (;;) {
            z_.next_out = reinterpret_cast<Bytef *>(space_.data() + have);
            z_.avail_out = uInt(space_.size() - have);
            const int rc = deflate(&z_, flush);
            have = space_.size() - qsizetype(z_.avail_out);
            if (rc == Z_STREAM_END) break;
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                b.good = false;
                return;
            }
            if (!b.last && z_.avail_in == 0 && z_.avail_out > 0) break;
            space_.resize(space_.size() * 2);
        }
        b.output = QByteArray(space_.constData(), have);
    }

private:
    QByteArray space_;
    z_stream z_{};
    bool ready_ = false;
};

QString zipTooLarge() { return QStringLiteral("the archive grows beyond the 4 GB a zip file holds"); }

} // namespace

struct TZipStream::Impl {
    Impl(QIODevice &device, int packLevel, int threadCap) : out(device), level(packLevel), cap(threadCap), inline_(packLevel) {}

    QIODevice &out;
    int level, cap;

    // The caller's side.
    bool open = false;
    QByteArray pending, before;
    bool handedBefore = false; // a block of the member was handed to the threads
    QVector<ZipMemberEntry> members;
    ZipPacker inline_;

    // Shared, under the lock. The member's totals and the device's length are written only
    // by the one writing (or by the caller while nothing is under way).
    std::mutex lock;
    std::condition_variable work, room;
    std::deque<std::shared_ptr<ZipBlock>> todo, order;
    bool writing = false, stopping = false;
    std::atomic<bool> failed{false};
    QString error;
    ZipMemberEntry member;
    quint64 length = 0;
    std::vector<std::thread> threads;

    void fail(const QString &why)
    {
        if (error.isEmpty()) error = why;
        failed = true;
    }

    // Writes a packed block to the device and counts it. The reason when it cannot.
    QString put(ZipBlock &b)
    {
        if (!b.good) return QStringLiteral("the archive could not be packed");
        if (out.write(b.output) != b.output.size()) return out.errorString();
        member.crc = quint32(crc32_combine(uLong(member.crc), uLong(b.crc), z_off_t(b.input.size())));
        member.size += quint64(b.input.size());
        member.packed += quint64(b.output.size());
        length += quint64(b.output.size());
        if (member.size > kZipMaxBytes || length > kZipMaxBytes) return zipTooLarge();
        return {};
    }

    // Writes the blocks packed at the front of the order, unless another is writing.
    void drain(std::unique_lock<std::mutex> &held)
    {
        if (writing) return;
        writing = true;
        while (!order.empty() && order.front()->packed) {
            const std::shared_ptr<ZipBlock> b = order.front();
            order.pop_front();
            const bool skip = failed;
            held.unlock();
            const QString why = skip ? QString() : put(*b);
            b->input.clear();
            b->output.clear();
            held.lock();
            if (!why.isEmpty()) fail(why);
            room.notify_all();
        }
        writing = false;
        room.notify_all();
    }

    void run()
    {
        ZipPacker packer(level);
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            work.wait(held, [this] { return stopping || !todo.empty(); });
            if (stopping) break;
            const std::shared_ptr<ZipBlock> b = todo.front();
            todo.pop_front();
            held.unlock();
            packer.pack(*b);
            held.lock();
            b->packed = true;
            drain(held);
        }
    }

    // Hands the member's gathered bytes over as its next block: to a thread, or packed here
    // when it is the member's only block (a small part needs no thread).
    void handOver(bool last)
    {
        auto b = std::make_shared<ZipBlock>();
        b->input = std::exchange(pending, QByteArray());
        b->before = before;
        b->last = last;
        // Shared, not copied: the next block is primed with the end of this one.
        before = last ? QByteArray() : b->input;
        const bool here = last && !handedBefore;
        handedBefore = !last;
        if (here) inline_.pack(*b);
        std::unique_lock<std::mutex> held(lock);
        const size_t most = size_t(cap) * 2 + 2;
        room.wait(held, [this, most] { return order.size() < most || failed; });
        if (failed) return;
        order.push_back(b);
        if (here) {
            b->packed = true;
            drain(held);
            return;
        }
        todo.push_back(b);
        if (int(threads.size()) < cap && threads.size() < order.size()) threads.emplace_back([this] { run(); });
        work.notify_one();
    }

    // Waits until every block handed over is written (or, after a failure, given up).
    void settle()
    {
        std::unique_lock<std::mutex> held(lock);
        room.wait(held, [this] { return order.empty() && !writing; });
    }

    bool writeHere(const QByteArray &bytes)
    {
        if (out.write(bytes) != bytes.size()) {
            std::lock_guard<std::mutex> held(lock);
            fail(out.errorString());
            return false;
        }
        length += quint64(bytes.size());
        if (length > kZipMaxBytes) {
            std::lock_guard<std::mutex> held(lock);
            fail(zipTooLarge());
            return false;
        }
        return true;
    }
};

TZipStream::TZipStream(QIODevice &out, int level, int threads)
    : d_(std::make_unique<Impl>(out, level, threads > 0 ? threads : std::clamp(QThread::idealThreadCount() - 1, 1, 3)))
{
}

TZipStream::~TZipStream()
{
    {
        std::lock_guard<std::mutex> held(d_->lock);
        d_->stopping = true;
        d_->todo.clear();
        d_->failed = true;
    }
    d_->work.notify_all();
    for (std::thread &t : d_->threads) t.join();
}

bool TZipStream::Begin(const QString &name)
{
    if (d_->open && !End()) return false;
    if (d_->failed) return false;
    if (d_->members.size() >= kZipMaxMembers) {
        std::lock_guard<std::mutex> held(d_->lock);
        d_->fail(QStringLiteral("the archive holds more members than a zip file counts"));
        return false;
    }
    d_->member = ZipMemberEntry{};
    d_->member.name = name.toUtf8();
    d_->member.offset = d_->length;
    d_->member.crc = quint32(crc32(0L, Z_NULL, 0));
    d_->before.clear();
    d_->handedBefore = false;
    d_->open = true;
    return d_->writeHere(zipHeader(d_->member, false));
}

bool TZipStream::Write(const char *data, qsizetype size)
{
    if (!d_->open || d_->failed) return false;
    if (d_->pending.isEmpty()) d_->pending.reserve(std::min(size, kZipBlockBytes));
    while (size > 0) {
        const qsizetype step = std::min(size, kZipBlockBytes - d_->pending.size());
        d_->pending.append(data, step);
        data += step;
        size -= step;
        if (d_->pending.size() >= kZipBlockBytes) {
            d_->handOver(false);
            if (d_->failed) return false;
            d_->pending.reserve(std::min(size, kZipBlockBytes));
        }
    }
    return true;
}

bool TZipStream::Write(QByteArray &&bytes)
{
    // A stretch as large as a block goes over as one, uncopied.
    if (!d_->open || d_->failed || !d_->pending.isEmpty() || bytes.size() < kZipWindowBytes) return Write(bytes.constData(), bytes.size());
    d_->pending = std::move(bytes);
    d_->handOver(false);
    return !d_->failed;
}

bool TZipStream::End()
{
    if (!d_->open) return !d_->failed;
    d_->open = false;
    d_->handOver(true);
    d_->settle();
    if (d_->failed) return false;
    QByteArray sizes;
    zipPut32(sizes, d_->member.crc);
    zipPut32(sizes, quint32(d_->member.packed));
    zipPut32(sizes, quint32(d_->member.size));
    const qint64 end = qint64(d_->length);
    if (!d_->out.seek(qint64(d_->member.offset) + kZipLocalSizesAt) || d_->out.write(sizes) != sizes.size() || !d_->out.seek(end)) {
        std::lock_guard<std::mutex> held(d_->lock);
        d_->fail(d_->out.errorString());
        return false;
    }
    d_->members.append(d_->member);
    return true;
}

bool TZipStream::Close()
{
    if (d_->open && !End()) return false;
    if (d_->failed) return false;
    QByteArray list;
    for (const ZipMemberEntry &m : std::as_const(d_->members)) list += zipHeader(m, true);
    const quint64 listAt = d_->length;
    const quint16 count = quint16(d_->members.size());
    QByteArray end;
    zipPut32(end, kZipEndSig);
    zipPut16(end, 0);
    zipPut16(end, 0);
    zipPut16(end, count);
    zipPut16(end, count);
    zipPut32(end, quint32(list.size()));
    zipPut32(end, quint32(listAt));
    zipPut16(end, 0);
    return d_->writeHere(list) && d_->writeHere(end);
}

QString TZipStream::Error() const
{
    std::lock_guard<std::mutex> held(d_->lock);
    return d_->error;
}

bool TZipStream::Add(const QString &name, const QByteArray &content) { return Begin(name) && Write(content) && End(); }
