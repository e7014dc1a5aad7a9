// The default SDL audio device, pulling the machine's sound stream.
#pragma once

// Opens and starts the device; false, with one line on standard error
// saying why, when there is none.
bool OpenSdlAudio();
// Stops the device; when this returns, no pull is running.
void CloseSdlAudio();
// Holds the device's pulls while the run is paused, and lets them go on.
void PauseSdlAudio(bool paused);
