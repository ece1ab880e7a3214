/*
 * Plays a steady tone or a wave file, one at a time, through ALSA on a thread of its own, so
 * callers do not wait for the sound to be played. The free functions leave a request in the single
 * Player: a pitch in hz_ or samples in wave_, both guarded by m_, with generation_ raised at each
 * change. The thread's loop in run copies the request, plays a piece of it with the lock released
 * and looks again; a changed generation tells it that a newer request has come meanwhile.
 */
#include "platform/Sound.h"

#include <QCoreApplication>
#include <QFile>
#include <QtEndian>

#include <alsa/asoundlib.h>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace Sound {
namespace {

constexpr unsigned ToneRate = 22050;

struct Wave {
    unsigned rate = 0;
    unsigned channels = 0;
    unsigned bits = 0;
    QByteArray data;
};

// Reads the format and data chunks of a RIFF wave file with plain PCM samples.
bool ParseWave(const QByteArray &b, Wave &w)
{
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return false;
    qsizetype at = 12;
    bool haveFormat = false;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const quint32 len = qFromLittleEndian<quint32>(b.constData() + at + 4);
        const qsizetype body = at + 8;
        // Only the data chunk may claim more than the file holds: with 100 bytes left, one that
        // claims 1000 gives those 100.
        if (len > static_cast<quint64>(b.size() - body)) {
            if (id != "data") return false;
        }
        if (id == "fmt " && len >= 16) {
            const quint16 format = qFromLittleEndian<quint16>(b.constData() + body);
            w.channels = qFromLittleEndian<quint16>(b.constData() + body + 2);
            w.rate = qFromLittleEndian<quint32>(b.constData() + body + 4);
            w.bits = qFromLittleEndian<quint16>(b.constData() + body + 14);
            haveFormat = format == 1 && (w.bits == 8 || w.bits == 16) && (w.channels == 1 || w.channels == 2) &&
                         w.rate >= 1000 && w.rate <= 192000;
        } else if (id == "data") {
            // A file cut short keeps what it has.
            w.data = b.mid(body, std::min<qsizetype>(len, b.size() - body));
            // The format chunk must come before the data; samples met first are refused.
            return haveFormat && !w.data.isEmpty();
        }
        // Chunks are padded to an even length: a body at 20 with 5 bytes is followed by the next
        // chunk at 26.
        at = body + len + (len & 1);
    }
    return false;
}

// The library's own complaints go to stderr; the layer reports failures itself.
void QuietAlsa(const char *, int, const char *, int, const char *, ...) {}

class Player {
public:
    Player() : thread_([this] { run(); }) { snd_lib_error_set_handler(QuietAlsa); }
    ~Player()
    {
        {
            // Set under the lock, so the change cannot fall between the thread's check and its
            // wait and be missed.
            std::lock_guard<std::mutex> lock(m_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

    // Takes the place of a wave too, so a pitch of 0 silences whatever plays. At most one of hz_
    // and wave_ is set at a time.
    void tone(int hz)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            wave_.reset();
            hz_ = hz;
            ++generation_;
        }
        cv_.notify_all();
    }
    void wave(Wave w)
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            hz_ = 0;
            wave_ = std::make_shared<Wave>(std::move(w));
            ++generation_;
        }
        cv_.notify_all();
    }
    void stopWave()
    {
        // A tone is left alone. No notify is needed, since the thread does not wait while a wave
        // is set.
        std::lock_guard<std::mutex> lock(m_);
        if (wave_) {
            wave_.reset();
            ++generation_;
        }
    }
    int playing()
    {
        std::lock_guard<std::mutex> lock(m_);
        // -1 means a wave, 0 silence, any other value the tone's pitch.
        return wave_ ? -1 : hz_;
    }
    std::atomic<long long> frames{0};
    std::function<void(const QString &)> logger;
    std::mutex logMutex;

private:
    // The logger belongs to the GUI thread: the report goes there as an event.
    void report(const QString &text)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(app, [this, text] {
            std::lock_guard<std::mutex> lock(logMutex);
            if (logger) logger(text);
        }, Qt::QueuedConnection);
    }

    // Opens the device for one format; false after a failure (reported once per run).
    bool open(snd_pcm_t *&pcm, unsigned rate, unsigned channels, snd_pcm_format_t format)
    {
        const QByteArray name = qEnvironmentVariableIsSet("STATION_SOUND_DEVICE") ? qgetenv("STATION_SOUND_DEVICE") : QByteArray("default");
        // A device name that failed is not tried again, whatever the format; another name in the
        // variable is.
        if (name == failedDevice_) return false;
        int rc = snd_pcm_open(&pcm, name.constData(), SND_PCM_STREAM_PLAYBACK, 0);
        // The library may resample, and a latency of 100000 microseconds is asked for, so up to
        // about 100 ms already buffered can still sound after a change of tone.
        if (rc >= 0) rc = snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 100000);
        if (rc < 0) {
            if (pcm) snd_pcm_close(pcm);
            pcm = nullptr;
            failedDevice_ = name;
            report(QStringLiteral("no sound device \"%1\": %2").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(snd_strerror(rc))));
            return false;
        }
        return true;
    }

    bool write(snd_pcm_t *pcm, const char *data, snd_pcm_uframes_t count, unsigned frameBytes)
    {
        while (count > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, count);
            // After an underrun or a suspend that could be mended this gives 0, so nothing is
            // counted and the same frames are written again.
            if (n < 0) n = snd_pcm_recover(pcm, static_cast<int>(n), 1);
            if (n < 0) return false;
            frames += n;
            data += static_cast<size_t>(n) * frameBytes;
            count -= static_cast<snd_pcm_uframes_t>(n);
        }
        return true;
    }

    void run()
    {
        snd_pcm_t *pcm = nullptr;
        unsigned openRate = 0, openChannels = 0;
        snd_pcm_format_t openFormat = SND_PCM_FORMAT_UNKNOWN;
        // Kept from one piece of tone to the next, so the wave goes on without a jump at the seam.
        double phase = 0;
        std::unique_lock<std::mutex> lock(m_);
        while (!quit_) {
            if (hz_ == 0 && !wave_) {
                // The device is held only while there is something to play.
                if (pcm) {
                    snd_pcm_drop(pcm);
                    snd_pcm_close(pcm);
                    pcm = nullptr;
                }
                cv_.wait(lock, [this] { return quit_ || hz_ != 0 || wave_; });
                continue;
            }
            const int hz = hz_;
            // The shared pointer keeps these samples alive when a caller replaces wave_ during
            // playback.
            const std::shared_ptr<Wave> w = wave_;
            const quint64 gen = generation_;
            lock.unlock();
            const unsigned rate = w ? w->rate : ToneRate, channels = w ? w->channels : 1;
            const snd_pcm_format_t format = (w && w->bits == 8) ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
            if (pcm && (rate != openRate || channels != openChannels || format != openFormat)) {
                snd_pcm_drop(pcm);
                snd_pcm_close(pcm);
                pcm = nullptr;
            }
            bool ok = pcm || open(pcm, rate, channels, format);
            if (ok) {
                openRate = rate, openChannels = channels, openFormat = format;
            }
            if (ok && w) {
                // The wave file in slices of 50 ms, so a stop is heard at once.
                const unsigned frameBytes = channels * (w->bits / 8);
                // Whole frames, so each slice starts on a frame: 22050 / 20 = 1102 frames, in
                // 16-bit stereo 4408 bytes.
                const qsizetype slice = static_cast<qsizetype>(rate / 20) * frameBytes;
                for (qsizetype at = 0; ok && at < w->data.size(); at += slice) {
                    {
                        std::lock_guard<std::mutex> g(m_);
                        if (quit_ || generation_ != gen) break;
                    }
                    // The division drops an incomplete frame at the end of the data.
                    const qsizetype n = std::min(slice, w->data.size() - at) / frameBytes;
                    ok = write(pcm, w->data.constData() + at, static_cast<snd_pcm_uframes_t>(n), frameBytes);
                }
                if (ok) snd_pcm_drain(pcm);
            } else if (ok) {
                // 20 ms of a square wave at a moderate level, the speaker's timbre.
                std::vector<qint16> buf(ToneRate / 50);
                for (qint16 &s : buf) {
                    // phase is the part of the period gone by, from 0 up to 1. At 441 Hz it grows
                    // by 0.02 a sample, so a period takes 50 samples, half of them high and half
                    // low.
                    s = phase < 0.5 ? 6000 : -6000;
                    phase += static_cast<double>(hz) / ToneRate;
                    phase -= std::floor(phase);
                }
                ok = write(pcm, reinterpret_cast<const char *>(buf.data()), buf.size(), 2);
            }
            lock.lock();
            if (!ok) {
                // Without a device the request is dropped: the station goes on silently.
                if (pcm) {
                    snd_pcm_close(pcm);
                    pcm = nullptr;
                }
                // Only the request that failed is dropped; a newer one stays and gets its own
                // turn.
                if (generation_ == gen) {
                    hz_ = 0;
                    wave_.reset();
                }
            } else if (w && generation_ == gen) {
                wave_.reset(); // played once
            }
        }
        if (pcm) {
            snd_pcm_drop(pcm);
            snd_pcm_close(pcm);
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false;
    int hz_ = 0;
    std::shared_ptr<Wave> wave_;
    quint64 generation_ = 0;
    QByteArray failedDevice_; // touched by the sound thread only
    // Must stay the last member: members are made in the order declared, and the thread uses the
    // others as soon as it starts.
    std::thread thread_;
};

Player &player()
{
    // Made at first use, which also starts the thread; it is joined when the program's statics are
    // destroyed.
    static Player p;
    return p;
}

} // namespace

void SetLogger(std::function<void(const QString &)> logger)
{
    // The logger is called with this mutex held, so it must not call SetLogger, or PlayWave on a
    // file that fails.
    std::lock_guard<std::mutex> lock(player().logMutex);
    player().logger = std::move(logger);
}

void ToneOn(int hz) { player().tone(hz > 0 ? hz : 0); }
void ToneOff() { player().tone(0); }

bool PlayWave(const QString &fileName)
{
    QFile f(fileName);
    Wave w;
    // At most 64 MiB is read; a longer file counts as cut short and plays as far as it was read.
    if (!f.open(QIODevice::ReadOnly) || !ParseWave(f.read(64 * 1024 * 1024), w)) {
        std::lock_guard<std::mutex> lock(player().logMutex);
        if (player().logger) player().logger(QStringLiteral("cannot play \"%1\"").arg(fileName));
        return false;
    }
    // From here the wave is only handed over: true does not mean that the device could be opened.
    player().wave(std::move(w));
    return true;
}

void StopWave() { player().stopWave(); }
int Playing() { return player().playing(); }
long long FramesWritten() { return player().frames.load(); }

}
