// The web page as the machine's host: the browser's clock, the page's keys,
// the canvas and the page's audio worklet, or the headless page for tests.
#pragma once
#include <cstdint>
#include <memory>

#include "run/host_module.h"
#include "run/output.h"

// The page on the browser's real clock (the page's, which stands still
// while the run is paused): every wait yields to the browser until its
// moment, the keys come from the page, each retrace's picture is kept for
// the animation frames (CwAnimationFrame) to draw, and the sound is mixed
// ahead for the audio worklet, in step with the clock. After the end the
// last picture stays on the canvas, blinking as a text screen does, until
// the page asks for a new run.
const HostModule& PageRealTimeHost();
// The headless page: the virtual clock, scripted keys, and the canvas drawn
// about 30 times a second, yielding to the browser so that it shows the run.
const HostModule& PageHeadlessHost();
// Every displayed picture handed to the page (PageKeepPicture) by the frame
// dump's rules, stamped as the dump stamps it.
std::unique_ptr<Output> MakePictureLogOutput();
// Whether the page asks for the picture log on the real clock too (?log).
bool PageWantsPictureLog();

// Tells the page that its key list names a key there is not (the reason,
// as --keys gives it); no run starts.
void PageRefusedKeys(const char* error);

// Draws what the display shows at the retrace on the canvas; unless forced,
// only when it is drawn differently from the last time.
void DrawOnCanvas(int64_t retrace, bool force);
