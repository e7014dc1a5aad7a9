// Everything a run leaves behind in the process, put back.
#pragma once

// The machine back to power-on (ResetMachine), the intro's own globals
// (pages, menu, prompts, music, scenes, geometry) at their start values,
// then every reset added with AddRunReset, in the order added. Each run
// starts with it, and so does every test.
void ResetRun();
// A part above the machine with state of its own (capture, a host) adds how
// it is put back; the same reset added twice is kept once.
void AddRunReset(void (*reset)());
