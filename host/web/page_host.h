// The web page as the machine's host: the browser's clock, the page's keys,
// the canvas and the page's audio worklet, or the headless page for tests.
#pragma once
#include <cstdint>

// The page on the browser's real clock (the page's, which stands still
// while the run is paused): every wait yields to the browser until its
// moment, the keys come from the page, each retrace's picture is kept for
// the animation frames (CwAnimationFrame) to draw, and the sound is mixed
// ahead for the audio worklet, in step with the clock.
void InstallRealTimePage();
// The headless page: the virtual clock, scripted keys, and every displayed
// picture handed to the page (PageKeepPicture) as the frame dump keeps it.
// It yields to the browser now and then so the canvas shows the run.
void InstallHeadlessPage();
// At the end of a headless run: what is shown now, if it differs from the
// last picture handed over, stamped with the next retrace.
void KeepFinalPicture();

// Draws what the display shows at the retrace on the canvas; unless forced,
// only when it is drawn differently from the last time.
void DrawOnCanvas(int64_t retrace, bool force);
// After the end on the real clock: the last picture stays on the canvas,
// blinking as a text screen does, until the page asks for a new run.
void HoldLastPicture();

// Tells the page how the run ended.
void TellPageEnded(int exit_code);
