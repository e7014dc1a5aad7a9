// The page's controls around the screen: pause, sound off and volume,
// restart after the credits (each shown while the run can take it, and
// working through the page's interface, window.copperWalruses, as a
// visitor's script would), full screen, the screenshot, and whole-pixel
// scaling: every picture pixel the same whole number of screen pixels, so
// that strokes keep equal widths, instead of the 4:3 fill (kept in
// localStorage).
'use strict';

const CwControls = (() => {
  const cw = window.copperWalruses;
  const canvas = document.getElementById('canvas');
  const screen = document.getElementById('screen');
  const pause = document.getElementById('pause');
  const mute = document.getElementById('mute');
  const volumeLabel = document.getElementById('volume-label');
  const volume = document.getElementById('volume');
  const restart = document.getElementById('restart');
  const wholePixels = document.getElementById('whole-pixels');
  const storageKey = 'copper-walruses.wholePixels';

  const live = () => ['running', 'ended'].includes(cw.phase);

  // Each is set only when it changes, so that a paused run or the credits
  // cost the page no style or layout work.
  function Set(element, name, value) {
    if (element[name] !== value) element[name] = value;
  }
  function SetAttribute(element, name, value) {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  }

  function Sync() {
    Set(pause, 'hidden', cw.phase !== 'running');
    Set(pause, 'textContent', cw.paused ? 'Resume' : 'Pause');
    SetAttribute(pause, 'aria-pressed', cw.paused ? 'true' : 'false');
    Set(mute, 'hidden', !live());
    Set(mute, 'textContent', cw.muted ? 'Sound on' : 'Mute');
    SetAttribute(mute, 'aria-pressed', cw.muted ? 'true' : 'false');
    Set(volumeLabel, 'hidden', !live());
    if (document.activeElement !== volume) Set(volume, 'value', String(Math.round(cw.volume * 100)));
    Set(restart, 'hidden', cw.phase !== 'ended');
  }

  // A pointer gives a control no focus, so Enter and the arrows stay the
  // intro's; the keyboard's focus stays where the viewer put it.
  function Clicked(button, action) {
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => {
      action();
      Sync();
    });
  }
  Clicked(pause, () => (cw.paused ? cw.resume() : cw.pause()));
  Clicked(mute, () => cw.setMuted(!cw.muted));
  Clicked(restart, () => cw.restart());
  const fullscreen = document.getElementById('fullscreen');
  Clicked(fullscreen, CwPicture.ToggleFullscreen);
  // Without full screen in the browser neither the button nor the key.
  fullscreen.hidden = !CwPicture.canFullscreen;
  document.body.classList.toggle('no-fullscreen', !CwPicture.canFullscreen);
  Clicked(document.getElementById('screenshot'), () => CwPicture.SaveScreenshot(cw.retrace));
  volume.addEventListener('input', () => cw.setVolume(Number(volume.value) / 100));
  // The slider dragged gives the focus back; moved by its arrow keys it
  // keeps it.
  let dragged = false;
  volume.addEventListener('pointerdown', () => { dragged = true; });
  volume.addEventListener('change', () => {
    if (dragged) volume.blur();
    dragged = false;
  });
  setInterval(Sync, 200);
  Sync();

  // The largest whole factors kx, ky that fit the screen's area in device
  // pixels, ky / kx as near as can be to what makes the picture 4:3.
  function WholeFactors(width, height, roomX, roomY) {
    const ratio = (3 * width) / (4 * height);
    for (let kx = Math.floor(roomX / width); kx >= 1; --kx) {
      const options = [Math.floor(kx * ratio), Math.ceil(kx * ratio)]
        .filter((ky) => ky >= 1 && height * ky <= roomY)
        .sort((a, b) => Math.abs(a / kx - ratio) - Math.abs(b / kx - ratio));
      if (options.length > 0) return [kx, options[0]];
    }
    return null;
  }

  function Layout() {
    const on = wholePixels.getAttribute('aria-pressed') === 'true';
    screen.classList.toggle('whole-pixels', on);
    canvas.style.width = canvas.style.height = '';
    if (!on) return;
    const ratio = window.devicePixelRatio || 1;
    const factors = WholeFactors(canvas.width, canvas.height, Math.floor(screen.clientWidth * ratio),
                                 Math.floor(screen.clientHeight * ratio));
    if (!factors) return;
    canvas.style.width = `${(canvas.width * factors[0]) / ratio}px`;
    canvas.style.height = `${(canvas.height * factors[1]) / ratio}px`;
  }

  function SetWholePixels(on) {
    wholePixels.setAttribute('aria-pressed', on ? 'true' : 'false');
    try {
      localStorage.setItem(storageKey, on ? '1' : '0');
    } catch (error) {
      // Storage may be refused (private modes); the toggle still works.
    }
    Layout();
  }
  let stored = null;
  try {
    stored = localStorage.getItem(storageKey);
  } catch (error) {
    stored = null;
  }
  wholePixels.setAttribute('aria-pressed', stored === '1' ? 'true' : 'false');
  Clicked(wholePixels, () => SetWholePixels(wholePixels.getAttribute('aria-pressed') !== 'true'));
  new MutationObserver(Layout).observe(canvas, { attributes: true, attributeFilter: ['width', 'height'] });
  new ResizeObserver(Layout).observe(screen);
  window.addEventListener('resize', Layout);
  Layout();
  return { WholeFactors };
})();
