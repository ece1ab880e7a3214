/*
 * Runs the pending alarm's sound as a small state machine and plays short blocking beeps.
 * OnAlarmBuzzer arms it, Tick advances it, and OffAlarmBuzzer silences it. The beeps bypass that
 * state and time themselves with SpeakerDelay, which shares its countdown with the delay timer.
 */
#include "comm/trans/AlarmSound.h"

#include "core/Logger.h"
#include "core/StationSleep.h"
#include "platform/Paths.h"
#include "platform/Sound.h"

#include <QCoreApplication>
#include <QElapsedTimer>

TAlarmSound::TAlarmSound(int &speakerWaitTicks)
    : SpeakerOn(Sound::ToneOn), SpeakerOff(Sound::ToneOff), PlaySound(Sound::PlayWave), StopSound(Sound::StopWave),
      speakerWaitTicks_(speakerWaitTicks)
{
}

// A call during a running alarm restarts the wait and returns to the high tone.
void TAlarmSound::OnAlarmBuzzer()
{
    if (AlarmSoundHold) return;
    AlarmSoundState = 1;
    AlarmSoundTicks = AlarmWaveFile.isEmpty() ? ToneTicks : WaveTicks;
    if (Wake) Wake();
}

// The state is cleared before the outputs are called, so Tick stays quiet even if one of them
// throws.
void TAlarmSound::OffAlarmBuzzer()
{
    try {
        AlarmSoundState = 0;
        if (SpeakerOff) SpeakerOff();
        if (!AlarmWaveFile.isEmpty() && StopSound) StopSound();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OffAlarmBuzzer>") + ExceptionText(e));
    }
}

void TAlarmSound::Tick()
{
    if (AlarmSoundState == 0) return;
    // With ToneTicks at 5, five ticks count down and the sixth sounds the next tone.
    if (AlarmSoundTicks > 0) {
        --AlarmSoundTicks;
        return;
    }
    try {
        if (!AlarmWaveFile.isEmpty()) {
            // A missing file plays nothing; the cycle goes on all the same.
            if (PlaySound) PlaySound(ExeDir + AlarmWaveFile);
            // 20 + 100 ticks pass before the next start, about 1.2 seconds at 10 ms each.
            AlarmSoundTicks = WaveTicks + WavePauseTicks;
        } else {
            AlarmSoundTicks = ToneTicks;
            if (AlarmSoundState == 1) {
                if (SpeakerOn) SpeakerOn(HighTone);
                AlarmSoundState = 2;
            } else {
                if (SpeakerOn) SpeakerOn(LowTone);
                AlarmSoundState = 1;
            }
        }
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<DelayTimer>") + ExceptionText(e));
    }
}

void TAlarmSound::SpeakerDelay(int ticks)
{
    speakerWaitTicks_ = ticks;
    if (ticks > 0 && Wake) Wake();
    // Bounded by the time the countdown needs, should the delay timer not run. Each turn
    // sleeps until an event (the delay timer's tick) comes: the wait never spins.
    QElapsedTimer guard;
    guard.start();
    // Two ticks give a limit of 1020 ms, so a stopped timer delays the caller by about a second at
    // worst.
    const qint64 bound = static_cast<qint64>(ticks) * 10 + 1000;
    while (speakerWaitTicks_ > 0 && guard.elapsed() < bound) WaitForEvents(int(qMin<qint64>(10, bound - guard.elapsed())));
}

void TAlarmSound::PlayAlert()
{
    try {
        if (SpeakerOn) SpeakerOn(AlertHigh);
        SpeakerDelay(2);
        if (SpeakerOn) SpeakerOn(AlertLow);
        SpeakerDelay(2);
        if (SpeakerOff) SpeakerOff();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<PlayAlert>") + ExceptionText(e));
    }
}

void TAlarmSound::OnAlarmBeep()
{
    try {
        if (SpeakerOn) SpeakerOn(BeepTone);
        SpeakerDelay(10);
        if (SpeakerOff) SpeakerOff();
    } catch (const std::exception &e) {
        DText(999, QStringLiteral("<OnAlarmBeep>") + ExceptionText(e));
    }
}
