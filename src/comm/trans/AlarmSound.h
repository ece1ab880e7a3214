#pragma once
// The alarm sound: while an alarm is pending the station alternates a high and a low tone,
// or plays a wave file over and over, until the operator acknowledges it. Stepped by the
// main form's 10 ms delay timer.

#include <QString>
#include <functional>

class TAlarmSound {
public:
    // speakerWaitTicks is the delay timer's wait countdown that SpeakerDelay sets and the
    // timer counts down.
    explicit TAlarmSound(int &speakerWaitTicks);

    int AlarmSoundState = 0;  // 0 silent, 1 the high tone is next, 2 the low tone is next
    int AlarmSoundTicks = 0;  // delay-timer ticks before the next tone or wave start
    QString AlarmWaveFile;    // relative to the program folder; empty: the tones
    bool AlarmSoundHold = false;

    static constexpr int HighTone = 1500, LowTone = 600, AlertHigh = 1000, AlertLow = 500, BeepTone = 800;
    // Ticks between two tones, and between two starts of the wave file. A wave start is
    // followed by a second of quiet, counted here in ticks so the GUI thread goes on.
    static constexpr int ToneTicks = 5, WaveTicks = 20, WavePauseTicks = 100;

    void OnAlarmBuzzer();
    void OffAlarmBuzzer();
    // The sound step of one delay-timer tick.
    void Tick();
    // True while a tone or a wave cycle goes on (the delay timer must keep ticking).
    bool Sounding() const { return AlarmSoundState != 0; }
    // Waits about ticks x 10 ms with the screen responsive (the delay timer must run).
    void SpeakerDelay(int ticks);
    void PlayAlert();
    void OnAlarmBeep();

    // The sound output; the program's sound layer unless a test sets its own.
    std::function<void(int hz)> SpeakerOn;
    std::function<void()> SpeakerOff;
    std::function<bool(const QString &file)> PlaySound;
    std::function<void()> StopSound;
    // Wakes the delay timer, which rests while nothing counts down.
    std::function<void()> Wake;

private:
    int &speakerWaitTicks_;
};
