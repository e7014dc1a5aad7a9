// A host as a module picked once at start (headless, the window, the web
// page): how it opens, the hooks it gives the machine, how it draws a
// retrace, how it keeps the last picture up after the end, and how it
// closes. The run (run/run.h) drives it.
#pragma once
#include <string>

#include "platform/host.h"

// What a host that shows the display may be asked for.
struct DisplayOptions {
  bool fullscreen = false;
  int scale = 3;  // a window's height is scale x 240 pixels (4:3)
  // Present on the display's refreshes where it can, each showing the
  // retrace the display pacing picks; otherwise each retrace at its start.
  bool vsync = true;
  // In full screen, the display's mode of this refresh rate (0: the
  // desktop's own).
  int refresh_hz = 0;
};

struct HostModule {
  // What it is called ("window", "page").
  const char* name = "headless";
  // Whether the viewer has a keyboard: with one, scripted keys are typed
  // first and the keyboard takes over when they are used up; without, a key
  // wait past the script ends the run (exit code 65).
  bool has_keyboard = false;
  // A viewer who ends the run before its end (closes the window) asks for
  // it as a signal does (RequestProgramEnd, platform/runtime.h), in its own
  // words; the run ends at its next retrace and keeps nothing unfinished.
  //
  // Opens the host (a window, a canvas) after the outputs have started;
  // false with the reason (the run then ends with the exit code 69). May be
  // empty. Every flag of an earlier opening starts afresh.
  bool (*open)(const DisplayOptions& options, std::string& error) = nullptr;
  // What the machine calls (platform/host.h), installed once the host is
  // open. Its present, when set, is called at every retrace, late or not.
  Host hooks;
  // Draws what the display shows at the retrace when it is drawn
  // differently from what is up. The run skips it when the clock is
  // already past the next retrace, rather than fall further behind.
  void (*draw)(int64_t retrace) = nullptr;
  // The run has ended with the exit code and the outputs are finished.
  void (*ended)(int exit_code) = nullptr;
  // After the end, between two pictures held up: false once the viewer is
  // done with the last picture (a key pressed since the end, the window
  // closed); otherwise waits until the time on the host's clock and true.
  // Empty for a host that holds nothing.
  bool (*hold_until)(int64_t ns) = nullptr;
  // Closes what open opened; may be empty.
  void (*close)() = nullptr;
  // A failure of the host's own that did not end the run (a screenshot
  // that could not be written): the exit code is then 70.
  bool (*failed)() = nullptr;

  // Seeking (run/seek.h); a host without `seeked` cannot seek. Its waits
  // and its hold of the last picture return early when SeekAsked().
  //
  // The run has started the intro again and run it unseen to the retrace;
  // from here the host goes on: its clock reads clock_ns now, what it kept
  // of earlier retraces is forgotten, its device's queue is dropped, and a
  // host that held the last picture runs again.
  void (*seeked)(int64_t retrace, int64_t clock_ns) = nullptr;
  // While the run is on its way to the moment (at every retrace it passes
  // unseen): the host keeps its window alive now and then, by its own
  // real clock (events, a picture exposed, new seeks asked for).
  void (*while_seeking)() = nullptr;
  // The stream frame the host's device plays at a clock time (empty:
  // SoundFramesAt, a stream that follows the clock).
  int64_t (*sound_frame_at)(int64_t clock_ns) = nullptr;
};

// The headless machine: the virtual clock, no keyboard, nothing shown.
const HostModule& HeadlessHost();

// Opens the host and installs its hooks, as a run does: present, then the
// picture drawn unless the clock is late. False with the reason.
bool OpenHost(const HostModule& host, const DisplayOptions& options, std::string& error);
// After the end: the open host keeps the last picture up, drawn retrace by
// retrace on its clock (a text screen keeps blinking), until the viewer is
// done with it or an end is asked for from outside.
void HoldLastPicture();
// Closes the open host; the machine is headless again.
void CloseHost();
// The open host's hooks installed again, as OpenHost installs them (after a
// seek's run on the virtual clock).
void ReinstallHostHooks();
// The retrace shown on the open host as the clock shows one (its present,
// then its picture), for the retrace a seek lands at.
void PresentOnHost(int64_t retrace);
