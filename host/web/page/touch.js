// The intro's keys for a touch screen: up, down and Enter as buttons under
// (or beside) the picture, and on the picture a swipe up or down moves the
// bar and a tap is Enter. They are there on a coarse pointer, or from the
// first touch on, and show while a prompt waits for them; with a mouse and
// keyboard nothing changes.
'use strict';

(() => {
  const screen = document.getElementById('screen');
  const keys = document.getElementById('touch');
  // A swipe is this many CSS pixels along its main direction; a tap moves
  // less than the other figure and is over within the time.
  const kSwipePx = 24, kTapPx = 12, kTapMs = 600;

  function ShowTouch() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    keys.hidden = false;
    const start = document.getElementById('start');
    if (start) start.textContent = 'tap to start';
  }
  if (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ShowTouch();
  window.addEventListener('touchstart', ShowTouch, { passive: true, capture: true });

  const cw = window.copperWalruses;
  const Press = CwKeys.Press;
  // Their place is kept while they rest, so that nothing moves.
  CwKeys.OnReading((reading) => keys.classList.toggle('idle', !reading));

  for (const [id, name] of [['key-up', 'up'], ['key-down', 'down'], ['key-enter', 'enter']]) {
    const button = document.getElementById(id);
    // No focus, so that a keyboard's Enter is never this button's.
    button.addEventListener('pointerdown', (event) => event.preventDefault());
    button.addEventListener('click', () => Press(name));
  }

  let touchStart = null;
  screen.addEventListener('touchstart', (event) => {
    if (event.touches.length !== 1 || cw.phase !== 'running') {
      touchStart = null;
      return;
    }
    const touch = event.touches[0];
    touchStart = { x: touch.clientX, y: touch.clientY, ms: performance.now() };
  }, { passive: true });
  screen.addEventListener('touchmove', (event) => {
    if (event.touches.length !== 1) touchStart = null;
  }, { passive: true });
  screen.addEventListener('touchcancel', () => { touchStart = null; }, { passive: true });
  screen.addEventListener('touchend', (event) => {
    if (!touchStart || event.touches.length !== 0) return;
    const touch = event.changedTouches[0];
    const dx = touch.clientX - touchStart.x, dy = touch.clientY - touchStart.y;
    const ms = performance.now() - touchStart.ms;
    touchStart = null;
    if (Math.abs(dy) >= kSwipePx && Math.abs(dy) > Math.abs(dx)) {
      Press(dy < 0 ? 'up' : 'down');
    } else if (Math.hypot(dx, dy) < kTapPx && ms < kTapMs) {
      Press('enter');
    }
  }, { passive: true });
})();
