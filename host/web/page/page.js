// The page around the intro: loading, the start gesture, the keyboard, the
// sound device and its volume, pause, drawing at the display's refresh,
// restart, full screen, screenshots, and the modes the tests use:
//   ?headless&keys=enter,enter,enter,enter  the virtual clock, every
//       displayed picture kept in copperWalruses.pictures
//   ?keys=...  scripted keys on the real clock, then the keyboard
//   ?bench     loads the program and runs nothing (copperWalruses.timeSmokeFrames)
//   ?log       on the real clock too, every displayed picture kept in
//       copperWalruses.pictures
//   ?capture   the sound device keeps what it plays (copperWalruses.takeCapture)
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const headless = params.has('headless');
  const bench = params.has('bench');
  const capture = params.has('capture');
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
    // The last animation frames: their time stamp and the retrace the pacing
    // rule picked for them (and the one shown, when that one had not come).
    frames: [],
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
    if (state.phase === 'running' && !state.paused && typeof cell === 'number' && cell >= 0) {
      keyQueue.push(cell);
    }
  };
  // A message to itself runs after the browser's pending work, with none of
  // the timers' delay.
  const channel = new MessageChannel();
  const yielded = [];
  channel.port1.onmessage = () => yielded.shift()();
  let sound = null;
  let image = null;
  let program = null;
  // The sound stream's rate, frames a second.
  const kStreamRate = 48000;

  // The run's clock, in milliseconds since its start; it stands still while
  // the run is paused, and the paused time never counts.
  const clock = { startMs: 0, pausedMs: 0, pausedAt: null };
  function ClockMs(at = performance.now()) {
    return (clock.pausedAt ?? at) - clock.startMs - clock.pausedMs;
  }
  state.clockMs = () => ClockMs();

  // Waits of the run that end early: the pause's, and the credits' (for a
  // restart).
  let resumed = [];
  let restartAsked = false;
  let holdWake = null;

  // Volume and mute, kept for the next visit.
  const kVolumeKey = 'copper-walruses.volume';
  const kMutedKey = 'copper-walruses.muted';
  function Stored(key) {
    try {
      return localStorage.getItem(key);
    } catch (error) {
      return null;
    }
  }
  function Store(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch (error) {
      // A page without storage forgets the setting.
    }
  }
  const storedVolume = Number.parseFloat(Stored(kVolumeKey) ?? '');
  let volume = storedVolume >= 0 && storedVolume <= 1 ? storedVolume : 1;
  let muted = Stored(kMutedKey) === '1';
  function ApplyGain() {
    if (sound && sound.gain) sound.gain.gain.value = muted ? 0 : volume;
  }
  state.setVolume = (value) => {
    const number = Number(value);
    if (!Number.isFinite(number)) return;
    volume = Math.min(1, Math.max(0, number));
    Store(kVolumeKey, String(volume));
    ApplyGain();
  };
  state.setMuted = (value) => {
    muted = Boolean(value);
    Store(kMutedKey, muted ? '1' : '0');
    ApplyGain();
  };
  Object.defineProperty(state, 'volume', { get: () => volume, enumerable: true });
  Object.defineProperty(state, 'muted', { get: () => muted, enumerable: true });

  const kSoundNote = 'tap or click to turn the sound on';
  function ShowSoundNote(show) {
    if (show) note.textContent = kSoundNote;
    else if (note.textContent === kSoundNote) note.textContent = '';
  }

  // Tells the worklet which stream frame the clock wants at the audio
  // context's time now.
  function PostAnchor() {
    if (!sound || !sound.open || sound.shift === null || state.paused) return;
    const anchor = { time: sound.context.currentTime,
                     frame: sound.shift + ClockMs() * (kStreamRate / 1000) };
    sound.node.port.postMessage({ start: sound.start, anchor });
  }

  // What the page mixed while the audio context did not run: the newest
  // quarter second, handed over when it runs.
  const kPendingFrames = kStreamRate / 4;
  function PostPending() {
    PostAnchor();
    for (const { first, frames } of sound.pending) {
      sound.node.port.postMessage({ start: sound.start, first, frames }, [frames.buffer]);
    }
    sound.pending = [];
  }

  // The program's side of the page (Module.page in host/web/page_host.cpp).
  const page = {
    logPictures: params.has('log'),
    draw(rgba, width, height, top, bottom) {
      if (canvas.width !== width || canvas.height !== height || !image) {
        canvas.width = width;
        canvas.height = height;
        image = context2d.createImageData(width, height);
        top = 0;
        bottom = height;
      }
      image.data.set(rgba.subarray(top * width * 4, bottom * width * 4), top * width * 4);
      context2d.putImageData(image, 0, 0, 0, top, width, bottom - top);
    },
    takeKey() {
      return keyQueue.length ? keyQueue.shift() : -1;
    },
    startClock() {
      clock.startMs = performance.now();
      clock.pausedMs = 0;
      clock.pausedAt = state.paused ? clock.startMs : null;
    },
    clockMs() {
      return ClockMs();
    },
    paused() {
      return state.paused;
    },
    waitResumed() {
      return new Promise((resolve) => resumed.push(resolve));
    },
    restartAsked() {
      return restartAsked;
    },
    // The credits' wait until the next change of the blink, or a restart.
    holdFor(ms) {
      return new Promise((resolve) => {
        const done = () => {
          clearTimeout(timer);
          holdWake = null;
          resolve(restartAsked ? 1 : 0);
        };
        const timer = setTimeout(done, ms);
        holdWake = done;
        if (restartAsked) done();
      });
    },
    openSound() {
      if (!sound || !sound.node) return false;
      sound.open = true;
      sound.shift = null;
      sound.pending = [];
      if (sound.context.state !== 'running') {
        ShowSoundNote(true);
        WakeSound();
      }
      return true;
    },
    // The sound's time has started at stream frame first: stream frame f is
    // due at clock time (f - shift) / 48 ms.
    soundStarts(shift, first) {
      sound.shift = shift;
      sound.firstFrame = first;
      PostAnchor();
    },
    playSound(frames, first) {
      const copy = new Int16Array(frames);
      if (sound.context.state === 'running') {
        sound.node.port.postMessage({ start: sound.start, first, frames: copy }, [copy.buffer]);
        return;
      }
      sound.pending.push({ first, frames: copy });
      const newest = first + copy.length / 2;
      while (sound.pending.length > 1 &&
             sound.pending[0].first + sound.pending[0].frames.length / 2 < newest - kPendingFrames) {
        sound.pending.shift();
      }
    },
    closeSound() {
      if (!sound) return;
      sound.open = false;
      sound.shift = null;
      sound.pending = [];
      ++sound.start;
      sound.consumed = 0;
      sound.node.port.postMessage({ stop: sound.start });
      ShowSoundNote(false);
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
      StopDrawing();
      // The credits need no sound: the audio context rests.
      if (sound && sound.context.state === 'running') sound.context.suspend();
    },
  };

  // The sound device: an audio worklet at 48 kHz (or the browser's rate),
  // through the volume and an analyser to the speakers. Made inside the
  // viewer's first gesture; every later one wakes it while it does not run.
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
    sound = { context: audioContext, node: null, gain: null, analyser: null, open: false,
              start: 0, shift: null, firstFrame: null, pending: [], consumed: 0, time: 0, underruns: 0,
              dropped: 0, held: 0 };
    state.sound = sound;
    audioContext.resume().catch(() => {});
    audioContext.addEventListener('statechange', () => {
      if (audioContext.state !== 'running') {
        // Held back by the browser or the system, not by the page itself.
        const ours = state.paused || state.phase === 'ended' || state.phase === 'failed';
        if (sound.open && !ours) ShowSoundNote(true);
        return;
      }
      ShowSoundNote(false);
      if (sound.open && sound.pending.length) PostPending();
    });
    return audioContext.audioWorklet.addModule('sound_worklet.js').then(() => {
      const node = new AudioWorkletNode(audioContext, 'copper-walruses-sound',
                                        { numberOfInputs: 0, outputChannelCount: [2],
                                          processorOptions: { capture } });
      const gain = audioContext.createGain();
      const analyser = audioContext.createAnalyser();
      analyser.fftSize = 2048;
      node.connect(gain);
      gain.connect(analyser);
      analyser.connect(audioContext.destination);
      const captures = [];
      node.port.onmessage = (event) => {
        const data = event.data;
        if (data.captured !== undefined) {
          captures.shift()?.(data);
          return;
        }
        if (data.start !== sound.start) return;
        sound.consumed = Math.max(0, data.consumed);
        sound.time = data.time;
        sound.underruns = data.underruns;
        sound.dropped = data.dropped;
        sound.held = data.held;
        PostAnchor();
      };
      // What the worklet has played since the last call, as 16-bit stereo
      // samples, with the stream frames where it jumped.
      state.takeCapture = () => new Promise((resolve) => {
        captures.push(resolve);
        node.port.postMessage({ takeCapture: true });
      });
      sound.node = node;
      sound.gain = gain;
      sound.analyser = analyser;
      ApplyGain();
    }).catch((error) => {
      console.error('copper-walruses: no sound:', error);
    });
  }

  // Every user activation resumes the audio context until it runs.
  function WakeSound() {
    if (!sound || sound.context.state === 'running' || state.paused) return;
    if (state.phase === 'ended' || state.phase === 'failed') return;
    sound.context.resume().catch(() => {});
  }

  // Each animation frame draws the picture of the retrace the pacing rule
  // picks for the frame's time; a hidden page gets none and draws nothing.
  const kFramesKept = 4000;
  // A frame's time stamp is the display refresh it began at; it shows the
  // retrace that started a little before, which the run has reached then.
  const kDrawMarginMs = 3;
  let animation = 0;
  function OnAnimationFrame(time) {
    animation = 0;
    if (!program || state.phase !== 'running' || state.paused) return;
    animation = requestAnimationFrame(OnAnimationFrame);
    const retrace = program._CwAnimationFrame(ClockMs(time) - kDrawMarginMs);
    const shown = program._CwShownRetrace();
    state.frames.push(shown === retrace ? { time, retrace } : { time, retrace, shown });
    if (state.frames.length > kFramesKept) state.frames.splice(0, state.frames.length - kFramesKept);
  }
  function StartDrawing() {
    if (!animation && !headless) animation = requestAnimationFrame(OnAnimationFrame);
  }
  function StopDrawing() {
    if (animation) cancelAnimationFrame(animation);
    animation = 0;
  }

  // Pause: the clock stands still, the waits wait without a timer, the
  // audio context rests, nothing is drawn.
  state.paused = false;
  state.pause = () => {
    if (headless || state.paused || state.phase !== 'running') return;
    state.paused = true;
    clock.pausedAt = performance.now();
    StopDrawing();
    if (!sound) return;
    sound.node?.port.postMessage({ pause: true });
    if (sound.context.state === 'running') sound.context.suspend();
  };
  state.resume = () => {
    if (!state.paused) return Promise.resolve();
    const going = sound && sound.open ? sound.context.resume().catch(() => {}) : Promise.resolve();
    // The clock goes on once the sound does, or after a short while without
    // it (a browser that keeps the sound off).
    const wait = new Promise((resolve) => setTimeout(resolve, 300));
    return Promise.race([going, wait]).then(() => {
      if (!state.paused) return;
      state.paused = false;
      clock.pausedMs += performance.now() - clock.pausedAt;
      clock.pausedAt = null;
      const waiting = resumed;
      resumed = [];
      for (const resolve of waiting) resolve();
      StartDrawing();
      sound?.node?.port.postMessage({ pause: false });
      PostAnchor();
      if (sound && sound.open && sound.context.state !== 'running') ShowSoundNote(true);
    });
  };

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
    program = module;
    state.phase = 'running';
    state.exitCode = null;
    state.retrace = 0;
    state.pictures = [];
    state.frames = [];
    restartAsked = false;
    note.textContent = '';
    const codes = keyCodes || [];
    StartDrawing();
    module.ccall('CwRun', null, ['number', 'array', 'number'],
                 [headless ? 1 : 0, codes, keyCodes ? codes.length / 2 : -1], { async: true })
      .then(() => {
        // The run returns after its end when a restart was asked for.
        if (restartAsked) Run(module);
      });
  }

  // A fresh run from the first prompt, once the last one has ended.
  state.restart = () => {
    if (state.phase !== 'ended' || restartAsked) return false;
    restartAsked = true;
    WakeSound();
    if (sound && sound.context.state !== 'running') sound.context.resume().catch(() => {});
    if (holdWake) holdWake();
    else if (headless) Run(program);
    return true;
  };

  function Start() {
    if (started || state.phase === 'failed') return;
    started = true;
    startNote.hidden = true;
    Promise.all([ready, StartSound()]).then(([module]) => Run(module));
  }

  ready.then((module) => {
    program = module;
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
  // A pointer starts the run when it is let go, as a touch becomes a user
  // activation only then; each of these wakes the sound if it is held back.
  for (const type of ['pointerup', 'touchend', 'click']) {
    document.addEventListener(type, () => {
      if (headless || bench) return;
      if (!started) Start();
      else WakeSound();
    });
  }
  function TogglePause() {
    if (state.paused) state.resume();
    else state.pause();
  }
  // The page's own keys, by the action the key table names.
  const hostActions = { fullscreen: ToggleFullscreen, pause: TogglePause };
  document.addEventListener('keydown', (event) => {
    let cell = KeyCell(event);
    if (Array.isArray(cell)) {
      const action = hostActions[cell[0]];
      // The page's own keys never reach the intro; the pause key before the
      // start is a start gesture like any key.
      if (action && !(action === TogglePause && !started)) {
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
    WakeSound();
    if (cell < 0) return;
    event.preventDefault();
    if (state.phase === 'running' && !state.paused) keyQueue.push(cell);
  });
})();
