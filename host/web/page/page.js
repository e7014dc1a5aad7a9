// The page around the intro: loading, the start gesture, the keyboard, the
// sound device, full screen, screenshots, and the modes the tests use:
//   ?headless&keys=enter,enter,enter,enter  the virtual clock, every
//       displayed picture kept in copperWalruses.pictures
//   ?keys=...  scripted keys on the real clock, then the keyboard
//   ?bench     loads the program and runs nothing (copperWalruses.timeSmokeFrames)
//   ?log       on the real clock too, every displayed picture kept in
//       copperWalruses.pictures
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const headless = params.has('headless');
  const bench = params.has('bench');
  const canvas = document.getElementById('canvas');
  const context2d = canvas.getContext('2d', { alpha: false });
  const startNote = document.getElementById('start');
  const note = document.getElementById('note');
  const screen = document.getElementById('screen');

  // What the page tells its viewer's scripts and the tests.
  const state = {
    phase: 'loading',  // loading, waiting, running, ended, failed
    headless,
    retrace: 0,
    mixedFrames: 0,
    exitCode: null,
    error: null,
    pictures: [],
    sound: null,
  };
  window.copperWalruses = state;

  // The program's key table (platform/key_table.cpp), by KeyboardEvent.code:
  // what a key types with Alt (1), Ctrl (2), the system key (4) and NumLock
  // (8) held, as character | scan << 8, -1 for nothing, or [host action,
  // what it types on a page without that action].
  let keyTable = null;
  function KeyCell(event) {
    const held = (event.altKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.metaKey ? 4 : 0) |
                 (event.getModifierState('NumLock') ? 8 : 0);
    return keyTable && Object.hasOwn(keyTable, event.code) ? keyTable[event.code][held] : -1;
  }

  const keyQueue = [];
  // Keys from the page's own controls (the touch keys), queued as the
  // keyboard's are: copperWalruses.pressKey('down').
  // They type what the keyboard's keys of the same names type.
  const controlKeys = { up: 'ArrowUp', down: 'ArrowDown', enter: 'Enter' };
  state.pressKey = (name) => {
    const cell = keyTable && Object.hasOwn(controlKeys, name) ? keyTable[controlKeys[name]][0] : -1;
    if (state.phase === 'running' && typeof cell === 'number' && cell >= 0) keyQueue.push(cell);
  };
  // A message to itself runs after the browser's pending work, with none of
  // the timers' delay.
  const channel = new MessageChannel();
  const yielded = [];
  channel.port1.onmessage = () => yielded.shift()();
  let sound = null;
  let image = null;

  // The program's side of the page (Module.page in host/web/page_host.cpp).
  const page = {
    logPictures: params.has('log'),
    draw(rgba, width, height) {
      if (canvas.width !== width || canvas.height !== height || !image) {
        canvas.width = width;
        canvas.height = height;
        image = context2d.createImageData(width, height);
      }
      image.data.set(rgba);
      context2d.putImageData(image, 0, 0);
    },
    takeKey() {
      return keyQueue.length ? keyQueue.shift() : -1;
    },
    openSound() {
      if (!sound || !sound.node) return false;
      sound.open = true;
      return true;
    },
    soundQueued() {
      return sound && sound.open ? sound.posted - sound.consumed : 0;
    },
    playSound(frames) {
      const copy = new Int16Array(frames);
      // Counted before the block is handed over, which empties it here.
      sound.posted += copy.length / 2;
      sound.node.port.postMessage({ frames: copy }, [copy.buffer]);
    },
    closeSound() {
      if (!sound) return;
      sound.open = false;
      ++sound.start;
      sound.posted = sound.consumed = 0;
      sound.node.port.postMessage({ stop: sound.start });
    },
    yieldNow() {
      return new Promise((resolve) => {
        yielded.push(resolve);
        channel.port2.postMessage(0);
      });
    },
    status(retrace, mixedFrames) {
      state.retrace = retrace;
      state.mixedFrames = mixedFrames;
    },
    keepPicture(frame, tick, ms, graphics, bytes) {
      state.pictures.push({ frame, tick, ms, mode: graphics ? 'graphics' : 'text', bytes: bytes.slice() });
    },
    ended(exitCode) {
      state.exitCode = exitCode;
      state.phase = 'ended';
      note.textContent = exitCode === 0 ? '' : `ended with exit code ${exitCode}`;
    },
  };

  // The sound device: an audio worklet at 48 kHz (or the browser's rate),
  // through an analyser to the speakers. Made inside the viewer's gesture,
  // since browsers start no sound before one.
  function StartSound() {
    let audioContext;
    try {
      audioContext = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
    } catch (error) {
      try {
        audioContext = new AudioContext();
      } catch (again) {
        return Promise.resolve();
      }
    }
    sound = { context: audioContext, node: null, analyser: null, open: false, start: 0,
              posted: 0, consumed: 0, underruns: 0 };
    state.sound = sound;
    audioContext.resume();
    return audioContext.audioWorklet.addModule('sound_worklet.js').then(() => {
      const node = new AudioWorkletNode(audioContext, 'copper-walruses-sound',
                                        { numberOfInputs: 0, outputChannelCount: [2] });
      const analyser = audioContext.createAnalyser();
      analyser.fftSize = 2048;
      node.connect(analyser);
      analyser.connect(audioContext.destination);
      node.port.onmessage = (event) => {
        if (event.data.start !== sound.start) return;
        sound.consumed = event.data.consumed;
        sound.underruns = event.data.underruns;
      };
      sound.node = node;
      sound.analyser = analyser;
    }).catch((error) => {
      console.error('copper-walruses: no sound:', error);
    });
  }

  // ?keys= as the command line's --keys takes it, by the program's own parser.
  let keyCodes = null;
  function LoadKeys(module) {
    keyTable = JSON.parse(module.ccall('CwKeyTable', 'string', [], []));
    if (!params.has('keys')) return true;
    const parsed = JSON.parse(module.ccall('CwParseKeys', 'string', ['string'],
                                           [params.get('keys')]));
    if (parsed.error === undefined) {
      keyCodes = parsed.codes;
      return true;
    }
    state.phase = 'failed';
    state.error = `keys=: ${parsed.error}`;
    note.textContent = state.error;
    startNote.hidden = true;
    return false;
  }

  const ready = CopperWalruses({ page, print: (text) => console.log(text),
                                 printErr: (text) => console.error(text) });
  let started = false;

  function Run(module) {
    if (state.phase === 'failed') return;
    state.phase = 'running';
    note.textContent = '';
    const codes = keyCodes || [];
    module.ccall('CwRun', null, ['number', 'array', 'number'],
                 [headless ? 1 : 0, codes, keyCodes ? codes.length / 2 : -1], { async: true });
  }

  function Start() {
    if (started || state.phase === 'failed') return;
    started = true;
    startNote.hidden = true;
    Promise.all([ready, StartSound()]).then(([module]) => Run(module));
  }

  ready.then((module) => {
    if (!LoadKeys(module)) return;
    state.timeSmokeFrames = (frames) => module._CwTimeSmokeFrames(frames);
    if (bench) {
      state.phase = 'ready';
      note.textContent = 'bench';
    } else if (headless) {
      Run(module);
    } else if (!started) {
      state.phase = 'waiting';
      note.textContent = '';
    }
  }, (error) => {
    state.phase = 'failed';
    state.error = String(error);
    note.textContent = `the program could not be loaded: ${error}`;
  });
  if (!headless && !bench) startNote.hidden = false;

  function ToggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else screen.requestFullscreen().catch(() => {});
  }

  // The picture as the viewer sees it, 4:3 and crisp, as a PNG file.
  function SaveScreenshot() {
    const view = document.createElement('canvas');
    view.width = 1600;
    view.height = 1200;
    const context = view.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(canvas, 0, 0, view.width, view.height);
    const retrace = String(state.retrace).padStart(6, '0');
    view.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `copper-walruses-${retrace}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  document.getElementById('fullscreen').addEventListener('click', ToggleFullscreen);
  document.getElementById('screenshot').addEventListener('click', SaveScreenshot);
  document.addEventListener('pointerdown', () => { if (!headless && !bench) Start(); });
  // The page's own keys, by the action the key table names.
  const hostActions = { fullscreen: ToggleFullscreen };
  document.addEventListener('keydown', (event) => {
    let cell = KeyCell(event);
    if (Array.isArray(cell)) {
      const action = hostActions[cell[0]];
      // The page's own keys never reach the intro.
      if (action) {
        event.preventDefault();
        if (!event.repeat) action();
        return;
      }
      cell = cell[1];
    }
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (headless || bench) return;
    if (!started) {
      event.preventDefault();
      Start();
      return;
    }
    if (cell < 0) return;
    event.preventDefault();
    if (state.phase === 'running') keyQueue.push(cell);
  });
})();
