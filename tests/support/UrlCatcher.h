#pragma once
// Takes the desktop's web addresses while it lives, so that a test sees what the program
// asked to open and nothing reaches a real browser.

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char *scheme : {"http", "https"}) QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        for (const char *scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QStringList Opened;

public Q_SLOTS:
    void open(const QUrl &url) { Opened << url.toString(); }
};

// Takes the local files the program asks the desktop to open (a help file), so that a test
// sees which and nothing reaches a real viewer.
class LocalFileCatcher : public QObject {
    Q_OBJECT
public:
    LocalFileCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~LocalFileCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList Opened;

public Q_SLOTS:
    void open(const QUrl &url) { Opened << url.toLocalFile(); }
};
