// The timeline under the picture: where the run is, from the first title to
// the credits, with a mark at each scene's start; clicked, dragged (mouse and
// touch) or moved with the keys while it has the focus (Left and Right 5
// seconds, Page Up and Page Down the scenes, Home and End the first title and
// the end), it seeks through the page's interface, as a visitor's script
// would. Shown once the first title is; before it (the prompts) it takes
// nothing.
'use strict';

const CwTimeline = (() => {
  const cw = window.copperWalruses;
  const box = document.getElementById('timeline');
  const range = document.getElementById('timeline-range');
  const marks = document.getElementById('timeline-marks');
  const time = document.getElementById('timeline-time');

  function Format(seconds) {
    const whole = Math.max(0, seconds);
    const minutes = Math.floor(whole / 60);
    return `${minutes}:${(whole - minutes * 60).toFixed(1).padStart(4, '0')}`;
  }
  // The scene a moment lies in.
  function SceneAt(seconds) {
    let name = '';
    for (const scene of cw.scenes) if (scene.time <= seconds + 1e-6) name = scene.name;
    return name;
  }

  // Dragged by a pointer, the timeline shows where the pointer is, not where
  // the run has come to.
  let dragging = false;
  let drawnScenes = '';
  let drawn = '';
  function Sync() {
    const duration = cw.duration;
    const live = duration !== null && ['running', 'ended'].includes(cw.phase);
    if (box.hidden !== !live) box.hidden = !live;
    if (!live) return;
    const scenes = cw.scenes;
    const key = `${duration}|${scenes.map(({ name, time: at }) => `${name}@${at}`).join(',')}`;
    if (key !== drawnScenes) {
      drawnScenes = key;
      range.max = String(duration);
      marks.replaceChildren(...scenes.map(({ name, time: at }) => {
        const mark = document.createElement('span');
        mark.className = 'mark';
        mark.style.left = `${(100 * at) / duration}%`;
        mark.title = `${name}, ${Format(at)}`;
        return mark;
      }));
    }
    // The credits stay up after their start: the time shown stops there.
    const at = Math.min(duration, dragging ? Number(range.value) : cw.time);
    const text = `${Format(at)} / ${Format(duration)} ${SceneAt(at)}`;
    if (text !== drawn) {
      drawn = text;
      time.textContent = text;
      range.setAttribute('aria-valuetext', `${at.toFixed(1)} seconds, ${SceneAt(at)}`);
    }
    if (!dragging && Number(range.value) !== at) range.value = String(at);
    if (range.disabled !== !cw.seekable) range.disabled = !cw.seekable;
  }

  range.addEventListener('pointerdown', () => { dragging = true; });
  for (const type of ['pointerup', 'pointercancel']) {
    range.addEventListener(type, () => {
      dragging = false;
      // A pointer gives the timeline no focus, so the keys stay the intro's.
      range.blur();
    });
  }
  // Each move of a drag seeks there: the run shows the pictures it passes
  // as fast as it can reach them.
  range.addEventListener('input', () => cw.seek(Number(range.value)));
  // The keys with the focus on the timeline, as on the picture.
  const keys = {
    ArrowLeft: () => cw.seekBy(-5), ArrowDown: () => cw.seekBy(-5),
    ArrowRight: () => cw.seekBy(5), ArrowUp: () => cw.seekBy(5),
    PageUp: () => cw.seekScene(-1), PageDown: () => cw.seekScene(1),
    Home: () => cw.seek(0), End: () => cw.seek(cw.duration),
  };
  range.addEventListener('keydown', (event) => {
    const key = keys[event.key];
    if (!key || event.altKey || event.ctrlKey || event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    key();
  });

  // Every animation frame while the run plays; a paused run, the credits or
  // a run not under way cost the page only a look now and then.
  function Loop() {
    Sync();
    if (cw.phase === 'running' && !cw.paused) requestAnimationFrame(Loop);
    else setTimeout(Loop, 250);
  }
  Loop();
  return { Sync };
})();
