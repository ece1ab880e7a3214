// The alarm sound's tick cycle, and the sound layer sending real frames to an audio device.
#include "TestSupport.h"

#include "comm/trans/AlarmSound.h"
#include "platform/Sound.h"

#include <QFile>
#include <QtEndian>

namespace {

// Replaces the speaker and wave player with hooks that write down each call, so the tick cycle can
// be checked without a device or real time. waitTicks must be declared before sound, which is
// constructed from it.
struct Recorder {
    int waitTicks = 0;
    TAlarmSound sound{waitTicks};
    QStringList calls;
    Recorder()
    {
        sound.SpeakerOn = [this](int hz) { calls << QStringLiteral("on %1").arg(hz); };
        sound.SpeakerOff = [this] { calls << QStringLiteral("off"); };
        // Returning true tells the sound object that the file started.
        sound.PlaySound = [this](const QString &f) { calls << QStringLiteral("play ") + f; return true; };
        sound.StopSound = [this] { calls << QStringLiteral("stop"); };
    }
    // The tick numbers (1-based) at which something was sounded during n ticks.
    QList<int> soundedTicks(int n)
    {
        QList<int> at;
        for (int i = 1; i <= n; ++i) {
            // Comparing the list size before and after a tick catches a call to any hook; several
            // calls within one tick still give one entry.
            const qsizetype before = calls.size();
            sound.Tick();
            if (calls.size() != before) at << i;
        }
        return at;
    }
};

// Builds a silent PCM wave file in memory: mono, 16 bits, 8000 frames a second, so 2 bytes a frame
// and 16000 bytes a second. For 4000 frames the data takes 8000 bytes, the RIFF size field holds
// 36 + 8000 = 8036, and the sound lasts half a second.
QByteArray WaveFile(int frames)
{
    QByteArray data(frames * 2, '\0');
    auto le32 = [](quint32 v) { QByteArray b(4, '\0'); qToLittleEndian(v, b.data()); return b; };
    auto le16 = [](quint16 v) { QByteArray b(2, '\0'); qToLittleEndian(v, b.data()); return b; };
    return "RIFF" + le32(36 + data.size()) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
           le32(16000) + le16(2) + le16(16) + "data" + le32(data.size()) + data;
}

} // namespace

TEST(AlarmSound, TonesAlternateEverySixthTickUntilAcknowledged)
{
    Recorder r;
    r.sound.OnAlarmBuzzer();
    // Eighteen ticks give three tones, at 6, 12 and 18: high, low, high. The first five ticks are
    // silent.
    EXPECT_EQ(r.soundedTicks(18), (QList<int>{6, 12, 18}));
    EXPECT_EQ(r.calls, (QStringList{"on 1500", "on 600", "on 1500"}));
    r.calls.clear();
    r.sound.OffAlarmBuzzer();
    EXPECT_EQ(r.calls, QStringList{"off"});
    EXPECT_TRUE(r.soundedTicks(30).isEmpty());
}

TEST(AlarmSound, ASecondAlarmRestartsWithTheHighTone)
{
    Recorder r;
    r.sound.OnAlarmBuzzer();
    // After this high tone the next one would be 600. The second OnAlarmBuzzer must reset both the
    // tone order and the tick count, hence 1500 at tick 6 again.
    r.soundedTicks(6); // high tone
    r.sound.OnAlarmBuzzer();
    r.calls.clear();
    EXPECT_EQ(r.soundedTicks(6), QList<int>{6});
    EXPECT_EQ(r.calls, QStringList{"on 1500"});
}

TEST(AlarmSound, AWaveFileStartsOnTheTwentyFirstTickThenAfterItsPause)
{
    TempProgramFolder folder;
    Recorder r;
    r.sound.AlarmWaveFile = QStringLiteral("alarm.wav");
    r.sound.OnAlarmBuzzer();
    // Distance between two starts of the file. Ticking 21 + period times puts the second start
    // exactly on the last tick, so a cycle one tick too long would miss it.
    const int period = TAlarmSound::WaveTicks + TAlarmSound::WavePauseTicks + 1;
    EXPECT_EQ(r.soundedTicks(21 + period), (QList<int>{21, 21 + period}));
    EXPECT_EQ(r.calls.value(0), "play " + folder.file(QStringLiteral("alarm.wav")));
    r.calls.clear();
    r.sound.OffAlarmBuzzer();
    // With a wave file in use, switching off stops the player as well as the speaker; the tone
    // test above expects off alone.
    EXPECT_EQ(r.calls, (QStringList{"off", "stop"}));
}

TEST(AlarmSound, HeldSoundDoesNotStartAndAZeroWaitReturnsAtOnce)
{
    Recorder r;
    // Set before the alarm, the hold keeps the state at 0, so ticking has nothing to sound.
    r.sound.AlarmSoundHold = true;
    r.sound.OnAlarmBuzzer();
    EXPECT_EQ(r.sound.AlarmSoundState, 0);
    EXPECT_TRUE(r.soundedTicks(20).isEmpty());
    r.sound.SpeakerDelay(0);
    EXPECT_EQ(r.waitTicks, 0);
}

// The real layer on ALSA's null device: frames go out while a tone or a wave file sounds.
TEST(SoundLayer, TonesAndWaveFilesReachTheDevice)
{
    TempProgramFolder folder;
    // qgetenv returns a null array for an unset variable, which the end of the test uses to tell
    // unset from empty.
    const QByteArray saved = qgetenv("STATION_SOUND_DEVICE");
    qputenv("STATION_SOUND_DEVICE", "null");
    QStringList reports;
    Sound::SetLogger([&](const QString &t) { reports << t; });

    // FramesWritten is a running total, so the checks compare against a value taken just before
    // the sound.
    const long long start = Sound::FramesWritten();
    Sound::ToneOn(1500);
    EXPECT_EQ(Sound::Playing(), 1500);
    EXPECT_TRUE(PumpUntil([&] { return Sound::FramesWritten() > start + 2000; }, 10000)) << reports.join('\n').toStdString();
    Sound::ToneOff();
    EXPECT_TRUE(PumpUntil([] { return Sound::Playing() == 0; }));

    folder.write(QStringLiteral("alarm.wav"), WaveFile(4000));
    const long long beforeWave = Sound::FramesWritten();
    EXPECT_TRUE(Sound::PlayWave(folder.file(QStringLiteral("alarm.wav"))));
    EXPECT_TRUE(PumpUntil([&] { return Sound::Playing() == 0; }, 10000));
    EXPECT_GE(Sound::FramesWritten() - beforeWave, 4000);

    EXPECT_FALSE(Sound::PlayWave(folder.file(QStringLiteral("missing.wav"))));
    folder.write(QStringLiteral("bad.wav"), "RIFF....WAVEjunk");
    EXPECT_FALSE(Sound::PlayWave(folder.file(QStringLiteral("bad.wav"))));
    // Gives the two failure reports, one for the missing file and one for the malformed one, time
    // to arrive before they are counted.
    PumpFor(50);
    EXPECT_EQ(reports.filter(QStringLiteral("cannot play")).size(), 2);

    // Without a device the request is dropped and said once; the caller goes on.
    qputenv("STATION_SOUND_DEVICE", "no_such_device_here");
    Sound::ToneOn(600);
    EXPECT_TRUE(PumpUntil([&] { return !reports.filter(QStringLiteral("no sound device")).isEmpty(); }));
    EXPECT_TRUE(PumpUntil([] { return Sound::Playing() == 0; }));

    // The logger holds a reference to the local reports list, so it must be removed before this
    // function returns.
    Sound::SetLogger(nullptr);
    if (saved.isNull()) qunsetenv("STATION_SOUND_DEVICE");
    else qputenv("STATION_SOUND_DEVICE", saved);
}
