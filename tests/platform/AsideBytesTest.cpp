// Bytes made on a thread of their own and handed on by the station's thread: every byte comes
// once and in order whatever sizes are taken, the maker runs on another thread, makes no more
// than the queue holds while nothing is taken, stops when the taker goes away midway, tells
// the taker from its event loop when bytes come after it found none, and a maker that failed
// or threw is told apart from one that ended whole.

#include "TestSupport.h"

#include "platform/AsideBytes.h"

#include <QCoreApplication>

#include <atomic>
#include <future>
#include <thread>

namespace {

// The maker's pieces: piece i is i + 1 copies of the letter 'a' + i % 26.
QByteArray asidePiece(int i) { return QByteArray(i + 1, char('a' + i % 26)); }

// Takes every byte until the making is over, `max` at a time.
QByteArray takeEverything(TAsideBytes &bytes, qint64 max)
{
    QByteArray out;
    while (!bytes.Over()) {
        out += bytes.Take(max);
        bytes.Await(50);
    }
    return out;
}

TEST(AsideBytes, EveryByteComesOnceInOrderMadeOnAnotherThread)
{
    QByteArray want;
    for (int i = 0; i < 300; ++i) want += asidePiece(i);
    for (const qint64 max : {qint64(1), qint64(7), qint64(4096), qint64(1) << 30}) {
        std::thread::id maker;
        TAsideBytes bytes(
            [&maker](TAsideBytes::Sink &sink, QString &) {
                maker = std::this_thread::get_id();
                for (int i = 0; i < 300; ++i)
                    if (!sink.Put(asidePiece(i))) return false;
                return sink.Put(QByteArray()); // an empty piece is no piece
            },
            1000);
        EXPECT_EQ(takeEverything(bytes, max), want) << max;
        EXPECT_FALSE(bytes.Failed()) << max;
        EXPECT_TRUE(bytes.Ready()) << max;
        EXPECT_TRUE(bytes.Take(max).isEmpty()) << max;
        EXPECT_NE(maker, std::this_thread::get_id()) << max;
        EXPECT_NE(maker, std::thread::id()) << max;
    }
}

// While nothing is taken the maker waits with no more than the queue holds; taking lets it go
// on. A piece larger than the queue goes once the queue is empty.
TEST(AsideBytes, NothingTakenHoldsTheMakerAtTheQueuesSize)
{
    std::atomic<int> begun{0}, put{0};
    TAsideBytes bytes(
        [&](TAsideBytes::Sink &sink, QString &) {
            for (int i = 0; i < 40; ++i) {
                ++begun;
                if (!sink.Put(QByteArray(i == 20 ? 5000 : 100, 'x'))) return false;
                ++put;
            }
            return true;
        },
        1000);
    ASSERT_TRUE(PumpUntil([&] { return begun == put + 1 && put == 10; }, 10000));
    EXPECT_EQ(bytes.Take(1 << 20).size(), 1000);
    ASSERT_TRUE(PumpUntil([&] { return begun == put + 1 && put == 20; }, 10000));
    EXPECT_EQ(bytes.Take(1 << 20).size(), 1000);
    // The large piece alone, then the rest.
    ASSERT_TRUE(PumpUntil([&] { return put >= 21; }, 10000));
    EXPECT_EQ(takeEverything(bytes, 1 << 20).size(), 5000 + 19 * 100);
    EXPECT_EQ(put.load(), 40);
}

// A taker that goes away midway stops the maker (its piece is refused) and does not wait for
// the rest of the bytes; a wake posted for it is dropped with it.
TEST(AsideBytes, GoingAwayMidwayStopsTheMaker)
{
    std::atomic<bool> refused{false};
    int woken = 0;
    {
        TAsideBytes bytes(
            [&](TAsideBytes::Sink &sink, QString &) {
                for (;;) {
                    if (!sink.Put(QByteArray(64, 'y'))) {
                        refused = true;
                        return false;
                    }
                }
            },
            256);
        bytes.SetWaker([&woken] { ++woken; });
        while (!bytes.Ready()) bytes.Await(50);
        EXPECT_FALSE(bytes.Take(100).isEmpty());
        // Every byte at hand taken, the taker asked and found none: the maker's next piece
        // posts a wake, and the taker goes before its event loop turns.
        while (!bytes.Take(1 << 20).isEmpty()) {
        }
        while (!bytes.Ready()) bytes.Await(50);
    }
    EXPECT_TRUE(refused);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(woken, 0);
}

// The taker, having found no byte, is told on its own thread from its event loop once bytes
// come, and again once the making has ended.
TEST(AsideBytes, TheTakerIsWokenOnItsThreadWhenBytesCome)
{
    std::promise<void> gate, last;
    std::shared_future<void> open = gate.get_future().share(), end = last.get_future().share();
    std::thread::id wokenOn;
    int woken = 0;
    TAsideBytes bytes([open, end](TAsideBytes::Sink &sink, QString &) {
        open.wait();
        if (!sink.Put("first")) return false;
        end.wait();
        return true;
    });
    bytes.SetWaker([&] {
        ++woken;
        wokenOn = std::this_thread::get_id();
    });
    EXPECT_FALSE(bytes.Ready());
    gate.set_value();
    ASSERT_TRUE(PumpUntil([&] { return woken == 1; }, 10000));
    EXPECT_EQ(wokenOn, std::this_thread::get_id());
    EXPECT_EQ(bytes.Take(100), "first");
    // Found none again: the end wakes it once more.
    EXPECT_TRUE(bytes.Take(100).isEmpty());
    last.set_value();
    ASSERT_TRUE(PumpUntil([&] { return woken == 2; }, 10000));
    EXPECT_TRUE(bytes.Over());
    EXPECT_FALSE(bytes.Failed());
}

TEST(AsideBytes, AFailedOrThrowingMakerIsToldApartWithItsNote)
{
    const struct {
        const char *what;
        TAsideBytes::Maker make;
        bool failed;
        QString note;
    } cases[] = {
        {"whole with a note",
         [](TAsideBytes::Sink &sink, QString &note) {
             note = "met a blank record";
             return sink.Put("page");
         },
         false, "met a blank record"},
        {"failed midway",
         [](TAsideBytes::Sink &sink, QString &note) {
             sink.Put("pa");
             note = "the connection was lost";
             return false;
         },
         true, "the connection was lost"},
        {"threw",
         [](TAsideBytes::Sink &sink, QString &) -> bool {
             sink.Put("pa");
             throw std::runtime_error("out of memory");
         },
         true, "out of memory"},
    };
    for (const auto &c : cases) {
        TAsideBytes bytes(c.make);
        const QByteArray got = takeEverything(bytes, 1 << 20);
        EXPECT_EQ(got, c.failed ? QByteArray("pa") : QByteArray("page")) << c.what;
        EXPECT_EQ(bytes.Failed(), c.failed) << c.what;
        EXPECT_EQ(bytes.Note(), c.note) << c.what;
    }
}

} // namespace
