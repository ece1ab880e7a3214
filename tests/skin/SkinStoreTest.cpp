// The skin store: item names, copies between stores, the ten built-in skins and taking an
// item as the main form's skin.
#include "LzhEncode.h"
#include "platform/MessageBox.h"
#include "skin/data/SkinData.h"
#include "skin/container/SkinReader.h"
#include "skin/container/SkinStore.h"

#include <QImage>
#include <QSet>
#include <QtEndian>
#include <gtest/gtest.h>

// Checks how a TSkinStore names, renames and copies its items, and that the bytes of an item are a
// packed container which TSkinReader can open and TSkinData can take over. FillBuiltInSkins
// supplies the items for the last two tests, which read them back through those classes. Each test
// has its own stores; only the message box responder is shared, so the test that provokes a
// refusal sets it and removes it again.
TEST(SkinStore, ItemsAreNamedByTheirIdAndIdsAreNotReused)
{
    TSkinStore store;
    TSkinCollection &items = store.Store();
    EXPECT_EQ(items.Add().Name(), "SkinItem0");
    EXPECT_EQ(items.Add().Name(), "SkinItem1");
    items.Delete(1);
    EXPECT_EQ(items.Add().Name(), "SkinItem2");
    EXPECT_EQ(items.Item(1).GetDisplayName(), "SkinItem2");
}

TEST(SkinStore, RenamingToAnotherItemsNameIsRefused)
{
    TSkinStore store;
    TSkinCollectionItem &first = store.Store().Add();
    // The reference to the first item is used after this second Add, so growing the collection
    // must not move existing items.
    store.Store().Add();
    QString error;
    // An item may be given the name it already has; the search for duplicates must not count the
    // item itself.
    EXPECT_TRUE(first.SetName("SkinItem0", error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(first.SetName("SkinItem1", error));
    EXPECT_EQ(error, "The name SkinItem1 is already used.");
    EXPECT_EQ(first.Name(), "SkinItem0");
    EXPECT_TRUE(first.SetName("Blue", error));
    EXPECT_EQ(first.Name(), "Blue");
}

TEST(SkinStore, AnEmptyItemFailsTheContainerCheck)
{
    TSkinStore store;
    const TSkinCollectionItem &item = store.Store().Add();
    EXPECT_EQ(item.DataSize(), 0);
    // An empty item is refused with a box, which needs an answer without a user.
    MsgBox::SetResponder([](const MsgBox::Request &) { return 0; });
    MsgBox::TakeShown();
    TSkinReader reader;
    EXPECT_FALSE(reader.LoadContainer(item.Data()));
    EXPECT_EQ(MsgBox::TakeShown().size(), 1);
    MsgBox::SetResponder(nullptr);
}

TEST(SkinStore, AssigningCopiesNamesAndBytes)
{
    TSkinStore from, to;
    TSkinCollectionItem &a = from.Store().Add();
    a.SetData("packed a");
    QString error;
    ASSERT_TRUE(a.SetName("Alpha", error));
    from.Store().Add().SetData("packed b");
    // This item must be replaced, not kept: the count after the copy is 2, not 3.
    to.Store().Add();
    to.SetStore(from.Store());
    ASSERT_EQ(to.Store().Count(), 2);
    EXPECT_EQ(to.Store().Item(0).Name(), "Alpha");
    EXPECT_EQ(to.Store().Item(0).Data(), "packed a");
    EXPECT_EQ(to.Store().Item(1).Name(), "SkinItem1");
    EXPECT_EQ(to.Store().Item(1).DataSize(), 8);
}

TEST(SkinStore, TheTenBuiltInSkinsAreCompleteContainers)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    ASSERT_EQ(store.Store().Count(), 10);
    QSet<QString> skinNames;
    for (int i = 0; i < 10; ++i) {
        const TSkinCollectionItem &item = store.Store().Item(i);
        EXPECT_EQ(item.Name(), QStringLiteral("SkinItem%1").arg(i));
        TSkinReader reader;
        ASSERT_TRUE(reader.LoadContainer(item.Data())) << i;
        QString iniName;
        const QString ini = QString::fromUtf8(reader.ExtractEntryContaining(".ini", iniName));
        EXPECT_EQ(iniName, "skin.ini");
        EXPECT_TRUE(ini.contains("[TitlebarSkin]")) << i;
        const qsizetype at = ini.indexOf("SkinName=");
        // Collects the text from "SkinName=" up to the carriage return. Two skins with the same
        // name would merge in the set and leave fewer than 10.
        skinNames.insert(ini.mid(at, ini.indexOf('\r', at) - at));
        int bitmaps = 0;
        for (const QString &name : reader.Names()) {
            if (!name.endsWith(".bmp")) continue;
            ++bitmaps;
            // The reader gives names in lower case while the ini may spell them otherwise, so the
            // comparison ignores case.
            EXPECT_TRUE(ini.contains("=" + name, Qt::CaseInsensitive)) << name.toStdString() << " is not used by skin " << i;
            const QByteArray bmp = reader.ExtractEntry(name);
            QImage image;
            EXPECT_TRUE(image.loadFromData(bmp, "BMP")) << name.toStdString();
            // Guards the read below: the bit depth of a BMP is the 16-bit value at offset 28, in
            // bytes 28 and 29.
            ASSERT_GT(bmp.size(), 30);
            EXPECT_EQ(qFromLittleEndian<quint16>(bmp.constData() + 28), 24) << name.toStdString() << " is not 24-bit";
        }
        EXPECT_GE(bitmaps, 33) << i;
        EXPECT_LE(bitmaps, 57) << i;
    }
    EXPECT_EQ(skinNames.size(), 10);
}

TEST(SkinStore, LoadSkinFromStoreTakesTheItemsBytes)
{
    TSkinStore store;
    FillBuiltInSkins(store);
    TSkinData data;
    data.LoadSkinFromStore(store, 3);
    ASSERT_FALSE(data.Empty());
    const QString name = data.SkinName;
    EXPECT_EQ(data.SkinStream(), store.Store().Item(3).Data());
    // With ten items the valid indexes are 0 to 9. The nearest ones outside, 10 and -1, must leave
    // the loaded skin in place, both its name and its bytes.
    for (int outside : {10, -1}) {
        data.LoadSkinFromStore(store, outside);
        EXPECT_EQ(data.SkinName, name);
        EXPECT_EQ(data.SkinStream(), store.Store().Item(3).Data());
    }
}
