// The web page in a headless browser: the headless page mode's pictures
// against the native headless dump, and the real-time page's sound, clock,
// keys and every scene. Run by the test command after scripts/web.sh
// --build-only and the native build, once for each engine:
//   CW_ENGINE=firefox node --test tests/web/page.test.mjs
//
// Settings: CW_ENGINE (chromium, the default, firefox or webkit); CW_CHROMIUM,
// CW_FIREFOX, CW_WEBKIT_DRIVER (the browser, else found on PATH); CW_SHOTS
// (where the screenshots of the scenes go, else build-web/screenshots).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { BarRow, Downloads, LaunchBrowser, Lacks, NativeRun, OpenPage as Open, Pause, ServeSite,
         nativeData, root, shots } from './browser.mjs';

const dataFiles = ['sb16.dat', 'veck.gdm', 'hej.pcx', 'cop_wl.pcx', 'tezt.sci', 'slevor.sci',
                   'light.sci', '11x11.sci'];

let server, browser, base;

before(async () => {
  server = await ServeSite();
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await LaunchBrowser({ protocolTimeout: 120000 });
});

after(async () => {
  await browser?.close();
  server?.close();
});

const OpenPage = (query) => Open(browser.browser, base + query);

test('the page carries the data set the native build makes, byte for byte', () => {
  for (const name of dataFiles) {
    assert.ok(fs.readFileSync(path.join(root, 'build-web/data', name))
                .equals(fs.readFileSync(path.join(nativeData, name))), name);
  }
});

describe('the headless page shows what the native headless run dumps, picture for picture', () => {
  const cases = [
    { keys: 'enter,enter,enter,enter', why: 'the whole intro with its music' },
    { keys: 'down,enter,enter,enter,enter', why: 'the whole intro without sound' },
    // A run cut short keeps no native dump: the pictures up to there are
    // those of a native run whose keys go on.
    { keys: 'enter,down,up', why: 'the keys run out at a prompt (exit code 65)',
      goesOn: ',enter,enter,enter' },
    { keys: 'ENTER,Enter,enter,ENTER', why: 'key names in any case, as --keys takes them' },
  ];
  for (const { keys, why, goesOn } of cases) {
    test(`${keys}: ${why}`, async () => {
      const native = NativeRun(keys + (goesOn ?? ''));
      if (goesOn) native.exitCode = 65;
      const { page, errors } = await OpenPage(`?headless&keys=${keys}`);
      await page.waitForFunction(() => ['ended', 'failed'].includes(copperWalruses.phase),
                                 { polling: 100, timeout: 120000 });
      const shown = await page.evaluate(async () => {
        const out = [];
        for (const { frame, tick, ms, mode, bytes } of copperWalruses.pictures) {
          const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          const digest = Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
          out.push({ frame, tick, ms, mode, digest });
        }
        return { exitCode: copperWalruses.exitCode, error: copperWalruses.error, pictures: out };
      });
      assert.deepEqual(errors, []);
      assert.equal(shown.error, null);
      assert.equal(shown.exitCode, native.exitCode);
      for (let i = 0; i < Math.min(shown.pictures.length, native.pictures.length); ++i) {
        const { bytes, ...expected } = native.pictures[i];
        if (JSON.stringify(shown.pictures[i]) === JSON.stringify(expected)) continue;
        // Where the first picture that differs departs from the native one.
        const differing = await page.evaluate((i, expected) => {
          const bytes = copperWalruses.pictures[i].bytes;
          const other = Uint8Array.from(atob(expected), (c) => c.charCodeAt(0));
          let count = Math.abs(bytes.length - other.length);
          for (let at = 0; at < Math.min(bytes.length, other.length); ++at) {
            if (bytes[at] !== other[at]) ++count;
          }
          return count;
        }, i, bytes.toString('base64'));
        assert.deepEqual(shown.pictures[i], expected,
                         `picture ${i} is the first that differs, in ${differing} bytes`);
      }
      if (goesOn) {
        assert.ok(shown.pictures.length > 2 && shown.pictures.length < native.pictures.length);
      } else {
        assert.equal(shown.pictures.length, native.pictures.length);
      }
      await page.close();
    });
  }
});

test('?keys= with an unknown name fails as --keys does, naming the item', async () => {
  const { page, errors } = await OpenPage('?headless&keys=enter,Enter,foo');
  await page.waitForFunction(() => ['ended', 'failed'].includes(copperWalruses.phase),
                             { polling: 100, timeout: 60000 });
  const shown = await page.evaluate(() => ({ phase: copperWalruses.phase,
                                             error: copperWalruses.error,
                                             pictures: copperWalruses.pictures.length,
                                             note: document.getElementById('note').textContent }));
  assert.deepEqual(shown, { phase: 'failed', error: 'keys=: unknown key "foo" (item 3)',
                            pictures: 0, note: 'keys=: unknown key "foo" (item 3)' });
  assert.deepEqual(errors, []);
  await page.close();
});

describe('the page\'s interface: the same in every mode, read-only, the probe in the test modes only', () => {
  const common = ['duration', 'error', 'exitCode', 'muted', 'pause', 'paused', 'phase', 'restart',
                  'resume', 'retrace', 'scenes', 'seek', 'seekBy', 'seekScene', 'seekable',
                  'setMuted', 'setVolume', 'time', 'volume'];
  const probe = ['clockMs', 'frames', 'lastSeek', 'loading', 'mixedFrames', 'sound'];
  const cases = [
    { query: '', members: [] },
    { query: '?probe', members: probe },
    { query: '?log', members: [...probe, 'pictures'] },
    { query: '?capture', members: [...probe, 'takeCapture'] },
    { query: '?headless&keys=enter', members: [...probe, 'pictures'] },
    { query: '?bench', members: [...probe, 'timeSmokeFrames'] },
  ];
  for (const { query, members } of cases) {
    test(query || 'a visitor\'s page', async () => {
      const { page, errors } = await OpenPage(query);
      await page.waitForFunction(() => copperWalruses.phase !== 'loading', { polling: 50, timeout: 60000 });
      const shown = await page.evaluate(() => {
        const before = window.copperWalruses;
        const phase = before.phase;
        // A visitor's script writes into it, deletes from it, replaces it.
        for (const write of [() => { copperWalruses.phase = 'ended'; },
                             () => { copperWalruses.pause = null; },
                             () => { delete copperWalruses.retrace; },
                             () => { copperWalruses.extra = 1; },
                             () => { window.copperWalruses = {}; }]) {
          try {
            write();
          } catch (error) {
            // Refused, as it should be.
          }
        }
        return { names: Object.getOwnPropertyNames(copperWalruses).sort(),
                 same: window.copperWalruses === before && copperWalruses.phase === phase &&
                       typeof copperWalruses.pause === 'function' && 'retrace' in copperWalruses };
      });
      assert.deepEqual(shown.names, [...common, ...members].sort());
      assert.equal(shown.same, true, 'nothing outside changes the interface');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

// A digest of the canvas's pixels down to a height.
async function CanvasDigest(page, height) {
  return page.evaluate(async (height) => {
    const canvas = document.getElementById('canvas');
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, height).data;
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', pixels));
    return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
  }, height);
}

async function Until(page, condition, ...args) {
  await page.waitForFunction(condition, { polling: 20, timeout: 60000 }, ...args);
}

test('the real-time page: keys, music, the 70 Hz clock and every scene to the credits', async (t) => {
  fs.mkdirSync(shots, { recursive: true });
  const { page, errors } = await OpenPage('?probe');
  await Until(page, () => copperWalruses.phase === 'waiting');
  assert.equal(await page.$eval('#start', (note) => note.hidden ? '' : note.textContent),
               'click or press a key to start');
  await page.screenshot({ path: path.join(shots, 'start.png') });
  await page.mouse.click(500, 300);
  await Until(page, () => copperWalruses.phase === 'running');

  // The keys move the prompt's bar, down and up again.
  let row = -1;
  for (let tries = 0; tries < 200 && row < 0; ++tries) row = await BarRow(page), await Pause(20);
  assert.ok(row > 0, 'the first prompt shows its bar');
  await page.screenshot({ path: path.join(shots, 'prompt.png') });
  // The keypad with NumLock off, as the window has it: its 2 and 8 are the
  // arrows.
  for (const [key, step] of [['ArrowDown', 1], ['ArrowUp', 0], ['Numpad2', 1], ['Numpad8', 0]]) {
    await page.keyboard.press(key);
    let now = -1;
    for (let tries = 0; tries < 100 && now !== row + step; ++tries) now = await BarRow(page), await Pause(20);
    assert.equal(now, row + step, `${key} moves the bar`);
  }
  // Alt+Enter and Alt+keypad Enter are the page's full screen key: on and
  // off again, and the prompt stays unanswered: its title and its bar (the
  // cursor blinks below them) show as they did.
  const prompt = await CanvasDigest(page, (row + 1) * 16);
  if (Lacks('numpad enter')) t.diagnostic(`Alt+keypad Enter is typed as Alt+Enter: ${Lacks('numpad enter')}`);
  for (const [code, expected] of [['Enter', 'screen'], ['NumpadEnter', null]]) {
    await page.keyboard.down('Alt');
    await page.keyboard.press(code);
    await page.keyboard.up('Alt');
    await Until(page, (id) => (document.fullscreenElement?.id ?? null) === id, expected);
  }
  await Pause(300);
  assert.equal(await CanvasDigest(page, (row + 1) * 16), prompt, 'the prompt shows as it did');
  // SoundBlaster, then the port, IRQ and DMA as offered.
  for (let prompt = 0; prompt < 4; ++prompt) {
    await page.keyboard.press('Enter');
    await Pause(250);
  }

  // The music plays: the stream's counter moves and the speakers get it,
  // and the retraces come at 70 a second.
  await Until(page, () => copperWalruses.retrace > 200);
  const Sample = () => page.evaluate(() => ({
    ms: performance.now(), retrace: copperWalruses.retrace, mixed: copperWalruses.mixedFrames,
    peak: copperWalruses.sound.peak() }));
  const samples = [await Sample()];
  for (let i = 0; i < 8; ++i) {
    await Pause(500);
    samples.push(await Sample());
  }
  const first = samples[0], last = samples[samples.length - 1];
  const rate = (last.retrace - first.retrace) / ((last.ms - first.ms) / 1000);
  t.diagnostic(`retraces per second: ${rate.toFixed(2)}`);
  assert.ok(Math.abs(rate - 70) <= 1, `the clock runs at ${rate} retraces a second`);
  for (let i = 1; i < samples.length; ++i) assert.ok(samples[i].mixed > samples[i - 1].mixed);
  assert.ok(samples.some((sample) => sample.peak > 0.01), 'the speakers get the music');

  // Every scene, looked at from the screenshots, and the credits that stay.
  const scenes = [[450, 'titles'], [800, 'point-cloud'], [1000, 'zoom'], [1400, 'hej'],
                  [1550, 'wireframe'], [2090, 'smoke'], [2360, 'spot-light']];
  for (const [retrace, name] of scenes) {
    await Until(page, (r) => copperWalruses.retrace >= r || copperWalruses.phase === 'ended',
                retrace);
    await page.screenshot({ path: path.join(shots, `${name}.png`) });
  }
  await Until(page, () => copperWalruses.phase === 'ended');
  const end = await page.evaluate(() => ({ exitCode: copperWalruses.exitCode,
                                           retrace: copperWalruses.retrace,
                                           width: document.getElementById('canvas').width }));
  t.diagnostic(`the run ended at retrace ${end.retrace}`);
  assert.equal(end.exitCode, 0);
  assert.equal(end.width, 720, 'the credits in text mode');
  await Pause(500);
  await page.screenshot({ path: path.join(shots, 'credits.png') });

  // The page's own keys and buttons: full screen on Alt+Enter and off
  // again, and the screenshot button's PNG, 4:3.
  for (const expected of ['screen', null]) {
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await Until(page, (id) => (document.fullscreenElement?.id ?? null) === id, expected);
  }
  const downloads = await Downloads(page);
  await page.click('#screenshot');
  // A browser may show the file under its name before it has written it
  // all (Firefox): the PNG counts once it is there whole, its size the
  // same at two looks and no partial download beside it.
  let png = null;
  for (let tries = 0, last = -1; tries < 200 && !png; ++tries) {
    await Pause(50);
    const saved = fs.readdirSync(downloads);
    const name = saved.find((entry) => entry.endsWith('.png'));
    if (!name || saved.some((entry) => entry.endsWith('.part'))) continue;
    const size = fs.statSync(path.join(downloads, name)).size;
    if (size > 24 && size === last) png = fs.readFileSync(path.join(downloads, name));
    last = size;
  }
  assert.ok(png, 'the screenshot button saves a PNG');
  assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [1600, 1200]);
  fs.rmSync(downloads, { recursive: true, force: true });
  assert.deepEqual(errors, []);
  await page.close();
});

test('keys pressed while the run starts are given to it, in order', { skip: Lacks('preload') }, async () => {
  // A browser that takes a while to make its sound device (Firefox, some
  // loads): the run starts well after the click.
  const page = await browser.browser.newPage();
  await page.setViewport({ width: 1024, height: 820 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.evaluateOnNewDocument(() => {
    const addModule = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = function (...args) {
      return new Promise((resolve) => setTimeout(resolve, 1500)).then(() => addModule.apply(this, args));
    };
  });
  await page.goto(`${base}?probe`);
  await Until(page, () => copperWalruses.phase === 'waiting');
  await page.mouse.click(500, 300);
  // "NoSound" and the port, IRQ and DMA offered, before the run is under
  // way: in that order the intro goes on to the scenes without sound;
  // Enter first would choose the SoundBlaster, and a key lost leaves it at
  // a prompt.
  for (const key of ['ArrowDown', 'Enter', 'Enter', 'Enter', 'Enter']) await page.keyboard.press(key);
  assert.equal(await page.evaluate(() => copperWalruses.phase), 'waiting', 'the keys came before the run');
  await Until(page, () => document.getElementById('canvas').width === 320);
  assert.equal(await page.evaluate(() => copperWalruses.sound.open), false, 'no sound device chosen');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the heaviest frame in the browser against the native one', async (t) => {
  const { page } = await OpenPage('?bench');
  await Until(page, () => copperWalruses.phase === 'waiting');
  const web = await page.evaluate(() => {
    copperWalruses.timeSmokeFrames(100);
    return copperWalruses.timeSmokeFrames(1000);
  });
  t.diagnostic(`smoke frame on the page: ${web.toFixed(3)} ms (pass, copy, picture, canvas)`);
  const bench = path.join(root, 'build/bench/cw_bench');
  if (fs.existsSync(bench)) {
    const run = spawnSync(bench, ['--benchmark_filter=BM_SmokeFramePresented',
                                  '--benchmark_format=json', '--benchmark_min_time=0.5'],
                          { encoding: 'utf8' });
    const found = run.status === 0 ? JSON.parse(run.stdout).benchmarks : [];
    if (found.length > 0) {
      const native = found[0].real_time / 1e6;
      t.diagnostic(`natively: ${native.toFixed(3)} ms; browser / native = ${(web / native).toFixed(2)}`);
    } else {
      t.diagnostic(`no native figure: ${bench} has no BM_SmokeFramePresented`);
    }
  }
  assert.ok(web > 0);
  await page.close();
});
