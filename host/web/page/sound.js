// The page's sound device: an audio context made in the viewer's first
// gesture, the worklet (sound_worklet.js) that plays the frames the program
// mixes, in step with the run's clock, through the volume to the speakers;
// the line that says when the browser holds the sound back; the volume and
// mute, kept for the next visit. ?capture makes the worklet keep what it
// plays.
'use strict';

const CwSound = (() => {
  const capture = new URLSearchParams(location.search).has('capture');
  const note = document.getElementById('note');
  // The sound stream's rate, frames a second.
  const kStreamRate = 48000;
  let sound = null;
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

  const kSoundNote = 'tap or click to turn the sound on';
  function ShowSoundNote(show) {
    if (show) note.textContent = kSoundNote;
    else if (note.textContent === kSoundNote) note.textContent = '';
  }

  // Tells the worklet which stream frame the clock wants at the audio
  // context's time now.
  function PostAnchor() {
    if (!sound || !sound.open || sound.shift === null || paused) return;
    const anchor = { time: sound.context.currentTime,
                     frame: sound.shift + CwClock.Ms() * (kStreamRate / 1000) };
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

  // Every user activation resumes the audio context until it runs.
  function Wake() {
    if (!sound || sound.context.state === 'running' || paused || resting) return;
    sound.context.resume().catch(() => {});
  }

  const captures = [];
  // The device: an audio worklet at 48 kHz (or the browser's rate), through
  // the volume and an analyser to the speakers. Made inside the viewer's
  // first gesture; every later one wakes it while it does not run.
  function Start() {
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
              dropped: 0, held: 0, jumps: 0 };
    audioContext.resume().catch(() => {});
    audioContext.addEventListener('statechange', () => {
      if (audioContext.state !== 'running') {
        // Held back by the browser or the system, not by the page itself.
        if (sound.open && !paused && !resting) ShowSoundNote(true);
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
        sound.jumps = data.jumps;
        PostAnchor();
      };
      sound.node = node;
      sound.gain = gain;
      sound.analyser = analyser;
      ApplyGain();
    }).catch((error) => {
      console.error('copper-walruses: no sound:', error);
    });
  }

  // The program's side of the device (Module.page in page_host.cpp).
  const program = {
    openSound() {
      if (!sound || !sound.node) return false;
      sound.open = true;
      sound.shift = null;
      sound.pending = [];
      if (sound.context.state !== 'running') {
        ShowSoundNote(true);
        Wake();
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
      sound.jumps = 0;
      sound.node.port.postMessage({ stop: sound.start });
      ShowSoundNote(false);
    },
  };

  // The device as the tests read it: the context, whether the program has
  // it open, the stream frame it plays now (consumed), how often it jumped
  // to stay in step with the clock, and the rest of its account.
  let view = null;
  function Probe() {
    if (!sound) return null;
    if (view?.context === sound.context) return view;
    const names = ['open', 'consumed', 'jumps', 'shift', 'firstFrame', 'time', 'dropped', 'underruns',
                   'held'];
    const members = { context: { value: sound.context, enumerable: true } };
    for (const name of names) members[name] = { get: () => sound[name], enumerable: true };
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

    // The run paused: the sound stops where it stands and the context rests.
    Pause() {
      paused = true;
      if (!sound) return;
      sound.node?.port.postMessage({ pause: true });
      if (sound.context.state === 'running') sound.context.suspend();
    },
    // Settles once the sound goes on after a pause, or after a short while
    // without it (a browser that keeps the sound off).
    Resuming() {
      const going = sound && sound.open ? sound.context.resume().catch(() => {}) : Promise.resolve();
      return Promise.race([going, new Promise((resolve) => setTimeout(resolve, 300))]);
    },
    // The run goes on: the sound from where the clock stands.
    Go() {
      paused = false;
      sound?.node?.port.postMessage({ pause: false });
      PostAnchor();
      if (sound && sound.open && sound.context.state !== 'running') ShowSoundNote(true);
    },
    // The run is over: the credits need no sound, and the context rests.
    Rest() {
      resting = true;
      if (sound && sound.context.state === 'running') sound.context.suspend();
    },
    // A new run: the context goes on again.
    Restart() {
      resting = false;
      if (sound && sound.context.state !== 'running') sound.context.resume().catch(() => {});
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

    // What the worklet has played since the last call (with ?capture), as
    // 16-bit stereo samples, with the stream frames where it jumped.
    TakeCapture() {
      return new Promise((resolve) => {
        if (!sound?.node) {
          resolve({ captured: null, samples: 0, jumps: [] });
          return;
        }
        captures.push(resolve);
        sound.node.port.postMessage({ takeCapture: true });
      });
    },
  };
})();
