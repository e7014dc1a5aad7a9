// The whole machine back to power-on, for tests and fuzz harnesses that run
// parts of the intro again and again in one process.
#pragma once

// In this order: the sound kit (driver, module, music), the sound stream
// (device, taps, frames written), the host (back to headless), the clock
// (virtual time 0, retrace 0 shown, no hooks), the keyboard (queue and
// script), the console (attributes, transcript), the VGA (text mode, blank
// screen, default palette, cursor top left) and the run time (exit
// handlers, data folder, heap switch). The intro's own globals (pages,
// prompts, music settings, scene state) belong to their subsystems.
void ResetMachine();
// Power-on again for a seek, inside a run that goes on: the same, except
// that the host's sound device is left as it was set aside
// (ParkSoundDevice), and the data folder and an end asked for stay.
void RestartMachine();
