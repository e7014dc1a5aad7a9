// The page's sound device: an audio context made in the viewer's first
// gesture, the player (sound_worklet.js) that plays the frames the program
// mixes, in step with the run's clock, through the volume to the speakers;
// the line that says why there is no sound when there is none; the volume
// and mute, kept for the next visit; and how late the speakers play what
// the context renders, which the pictures wait for. The player runs in an
// audio worklet, or where the browser has none (a page served over plain
// http from another machine, an older browser) behind a ScriptProcessorNode
// on the page's own thread. ?capture makes the player keep what it plays.
'use strict';

const CwSound = (() => {
  const capture = new URLSearchParams(location.search).has('capture');
  const note = document.getElementById('note');
  // The sound stream's rate, frames a second.
  const kStreamRate = 48000;
  // A context that does not run this long after a gesture asked it to
  // cannot start (a browser without an audio device); the run waits this
  // long at most for it at its start.
  const kStartLimitMs = 3000;
  // A pause goes on once the context runs again, or after this long.
  const kResumeLimitMs = 1000;
  // The page's own player's block: 85 ms at 48 kHz, which rides out a busy
  // moment of the page's thread.
  const kScriptFrames = 4096;
  let sound = null;
  // Why there is no sound at all (no Web Audio, no device that plays), or
  // null.
  let lacking = null;
  // A gesture asked the context to run, and it did not (no audio device).
  let cannotStart = false;
  // The run is paused; the run is over (ended, or failed), and the context
  // rests.
  let paused = false;
  let resting = false;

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

  const Running = () => sound !== null && sound.context.state === 'running';

  // The program asked for the sound device.
  let wanted = false;
  // The line under the controls while the run wants sound it does not get:
  // held back until a gesture, a context that cannot start, or none at all.
  const kHeldBack = 'tap or click to turn the sound on';
  const kCannotStart = 'no sound: the browser could not start its audio output';
  let said = '';
  function SayWhy() {
    let words = '';
    if (sound?.open && !Running() && !paused && !resting) words = cannotStart ? kCannotStart : kHeldBack;
    else if (wanted && !sound?.open && lacking) words = `no sound: ${lacking}`;
    if (words === said) return;
    if (note.textContent === said || note.textContent === '') note.textContent = words;
    said = words;
  }

  // The page's time at clock time 0, in the player's time: Date.now() in
  // the worklet, performance.now() on the page's thread.
  function PlayerNow() {
    return sound.worklet ? Date.now() : performance.now();
  }
  // Tells the player where the run's clock stands: the player's time at
  // clock 0, and the stream frame due then.
  function PostClock() {
    if (!sound || !sound.open || sound.shift === null || paused) return;
    const clock = { epoch: PlayerNow() - CwClock.Ms(), shift: sound.shift };
    sound.port.postMessage({ start: sound.start, clock });
  }

  // The frames the program mixed go to the player in order; while the
  // audio context does not run the page keeps them, from the frame the
  // clock wants now on, and hands them over when it runs.
  function PostPending() {
    for (const { first, frames } of sound.pending) {
      sound.port.postMessage({ start: sound.start, first, frames }, [frames.buffer]);
    }
    sound.pending = [];
  }
  function DropPassed() {
    if (sound.shift === null) return;
    const due = sound.shift + CwClock.Ms() * (kStreamRate / 1000);
    while (sound.pending.length && sound.pending[0].first + sound.pending[0].frames.length / 2 < due) {
      sound.pending.shift();
    }
  }

  // Settles true once the context runs, or false after ms.
  function WhenRunning(ms) {
    if (!sound || Running()) return Promise.resolve(Running());
    return new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        sound.context.removeEventListener('statechange', changed);
        resolve(Running());
      };
      const changed = () => {
        if (Running()) done();
      };
      const timer = setTimeout(done, ms);
      sound.context.addEventListener('statechange', changed);
    });
  }

  // Inside a user activation (or where the browser does not say).
  const Activated = () => (navigator.userActivation ? navigator.userActivation.isActive : true);

  // Asks the context to run; settles true once it does, or false after a
  // while. Inside a gesture it should; when it still does not, it cannot.
  function Resume() {
    if (!sound || Running()) return Promise.resolve(Running());
    const activated = Activated();
    try {
      sound.context.resume?.()?.catch(() => {});
    } catch (error) {
      // A context that refuses stays as it is.
    }
    const running = WhenRunning(kStartLimitMs);
    if (activated) {
      running.then((ran) => {
        if (ran || !sound || Running()) return;
        cannotStart = true;
        SayWhy();
      });
    }
    return running;
  }

  // Every user activation resumes the audio context until it runs.
  function Wake() {
    if (!sound || Running() || paused || resting) return;
    Resume();
  }

  // The player on the page's thread, behind a ScriptProcessorNode: the
  // same player as the worklet's, its messages passed in turn.
  function LoadPlayer() {
    if (typeof CwSoundPlayer === 'function') return Promise.resolve();
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'sound_worklet.js';
      script.onload = resolve;
      script.onerror = () => reject(new Error('sound_worklet.js did not load'));
      document.head.append(script);
    });
  }
  // How far ahead of the context's time the page's own player renders.
  let scriptAheadMs = 0;
  function ScriptDevice(audioContext) {
    return LoadPlayer().then(() => {
      const node = audioContext.createScriptProcessor(kScriptFrames, 1, 2);
      const port = {
        onmessage: null,
        postMessage(data) {
          player.Receive(data);
        },
      };
      const player = new CwSoundPlayer(audioContext.sampleRate, capture, (data) => {
        Promise.resolve().then(() => port.onmessage?.({ data }));
      });
      node.onaudioprocess = (event) => {
        const output = event.outputBuffer;
        const left = output.getChannelData(0);
        const right = output.numberOfChannels > 1 ? output.getChannelData(1) : left;
        const time = event.playbackTime ?? audioContext.currentTime + kScriptFrames / audioContext.sampleRate;
        // As in the worklet, the block is rendered now, and plays what the
        // clock wants now: the frames for later are not mixed yet. It is
        // heard that much later than the worklet's would be, which the
        // pictures wait for as well (LatencyMs).
        scriptAheadMs = Math.max(0, (time - audioContext.currentTime) * 1000);
        player.Render(left, right, time, performance.now(), time);
      };
      return { node, port, worklet: false };
    });
  }
  function WorkletDevice(audioContext) {
    return audioContext.audioWorklet.addModule('sound_worklet.js').then(() => {
      const node = new AudioWorkletNode(audioContext, 'copper-walruses-sound',
                                        { numberOfInputs: 0, outputChannelCount: [2],
                                          processorOptions: { capture } });
      return { node, port: node.port, worklet: true };
    });
  }

  const captures = [];
  function Heard(data) {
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
    sound.jumps = data.jumps;
    sound.offset = data.offset;
    PostClock();
  }

  // The device: an audio worklet at 48 kHz (or the browser's rate), or the
  // page's own player where there is no worklet, through the volume and an
  // analyser to the speakers. Made inside the viewer's first gesture; every
  // later one wakes it while it does not run. Settles once the device is
  // made and the context runs, or does not within a gesture's while (the
  // run starts all the same: its keys wait for it).
  function Start() {
    // iOS plays the page's sound through the ring/silent switch unless it
    // asks for playback.
    try {
      if (navigator.audioSession) navigator.audioSession.type = 'playback';
    } catch (error) {
      // The browser keeps its own kind of audio.
    }
    const Context = window.AudioContext ?? window.webkitAudioContext;
    if (typeof Context !== 'function') {
      lacking = 'this browser has no Web Audio';
      return Promise.resolve();
    }
    let audioContext;
    try {
      audioContext = new Context({ sampleRate: 48000, latencyHint: 'interactive' });
    } catch (error) {
      try {
        audioContext = new Context();
      } catch (again) {
        lacking = `the browser made no audio context (${again.message})`;
        return Promise.resolve();
      }
    }
    sound = { context: audioContext, node: null, port: null, worklet: false, gain: null, analyser: null,
              open: false, start: 0, shift: null, firstFrame: null, pending: [], consumed: 0, time: 0,
              underruns: 0, dropped: 0, held: 0, jumps: 0, offset: null };
    // A context a gesture asked for is waited for; one held back until a
    // gesture is not.
    const activated = Activated();
    const running = Resume();
    audioContext.addEventListener('statechange', () => {
      if (!Running()) {
        // Held back by the browser or the system, not by the page itself.
        SayWhy();
        return;
      }
      cannotStart = false;
      SayWhy();
      ReadOutputLatencySoon();
      // The context's time stood while the page's went on.
      sound.port?.postMessage({ relearn: true });
      if (sound.open) {
        PostClock();
        PostPending();
      }
    });
    if (Running()) ReadOutputLatencySoon();
    const made = (audioContext.audioWorklet ? WorkletDevice(audioContext) : Promise.reject(null))
      .catch((error) => {
        if (error) console.error('copper-walruses: no audio worklet, the page plays the sound itself:', error);
        return ScriptDevice(audioContext);
      })
      .then(({ node, port, worklet }) => {
        const gain = audioContext.createGain();
        const analyser = audioContext.createAnalyser();
        analyser.fftSize = 2048;
        node.connect(gain);
        gain.connect(analyser);
        analyser.connect(audioContext.destination);
        port.onmessage = (event) => Heard(event.data);
        Object.assign(sound, { node, port, worklet, gain, analyser });
        ApplyGain();
      })
      .catch((error) => {
        lacking = `the browser made no audio device (${error?.message ?? error})`;
        console.error('copper-walruses: no sound:', error);
      });
    return Promise.all([made, activated ? running : null]);
  }

  // The program's side of the device (Module.page in page_host.cpp).
  const program = {
    openSound() {
      wanted = true;
      if (!sound || !sound.node) {
        SayWhy();
        return false;
      }
      sound.open = true;
      sound.shift = null;
      sound.pending = [];
      if (!Running()) Wake();
      SayWhy();
      return true;
    },
    // The sound's time has started at stream frame first: stream frame f is
    // due at clock time (f - shift) / 48 ms.
    soundStarts(shift, first) {
      sound.shift = shift;
      sound.firstFrame = first;
      PostClock();
    },
    playSound(frames, first) {
      sound.pending.push({ first, frames: new Int16Array(frames) });
      if (Running()) PostPending();
      else DropPassed();
    },
    closeSound() {
      wanted = false;
      if (!sound) return;
      sound.open = false;
      sound.shift = null;
      sound.pending = [];
      ++sound.start;
      sound.consumed = 0;
      sound.jumps = 0;
      sound.offset = null;
      sound.port?.postMessage({ stop: sound.start });
      SayWhy();
    },
  };

  // How much later than the player renders it the speakers play it, in
  // ms, as the context reports it (0 where it does not, or there is no
  // sound), and the page's own player its block ahead: a run's pictures are
  // shown that much later, so that picture and sound meet at the ear. The
  // output latency is read a second after the context starts to run, each
  // time, and kept from there: Firefox's outputLatency can hang the page
  // when it is read while the context's device starts.
  const kLatencySettleMs = 1000;
  let outputLatencyMs = 0;
  let latencyTimer = 0;
  function ReadOutputLatencySoon() {
    clearTimeout(latencyTimer);
    latencyTimer = setTimeout(() => {
      if (!Running()) return;
      const seconds = sound.context.outputLatency || 0;
      outputLatencyMs = Number.isFinite(seconds) && seconds > 0 ? seconds * 1000 : 0;
    }, kLatencySettleMs);
  }
  function LatencyMs() {
    if (!sound) return 0;
    const base = sound.context.baseLatency || 0;
    return (Number.isFinite(base) && base > 0 ? base * 1000 : 0) + outputLatencyMs +
           (sound.worklet ? 0 : scriptAheadMs);
  }

  // The device as the tests read it: the context, the player's kind, whether
  // the program has it open, the stream frame it plays now (consumed), how
  // often it jumped to stay in step with the clock, where it stands against
  // the clock by its own account (offset, ms), and the rest of its account.
  let view = null;
  function Probe() {
    if (!sound) return null;
    if (view?.context === sound.context) return view;
    const names = ['open', 'consumed', 'jumps', 'offset', 'shift', 'firstFrame', 'time', 'dropped',
                   'underruns', 'held'];
    const members = { context: { value: sound.context, enumerable: true } };
    for (const name of names) members[name] = { get: () => sound[name], enumerable: true };
    members.device = { get: () => (sound.node ? (sound.worklet ? 'worklet' : 'script processor') : null),
                       enumerable: true };
    members.latency = { get: LatencyMs, enumerable: true };
    // The gain the music passes, and the loudest sample after it of the
    // last 2048.
    members.gain = { get: () => sound.gain?.gain.value ?? null, enumerable: true };
    members.peak = { value: () => {
      if (!sound.analyser) return 0;
      const samples = new Float32Array(sound.analyser.fftSize);
      sound.analyser.getFloatTimeDomainData(samples);
      return samples.reduce((peak, v) => Math.max(peak, Math.abs(v)), 0);
    } };
    view = Object.freeze(Object.defineProperties({}, members));
    return view;
  }

  return {
    program,
    Start,
    Wake,
    Probe,
    LatencyMs,

    // The run paused: the sound stops where it stands and the context rests.
    Pause() {
      paused = true;
      if (!sound) return;
      sound.port?.postMessage({ pause: true });
      if (Running()) sound.context.suspend();
    },
    // Settles once the sound goes on after a pause, or after a while
    // without it (a browser that keeps the sound off).
    Resuming() {
      if (!sound || !sound.open) return Promise.resolve();
      try {
        sound.context.resume?.()?.catch(() => {});
      } catch (error) {
        // A context that refuses stays as it is.
      }
      return WhenRunning(kResumeLimitMs);
    },
    // The run goes on: the sound from where the clock stands.
    Go() {
      paused = false;
      sound?.port?.postMessage({ pause: false });
      PostClock();
      SayWhy();
    },
    // The run is over: the credits need no sound, and the context rests.
    Rest() {
      resting = true;
      if (Running()) sound.context.suspend();
      SayWhy();
    },
    // A new run: the context goes on again. Settles once it runs, or after
    // a while without it.
    Restart() {
      resting = false;
      const running = Resume();
      return cannotStart ? Promise.resolve(false) : running;
    },

    get volume() {
      return volume;
    },
    get muted() {
      return muted;
    },
    SetVolume(value) {
      const number = Number(value);
      if (!Number.isFinite(number)) return;
      volume = Math.min(1, Math.max(0, number));
      Store(kVolumeKey, String(volume));
      ApplyGain();
    },
    SetMuted(value) {
      muted = Boolean(value);
      Store(kMutedKey, muted ? '1' : '0');
      ApplyGain();
    },

    // What the player has played since the last call (with ?capture), as
    // 16-bit stereo samples, with the stream frames where it jumped.
    TakeCapture() {
      return new Promise((resolve) => {
        if (!sound?.port) {
          resolve({ captured: null, samples: 0, jumps: [] });
          return;
        }
        captures.push(resolve);
        sound.port.postMessage({ takeCapture: true });
      });
    },
  };
})();
