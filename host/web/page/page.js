// The run: the program loaded, the start gesture, the run and its restart,
// pause, the program's side of the page (Module.page, page_host.cpp), and
// the page's interface, window.copperWalruses, for its own controls and
// for visitors. The modes the tests use:
//   ?headless&keys=enter,enter,enter,enter  the virtual clock, every
//       displayed picture kept in copperWalruses.pictures
//   ?keys=...  scripted keys on the real clock, then the keyboard
//   ?bench     loads the program and runs nothing (copperWalruses.timeSmokeFrames)
//   ?log       on the real clock too, every displayed picture kept in
//       copperWalruses.pictures
//   ?capture   the sound device keeps what it plays (copperWalruses.takeCapture)
//   ?probe     a normal page with what the tests read (probe.js)
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const headless = params.has('headless');
  const bench = params.has('bench');
  // Where the program reads its data set (main.cpp).
  const kDataFolder = '/data';
  const startNote = document.getElementById('start');
  const note = document.getElementById('note');

  // The run as the page has it.
  const state = {
    phase: 'loading',  // loading, waiting, running, ended, failed
    retrace: 0,
    mixedFrames: 0,
    exitCode: null,
    error: null,
    paused: false,
    pictures: [],
  };

  // A message to itself runs after the browser's pending work, with none of
  // the timers' delay.
  const channel = new MessageChannel();
  const yielded = [];
  channel.port1.onmessage = () => yielded.shift()();
  let program = null;

  // Waits of the run that end early: the pause's, and the credits' (for a
  // restart).
  let resumed = [];
  let restartAsked = false;
  let holdWake = null;
  // The rest of the page (the music player, the data set): whether it is in
  // place, and whether the run waits for it, its clock standing still.
  let restIn = false;
  let waitingForRest = false;
  let rest = null;
  // From the start gesture, or a restart, until the run is under way: the
  // keys pressed meanwhile wait for it.
  let starting = false;

  function Failed(error) {
    starting = false;
    state.phase = 'failed';
    state.error = error;
    note.textContent = error;
    startNote.hidden = true;
    CwPicture.StopDrawing();
    CwSound.Rest();
  }

  // The program's side of the page (Module.page in host/web/page_host.cpp).
  const page = {
    ...CwSound.program,
    logPictures: params.has('log'),
    draw: CwPicture.Draw,
    screenText: CwPicture.ScreenText,
    takeKey: CwKeys.Take,
    startClock() {
      CwClock.Start(state.paused);
    },
    clockMs() {
      return CwClock.Ms();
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
    restIn() {
      return restIn;
    },
    // Before the first data file: the run waits on the loading bar for the
    // rest to come, as if paused, so that it loses none of its time.
    waitForRest() {
      waitingForRest = true;
      CwClock.Stop();
      CwLoading.ShowRest();
      return rest.then(() => {
        waitingForRest = false;
        if (!state.paused) CwClock.Go();
      });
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
    // The run did not start: ?keys= names a key there is not.
    refused(error) {
      Failed(`keys=: ${error}`);
    },
    ended(exitCode) {
      state.exitCode = exitCode;
      state.phase = 'ended';
      note.textContent = exitCode === 0 ? '' : `ended with exit code ${exitCode}`;
      CwPicture.StopDrawing();
      CwSound.Rest();
    },
  };

  // Pause: the clock stands still, the waits wait without a timer, the
  // audio context rests, nothing is drawn.
  function Pause() {
    if (headless || state.paused || state.phase !== 'running') return;
    state.paused = true;
    CwClock.Stop();
    CwPicture.StopDrawing();
    CwSound.Pause();
  }
  function Resume() {
    if (!state.paused) return Promise.resolve();
    return CwSound.Resuming().then(() => {
      if (!state.paused) return;
      state.paused = false;
      if (!waitingForRest) CwClock.Go();
      const waiting = resumed;
      resumed = [];
      for (const resolve of waiting) resolve();
      CwPicture.StartDrawing(program);
      CwSound.Go();
    });
  }

  const ready = CwLoading.Program({ page, print: (text) => console.log(text),
                                    printErr: (text) => console.error(text) }, kDataFolder);
  let started = false;

  function Run(module) {
    if (state.phase === 'failed') return;
    program = module;
    starting = false;
    state.phase = 'running';
    state.exitCode = null;
    state.retrace = 0;
    state.pictures = [];
    CwPicture.ForgetFrames();
    restartAsked = false;
    note.textContent = '';
    if (!headless) CwPicture.StartDrawing(module);
    // ?keys= as the command line's --keys takes it, read by the program.
    const keys = params.has('keys') ? params.get('keys') : null;
    module.ccall('CwRun', null, ['number', 'string'], [headless ? 1 : 0, keys], { async: true })
      .then(() => {
        // The run returns after its end when a restart was asked for; the
        // new one starts once the sound goes on again.
        if (restartAsked) soundAgain.then(() => Run(module));
      });
  }

  // A fresh run from the first prompt, once the last one has ended.
  let soundAgain = Promise.resolve();
  function Restart() {
    if (state.phase !== 'ended' || restartAsked) return false;
    restartAsked = true;
    starting = true;
    soundAgain = CwSound.Restart();
    if (holdWake) holdWake();
    else if (headless) Run(program);
    return true;
  }

  function Start() {
    if (started || state.phase === 'failed') return;
    started = true;
    starting = true;
    startNote.hidden = true;
    Promise.all([ready, CwSound.Start()]).then(([module]) => Run(module));
  }

  // After a failure (the page says why) the rest is never in, and a run
  // that waits for it waits on.
  rest = ready.then((module) => CwLoading.Rest(module, kDataFolder)).then(() => {
    restIn = true;
  }, (error) => {
    if (state.phase !== 'failed') Failed(error.message);
    return new Promise(() => {});
  });
  ready.then((module) => {
    program = module;
    CwKeys.Load(module);
    if (bench) {
      state.phase = 'waiting';
      note.textContent = 'bench';
    } else if (headless) {
      Run(module);
    } else if (!started) {
      state.phase = 'waiting';
      note.textContent = '';
    }
  }, (error) => Failed(error.message));
  if (!headless && !bench) startNote.hidden = false;

  function TogglePause() {
    if (state.paused) Resume();
    else Pause();
  }
  // A pointer starts the run when it is let go, as a touch becomes a user
  // activation only then; each of these wakes the sound if it is held back.
  for (const type of ['pointerup', 'touchend', 'click']) {
    document.addEventListener(type, () => {
      if (headless || bench) return;
      if (!started) Start();
      else CwSound.Wake();
    });
  }
  CwKeys.Listen({
    passive: headless || bench,
    // Alt+Enter where the browser has full screen; elsewhere nothing.
    actions: { fullscreen: CwPicture.canFullscreen ? CwPicture.ToggleFullscreen : null,
               pause: TogglePause },
    Started: () => started,
    Start,
    Gesture: () => CwSound.Wake(),
    // The keys of a run that is under way or about to be.
    Accepting: () => (starting || state.phase === 'running') && !state.paused,
  });

  // The interface: what the run is at, and what a control can ask of it.
  // It is the same for the page's own controls and for visitors, and
  // nothing outside can change it.
  const reading = (name) => ({ get: () => state[name], enumerable: true });
  const members = {
    phase: reading('phase'),
    retrace: reading('retrace'),
    exitCode: reading('exitCode'),
    error: reading('error'),
    paused: reading('paused'),
    volume: { get: () => CwSound.volume, enumerable: true },
    muted: { get: () => CwSound.muted, enumerable: true },
    pause: { value: Pause },
    resume: { value: Resume },
    restart: { value: Restart },
    setVolume: { value: (value) => CwSound.SetVolume(value) },
    setMuted: { value: (value) => CwSound.SetMuted(value) },
    ...CwProbe.Members({
      mixedFrames: () => state.mixedFrames,
      pictures: () => state.pictures,
      timeSmokeFrames: (frames) => program._CwTimeSmokeFrames(frames),
    }),
  };
  Object.defineProperty(window, 'copperWalruses', {
    value: Object.freeze(Object.defineProperties({}, members)), enumerable: true });
})();
