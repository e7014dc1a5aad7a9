// The keyboard: the program's key table by KeyboardEvent.code, the page's
// own keys (full screen, pause), and the queue of the intro's keys, which
// the program takes from whenever the intro reads the keyboard. The touch
// keys (touch.js) queue theirs here too. The intro has the keys while the
// picture, or nothing, has the focus; a focused control takes its own
// (Enter, Space, the arrows) as a control does, and Tab moves the focus.
'use strict';

const CwKeys = (() => {
  const screen = document.getElementById('screen');
  const ForTheIntro = (target) => target === document.body || target === document.documentElement ||
                                  !(target instanceof Node) || screen.contains(target);
  // The program's key table (platform/key_table.cpp), by KeyboardEvent.code:
  // what a key types with Alt (1), Ctrl (2), the system key (4) and NumLock
  // (8) held, as character | scan << 8, -1 for nothing, or [host action,
  // what it types on a page without that action].
  let table = null;
  function Cell(event) {
    const held = (event.altKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.metaKey ? 4 : 0) |
                 (event.getModifierState('NumLock') ? 8 : 0);
    return table && Object.hasOwn(table, event.code) ? table[event.code][held] : -1;
  }

  const queue = [];
  const kSeekingActions = ['back', 'on', 'previous', 'next', 'start'];
  // The run the keys go to (set by Listen).
  let run = null;

  // The touch keys type what the keyboard's keys of the same names type.
  const controlKeys = { up: 'ArrowUp', down: 'ArrowDown', enter: 'Enter' };
  function Press(name) {
    const cell = table && Object.hasOwn(controlKeys, name) ? table[controlKeys[name]][0] : -1;
    if (run && run.Accepting() && typeof cell === 'number' && cell >= 0) queue.push(cell);
  }

  // run: Started(), Start(), Gesture() (any key after the start), Accepting()
  // (the intro takes keys now), passive (a page that runs by itself), and
  // actions, the page's own keys by the names the key table gives them.
  // Until the program is in, every key is a start gesture.
  function Listen(pageRun) {
    run = pageRun;
    document.addEventListener('keydown', (event) => {
      if (event.code === 'Tab') return;
      let cell = Cell(event);
      if (Array.isArray(cell)) {
        const action = run.actions[cell[0]];
        // The page's own keys never reach the intro; the pause key before
        // the start is a start gesture like any key. The seeking keys are
        // the picture's (a control takes its own arrows), and type as the
        // intro's where no seek is taken (the prompts' arrows); held, they
        // seek on.
        const seeking = kSeekingActions.includes(cell[0]);
        if (seeking && action && ForTheIntro(event.target) && run.Started() && action()) {
          event.preventDefault();
          return;
        }
        if (!seeking && action && !(cell[0] === 'pause' && !run.Started())) {
          event.preventDefault();
          if (!event.repeat) action();
          return;
        }
        cell = cell[1];
      }
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (run.passive || !ForTheIntro(event.target)) return;
      if (!run.Started()) {
        event.preventDefault();
        run.Start();
        return;
      }
      run.Gesture();
      if (cell < 0) return;
      event.preventDefault();
      if (run.Accepting()) queue.push(cell);
    });
  }

  // Whether the intro reads the keyboard now (a prompt waits): it asks for
  // a key every few milliseconds while it does; a quarter of a second
  // without one, and it does not. The listeners hear each change.
  const kReadingMs = 250;
  let lastRead = -Infinity;
  let reading = false;
  const readingListeners = [];
  function TellReading(now) {
    reading = now;
    for (const listener of readingListeners) listener(now);
  }
  function CheckReading() {
    const left = lastRead + kReadingMs - performance.now();
    if (left > 0) setTimeout(CheckReading, left);
    else TellReading(false);
  }
  // The next key for the intro, -1 for none.
  function Take() {
    lastRead = performance.now();
    if (!reading) {
      TellReading(true);
      setTimeout(CheckReading, kReadingMs);
    }
    return queue.length ? queue.shift() : -1;
  }

  return {
    Listen,
    // The key table, from the program.
    Load(module) {
      table = JSON.parse(module.ccall('CwKeyTable', 'string', [], []));
    },
    Press,
    Take,
    OnReading: (listener) => readingListeners.push(listener),
  };
})();
