// The main form's alarm members: the alarm points and the alarm sound of the communication
// side, for the menus, the map window and the web server.
#include "app/KamuWinMain.h"

#include "comm/poll/CommStation.h"
#include "comm/poll/MainTimerWork.h"
#include "comm/trans/AlarmPoints.h"
#include "comm/trans/AlarmSound.h"
#include "core/IniSettings.h"

void TKamuWinMain::OnAlarmBuzzer() { comm_->AlarmSound().OnAlarmBuzzer(); }
void TKamuWinMain::OffAlarmBuzzer() { comm_->AlarmSound().OffAlarmBuzzer(); }
void TKamuWinMain::AcknowledgeAlarm1Click() { comm_->AlarmPoints().AcknowledgeAlarm1Click(); }
void TKamuWinMain::PointOffAlarm() { comm_->AlarmPoints().PointOffAlarm(); }

// The buzzer panel switches the option and shows the new setting.
void TKamuWinMain::BuzzerPanelDblClick()
{
    IniCfg.CommSetting.BuzzerOnAlarm = !IniCfg.CommSetting.BuzzerOnAlarm;
    comm_->TimerWork().Upd_BzrPrn();
}
