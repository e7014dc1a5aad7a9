// Everything a run leaves behind in the process, put back.
#pragma once

// The machine back to power-on (ResetMachine), then the intro's own globals
// (its part, pages, menu, prompts, music, scenes, geometry) at their start
// values.
// Each run starts with it, and so does every test. What is above the
// machine keeps its state in objects a run makes afresh (an output, a host
// module's opening).
void ResetRun();
// The same for a seek: the machine started again (RestartMachine), the
// intro's globals at their start values.
void RestartRun();
