// The server window's "Recover F8": the fingerprint families' installer answers it.
#include "app/KamuWinMain.h"
#include "core/StationServices.h"

void TKamuWinMain::F8Recov_BtnClick() { CallService(QStringLiteral("F8Recover")); }
