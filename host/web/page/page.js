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
//   ?seeks=R:T,...  a seek to T seconds as soon as the run shows retrace R,
//       for each in turn (as copperWalruses.seek(T) would ask it)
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
    // The timeline, once the first title is shown: its retrace and the
    // end's, each scene's first retrace, whether a seek is taken now.
    timeline: null,
    // Where the last seek landed, and the machine's time it took; the
    // seconds a seek under way goes to.
    lastSeek: null,
    heading: null,
  };
  // The retraces' rate, per second.
  const kRetraceHz = 70.086;

  // A message to itself runs after the browser's pending work, with none of
  // the timers' delay.
  const channel = new MessageChannel();
  const yielded = [];
  channel.port1.onmessage = () => yielded.shift()();
  let program = null;

  // Waits of the run that end early: the pause's (for a seek too), and the
  // credits' (for a restart or a seek).
  let resumed = [];
  // The seeks asked for, for the program to take at its next wait:
  // {kind: 1 to a time, 2 by a time, 3 a scene by a step, 4 the start, value}.
  const seeks = [];
  // ?seeks=: the scripted ones, each asked at its retrace.
  const scripted = (params.get('seeks') ?? '').split(',').filter((item) => item).map((item) => {
    const [at, seconds] = item.split(':').map(Number);
    return { at, seconds };
  });
  let nextScripted = 0;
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
      const seek = scripted[nextScripted];
      if (seek && retrace >= seek.at && state.timeline) {
        ++nextScripted;
        AskSeek(1, seek.seconds);
      }
    },
    keepPicture(frame, tick, ms, graphics, bytes) {
      state.pictures.push({ frame, tick, ms, mode: graphics ? 'graphics' : 'text', bytes: bytes.slice() });
    },
    // The run did not start: ?keys= names a key there is not.
    refused(error) {
      Failed(`keys=: ${error}`);
    },
    takeSeek() {
      return seeks.shift() ?? null;
    },
    seekRefused(why) {
      note.textContent = why;
    },
    timeline(zero, end, scenes, seekable) {
      state.timeline = {
        zero, end, seekable,
        scenes: scenes.split('\n').filter((line) => line).map((line) => {
          const [name, retrace] = line.split(' ');
          return { name, retrace: Number(retrace) };
        }),
      };
    },
    // A seek landed at the retrace: the clock from there; a run held on its
    // credits runs again.
    seeked(retrace, clockMs, costMs) {
      CwClock.Set(clockMs);
      state.retrace = retrace;
      state.lastSeek = { retrace, ms: costMs };
      if (seeks.length === 0) state.heading = null;
      if (state.phase === 'ended') {
        state.phase = 'running';
        state.exitCode = null;
        if (!headless) CwPicture.StartDrawing(program);
        CwSound.Restart();
      }
      if (note.textContent && !state.paused) note.textContent = '';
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
    state.timeline = null;
    state.lastSeek = null;
    state.heading = null;
    seeks.length = 0;
    nextScripted = 0;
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

  // A seek for the program's next wait: one that waits paused, or holds the
  // credits, is woken for it. False before the first title (the prompts) or
  // where the run cannot seek.
  // The arrows ask quietly: in the prompts they are the intro's.
  function AskSeek(kind, value, quiet = false) {
    if (!['running', 'ended'].includes(state.phase) || !state.timeline) {
      if (!quiet) note.textContent = 'seeking starts at the first title, once the prompts are answered';
      return false;
    }
    if (!state.timeline.seekable || !Number.isFinite(value)) return false;
    seeks.push({ kind, value });
    state.heading = kind === 1 ? Math.min(Math.max(value, 0), Seconds(state.timeline.end))
                               : kind === 4 ? 0 : null;
    const waiting = resumed;
    resumed = [];
    for (const resolve of waiting) resolve();
    if (holdWake) holdWake();
    return true;
  }
  const Seek = (seconds) => AskSeek(1, Number(seconds));
  // Seconds from the first title of a retrace.
  const Seconds = (retrace) => (retrace - state.timeline.zero) / kRetraceHz;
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
    // Alt+Enter where the browser has full screen; elsewhere nothing. The
    // seeking keys, where a seek cannot be taken, are the intro's keys.
    actions: { fullscreen: CwPicture.canFullscreen ? CwPicture.ToggleFullscreen : null,
               pause: TogglePause,
               back: () => AskSeek(2, -5, true), on: () => AskSeek(2, 5, true),
               previous: () => AskSeek(3, -1), next: () => AskSeek(3, 1),
               start: () => AskSeek(4, 0) },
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
    // The timeline: seconds from the first title picture (null before it),
    // the end's (the credits), each scene's start, and a seek to a moment.
    time: { get: () => (state.timeline ? state.heading ?? Math.max(0, Seconds(state.retrace)) : null),
            enumerable: true },
    duration: { get: () => (state.timeline ? Seconds(state.timeline.end) : null), enumerable: true },
    scenes: { get: () => (state.timeline ? state.timeline.scenes.map(({ name, retrace }) =>
      Object.freeze({ name, time: Seconds(retrace) })) : []), enumerable: true },
    seekable: { get: () => Boolean(state.timeline?.seekable) && ['running', 'ended'].includes(state.phase),
                enumerable: true },
    seek: { value: Seek },
    seekBy: { value: (seconds) => AskSeek(2, Number(seconds)) },
    seekScene: { value: (step) => AskSeek(3, Number(step) < 0 ? -1 : 1) },
    setVolume: { value: (value) => CwSound.SetVolume(value) },
    setMuted: { value: (value) => CwSound.SetMuted(value) },
    ...CwProbe.Members({
      mixedFrames: () => state.mixedFrames,
      pictures: () => state.pictures,
      lastSeek: () => state.lastSeek,
      timeSmokeFrames: (frames) => program._CwTimeSmokeFrames(frames),
    }),
  };
  Object.defineProperty(window, 'copperWalruses', {
    value: Object.freeze(Object.defineProperties({}, members)), enumerable: true });
})();
