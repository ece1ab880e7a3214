#pragma once
// The station's sound: a continuous tone of a given pitch (what the PC speaker gave), or a
// wave file played once in the background. Sound goes to the ALSA device "default" (or the
// one named by STATION_SOUND_DEVICE). Where no device can be opened, the first failure is
// reported through the logger and every call does nothing, so a station without audio runs
// the same.

#include <QString>
#include <functional>

namespace Sound {

// Where the layer reports a device it cannot open or a file it cannot play.
void SetLogger(std::function<void(const QString &)> logger);
// Starts a continuous tone of hz Hz, or changes the pitch of the one sounding.
void ToneOn(int hz);
// Stops the tone.
void ToneOff();
// Plays a wave file (PCM, 8 or 16 bits, mono or stereo) once without waiting; a tone that
// sounds stops. False (and logged) when the file is missing or not a playable wave file.
bool PlayWave(const QString &fileName);
// Stops a wave file that plays.
void StopWave();

// What the layer is doing now: 0 silent, else the pitch of the tone, or -1 for a wave file.
int Playing();
// Frames handed to the device since start (tests read that sound really went out).
long long FramesWritten();

}
