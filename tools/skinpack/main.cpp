// skinpack: makes skin containers.
//   skinpack pack <folder> <out>    every file of the folder, packed into one container
//   skinpack theme <theme> <out>    a skin drawn from a theme file (see SkinTheme.h)
//   skinpack bitmaps <folder>       the skin engine's own pictures, one BMP file each
#include "LzhEncode.h"
#include "SkinTheme.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cstdio>

namespace {

int Fail(const QString &text)
{
    std::fprintf(stderr, "skinpack: %s\n", qPrintable(text));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("bitmaps")) {
        for (const TSkinPackEntry &e : RenderSkinResources()) {
            QSaveFile out(args[2] + QLatin1Char('/') + e.first);
            if (!out.open(QIODevice::WriteOnly) || out.write(e.second) != e.second.size() || !out.commit())
                return Fail(out.fileName() + QStringLiteral(": ") + out.errorString());
        }
        return 0;
    }
    if (args.size() != 4 || (args[1] != QLatin1String("pack") && args[1] != QLatin1String("theme")))
        return Fail(QStringLiteral("usage: skinpack pack <folder> <out> | skinpack theme <theme file> <out> | skinpack bitmaps <folder>"));
    QByteArray packed;
    QString error;
    if (args[1] == QLatin1String("pack")) {
        if (!PackSkinFolder(args[2], packed, error)) return Fail(error);
    } else {
        QFile in(args[2]);
        if (!in.open(QIODevice::ReadOnly)) return Fail(args[2] + QStringLiteral(": ") + in.errorString());
        TSkinTheme theme;
        if (!ParseSkinTheme(in.read(64 * 1024), theme, error)) return Fail(args[2] + QStringLiteral(": ") + error);
        packed = LzhPack(SkinContainerImage(RenderSkinTheme(theme)));
    }
    QSaveFile out(args[3]);
    if (!out.open(QIODevice::WriteOnly) || out.write(packed) != packed.size() || !out.commit())
        return Fail(args[3] + QStringLiteral(": ") + out.errorString());
    return 0;
}
