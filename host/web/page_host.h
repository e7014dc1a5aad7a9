// The web page as the machine's host: the browser's clock, the page's keys,
// the canvas and the page's audio worklet, or the headless page for tests.
#pragma once
#include <cstdint>

// The page on the browser's real clock: every wait yields to the browser
// until its moment, the keys come from the page, each retrace is drawn on
// the canvas and the sound is mixed ahead for the audio worklet.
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
// blinking as a text screen does, for as long as the page is open.
[[noreturn]] void HoldLastPicture();

// Tells the page how the run ended.
void TellPageEnded(int exit_code);
