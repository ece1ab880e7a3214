#pragma once
// Stands in for the CCTV program: it answers the flag files in its folder by deleting each
// one and leaving the channel's bitmap beside it. It answers when told, so a test decides
// how many of the station's polls pass before the picture comes.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

class FakeCctvResponder {
public:
    explicit FakeCctvResponder(QString folder) : folder_(std::move(folder)) {}

    // The flags waiting, by base name ("_Cam03").
    QStringList Waiting() const
    {
        QStringList out;
        for (const QString &f : QDir(folder_).entryList({QStringLiteral("*.flg")}, QDir::Files)) out << f.chopped(4);
        return out;
    }
    // The content of a waiting flag.
    QByteArray FlagText(const QString &base) const
    {
        QFile f(folder_ + base + QStringLiteral(".flg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Answers every waiting flag: with a picture of the given colour, with no bitmap at all,
    // or with a file that is no picture.
    enum class Answer { Picture, NoBitmap, NotAPicture };
    int AnswerAll(Answer how = Answer::Picture, QColor colour = Qt::red)
    {
        int n = 0;
        for (const QString &base : Waiting()) {
            const QString bmp = folder_ + base + QStringLiteral(".bmp");
            QFile::remove(bmp);
            if (how == Answer::Picture) {
                QImage image(64, 48, QImage::Format_RGB32);
                image.fill(colour);
                image.save(bmp, "BMP");
            } else if (how == Answer::NotAPicture) {
                QFile f(bmp);
                if (f.open(QIODevice::WriteOnly)) f.write("this is no bitmap");
            }
            QFile::remove(folder_ + base + QStringLiteral(".flg"));
            ++n;
        }
        return n;
    }

private:
    QString folder_;
};
