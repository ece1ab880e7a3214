// What the reader scan list leaves out at a networked server's start reaches the server
// window's memo, not only the log: a reader numbered above 16 on a line without a bus
// switcher, and the station the list is filtered by.

#include "AutoLoginServer.h"
#include "TestSupport.h"

#include "app/KamuWinMain.h"

#include <utility>

TEST(ServerMemoScanList, AReaderLeftOutOfTheScanAndTheStationFilterAreToldInTheServersMemo)
{
    SKIP_WITHOUT_POSTGRES();
    for (const bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "one station's readers" : "every reader");
        TAutoLoginServer station("[Server]\r\nCSMode=S\r\nServerPort=0\r\n" + QByteArray(filtered ? "StationID=ST1\r\n" : ""));
        LoggedInForm *form = station.Form.get();
        ASSERT_NE(form, nullptr);
        for (const auto &[tag, unit] : {std::pair{"R1", "1"}, std::pair{"R17", "17"}}) {
            const QVariantMap row{{QStringLiteral("t"), QString::fromLatin1(tag)}, {QStringLiteral("u"), QString::fromLatin1(unit)}};
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into rdrmain (Tag_Name, Logical_Point, Controller_Type, Active) values (:t, :u, 'OV5500', 'Y')"),
                                     row, false));
            ASSERT_TRUE(form->RunSQL(QStringLiteral("insert into comm_station (device_name, station_id) values (:t, 'ST1')"), row, false));
        }
        form->ShowStart();
        ASSERT_FALSE(form->ExitRequested());
        const QStringList memo = form->ServerMemoLines();
        const QString all = memo.join(QLatin1Char('|'));
        EXPECT_EQ(memo.filter(QStringLiteral("M.BuildR: reader R17 unit 17 is left out of the scan: it would be addressed as unit 1 "
                                             "of the serial line, the unit of reader R1"))
                      .size(),
                  1)
            << all.toStdString();
        EXPECT_EQ(memo.contains(QStringLiteral("Filtered by StationID: ST1")), filtered) << all.toStdString();
        form->FreeThemUp();
    }
}
