#pragma once
// The notification tests' peers on 127.0.0.1, each a Python program of tests/support/notify
// started by the test: the SMTP server on aiosmtpd and the HTTP stub that plays the web-mail
// page, the SMS gateway and a proxy. Each records what it got as JSON lines in a file.

#include "TestSupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

class TPythonPeer {
public:
    // script: a file name of tests/support/notify; extra: its options after the log file.
    explicit TPythonPeer(const QString &script, const QStringList &extra = {})
    {
        log_ = dir_.filePath(QStringLiteral("peer.log"));
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(STATION_SOURCE_DIR "/tests/support/notify/") + script, log_} + extra);
        PumpUntil([&] {
            out_ += process_.readAllStandardOutput();
            return out_.contains('\n') || process_.state() == QProcess::NotRunning;
        }, 20000);
        if (out_.startsWith("READY ")) port_ = quint16(out_.mid(6).trimmed().toUInt());
        if (!port_) error = QString::fromUtf8(out_ + process_.readAllStandardError());
    }
    ~TPythonPeer()
    {
        process_.kill();
        process_.waitForFinished(10000);
    }
    bool ok() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString url(const QString &path = QString()) const { return QStringLiteral("http://127.0.0.1:%1").arg(port_) + path; }
    // What the peer recorded, one object per request or message; with a suffix, the JSON
    // lines of the file named by the log's name and that suffix.
    QList<QJsonObject> records(const QString &suffix = QString()) const
    {
        QList<QJsonObject> out;
        QFile f(log_ + suffix);
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty()) out << QJsonDocument::fromJson(line).object();
        return out;
    }
    QString error;

private:
    QTemporaryDir dir_;
    QString log_;
    QProcess process_;
    QByteArray out_;
    quint16 port_ = 0;
};

inline bool AiosmtpdMissing(std::string &why)
{
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import aiosmtpd")}) != 0)
        why = "python3-aiosmtpd is not installed (tools/deps.sh installs it)";
    return !why.empty();
}
