// What the tests read of the page, beside its interface, in the modes they
// use (?headless, ?log, ?capture, ?bench, and ?probe, which only adds this
// to a normal page): the stream's frames mixed, the pictures kept, the last
// animation frames, the sound device's account, the run's clock, the
// loading bar's bytes, and with ?capture what the device played.
'use strict';

const CwProbe = (() => {
  const params = new URLSearchParams(location.search);
  const wanted = ['headless', 'log', 'capture', 'bench', 'probe'].some((name) => params.has(name));

  // run: mixedFrames(), pictures() (null where none are kept) and
  // lastSeek(), and timeSmokeFrames(frames) once the program is in.
  function Members(run) {
    if (!wanted) return {};
    const members = {
      mixedFrames: { get: run.mixedFrames, enumerable: true },
      frames: { value: CwPicture.frames, enumerable: true },
      sound: { get: () => CwSound.Probe(), enumerable: true },
      clockMs: { value: () => CwClock.Ms() },
      // Where the last seek landed and the machine's time it took, in ms.
      lastSeek: { get: run.lastSeek, enumerable: true },
      loading: { value: CwLoading.progress, enumerable: true },
    };
    if (params.has('headless') || params.has('log')) {
      members.pictures = { get: run.pictures, enumerable: true };
    }
    if (params.has('capture')) members.takeCapture = { value: () => CwSound.TakeCapture() };
    if (params.has('bench')) members.timeSmokeFrames = { value: run.timeSmokeFrames };
    return members;
  }

  return { Members };
})();
