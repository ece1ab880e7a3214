// The main form's alarm members: the alarm points and the alarm sound of the communication
// side, for the menus, the map window and the web server.
#include "app/KamuWinMain.h"

#include "comm/poll/CommStation.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/AlarmSound.h"
#include "core/IniSettings.h"

void TKamuWinMain::OnAlarmBuzzer() { comm_->AlarmSound().OnAlarmBuzzer(); }
void TKamuWinMain::OffAlarmBuzzer() { comm_->AlarmSound().OffAlarmBuzzer(); }
void TKamuWinMain::AcknowledgeAlarm1Click() { comm_->AlarmPoints().AcknowledgeAlarm1Click(); }
void TKamuWinMain::PointInAlarm(const QString &pointTag, const QString &pointType) { comm_->AlarmPoints().PointInAlarm(pointTag, pointType); }
void TKamuWinMain::PointOffAlarm() { comm_->AlarmPoints().PointOffAlarm(); }
void TKamuWinMain::ACKSensorIfAlarm(const QString &sensorTag) { comm_->AlarmPoints().ACKSensorIfAlarm(sensorTag); }
bool TKamuWinMain::ProcessInputTrans(const QString &pointTag, QChar code) { return comm_->AlarmPoints().ProcessInputTrans(pointTag, code); }

// The buzzer panel switches the option and shows the new setting.
void TKamuWinMain::BuzzerPanelDblClick()
{
    IniCfg.CommSetting.BuzzerOnAlarm = !IniCfg.CommSetting.BuzzerOnAlarm;
    Upd_BzrPrn();
}
