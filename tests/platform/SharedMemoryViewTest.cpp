// Shared views for companion programs, and which step a failure stopped at (the start-up
// log names the object or the view).

#include "platform/SharedMemoryView.h"

#include <QString>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

TEST(SharedMemoryView, MadeOrFailedAtTheObjectOrAtTheView)
{
    const QString name = QStringLiteral("st_view_test_%1").arg(::getpid());
    struct Case {
        QString name;
        std::size_t size;
        bool ok;
        SharedMemoryView::Failure failure;
    } cases[] = {
        {name, 10000, true, SharedMemoryView::Failure::None},
        {QStringLiteral("no/such/folder"), 10000, false, SharedMemoryView::Failure::Object},
        {name, 0, false, SharedMemoryView::Failure::View}, // no view of zero bytes
    };
    for (const Case &c : cases) {
        SharedMemoryView v;
        EXPECT_EQ(v.Create(c.name, c.size), c.ok) << c.name.toStdString() << " " << c.size;
        EXPECT_EQ(v.failure(), c.failure) << c.name.toStdString() << " " << c.size;
        EXPECT_EQ(v.data() != nullptr, c.ok);
        EXPECT_EQ(v.errorText().isEmpty(), c.ok);
    }
    ::shm_unlink(("/" + name.toLocal8Bit()).constData());
}
