#include "cards/DeviceFamilyLinks.h"

#include "core/StationServices.h"
#include "core/TypedServices.h"
#include "readers/FingerprintMasters.h"

namespace {
bool answer(const char *name, const QStringList &args = {})
{
    const QVariant v = CallService(QLatin1String(name), args);
    return v.isValid() && v.toBool();
}
} // namespace

bool IsMaster8KS(const QString &readerTag)
{
    IFingerprintMasters *masters = Service<IFingerprintMasters>();
    return masters && masters->IsMaster(readerTag);
}
bool UX787_Open() { return answer("UX787_Open"); }
bool UX787_IsOpen() { return answer("UX787_IsOpen"); }
void UX787_Close() { CallService(QStringLiteral("UX787_Close")); }
void UX787_DeleteDupCard(const QString &card) { CallService(QStringLiteral("UX787_DeleteDupCard"), {card}); }
bool UX787_GetDupList() { return answer("UX787_GetDupList"); }
bool UX787_LastCardIsDup() { return answer("UX787_LastCardIsDup"); }
void UX787_SetPanel(const QString &text) { CallService(QStringLiteral("UX787_SetPanel"), {text}); }
bool Dialer_Setup(const QString &modemTag) { return answer("Dialer_Setup", {modemTag}); }
