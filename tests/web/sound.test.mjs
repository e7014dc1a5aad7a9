// The real-time page's sound and drawing in a headless browser, with the
// browser's own autoplay policy and, in Firefox and WebKit, a null sink as
// the sound device: what the worklet plays against the native run's WAV,
// the sound in step with the clock after interruptions, pause, the credits
// at rest, and the animation frames' retraces. Run after scripts/web.sh
// --build-only and the native build, once for each engine (CW_ENGINE):
//   CW_ENGINE=webkit node --test tests/web/sound.test.mjs
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { Agreeing, FirstNonzero, Lacks, LaunchBrowser, Locate, NativeWav, OpenPage as Open, Pause,
         Read, ServeSite, Session, TakeCapture, Until, engine, engineName,
         otherHostName } from './browser.mjs';

const kKeys = 'enter,enter,enter,enter';
const kRate = 48000;

// The CPU time checks read CDP's Performance metrics; elsewhere they are
// skips that say so.
async function CpuCheck(t, what, check) {
  if (Lacks('metrics')) await t.test(what, { skip: Lacks('metrics') });
  else check();
}

let server, base, browser, native;

before(async () => {
  native = NativeWav(kKeys);
  server = await ServeSite();
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await LaunchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
});

async function OpenPage(query) {
  const { page, errors } = await Open(browser.browser, base + query);
  const session = await Session(page);
  await session.cdp?.send('Performance.enable');
  await Until(session, `copperWalruses.phase === 'waiting'`);
  return { page, session, errors };
}

// Where the player stands against the clock, in ms, by its own account at
// its last report (0: in step; null before it knows where the clock is).
const kOffset = `copperWalruses.sound?.offset ?? null`;

async function Offsets(session, count, everyMs) {
  const offsets = [];
  for (let i = 0; i < count; ++i) {
    const offset = await Read(session, kOffset);
    if (offset !== null) offsets.push(offset);
    await Pause(everyMs);
  }
  return offsets;
}

function Median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

// The capture piece by piece between the jumps the player made, from the
// music's first sample on, each piece against the native WAV where the
// stream frame it plays puts it (lead: the frames of silence between the
// sound's first frame and the music's): the samples equal before each
// piece parts from the native run, and how many there were to compare.
function ComparePieces(samples, jumps, firstFrame, lead) {
  const nativeFirst = FirstNonzero(native) / 2 - lead;
  const start = FirstNonzero(samples);
  assert.ok(start >= 0, 'the player played the music');
  let agree = 0, length = 0, where = '';
  for (let i = 0; i < jumps.length; ++i) {
    const end = i + 1 < jumps.length ? jumps[i + 1].sample : samples.length;
    const from = Math.max(jumps[i].sample, start);
    const at = 2 * (nativeFirst + jumps[i].position - firstFrame) + from - jumps[i].sample;
    const count = Math.min(end - from, native.length - at);
    if (count <= 0 || at < 0) continue;
    const piece = Agreeing(samples.subarray(0, from + count), from, native, at).agree;
    agree += piece;
    length += count;
    if (piece < count && !where) {
      where = ` (piece ${i} parts at sample ${from + piece}: played ` +
              `${Array.from(samples.slice(from + piece, from + piece + 6)).join(',')}, native ` +
              `${Array.from(native.slice(at + piece, at + piece + 6)).join(',')})`;
    }
  }
  return { agree, length, where };
}

// A busy machine may make the player jump now and then to stay in step; a
// clock it misreads makes it jump all through the run.
const kFewJumps = 3;

async function Metrics(session) {
  if (!session.cdp) return null;
  const { metrics } = await session.cdp.send('Performance.getMetrics');
  const value = (name) => metrics.find((metric) => metric.name === name).value;
  return { task: value('TaskDuration'), script: value('ScriptDuration'), at: Date.now() };
}

function CpuShare(before, after) {
  if (!before) return { task: NaN, script: NaN };
  const seconds = (after.at - before.at) / 1000;
  return { task: (after.task - before.task) / seconds, script: (after.script - before.script) / seconds };
}

const Percent = (share) => `${(share * 100).toFixed(2)} %`;

// A run started with a click, the prompts answered by the key script.
async function ClickStart(query = '') {
  const opened = await OpenPage(`?keys=${kKeys}&capture${query}`);
  await opened.page.mouse.click(500, 300);
  await Until(opened.session, `copperWalruses.sound?.shift != null`);
  return opened;
}

describe('the page\'s sound and drawing in real time', () => {
  test('volume and mute: kept for the next visit, the gain the music passes', async () => {
    const { page, session } = await OpenPage(`?keys=${kKeys}&probe`);
    // Each call as the page's controls make it, and what the page keeps.
    const cases = [
      { call: 'setVolume(0.25)', volume: 0.25, muted: false },
      { call: 'setVolume(2)', volume: 1, muted: false },
      { call: 'setVolume(-1)', volume: 0, muted: false },
      { call: 'setVolume("loud")', volume: 0, muted: false },
      { call: 'setVolume(0.5)', volume: 0.5, muted: false },
      { call: 'setMuted(true)', volume: 0.5, muted: true },
    ];
    for (const { call, volume, muted } of cases) {
      const got = await Read(session, `copperWalruses.${call}, ({ volume: copperWalruses.volume,
                                                                 muted: copperWalruses.muted })`);
      assert.deepEqual(got, { volume, muted }, call);
    }
    await page.reload();
    await Until(session, `copperWalruses.phase === 'waiting'`);
    assert.deepEqual(await Read(session, `({ volume: copperWalruses.volume, muted: copperWalruses.muted })`),
                     { volume: 0.5, muted: true }, 'the next visit');
    // Muted, the worklet plays and the speakers get nothing after the gain;
    // unmuted, they get the music at half its level.
    await page.mouse.click(500, 300);
    await Until(session, `copperWalruses.sound?.consumed > copperWalruses.sound?.firstFrame + 48000`);
    const PeakOver = async () => {
      let peak = 0;
      for (let i = 0; i < 20; ++i) {
        peak = Math.max(peak, await Read(session, `copperWalruses.sound.peak()`));
        await Pause(50);
      }
      return peak;
    };
    assert.equal(await PeakOver(), 0, 'muted');
    await Read(session, `copperWalruses.setMuted(false)`);
    assert.equal(await Read(session, `copperWalruses.sound.gain`), 0.5);
    assert.ok(await PeakOver() > 0.005, 'unmuted');
    // Stored values that are not a volume are forgotten.
    await Read(session, `localStorage.setItem('copper-walruses.volume', 'x'), 0`);
    await page.reload();
    await Until(session, `copperWalruses.phase === 'waiting'`);
    assert.equal(await Read(session, `copperWalruses.volume`), 1);
    await page.close();
  });

  // Fewer runs in the slower engines keep the test command's time.
  const kRuns = engine === 'chromium' ? 5 : 2;
  test(`the music from its first sample, as the native run mixes it, in ${kRuns} of ${kRuns} runs`,
       async (t) => {
    for (let run = 0; run < kRuns; ++run) {
      const { page, session, errors } = await ClickStart();
      await Pause(6000);
      const { samples, jumps } = await TakeCapture(session);
      const sound = await Read(session, `(({ dropped, underruns, held, jumps, firstFrame }) =>
        ({ dropped, underruns, held, jumps, firstFrame }))(copperWalruses.sound)`);
      // Every run starts the music at the stream frame the sound's time
      // starts at.
      const lead = LeadOf(samples, jumps, sound.firstFrame);
      musicLead ??= lead;
      const { agree, length, where } = ComparePieces(samples, jumps, sound.firstFrame, musicLead);
      t.diagnostic(`${engineName}, run ${run + 1}: ${agree / 2} frames equal of ${length / 2}${where}; ` +
                   `jumps ${jumps.length - 1}; ` +
                   `dropped ${sound.dropped}, underruns ${sound.underruns}, held ${sound.held}, ` +
                   `jumps by the worklet's count ${sound.jumps}`);
      await t.test(`run ${run + 1}: from the music's start, every sample alike`, () => {
        assert.equal(lead, musicLead, `run ${run + 1}: the music starts where its time does`);
        assert.ok(length >= 5 * kRate * 2, `run ${run + 1}: five seconds of music to compare`);
        assert.equal(agree, length, `run ${run + 1}: every sample alike`);
        assert.ok(jumps.length - 1 <= kFewJumps, `run ${run + 1}: ${jumps.length - 1} jumps`);
      });
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  test('a whole run: the sound, the animation frames\' retraces, and the credits at rest',
       async (t) => {
    const { page, session, errors } = await ClickStart();
    await Pause(500);
    const offsets = await Offsets(session, 10, 300);
    t.diagnostic(`offset of the sound from the clock: ${offsets.map((o) => o.toFixed(1)).join(' ')} ms`);
    await t.test('the sound in step', () => assert.ok(offsets.every((offset) => Math.abs(offset) < 30)));
    const running = await Metrics(session);
    await Pause(3000);
    const runningShare = CpuShare(running, await Metrics(session));
    await Until(session, `copperWalruses.phase === 'ended'`, 90000);

    // The sound of the whole run, from its first sample.
    const { samples, jumps } = await TakeCapture(session);
    const { firstFrame } = await Read(session, `({ firstFrame: copperWalruses.sound.firstFrame })`);
    const { agree, length, where } = ComparePieces(samples, jumps, firstFrame, await MusicLead());
    t.diagnostic(`${engineName}, the whole music: ${agree / 2} frames equal of ${length / 2}${where}; ` +
                 `jumps ${jumps.length - 1}`);
    await t.test('the whole music, every sample alike', () => {
      assert.ok(length >= 30 * kRate * 2, 'thirty seconds of music to compare');
      assert.equal(agree, length);
      assert.ok(jumps.length - 1 <= kFewJumps, `${jumps.length - 1} jumps`);
    });

    // 30 s of animation frames: each advances one retrace, or two where the
    // 70 Hz display has one the 60 Hz one never shows.
    const frames = await Read(session, `copperWalruses.frames`);
    const from = frames.findIndex((frame) => frame.time >= frames[0].time + 1000);
    const span = frames.filter((frame, i) => i >= from && frame.time <= frames[from].time + 30000);
    const intervals = span.slice(1).map((frame, i) => frame.time - span[i].time);
    const interval = Median(intervals);
    const steps = {};
    let missed = 0, late = 0, lastSkipped = null, unsteady = 0;
    const spacings = {};
    // The spacing of two skips says how the clock picks retraces only where
    // the browser's frame times between them kept their beat: a busy
    // machine's browser stamps a frame now and then a few ms off its beat,
    // and its retrace with it.
    let steady = true;
    for (let i = 1; i < span.length; ++i) {
      if (span[i].shown !== undefined) ++late;
      const gap = Math.round((span[i].time - span[i - 1].time) / interval);
      if (gap > 1) {
        missed += gap - 1;
        lastSkipped = null;
        continue;
      }
      if (Math.abs(span[i].time - span[i - 1].time - interval) > 1) steady = false;
      const step = span[i].retrace - span[i - 1].retrace;
      steps[step] = (steps[step] ?? 0) + 1;
      if (step === 2) {
        const skipped = span[i - 1].retrace + 1;
        if (lastSkipped !== null && steady) {
          const spacing = skipped - lastSkipped;
          spacings[spacing] = (spacings[spacing] ?? 0) + 1;
        } else if (lastSkipped !== null) {
          ++unsteady;
        }
        lastSkipped = skipped;
        steady = true;
      }
    }
    t.diagnostic(`${span.length} frames in 30 s, ${interval.toFixed(2)} ms apart; missed by the ` +
                 `browser: ${missed}; retraces a frame advanced: ${JSON.stringify(steps)}; ` +
                 `retraces between skipped ones: ${JSON.stringify(spacings)} (and ${unsteady} off the ` +
                 `browser's beat); late: ${late}`);
    if (Lacks('steady frames')) {
      await t.test('frames at about 60 Hz, one retrace a frame, or two, 6 or 7 apart, next to none late',
                   { skip: Lacks('steady frames') });
    } else {
      assert.ok(span.length > 1500, 'frames at about 60 Hz');
      assert.deepEqual(Object.keys(steps).map(Number).sort(), [1, 2], 'one retrace a frame, or two');
      assert.deepEqual(Object.keys(spacings).map(Number).filter((s) => s !== 6 && s !== 7), [],
                       'skips are 6 or 7 retraces apart');
      const judged = Object.values(spacings).reduce((sum, count) => sum + count, 0);
      assert.ok(judged > unsteady, `${judged} skips on the browser's beat, ${unsteady} off it`);
      // A busy machine may leave a frame late (the retrace picked not yet
      // drawn, the one before it shown); a run that keeps behind the clock
      // leaves many.
      assert.ok(late <= span.length / 100, `${late} frames of ${span.length} showed a retrace before ` +
                                           'the one picked');
    }

    // The credits: the sound at rest, no animation frames, next to no work.
    await Pause(1000);
    const framesBefore = await Read(session, `copperWalruses.frames.length`);
    const before = await Metrics(session);
    await Pause(3000);
    const share = CpuShare(before, await Metrics(session));
    const end = await Read(session, `({ frames: copperWalruses.frames.length,
      context: copperWalruses.sound.context.state, exitCode: copperWalruses.exitCode })`);
    t.diagnostic(`the credits: ${Percent(share.task)} of a core (script ${Percent(share.script)}), ` +
                 `audio context ${end.context}; the titles ${Percent(runningShare.task)} ` +
                 `(script ${Percent(runningShare.script)})`);
    assert.equal(end.exitCode, 0);
    assert.notEqual(end.context, 'running');
    assert.equal(end.frames, framesBefore);
    // What is left is the browser's own painting of the cursor's blink.
    await CpuCheck(t, 'the credits cost next to nothing', () => {
      assert.ok(share.script < 0.005, 'the credits run next to no script');
      assert.ok(share.task < runningShare.task / 5, 'the credits cost a fraction of the intro');
    });

    // A restart: a fresh run from the first prompt, its music from the
    // first sample again.
    assert.equal(await page.evaluate(() => copperWalruses.restart()), true);
    await Until(session, `copperWalruses.phase === 'running' && copperWalruses.sound.shift != null`);
    await Pause(3000);
    const restarted = await TakeCapture(session);
    const again = ComparePieces(restarted.samples, restarted.jumps,
                                await Read(session, `copperWalruses.sound.firstFrame`), await MusicLead());
    t.diagnostic(`${engineName}, after the restart: ${again.agree / 2} frames alike of ` +
                 `${again.length / 2}${again.where}; jumps ${restarted.jumps.length - 1}`);
    await t.test('after the restart, every sample alike', () => {
      assert.ok(again.length >= 2 * kRate * 2);
      assert.equal(again.agree, again.length);
    });
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('pause, then the audio suspended and the page busy: back in step each time', async (t) => {
    const { page, session, errors } = await ClickStart();
    // Early enough that the music after the three interruptions is still
    // within the native run's: the music goes on with the clock while the
    // busy and the frozen page hold the intro back.
    await Until(session, `copperWalruses.retrace > 300`);

    // Five seconds of pause: the clock stands, the page rests.
    const retrace = await page.evaluate(() => {
      copperWalruses.pause();
      return copperWalruses.retrace;
    });
    await Pause(200);
    const before = await Metrics(session);
    await Pause(5000);
    const share = CpuShare(before, await Metrics(session));
    const paused = await Read(session, `({ retrace: copperWalruses.retrace, paused: copperWalruses.paused,
                                           context: copperWalruses.sound.context.state })`);
    t.diagnostic(`paused: ${Percent(share.task)} of a core (script ${Percent(share.script)}), ` +
                 `audio context ${paused.context}`);
    assert.deepEqual(paused, { retrace, paused: true, context: 'suspended' });
    await CpuCheck(t, 'a paused run costs next to nothing', () => assert.ok(share.task < 0.02));
    await page.evaluate(() => copperWalruses.resume());
    await Pause(300);
    const going = await Read(session, `copperWalruses.retrace`);
    t.diagnostic(`paused at retrace ${retrace}, 0.3 s after the resume at ${going}`);
    assert.ok(going > retrace && going < retrace + 35, 'the run goes on where it stood');

    // The sound across the pause is the native run's, sample for sample.
    await Pause(2000);
    const { samples, jumps } = await TakeCapture(session);
    const { agree, length, where } = ComparePieces(samples, jumps,
                                                   await Read(session, `copperWalruses.sound.firstFrame`),
                                                   await MusicLead());
    t.diagnostic(`${engineName}, the music across the pause: ${agree / 2} frames equal of ` +
                 `${length / 2}${where}; jumps ${jumps.length - 1}`);
    await t.test('the music across the pause, every sample alike',
                     () => assert.equal(agree, length));

    for (const [what, interrupt, lacks = false] of [
      ['the audio suspended for 3 s', async () => {
        await Read(session, `copperWalruses.sound.context.suspend()`);
        await Pause(3000);
        assert.equal(await Read(session, `document.getElementById('note').textContent`),
                     'tap or click to turn the sound on', 'the page says the sound is held back');
        // Firefox holds a script's resume() back until a user activation:
        // there the driver's evaluate, which grants one, lets the audio go.
        if (engine === 'firefox') await page.evaluate(() => copperWalruses.sound.context.resume());
        else await Read(session, `copperWalruses.sound.context.resume()`);
        assert.equal(await Read(session, `document.getElementById('note').textContent`), '');
      }],
      ['the page busy for 6 s', () => Read(session,
        `{ const start = performance.now(); while (performance.now() - start < 6000); 0 }`)],
      ['the page frozen for 6 s', async () => {
        await session.cdp.send('Page.setWebLifecycleState', { state: 'frozen' });
        await Pause(6000);
        await session.cdp.send('Page.setWebLifecycleState', { state: 'active' });
      }, Lacks('freeze')],
    ]) {
      if (lacks) {
        await t.test(what, { skip: lacks });
        continue;
      }
      const offset = Median(await Offsets(session, 5, 200));
      await interrupt();
      await Pause(1000);
      const back = Median(await Offsets(session, 3, 50));
      t.diagnostic(`${what}: the sound ${offset.toFixed(1)} ms from the clock before, ` +
                   `${back.toFixed(1)} ms one second after`);
      await t.test(`${what}: back in step`,
                       () => assert.ok(Math.abs(back - offset) < 30, `${what}: back in step`));
      await MusicWhereTheClockSays(t, session, what);
    }
    await Until(session, `copperWalruses.phase === 'ended'`, 90000);
    assert.equal(await Read(session, `copperWalruses.exitCode`), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  // Plain http from another machine is no secure context: the browser has
  // no audio worklet there, and the page plays the music on its own thread.
  test('plain http from another host: the music played by the page itself, in step',
       { skip: Lacks('host name') }, async (t) => {
    const lead = await MusicLead();
    const { page, errors } = await Open(browser.browser, `${base.replace('127.0.0.1', otherHostName)}` +
                                                         `?keys=${kKeys}&capture`);
    const session = await Session(page);
    await Until(session, `copperWalruses.phase === 'waiting'`);
    assert.deepEqual(await Read(session, `({ secure: isSecureContext,
                                             worklet: 'audioWorklet' in BaseAudioContext.prototype })`),
                     { secure: false, worklet: false });
    await page.mouse.click(500, 300);
    await Until(session, `copperWalruses.sound?.shift != null`);
    // Three seconds of music played, by the player's own count: frames that
    // came too late or that it passed over (a busy machine's) are not
    // played and do not count.
    await Until(session, `(({ consumed, firstFrame, underruns, dropped }) =>
      consumed - firstFrame - ${lead} - underruns - dropped >= 3 * ${kRate})(copperWalruses.sound)`,
                120000);
    const { samples, jumps } = await TakeCapture(session);
    const sound = await Read(session, `(({ device, firstFrame, offset, jumps, underruns }) =>
      ({ device, firstFrame, offset, jumps, underruns }))(copperWalruses.sound)`);
    const { agree, length, where } = ComparePieces(samples, jumps, sound.firstFrame, lead);
    t.diagnostic(`${engineName}, the page's own player: ${agree / 2} frames equal of ${length / 2}${where}; ` +
                 `jumps ${jumps.length - 1}, by the clock ${sound.jumps}; frames that came too late ` +
                 `${sound.underruns}; ${sound.offset?.toFixed(1)} ms from the clock`);
    assert.equal(sound.device, 'script processor');
    // On the page's own thread a busy machine leaves the player without
    // frames now and then (the capture leaves them out); the clock moves it
    // only a few times.
    assert.ok(length >= 2 * kRate * 2, 'two seconds of music to compare');
    assert.equal(agree, length);
    assert.ok(sound.jumps <= kFewJumps, `${sound.jumps} jumps by the clock`);
    assert.ok(Math.abs(sound.offset) < 30, 'in step');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('no audio output: the intro plays on, and one line says why', { skip: Lacks('no sound device') },
       async () => {
    const context = await browser.newContext({ soundDevice: false });
    const page = await context.newPage();
    await page.goto(`${base}?keys=${kKeys}&probe`);
    const session = await Session(page);
    await Until(session, `copperWalruses.phase === 'waiting'`);
    await page.mouse.click(500, 300);
    const State = `({ note: document.getElementById('note').textContent, retrace: copperWalruses.retrace,
                      context: copperWalruses.sound.context.state })`;
    await Until(session, `copperWalruses.sound?.open && document.getElementById('note').textContent !== ''`);
    const first = await Read(session, State);
    await Pause(1000);
    const later = await Read(session, State);
    assert.deepEqual({ ...first, retrace: 0 },
                     { note: 'no sound: the browser could not start its audio output', retrace: 0,
                       context: 'suspended' });
    assert.equal(later.note, first.note);
    assert.ok(later.retrace > first.retrace + 35, 'the intro plays on');
    await context.close();
  });

  test('a tap starts the run, and its sound with it', { skip: Lacks('touch') }, async () => {
    const page = await browser.browser.newPage();
    await page.setViewport({ width: 1024, height: 820, hasTouch: true, isMobile: true });
    await page.goto(`${base}?keys=${kKeys}&probe`);
    const session = await Session(page);
    await Until(session, `copperWalruses.phase === 'waiting'`);
    // A touch is a user activation once it ends, not when it begins.
    await page.touchscreen.tap(500, 300);
    await Until(session, `copperWalruses.sound?.shift != null`);
    await Until(session, `copperWalruses.sound.consumed > copperWalruses.sound.firstFrame`);
    assert.equal(await Read(session, `copperWalruses.sound.context.state`), 'running');
    await page.close();
  });

  test('a first key of Escape, then a click: the music waits for the click, then plays in step',
       async (t) => {
    const { page, session, errors } = await OpenPage(`?keys=${kKeys}&capture`);
    await page.keyboard.press('Escape');
    // The key script answers the prompts; the sound device opens unheard.
    await Until(session, `copperWalruses.sound?.shift != null`);
    await Pause(1000);
    const held = await Read(session, `({ context: copperWalruses.sound.context.state,
                                         note: document.getElementById('note').textContent })`);
    assert.deepEqual(held, { context: 'suspended', note: 'tap or click to turn the sound on' });
    await page.mouse.click(500, 300);
    await Until(session, `copperWalruses.sound.context.state === 'running'`);
    assert.equal(await Read(session, `document.getElementById('note').textContent`), '');
    // A context that has just started may lose some of its time (WebKitGTK
    // on PulseAudio): the player learns it within a second, and is in step
    // again from there.
    await Pause(2000);
    const offsets = await Offsets(session, 10, 200);
    t.diagnostic(`after the click, the sound from the clock: ${offsets.map((o) => o.toFixed(1)).join(' ')} ms`);
    await t.test('after the click, the sound in step', () =>
      assert.ok(offsets.length === 10 && offsets.every((offset) => Math.abs(offset) < 30)));

    // What it plays is the music where the clock has come, not its start.
    await MusicWhereTheClockSays(t, session, 'after the click');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

test('a restart of the headless page shows the first run again, picture for picture', async () => {
  const page = await browser.browser.newPage();
  await page.goto(`${base}?headless&keys=${kKeys}`);
  const session = await Session(page);
  const Digests = `Promise.all(copperWalruses.pictures.map(async ({ tick, mode, bytes }) => {
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return tick + mode + Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
  }))`;
  await Until(session, `copperWalruses.phase === 'ended'`, 120000);
  const first = await Read(session, Digests);
  assert.equal(await Read(session, `copperWalruses.restart()`), true);
  await Until(session, `copperWalruses.phase === 'ended'`, 120000);
  const second = await Read(session, Digests);
  assert.ok(first.length > 100);
  assert.deepEqual(second, first);
  assert.equal(await Read(session, `copperWalruses.exitCode`), 0);
  await page.close();
});

// What the worklet played since the last take, from half a second after
// its last jump in the stream (a skip, or the end of a silence): the music
// where the clock has come, as the native run has it there.
async function MusicWhereTheClockSays(t, session, what) {
  const { samples, jumps } = await CaptureAfterTheLastJump(session);
  const { firstFrame } = await Read(session, `({ firstFrame: copperWalruses.sound.firstFrame })`);
  t.diagnostic(`${engineName}, ${what}: jumps ${jumps.length - 1} in ${samples.length / 2} frames`);
  await t.test(`${what}: the music where the clock has come`,
                   () => MusicFromTheLastJump(t, samples, jumps, firstFrame, what));
}

// What the player played since the last take, taken on until a second of
// it follows its last jump (a busy machine may take a while to be back in
// step), or for a few seconds at most. A take goes on from the last one's
// end, where the player marks a jump that is none.
async function CaptureAfterTheLastJump(session) {
  const all = await TakeCapture(session);
  for (let i = 0; i < 10 && all.samples.length - all.jumps.at(-1).sample < 2 * kRate; ++i) {
    await Pause(300);
    const more = await TakeCapture(session);
    const last = all.jumps.at(-1);
    const end = last.position + (all.samples.length - last.sample) / 2;
    const jumps = more.jumps.filter((jump) => jump.sample > 0 || jump.position !== end);
    all.jumps.push(...jumps.map((jump) => ({ ...jump, sample: jump.sample + all.samples.length })));
    const samples = new Int16Array(all.samples.length + more.samples.length);
    samples.set(all.samples);
    samples.set(more.samples, all.samples.length);
    all.samples = samples;
  }
  return all;
}

async function MusicFromTheLastJump(t, samples, jumps, firstFrame, what) {
  const last = jumps[jumps.length - 1];
  const from = last.sample + kRate;
  assert.ok(samples.length - from >= kRate, `${what}: half a second of music to compare`);
  // The native music's first frame, from the music's first nonzero sample.
  const nativeStart = FirstNonzero(native) / 2 - (await MusicLead());
  const frame = last.position + (from - last.sample) / 2;
  const expected = 2 * (nativeStart + frame - firstFrame);
  // Within 30 ms of there (the tune repeats itself further away).
  const found = Locate(samples, from, native, expected, 0.03 * kRate * 2);
  const far = found >= 0 ? found : Locate(samples, from, native, expected, 2 * kRate * 2);
  assert.ok(found >= 0, `${what}: the music where the clock has come (it stands ` +
            `${far < 0 ? 'nowhere near' : `${((far - expected) / 2 / (kRate / 1000)).toFixed(1)} ms off`}; ` +
            `jumps ${JSON.stringify(jumps.slice(-4))} of ${jumps.length}, ${samples.length} samples)`);
  t.diagnostic(`${what}: the music ${((found - expected) / 2 / (kRate / 1000)).toFixed(1)} ms ` +
               `from where the clock puts it`);
  assert.equal(Agreeing(samples, from, native, found).agree, samples.length - from, what);
}

// Frames of silence at the music's start before its first nonzero sample,
// as a capture from the start of the sound has them.
function LeadOf(samples, jumps, firstFrame) {
  const first = FirstNonzero(samples);
  const jump = jumps.filter((j) => j.sample <= first).pop();
  return jump.position + (first - jump.sample) / 2 - firstFrame;
}

// The same for the tests that need it, from the first run that measured it
// (or a run of its own).
let musicLead = null;
async function MusicLead() {
  if (musicLead !== null) return musicLead;
  const { page, session } = await ClickStart();
  await Pause(3000);
  const { samples, jumps } = await TakeCapture(session);
  const { firstFrame } = await Read(session, `({ firstFrame: copperWalruses.sound.firstFrame })`);
  musicLead = LeadOf(samples, jumps, firstFrame);
  await page.close();
  return musicLead;
}
