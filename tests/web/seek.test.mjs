// Seeking on the page in a headless browser: the headless page lands on the
// native run's pictures wherever it seeks; the real-time page's timeline
// (shown from the first title, clicked, dragged, moved with its keys), the
// picture's keys, a seek while paused and from the credits, a seek refused in
// the prompts; the music after a seek is the run's own at the same stream
// frame, as the native WAV has it; and what a seek costs on the page. Run
// after scripts/web.sh --build-only and the native build, once for each
// engine (CW_ENGINE: chromium, the default, firefox or webkit):
//   CW_ENGINE=firefox node --test tests/web/seek.test.mjs
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { Lacks, LaunchBrowser, Locate, NativeRun, NativeWav, OpenPage as Open, Pause, Read,
         ServeSite, Session, TakeCapture, Until } from './browser.mjs';

const kKeys = 'enter,enter,enter,enter';
const kHz = 70.086;
let server, base, chromium, native;

before(async () => {
  native = NativeRun(kKeys);
  server = await ServeSite();
  base = `http://127.0.0.1:${server.address().port}/`;
  chromium = await LaunchBrowser();
});

after(async () => {
  await chromium?.close();
  server?.close();
});

async function OpenPage(query) {
  const { page, errors } = await Open(chromium.browser, base + query);
  const session = await Session(page);
  return { page, session, errors };
}

// The native run's picture up at a retrace, and the changes after it.
function ShownAt(tick) {
  let shown = null;
  for (const picture of native.pictures) if (picture.tick <= tick) shown = picture;
  return shown;
}
// The first title's retrace in the native run.
const kZero = 29;
const RetraceAt = (seconds) => kZero + Math.round(seconds * kHz);

test('the headless page lands on the native run\'s pictures wherever it seeks', async () => {
  // On, back, on to the last retraces, back to the point cloud; each asked
  // at the retrace before the colon.
  const seeks = [[300, 20], [1500, 3], [700, 33.5], [2400, 8.5]];
  const { page, session, errors } = await OpenPage(
    `?headless&keys=${kKeys}&seeks=${seeks.map(([at, to]) => `${at}:${to}`).join(',')}`);
  await Until(session, `copperWalruses.phase === 'ended'`, 120000);
  const log = await page.evaluate(async () => {
    const out = [];
    for (const { tick, bytes } of copperWalruses.pictures) {
      const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      out.push({ tick, digest: Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('') });
    }
    return out;
  });
  assert.deepEqual(errors, []);
  // Every picture logged is the native run's at its retrace; after each
  // seek the log goes on from the retrace it landed at, up to the retrace
  // the next seek is asked at.
  let i = 0;
  for (let s = 0; s <= seeks.length; ++s) {
    const from = s === 0 ? 0 : RetraceAt(seeks[s - 1][1]);
    const to = s < seeks.length ? seeks[s][0] : Infinity;
    const want = [{ ...ShownAt(from), tick: from },
                  ...native.pictures.filter(({ tick }) => tick > from && tick < to)];
    for (const picture of want) {
      assert.equal(log[i]?.tick, picture.tick, `stretch ${s}: the picture's retrace`);
      assert.equal(log[i].digest, picture.digest, `stretch ${s}: the picture at ${picture.tick}`);
      ++i;
    }
  }
  assert.equal(i, log.length, 'nothing else logged');
  await page.close();
});

// What the page says of its run.
const State = (session) => Read(session, `(() => {
  const cw = copperWalruses;
  return { phase: cw.phase, paused: cw.paused, time: cw.time, duration: cw.duration,
           seekable: cw.seekable, retrace: cw.retrace, lastSeek: cw.lastSeek,
           scenes: cw.scenes.map(({ name, time }) => ({ name, time })),
           note: document.getElementById('note').textContent,
           timeline: !document.getElementById('timeline').hidden };
})()`);

// Waits until a seek has landed since the last one seen, and returns where.
// (By its fields: a driver may hand an object's keys over in another order.)
async function Landed(session, before) {
  const seen = before ? `${before.retrace}/${before.ms}` : 'none';
  await Until(session, `(copperWalruses.lastSeek ? copperWalruses.lastSeek.retrace + '/' + ` +
                       `copperWalruses.lastSeek.ms : 'none') !== ${JSON.stringify(seen)}`);
  return (await State(session)).lastSeek;
}

test('the real-time page: the timeline, the picture\'s keys, paused, the credits', async (t) => {
  // Three answers: the fourth prompt waits for the keyboard.
  const { page, session, errors } = await OpenPage('?keys=enter,enter,enter&probe');
  await Until(session, `copperWalruses.phase === 'waiting'`);
  await page.click('#canvas');
  await Until(session, `copperWalruses.phase === 'running' && copperWalruses.retrace > 20`);
  let state = await State(session);
  assert.equal(state.timeline, false, 'no timeline in the prompts');
  assert.equal(await Read(session, 'copperWalruses.seek(5)'), false, 'a seek in the prompts is refused');
  assert.equal((await State(session)).note, 'seeking starts at the first title, once the prompts are answered');
  // The arrows are the intro's in the prompts: down moves the bar (the last
  // prompt's choice is then its second item; the sequence is the same).
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('Enter');
  await Until(session, `copperWalruses.seekable`);
  state = await State(session);
  assert.equal(state.timeline, true, 'the timeline from the first title');
  assert.deepEqual(state.scenes.map(({ name }) => name),
                   ['titles', 'point-cloud', 'zoom', 'greeting', 'wireframe', 'smoke', 'spot-light',
                    'credits']);
  assert.equal(state.scenes[0].time, 0);
  assert.ok(Math.abs(state.duration - 34.343) < 0.03, `the end at ${state.duration} s`);
  const zero = state.retrace - Math.round(state.time * kHz);

  // The picture's keys: Page Down to the next scene's start, Left 5 s back.
  let last = state.lastSeek;
  await page.keyboard.press('PageDown');
  last = await Landed(session, last);
  state = await State(session);
  assert.equal(last.retrace, zero + Math.round(state.scenes[1].time * kHz), 'the point cloud\'s start');
  await Pause(300);
  const standing = (await State(session)).retrace;
  await page.keyboard.press('ArrowLeft');
  const back = await Landed(session, last);
  // From where the run stood when the key came.
  const early = back.retrace - (standing - Math.round(5 * kHz));
  assert.ok(early >= 0 && early < 30, `5 s back from retrace ${standing}: ${back.retrace}`);
  last = back;

  // Paused, a seek lands and shows its picture; the run stays paused.
  await Read(session, 'copperWalruses.pause()');
  await Until(session, 'copperWalruses.paused');
  const canvasBefore = await CanvasDigest(page);
  assert.equal(await Read(session, 'copperWalruses.seek(21)'), true);
  last = await Landed(session, last);
  assert.equal(last.retrace, zero + Math.round(21 * kHz));
  state = await State(session);
  assert.equal(state.paused, true, 'still paused');
  await Pause(300);
  assert.equal((await State(session)).retrace, last.retrace, 'the clock stands still');
  assert.notEqual(await CanvasDigest(page), canvasBefore, 'the picture sought is shown');
  await Read(session, 'copperWalruses.resume()');
  await Until(session, `!copperWalruses.paused && copperWalruses.retrace > ${last.retrace + 10}`);

  // The timeline's own keys: End to the credits, Home from them to the
  // first title, Page Down.
  await page.evaluate(() => document.getElementById('timeline-range').focus());
  await page.keyboard.press('End');
  await Until(session, `copperWalruses.phase === 'ended'`);
  last = (await State(session)).lastSeek;
  await page.keyboard.press('Home');
  last = await Landed(session, last);
  assert.equal(last.retrace, zero, 'from the credits to the first title');
  await Until(session, `copperWalruses.phase === 'running'`);
  await page.keyboard.press('PageDown');
  last = await Landed(session, last);
  state = await State(session);
  assert.equal(last.retrace, zero + Math.round(state.scenes[1].time * kHz));

  // A click on the timeline, and a drag along it with the mouse and by
  // touch: each lands where the pointer is, the drag on the pictures it
  // passes as it goes.
  const box = await page.$eval('#timeline-range', (range) => range.getBoundingClientRect().toJSON());
  const At = (share) => ({ x: box.left + 8 + (box.width - 16) * share, y: box.top + box.height / 2 });
  await page.mouse.click(At(0.5).x, At(0.5).y);
  last = await Landed(session, last);
  const middle = (last.retrace - zero) / kHz;
  assert.ok(Math.abs(middle - state.duration / 2) < 0.5, `a click in the middle lands at ${middle} s`);
  for (const how of ['mouse', 'touch']) {
    const lacks = Lacks(how === 'mouse' ? 'mouse drag' : 'touch');
    if (lacks) {
      await t.test(`a drag by ${how}`, { skip: lacks });
      continue;
    }
    const landings = new Set();
    const Watch = async () => landings.add(JSON.stringify((await State(session)).lastSeek));
    const start = At(0.2), end = At(0.7);
    if (how === 'mouse') {
      await page.mouse.move(start.x, start.y);
      await page.mouse.down();
    } else {
      await page.touchscreen.touchStart(start.x, start.y);
    }
    for (let step = 1; step <= 10; ++step) {
      const x = start.x + ((end.x - start.x) * step) / 10;
      if (how === 'mouse') await page.mouse.move(x, start.y);
      else await page.touchscreen.touchMove(x, start.y);
      await Pause(60);
      await Watch();
    }
    if (how === 'mouse') await page.mouse.up();
    else await page.touchscreen.touchEnd();
    await Pause(300);
    await Watch();
    last = (await State(session)).lastSeek;
    const dropped = (last.retrace - zero) / kHz;
    t.diagnostic(`${how}: ${landings.size} landings along the drag, the last at ${dropped.toFixed(2)} s`);
    assert.ok(landings.size >= 3, `${how}: the drag shows pictures on its way`);
    assert.ok(Math.abs(dropped - 0.7 * state.duration) < 0.5, `${how}: lands where it was let go`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

async function CanvasDigest(page) {
  return page.evaluate(async () => {
    const canvas = document.getElementById('canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', pixels));
    return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
  });
}

// The played samples by stream frame: frame -> index of its left sample.
// The worklet's first sample after each jump is the one before its first
// frame there, which it never had (silence): left out.
function ByFrame({ samples, jumps }) {
  const at = new Map();
  for (let j = 0; j < jumps.length; ++j) {
    const end = j + 1 < jumps.length ? jumps[j + 1].sample : samples.length;
    for (let sample = jumps[j].sample + (j > 0 ? 2 : 0); sample < end; sample += 2) {
      at.set(jumps[j].position + (sample - jumps[j].sample) / 2, sample);
    }
  }
  return at;
}

test('the music after a seek is the run\'s own at the same stream frame, and the native WAV\'s', async (t) => {
  const wav = NativeWav(kKeys);
  const { page, session, errors } = await OpenPage(`?keys=${kKeys}&capture`);
  await Until(session, `copperWalruses.phase === 'waiting'`);
  await page.click('#canvas');
  await Until(session, `copperWalruses.seekable && copperWalruses.time > 6`);
  const before = await TakeCapture(session);
  const last = (await State(session)).lastSeek;
  assert.equal(await Read(session, 'copperWalruses.seek(2.5)'), true);
  const landed = await Landed(session, last);
  await Pause(2500);
  const after = await TakeCapture(session);
  const played = ByFrame(before);
  // From the jump back to where the seek landed, every frame the worklet
  // played after it.
  const jump = after.jumps.find((j) => j.position < after.jumps[0].position);
  assert.ok(jump, 'the worklet played from where the seek landed');
  let same = 0, compared = 0, differing = null;
  for (const [frame, sample] of ByFrame(after)) {
    if (sample < jump.sample) continue;
    const earlier = played.get(frame);
    if (earlier === undefined) continue;
    ++compared;
    if (before.samples[earlier] === after.samples[sample] &&
        before.samples[earlier + 1] === after.samples[sample + 1]) ++same;
    else differing ??= frame;
  }
  t.diagnostic(`landed at retrace ${landed.retrace}; ${same} of ${compared} frames as played before, ` +
               `from stream frame ${jump.position}${differing === null ? '' : `, the first differing ${differing}`}`);
  assert.ok(compared >= 48000, 'a second of music to compare');
  assert.equal(same, compared, 'every frame as the run played it before the seek');
  // And the native WAV's music: the stretch is found in it, sample for
  // sample, where the music stands at that moment.
  const from = jump.sample + 2 * 4800;
  const found = Locate(after.samples, from, wav, 0, wav.length, 4096);
  assert.ok(found >= 0, 'the music after the seek is the native WAV\'s');
  t.diagnostic(`in the native WAV at ${(found / 2 / 48000).toFixed(3)} s`);
  assert.deepEqual(errors, []);
  await page.close();
});

// The page's figure beside the native benchmark (bench/seek_bench.cpp):
// the machine's time of a seek, from the page's asking to the moment the
// run goes on there, with the music mixed for it.
test('what a seek costs on the page: to the end and to the middle', async (t) => {
  const { page, session, errors } = await OpenPage(`?keys=${kKeys}&probe`);
  await Until(session, `copperWalruses.phase === 'waiting'`);
  await page.click('#canvas');
  await Until(session, `copperWalruses.seekable`);
  const costs = [];
  let last = null;
  // The first, right after the first title, mixes the music it needs; the
  // others find it mixed.
  for (const [what, to] of [['the last retrace, first', -1], ['the middle', 17.2],
                            ['the last retrace', -1], ['the middle again', 17.2],
                            ['the credits', 100]]) {
    const duration = (await State(session)).duration;
    const seconds = to < 0 ? duration - 1 / kHz : to;
    assert.equal(await Read(session, `copperWalruses.seek(${seconds})`), true);
    last = await Landed(session, last);
    costs.push(`${what} ${last.ms.toFixed(1)} ms`);
    await Pause(500);
  }
  t.diagnostic(`a seek on the page: ${costs.join(', ')}`);
  assert.deepEqual(errors, []);
  await page.close();
});
