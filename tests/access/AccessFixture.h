#pragma once
// A station database of either kind with helpers to make timers, time zones, readers with
// all their slots, access level rows and points, and the message boxes answered in place
// of a person.

#include "KindDb.h"
#include "TestSupport.h"

#include "access/SlotCompiler.h"
#include "core/LocalText.h"
#include "core/StationServices.h"
#include "platform/MessageBox.h"

#include <memory>

class AccessKindTest : public StationKindTest {
protected:

    void timer(const QString &tag, const QString &s1 = "0800", const QString &e1 = "1800")
    {
        auto t = [this](const QString &hhmm) { return server() ? hhmm : hhmm.left(2) + ":" + hhmm.mid(2); };
        ASSERT_TRUE(kind->exec("insert into timers (Tag_Name, StartTimer1, EndTimer1, StartTimer2, EndTimer2) "
                               "values (:t, :s1, :e1, :s2, :e2)",
                               {{"t", tag}, {"s1", t(s1)}, {"e1", t(e1)}, {"s2", t("0000")}, {"e2", t("0000")}}));
    }
    // A zone with the day timers Sunday to Holiday; fewer than eight repeat the last one.
    void zone(const QString &tag, QStringList days)
    {
        while (days.size() < 8) days << days.last();
        QVariantMap p{{"z", tag}};
        for (int i = 0; i < 8; ++i) p["d" + QString::number(i)] = days[i];
        ASSERT_TRUE(kind->exec("insert into tzones (Tag_Name, Sunday_Timer, Monday_Timer, Tuesday_Timer, Wednesday_Timer, "
                               "Thursday_Timer, Friday_Timer, Saturday_Timer, Holiday_Timer) "
                               "values (:z, :d0, :d1, :d2, :d3, :d4, :d5, :d6, :d7)",
                               p));
    }
    // A reader with every zone field "No Acc" and every timer slot "No Entry", then the
    // given columns.
    void reader(const QString &tag, const QString &type, const QVariantMap &cols = {})
    {
        QVariantMap v;
        for (int i = 0; i < 10; ++i) v["Acc_TZ" + QString::number(i)] = "No Acc";
        for (int i = 0; i < 10; ++i) v["Pin_EntryTZ" + QString::number(i)] = "No Acc";
        for (int i = 0; i < 24; ++i) v["Timer" + QString::number(i)] = "No Entry";
        v["Auto_LR_TZ"] = "No Acc";
        v["Auto_Pin_TZ"] = "No Acc";
        for (auto it = cols.begin(); it != cols.end(); ++it) v[it.key()] = it.value();
        v["Tag_Name"] = tag;
        v["Controller_Type"] = type;
        QStringList names, marks;
        QVariantMap p;
        for (auto it = v.begin(); it != v.end(); ++it) {
            names << it.key();
            marks << ":p" + QString::number(p.size());
            p[marks.last().mid(1)] = it.value();
        }
        ASSERT_TRUE(kind->exec("insert into rdrmain (" + names.join(',') + ") values (" + marks.join(',') + ")", p));
    }
    void level(const QString &levelTag, const QString &readerTag, const QString &zoneTag)
    {
        kind->exec("insert into accmain (tag_name, description) values (:l, :l)", {{"l", levelTag}});
        ASSERT_TRUE(kind->exec("insert into acclvl (acc_tag, reader_tag, acc_Tz) values (:l, :r, :z)",
                               {{"l", levelTag}, {"r", readerTag}, {"z", zoneTag}}));
    }
    TReaderSlots slots(const QString &tag)
    {
        TSlotCompiler c(db);
        const auto r = c.ReadSlots(tag);
        EXPECT_TRUE(r.has_value()) << tag.toStdString();
        return r.value_or(TReaderSlots{});
    }
    // The timer slots up to the last one used.
    QStringList timersOf(const QString &tag)
    {
        const TReaderSlots r = slots(tag);
        QStringList t(r.Timer.begin(), r.Timer.end());
        while (!t.isEmpty() && t.last() == "No Entry") t.removeLast();
        return t;
    }
    QStringList zonesOf(const QString &tag)
    {
        const TReaderSlots r = slots(tag);
        return QStringList(r.AccTZ.begin(), r.AccTZ.end());
    }

};
