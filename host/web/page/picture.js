// The picture: the canvas the program draws on, what its text screen says
// for assistive technology, the animation frames that pick the retrace to
// show at each display refresh, full screen and the screenshot.
'use strict';

const CwPicture = (() => {
  const canvas = document.getElementById('canvas');
  const said = document.getElementById('screen-text');
  const context2d = canvas.getContext('2d', { alpha: false });
  const screen = document.getElementById('screen');
  let image = null;

  // Rows top to bottom (exclusive) of the RGBA picture are new; the rest
  // is as last drawn.
  function Draw(rgba, width, height, top, bottom) {
    if (canvas.width !== width || canvas.height !== height || !image) {
      canvas.width = width;
      canvas.height = height;
      image = context2d.createImageData(width, height);
      top = 0;
      bottom = height;
    }
    image.data.set(rgba.subarray(top * width * 4, bottom * width * 4), top * width * 4);
    context2d.putImageData(image, 0, 0, 0, top, width, bottom - top);
  }

  // The text screen's rows (one a line, none in the graphics mode) in a
  // live region, each row put only when it changes, so that a screen reader
  // reads out what is new: a prompt, the item the bar moved to, the credits.
  // A row the bar lights says so.
  const rows = [];
  function ScreenText(text, litRows) {
    const lines = text === '' ? [] : text.split('\n');
    while (rows.length < lines.length) rows.push(said.appendChild(document.createElement('p')));
    rows.forEach((row, i) => {
      const line = (lines[i] ?? '').trim();
      const words = line && (litRows >> i) & 1 ? `${line} (selected)` : line;
      if (row.textContent !== words) row.textContent = words;
      if (row.hidden !== !words) row.hidden = !words;
    });
  }

  // Each animation frame draws the picture of the retrace the pacing rule
  // picks for the frame's time; a hidden page gets none and draws nothing.
  // The last frames are kept: their time stamp and the retrace picked for
  // them (and the one shown, when that one had not come).
  const kFramesKept = 4000;
  const frames = [];
  // A frame's time stamp is the display refresh it began at; it shows the
  // retrace that started a little before, which the run has reached then.
  const kDrawMarginMs = 3;
  // The pictures are shown as late as the speakers play the sound the
  // context renders (CwSound.LatencyMs), so that both meet at the ear. It
  // is taken as the run starts and kept through it: a change of it during
  // the run would show a picture twice or leave one out.
  let latencyMs = 0;
  let animation = 0;
  let program = null;
  function OnAnimationFrame(time) {
    animation = requestAnimationFrame(OnAnimationFrame);
    const retrace = program._CwAnimationFrame(CwClock.Ms(time) - kDrawMarginMs - latencyMs);
    const shown = program._CwShownRetrace();
    frames.push(shown === retrace ? { time, retrace } : { time, retrace, shown });
    if (frames.length > kFramesKept) frames.splice(0, frames.length - kFramesKept);
  }
  function StartDrawing(module) {
    program = module;
    if (!animation) animation = requestAnimationFrame(OnAnimationFrame);
  }
  // A new run takes the speakers' latency as it stands.
  function ForgetFrames() {
    frames.splice(0);
    latencyMs = CwSound.LatencyMs();
  }
  function StopDrawing() {
    if (animation) cancelAnimationFrame(animation);
    animation = 0;
  }

  // Full screen as the browser has it: the standard calls, or the older
  // prefixed ones (Safari before 16.4); none at all on an iPhone.
  const enter = screen.requestFullscreen ?? screen.webkitRequestFullscreen;
  const leave = document.exitFullscreen ?? document.webkitExitFullscreen;
  const allowed = document.fullscreenEnabled ?? document.webkitFullscreenEnabled ?? true;
  const canFullscreen = typeof enter === 'function' && typeof leave === 'function' && allowed !== false;
  function ToggleFullscreen() {
    if (!canFullscreen) return;
    const shown = document.fullscreenElement ?? document.webkitFullscreenElement ?? null;
    try {
      // The prefixed calls return nothing; the standard ones a promise.
      Promise.resolve(shown ? leave.call(document) : enter.call(screen)).catch(() => {});
    } catch (error) {
      // Refused: the page stays as it is.
    }
  }

  // The picture as the viewer sees it, 4:3 and crisp, as a PNG file named
  // after the retrace.
  function SaveScreenshot(retrace) {
    const view = document.createElement('canvas');
    view.width = 1600;
    view.height = 1200;
    const context = view.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(canvas, 0, 0, view.width, view.height);
    view.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `copper-walruses-${String(retrace).padStart(6, '0')}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  return { Draw, ScreenText, frames, StartDrawing, StopDrawing, canFullscreen, ToggleFullscreen,
           SaveScreenshot, ForgetFrames };
})();
