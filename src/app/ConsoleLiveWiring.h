#pragma once
// The console's live windows in the main window: the backdrop panel with the photo wall and
// today's statistics, the notifications and the car-park counters and controller dialog.
// Their named calls and the saver's hand-offs are set here; the main form calls these once.

class QWidget;
class TCpCountForm;
class TKamuWinMain;
class TNoticeForm;
class TPhotoWallPanel;

void InstallConsoleLive(TKamuWinMain &main);
void RemoveConsoleLive(TKamuWinMain &main);
// The show handler's part: the one-off photo-wall start when [System] NewUI is on.
void StartPhotoWall(TKamuWinMain &main);
// The notices the card upkeep collected, in the notifications window, which is shown.
void ShowNoticeWindow(TKamuWinMain &main);

TPhotoWallPanel *PhotoWallPanel();
TNoticeForm *NoticeWindow();
// The car-park counters window, made when missing.
TCpCountForm *CpCountWindow(TKamuWinMain &main);
