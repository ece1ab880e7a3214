// Services published as interfaces: found by their type, replaced and withdrawn by their
// owner, and an interface asked for that nobody publishes reported by name and asker.

#include "TestSupport.h"
#include "core/Globals.h"
#include "core/TypedServices.h"

namespace {
// The registry finds a service by this type; ServiceName is the text that its log lines and lists
// show.
struct IDoorWindowsForTest {
    static constexpr const char *ServiceName = "IDoorWindowsForTest";
    virtual ~IDoorWindowsForTest() = default;
    virtual QString Open(const QString &tag) = 0;
};
// A second interface, to show that publishing or withdrawing one leaves the other alone.
struct ILampsForTest {
    static constexpr const char *ServiceName = "ILampsForTest";
    virtual ~ILampsForTest() = default;
    virtual int Count() = 0;
};
// The prefix in the answer tells which of two published objects was reached.
struct TDoorWindowsForTest final : IDoorWindowsForTest {
    explicit TDoorWindowsForTest(QString prefix) : Prefix(std::move(prefix)) {}
    QString Open(const QString &tag) override { return Prefix + tag; }
    QString Prefix;
};
struct TLampsForTest final : ILampsForTest {
    int Count() override { return 3; }
};
} // namespace

TEST(TypedServices, AServiceIsFoundByItsInterfaceAndWithdrawnOnlyByItsOwnObject)
{
    TempProgramFolder folder;
    DebugLevel = 999;
    ClearTypedServices();
    // Asking for an unpublished interface gives null and logs its name, so a caller has to test
    // the result before using it.
    EXPECT_EQ(Service<IDoorWindowsForTest>(), nullptr);
    EXPECT_FALSE(folder.logLines().filter("<Service> not published: IDoorWindowsForTest").isEmpty());

    TDoorWindowsForTest first("A:"), second("B:");
    TLampsForTest lamps;
    PublishService<IDoorWindowsForTest>(&first, "InstallFirst");
    PublishService<ILampsForTest>(&lamps, "InstallLamps");
    ASSERT_NE(Service<IDoorWindowsForTest>(), nullptr);
    EXPECT_EQ(Service<IDoorWindowsForTest>()->Open("D1"), "A:D1");
    EXPECT_EQ(Service<ILampsForTest>()->Count(), 3);

    // A later publisher replaces the first; the first one's withdrawal leaves it in place.
    PublishService<IDoorWindowsForTest>(&second, "InstallSecond");
    // Withdrawal names the object as well as the interface. An owner that goes late therefore
    // cannot remove the one that has taken its place.
    WithdrawService<IDoorWindowsForTest>(&first);
    ASSERT_NE(Service<IDoorWindowsForTest>(), nullptr);
    EXPECT_EQ(Service<IDoorWindowsForTest>()->Open("D1"), "B:D1");
    // The replaced publisher's name has gone with its object: one interface has one entry, under
    // the latest publisher.
    EXPECT_EQ(PublishedServices(), (QStringList{"IDoorWindowsForTest (by InstallSecond)", "ILampsForTest (by InstallLamps)"}));

    WithdrawService<IDoorWindowsForTest>(&second);
    EXPECT_EQ(ServiceIfPublished<IDoorWindowsForTest>(), nullptr);
    // Asked for while none is published: noted for the walks over every window, unless the
    // asker takes the service as optional.
    TakeMissedServices();
    EXPECT_EQ(Service<IDoorWindowsForTest>(), nullptr);
    EXPECT_EQ(ServiceIfPublished<IDoorWindowsForTest>(), nullptr);
    EXPECT_EQ(Service<ILampsForTest>(), &lamps);
    EXPECT_EQ(Service<IDoorWindowsForTest>(), nullptr);
    // Of the four requests above, two count: the optional one is not noted and the lamps are
    // found. Repeats are kept, one entry for each failed request, unlike the askers in the next
    // test.
    EXPECT_EQ(TakeMissedServices(), (QStringList{"IDoorWindowsForTest", "IDoorWindowsForTest"}));
    EXPECT_TRUE(TakeMissedServices().isEmpty());
    EXPECT_EQ(Service<ILampsForTest>(), &lamps);
    // Publishing null works as a withdrawal: the interface vanishes from the list instead of
    // staying there without an object.
    PublishService<ILampsForTest>(nullptr, "InstallLamps");
    EXPECT_EQ(ServiceIfPublished<ILampsForTest>(), nullptr);
    EXPECT_TRUE(PublishedServices().isEmpty());
    ClearTypedServices();
}

// NeedService only records who wants an interface. UnpublishedServices compares these needs with
// what is published at the moment it is called, so the needs may be stated before the publisher
// exists.
TEST(TypedServices, AnInterfaceAskedForThatNobodyPublishesIsReportedWithItsAskers)
{
    ClearTypedServices();
    // Declared outside the loop, as lamps is, because the registry keeps the pointers after a pass
    // has ended.
    TDoorWindowsForTest doors("A:");
    struct Case {
        const char *what;
        bool publishDoors, publishLamps;
        QStringList missing;
    } cases[] = {
        {"nothing published", false, false,
         {"IDoorWindowsForTest (asked by InstallCards, InstallReaders)", "ILampsForTest (asked by InstallCards)"}},
        {"one of two published", true, false, {"ILampsForTest (asked by InstallCards)"}},
        {"both published", true, true, {}},
    };
    TLampsForTest lamps;
    for (const Case &c : cases) {
        // Without this, the doors published in the second case would still be there in the third.
        ClearTypedServices();
        NeedService<IDoorWindowsForTest>("InstallCards");
        NeedService<IDoorWindowsForTest>("InstallReaders");
        NeedService<IDoorWindowsForTest>("InstallCards"); // asked twice, named once
        NeedService<ILampsForTest>("InstallCards");
        if (c.publishDoors) PublishService<IDoorWindowsForTest>(&doors, "InstallDoors");
        if (c.publishLamps) PublishService<ILampsForTest>(&lamps, "InstallLamps");
        EXPECT_EQ(UnpublishedServices(), c.missing) << c.what;
    }
    // A publisher that goes makes its askers' need show again.
    WithdrawService<ILampsForTest>(&lamps);
    // Builds on the last case, which left both services published and all needs recorded: with the
    // lamps withdrawn only their asker shows, while the doors are still served.
    EXPECT_EQ(UnpublishedServices(), QStringList{"ILampsForTest (asked by InstallCards)"});
    ClearTypedServices();
}
