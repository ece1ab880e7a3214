#pragma once
// Services between libraries as small interfaces: the library that owns a service publishes
// an object of its interface struct, the libraries that use it ask for it by the struct's
// type. Each interface names itself for the reports:
//
//   struct IReaderWindows {
//       static constexpr const char *ServiceName = "IReaderWindows";
//       virtual void OpenZoneSlots(const QString &readerTag) = 0;
//       ...
//   };
//
// A caller's installer declares what its library asks for (NeedService), so that a service
// nobody publishes is found when the station has been put together (UnpublishedServices),
// not when an operator first presses the button that uses it. One object is published per
// interface; publishing another replaces it, and the owner withdraws its own as it goes.

#include <QString>
#include <QStringList>
#include <typeindex>
#include <typeinfo>

namespace typed_services_detail {
void Publish(std::type_index type, const char *name, void *impl, const QString &by);
void Withdraw(std::type_index type, void *impl);
void *Find(std::type_index type, const char *name, bool logMissing);
void Need(std::type_index type, const char *name, const QString &by);
} // namespace typed_services_detail

// Publishes impl as the service of interface I (by names the publisher, for the reports);
// nullptr withdraws whatever is published.
template <class I> void PublishService(I *impl, const QString &by)
{
    typed_services_detail::Publish(std::type_index(typeid(I)), I::ServiceName, impl, by);
}
// Withdraws impl, if it is still the one published (a later publisher's object stays).
template <class I> void WithdrawService(I *impl) { typed_services_detail::Withdraw(std::type_index(typeid(I)), impl); }

// The published service of interface I; nullptr, with an error line in the log, while none is
// published (a station that passed its start check always has one).
template <class I> I *Service() { return static_cast<I *>(typed_services_detail::Find(std::type_index(typeid(I)), I::ServiceName, true)); }
// The same without the log line, for a caller to whom the service is optional.
template <class I> I *ServiceIfPublished()
{
    return static_cast<I *>(typed_services_detail::Find(std::type_index(typeid(I)), I::ServiceName, false));
}

// Notes that the library named by asks for interface I.
template <class I> void NeedService(const QString &by) { typed_services_detail::Need(std::type_index(typeid(I)), I::ServiceName, by); }

// Every interface asked for that nobody publishes, as "IName (asked by A, B)", sorted.
QStringList UnpublishedServices();
// The interfaces published, as "IName (by Publisher)", sorted.
QStringList PublishedServices();
// The interfaces asked for with Service while none was published, in the order asked, since
// the last take (the latest thousand): an operator's action that found no one to answer it.
QStringList TakeMissedServices();
// Forgets every published service and every need (a test's fresh start).
void ClearTypedServices();
