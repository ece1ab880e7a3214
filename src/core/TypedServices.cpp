/*
 * Keeps one table, keyed by interface type, of which object serves each interface and which
 * libraries asked for it. The templates in the header turn a type into its key and name, and the
 * functions here work on untyped pointers. Publishing and needing may come in either order, since
 * each creates the entry if it is absent. The table does not own the objects, so a publisher must
 * withdraw its own before destroying it.
 */
#include "core/TypedServices.h"

#include "core/Logger.h"

#include <map>

namespace {
struct TTypedServiceEntry {
    QString Name;
    void *Impl = nullptr;
    QString By;
    QStringList AskedBy;
};

std::map<std::type_index, TTypedServiceEntry> &typedServiceTable()
{
    // Built on first use, so a call made during static initialisation still finds a constructed
    // table.
    static std::map<std::type_index, TTypedServiceEntry> table;
    return table;
}

QStringList &missedServices()
{
    static QStringList missed;
    return missed;
}
// An unattended station never collects an unbounded record.
constexpr int MaxMissedServices = 1000;
} // namespace

namespace typed_services_detail {
void Publish(std::type_index type, const char *name, void *impl, const QString &by)
{
    // Reuses an existing entry, which keeps the AskedBy names noted before the service was
    // published.
    TTypedServiceEntry &e = typedServiceTable()[type];
    e.Name = QLatin1String(name);
    e.Impl = impl;
    e.By = impl ? by : QString();
}

void Withdraw(std::type_index type, void *impl)
{
    const auto it = typedServiceTable().find(type);
    // An owner that leaves late must not remove the object that has replaced its own.
    if (it == typedServiceTable().end() || it->second.Impl != impl) return;
    // The entry itself stays, so a service withdrawn while still needed shows up in
    // UnpublishedServices.
    it->second.Impl = nullptr;
    it->second.By.clear();
}

void *Find(std::type_index type, const char *name, bool logMissing)
{
    const auto it = typedServiceTable().find(type);
    if (it != typedServiceTable().end() && it->second.Impl) return it->second.Impl;
    if (logMissing) {
        DText(999, QStringLiteral("<Service> not published: ") + QLatin1String(name));
        // At 1000 names the oldest makes room for the newest. Repeated misses of one service are
        // each recorded.
        if (missedServices().size() >= MaxMissedServices) missedServices().removeFirst();
        missedServices() << QLatin1String(name);
    }
    return nullptr;
}

void Need(std::type_index type, const char *name, const QString &by)
{
    TTypedServiceEntry &e = typedServiceTable()[type];
    e.Name = QLatin1String(name);
    if (!e.AskedBy.contains(by)) e.AskedBy << by;
}
} // namespace typed_services_detail

QStringList UnpublishedServices()
{
    QStringList missing;
    for (const auto &[type, e] : typedServiceTable())
        if (!e.Impl && !e.AskedBy.isEmpty())
            missing << e.Name + QStringLiteral(" (asked by ") + e.AskedBy.join(QStringLiteral(", ")) + QLatin1Char(')');
    missing.sort();
    return missing;
}

QStringList PublishedServices()
{
    QStringList published;
    for (const auto &[type, e] : typedServiceTable())
        if (e.Impl) published << e.Name + QStringLiteral(" (by ") + e.By + QLatin1Char(')');
    published.sort();
    return published;
}

QStringList TakeMissedServices()
{
    QStringList taken;
    // Swapping with an empty list hands over the record and clears it in one step.
    taken.swap(missedServices());
    return taken;
}

void ClearTypedServices()
{
    typedServiceTable().clear();
    missedServices().clear();
}
