#include "platform/ZipStream.h"
#include "platform/DurableFile.h"

#include "SmallDisk.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>
#include <random>
#include <zip.h>

namespace {

class ZipStreamTest : public ProgramFolderTest {};

// Every member of the archive as libzip reads it (each read to its end, where its check is
// made); empty with the reason when the archive or a member cannot be read.
QMap<QString, QByteArray> membersOf(const QString &path, QString *why)
{
    QMap<QString, QByteArray> out;
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) {
        *why = QStringLiteral("not an archive: %1").arg(code);
        return {};
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_file_t *f = zip_fopen_index(zip, zip_uint64_t(i), 0);
        if (!f) {
            *why = QString::fromUtf8(zip_strerror(zip));
            zip_close(zip);
            return {};
        }
        QByteArray content;
        char buffer[1 << 16];
        zip_int64_t got = 0;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) content.append(buffer, qsizetype(got));
        if (got < 0) *why = QString::fromUtf8(zip_file_strerror(f));
        zip_fclose(f);
        if (got < 0) {
            zip_close(zip);
            return {};
        }
        out.insert(QString::fromUtf8(zip_get_name(zip, zip_uint64_t(i), 0)), content);
    }
    zip_close(zip);
    return out;
}

QByteArray randomBytes(qsizetype n, unsigned seed)
{
    std::mt19937 rng(seed);
    QByteArray b(n, Qt::Uninitialized);
    for (char &c : b) c = char(rng());
    return b;
}

QByteArray markup(qsizetype n)
{
    QByteArray b;
    for (int i = 0; b.size() < n; ++i) b += "<row r=\"" + QByteArray::number(i) + "\"><c t=\"inlineStr\"><is><t>Holder " + QByteArray::number(i * 7919 % 100003) + "</t></is></c></row>";
    b.truncate(n);
    return b;
}

// Members around the size of a block and well beyond it, given in pieces of every size, read
// back whole by libzip for any number of packing threads, and the same archive whatever the
// number of threads.
TEST_F(ZipStreamTest, MembersOfEverySizeReadBackWhole)
{
    const qsizetype block = qsizetype(1) << 17;
    const struct {
        const char *name;
        QByteArray content;
    } members[] = {
        {"empty", QByteArray()},
        {"one byte", "x"},
        {"a block less one", markup(block - 1)},
        {"one block", markup(block)},
        {"a block and one", markup(block + 1)},
        {"many blocks of markup", markup(5 * block + 12345)},
        {"many blocks that do not pack", randomBytes(3 * block + 7, 5)},
        {"dir/nested name é.xml", "<a/>"},
    };
    QByteArray first;
    for (const int threads : {1, 2, 4}) {
        SCOPED_TRACE(threads);
        const QString path = folder.file(QStringLiteral("t%1.zip").arg(threads));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            TZipStream zip(file, 1, threads);
            std::mt19937 rng(7);
            for (const auto &m : members) {
                ASSERT_TRUE(zip.Begin(QString::fromUtf8(m.name))) << zip.Error().toStdString();
                // Given in pieces of 1 byte to three blocks.
                for (qsizetype at = 0; at < m.content.size();) {
                    const qsizetype piece = std::min<qsizetype>(m.content.size() - at, 1 + qsizetype(rng() % (3 * block)));
                    ASSERT_TRUE(zip.Write(m.content.constData() + at, piece)) << zip.Error().toStdString();
                    at += piece;
                }
            }
            ASSERT_TRUE(zip.Close()) << zip.Error().toStdString();
        }
        QString why;
        const QMap<QString, QByteArray> back = membersOf(path, &why);
        ASSERT_EQ(back.size(), int(std::size(members))) << why.toStdString();
        for (const auto &m : members) EXPECT_TRUE(back.value(QString::fromUtf8(m.name)) == m.content) << m.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (first.isEmpty())
            first = bytes;
        else
            EXPECT_TRUE(bytes == first);
        // Markup packs: the archive is far smaller than what it holds.
        EXPECT_LT(bytes.size(), 4 * block + 16 * 1024);
    }
}

// A write the system refuses part-way (in a header, in a member, in the list of members)
// fails the stream with the system's reason, and the stream ends cleanly.
TEST_F(ZipStreamTest, ARefusedWriteIsNamed)
{
    const QByteArray big = randomBytes(qsizetype(1) << 20, 11);
    for (const qint64 limit : {qint64(20), qint64(64 << 10), qint64((1 << 20) + 100)}) {
        SCOPED_TRACE(limit);
        QFile file(folder.file(QStringLiteral("limited.zip")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        bool ok = true;
        QString error;
        {
            const TFileSizeLimit fileLimit(limit);
            TWholeWrites out(file);
            TZipStream zip(out, 1, 3);
            ok = zip.Add(QStringLiteral("a"), big) && zip.Add(QStringLiteral("b"), big.left(1000)) && zip.Close();
            error = zip.Error();
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains(QLatin1String("File too large"))) << error.toStdString();
    }
}

} // namespace
