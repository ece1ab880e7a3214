#pragma once
// What the traffic window shows: the bytes that went out and came in, kept only while
// someone asked to see them, and bounded so a long session cannot grow it without end.

#include <QByteArray>
#include <QString>
#include <functional>

class TCommTrafficLog {
public:
    static constexpr qsizetype MaxBytes = 64 * 1024;

    // Off by default: the driver's hot path then pays one flag test per call.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on) { enabled_ = on; }

    void AddIn(const QByteArray &bytes) { add(in_, bytes); }
    void AddOut(const QByteArray &bytes) { add(out_, bytes); }
    const QByteArray &In() const { return in_; }
    const QByteArray &Out() const { return out_; }
    void Clear()
    {
        in_.clear();
        out_.clear();
        if (changed) changed();
    }
    // The last count bytes shown as out never left the station (the port dropped them, or
    // closed under them): they are shown behind NotSentMark instead of as sent.
    void OutNotSent(qsizetype count)
    {
        if (!enabled_ || count <= 0 || out_.isEmpty()) return;
        count = qMin(count, out_.size());
        const QByteArray unsent = out_.right(count);
        out_.chop(count);
        out_ += NotSentMark;
        add(out_, unsent);
    }
    static constexpr const char *NotSentMark = "<NOT SENT>";
    // Printable form: bytes outside 0x20..0x7E as <XX>, CR as <CR> followed by a line break.
    static QString Printable(const QByteArray &bytes);

    std::function<void()> changed;

private:
    void add(QByteArray &to, const QByteArray &bytes)
    {
        if (!enabled_ || bytes.isEmpty()) return;
        to.append(bytes);
        if (to.size() > MaxBytes) to.remove(0, to.size() - MaxBytes);
        if (changed) changed();
    }
    bool enabled_ = false;
    QByteArray in_, out_;
};
