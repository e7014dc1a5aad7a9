// The page as visitors meet it, in a headless browser: served compressed by
// scripts/serve_site.py, on a slow link its weight and its times to the
// start prompt, the prompts and the whole page, and a run that waits there
// for the music and the pictures, a phone with touch only through the
// four prompts to the credits (its pictures against the native dump), the
// desktop controls, opened from a folder, without JavaScript, and web.sh
// with its port taken.
// Run after scripts/web.sh --build-only and the native build, once for each
// engine (CW_ENGINE: chromium, the default, firefox or webkit):
//   CW_ENGINE=firefox node --test tests/web/ui.test.mjs
//
// Settings: CW_CHROMIUM, CW_FIREFOX, CW_WEBKIT_DRIVER (the browser, else
// found on PATH), CW_SHOTS (where the screenshots go, else
// build-web/screenshots).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

import { Agreeing, BarRow, FirstNonzero, Lacks, LaunchBrowser, NativeRun, NativeWav, Pause, root,
         shots, site } from './browser.mjs';

const serveScript = path.join(root, 'scripts/serve_site.py');

// The page's server on a free port of 127.0.0.1 (or of HOST), and the lines
// it printed once it listens.
function StartServer(host = '127.0.0.1', folder = site) {
  const child = spawn('python3', [serveScript, '--any-port', folder, host], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const found = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (found && out.endsWith('\n')) resolve({ child, port: +found[1], out });
    });
    child.on('exit', (code) => reject(new Error(`the server ended (${code}): ${out}`)));
  });
}

function Get(port, name, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: name, headers }, (response) => {
      const chunks = [];
      response.on('data', (chunk) => chunks.push(chunk));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

// The digests of the pictures the page kept (?headless, ?log).
function ShownDigests(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const { bytes } of copperWalruses.pictures) {
      const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      out.push(Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join(''));
    }
    return out;
  });
}

// The digests of the native headless run's distinct pictures, as the page
// hands them over: indices and six-bit palette, or the text cells.
function NativeDigests(keys) {
  const run = NativeRun(keys);
  assert.equal(run.exitCode, 0, `the native run with ${keys}`);
  return run.pictures.map((picture) => picture.digest);
}

let server, browser, base;

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  server = await StartServer();
  base = `http://127.0.0.1:${server.port}/`;
  browser = await LaunchBrowser();
});

after(async () => {
  await browser?.close();
  server?.child.kill();
});

// A page in a context of its own (no cache, no storage from another test):
// on a touch screen, or with JavaScript off, where asked.
async function NewPage(options) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  return { context, page, errors };
}

async function Until(page, condition, ...args) {
  await page.waitForFunction(condition, { polling: 20, timeout: 90000 }, ...args);
}

const Visible = (page, selector) => page.$eval(selector, (element) => {
  const style = getComputedStyle(element);
  return !element.closest('[hidden]') && style.display !== 'none' && style.visibility !== 'hidden' &&
    element.getBoundingClientRect().width > 0;
});

describe('the server', () => {
  test('sends each file as the build compressed it, whichever coding the browser takes', async () => {
    const cases = [
      { accept: 'gzip, deflate, br', encoding: 'br', decode: zlib.brotliDecompressSync },
      { accept: 'gzip', encoding: 'gzip', decode: zlib.gunzipSync },
      { accept: 'br;q=0, gzip;q=0.5', encoding: 'gzip', decode: zlib.gunzipSync },
      { accept: '', encoding: undefined, decode: (bytes) => bytes },
      { accept: 'identity', encoding: undefined, decode: (bytes) => bytes },
    ];
    for (const name of ['/', '/copper-walruses.wasm', '/copper-walruses.data', '/page.js']) {
      const original = fs.readFileSync(path.join(site, name === '/' ? 'index.html' : name));
      for (const { accept, encoding, decode } of cases) {
        const response = await Get(server.port, name, accept ? { 'Accept-Encoding': accept } : {});
        assert.equal(response.status, 200, `${name} with "${accept}"`);
        assert.equal(response.headers['content-encoding'], encoding, `${name} with "${accept}"`);
        assert.equal(response.headers.vary, 'Accept-Encoding');
        assert.ok(decode(response.body).equals(original), `${name} with "${accept}" decodes whole`);
      }
    }
    const wasm = await Get(server.port, '/copper-walruses.wasm');
    assert.equal(wasm.headers['content-type'], 'application/wasm');
  });

  test('serves nothing outside the site and no folder listing', async () => {
    for (const name of ['/../CMakeCache.txt', '/%2e%2e/CMakeCache.txt', '/..%2fCMakeCache.txt',
                        '/missing.js', '/%ff', '/index.html%00', '/site/']) {
      assert.equal((await Get(server.port, name)).status, 404, name);
    }
  });

  test('web.sh with its port taken says so in one line naming PORT=, before building', async () => {
    const taken = net.createServer();
    await new Promise((resolve) => taken.listen(0, '127.0.0.1', resolve));
    const port = taken.address().port;
    const run = spawnSync('bash', [path.join(root, 'scripts/web.sh')],
                          { env: { ...process.env, PORT: String(port) }, encoding: 'utf8', timeout: 60000 });
    taken.close();
    assert.notEqual(run.status, 0);
    assert.equal(run.stdout, '', 'nothing is built');
    const lines = run.stderr.trim().split('\n');
    assert.equal(lines.length, 1, run.stderr);
    assert.match(lines[0], new RegExp(`port ${port} .*taken.*PORT=`));
  });

  test('HOST=0.0.0.0 serves every network and prints where to open the page', async () => {
    const wide = await StartServer('0.0.0.0');
    try {
      assert.match(wide.out, new RegExp(`http://127\\.0\\.0\\.1:${wide.port}/`));
      for (const line of wide.out.trim().split('\n').slice(1)) {
        assert.match(line, new RegExp(`http://\\d+\\.\\d+\\.\\d+\\.\\d+:${wide.port}/`));
      }
      assert.equal((await Get(wide.port, '/')).status, 200);
    } finally {
      wide.child.kill();
    }
  });
});

// A first visit's bytes, as this test measured them before the page came
// in two parts (the program with its music player, and the data set, both
// before the start prompt): the page in two is no heavier.
const kFirstVisitBefore = 477005;

// The page on a 1.5 Mbit/s link with 40 ms of latency and no cache, and
// every answer's bytes as they come (its headers and its coded body, as
// sent): Now() gives those so far, and those of the answers in whole but
// the rest's (what the page loads after the program).
async function SlowLink(page) {
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  await session.send('Network.setCacheDisabled', { cacheDisabled: true });
  await session.send('Network.emulateNetworkConditions', {
    offline: false, latency: 40, downloadThroughput: 1.5e6 / 8, uploadThroughput: 1.5e6 / 8 });
  const answers = new Map();
  session.on('Network.responseReceived', ({ requestId, response }) => {
    answers.set(requestId, { name: path.basename(new URL(response.url).pathname) || '/',
                             encoding: response.headers['content-encoding'] || response.headers['Content-Encoding'],
                             bytes: response.encodedDataLength ?? 0, whole: false });
  });
  session.on('Network.dataReceived', ({ requestId, encodedDataLength }) => {
    const answer = answers.get(requestId);
    if (answer && !answer.whole) answer.bytes += encodedDataLength;
  });
  session.on('Network.loadingFinished', ({ requestId, encodedDataLength }) => {
    const answer = answers.get(requestId);
    if (answer) Object.assign(answer, { bytes: encodedDataLength, whole: true });
  });
  const start = Date.now();
  return {
    answers,
    Now() {
      const now = { seconds: (Date.now() - start) / 1000, sent: 0, whole: 0 };
      for (const { name, bytes, whole } of answers.values()) {
        now.sent += bytes;
        if (whole && !kRest.includes(name)) now.whole += bytes;
      }
      return now;
    },
  };
}

const kRest = ['music-player.js', 'music-player.wasm', 'copper-walruses.data'];
const Kb = (bytes) => `${(bytes / 1000).toFixed(1)} KB`;

test('a first visit on a 1.5 Mbit/s link: the bytes and the times to the start prompt, the prompts and the whole page', async (t) => {
  const { context, page, errors } = await NewPage();
  await page.setViewport({ width: 1024, height: 820 });
  // The slow link and the bytes on the wire come from CDP; elsewhere the
  // link is the loopback's, and the page's Resource Timing counts the bytes
  // (headers and body, as they came).
  const throttled = !Lacks('throttle');
  const link = throttled ? await SlowLink(page) : null;
  await page.goto(`${base}?probe`, { waitUntil: 'domcontentloaded' });
  // The bar counts up while the program comes in.
  const seen = [];
  let shot = false;
  while (seen.length < 400) {
    const now = await page.evaluate(() => ({ phase: copperWalruses.phase,
                                             text: document.getElementById('loading-text').textContent,
                                             loaded: copperWalruses.loading.loaded,
                                             total: copperWalruses.loading.total }));
    seen.push(now);
    if (now.phase !== 'loading') break;
    if (!shot && now.loaded > now.total / 2) {
      shot = true;
      await page.screenshot({ path: path.join(shots, 'loading.png') });
    }
    await Pause(50);
  }
  await Until(page, () => copperWalruses.phase === 'waiting' &&
                          !document.getElementById('start').hidden);
  const prompt = link?.Now();
  const RestIn = () => page.evaluate(() => copperWalruses.loading.rest.done);
  if (throttled) assert.equal(await RestIn(), false, 'the start prompt before the music and the pictures');
  assert.equal(await Visible(page, '#loading'), false, 'the bar goes once the program is in');
  // The first prompt answerable: the run under way, its bar on the canvas.
  await page.mouse.click(500, 300);
  await Until(page, () => copperWalruses.phase === 'running');
  for (let tries = 0; tries < 500 && await BarRow(page) < 0; ++tries) await Pause(10);
  assert.ok(await BarRow(page) > 0, 'the first prompt shows its bar');
  const prompts = link?.Now();
  if (throttled) assert.equal(await RestIn(), false, 'the first prompt before the music and the pictures');
  assert.equal(await Visible(page, '#loading'), false, 'no bar while the prompts wait for keys');
  await Until(page, () => copperWalruses.loading.rest.done);
  await Pause(300);
  const whole = link?.Now();

  const answers = throttled ? [...link.answers.values()] : await page.evaluate(() => [
    ...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')]
    .map(({ name, transferSize, encodedBodySize, decodedBodySize }) => ({
      name: new URL(name).pathname.split('/').pop() || '/', bytes: transferSize,
      encoding: encodedBodySize < decodedBodySize ? 'compressed' : '' })));
  const asked = new Map();
  let total = 0;
  for (const { name, encoding, bytes } of answers) {
    asked.set(name, (asked.get(name) ?? 0) + 1);
    total += bytes;
    t.diagnostic(`${name}: ${bytes} bytes${encoding ? ` (${encoding})` : ''}`);
  }
  assert.deepEqual([...asked].filter(([, count]) => count > 1), [], 'each file is sent once');
  if (throttled) {
    // The bytes the prompts needed: the files in by then, but the rest's,
    // which has begun to come.
    t.diagnostic(`the start prompt after ${prompt.seconds.toFixed(2)} s at 1.5 Mbit/s: ${prompt.whole} bytes ` +
                 `(${Kb(prompt.whole)}) of the files it needs, ${prompt.sent} bytes sent by then`);
    t.diagnostic(`the four prompts answerable after ${prompts.seconds.toFixed(2)} s: ${prompts.whole} bytes ` +
                 `(${Kb(prompts.whole)}) of the files they need, ${prompts.sent} bytes sent by then`);
    t.diagnostic(`the whole page after ${whole.seconds.toFixed(2)} s: ${whole.sent} bytes (${Kb(whole.sent)}), ` +
                 `${kFirstVisitBefore} before the page came in two parts`);
    assert.ok(prompt.whole <= 250000, `${prompt.whole} bytes before the start prompt, more than 250 KB`);
    assert.ok(whole.sent <= kFirstVisitBefore,
              `the whole page is ${whole.sent} bytes, more than ${kFirstVisitBefore}`);
    const midway = seen.filter(({ loaded, total: all }) => loaded > 0 && loaded < all);
    assert.ok(midway.length > 0, 'the bar shows the bytes on their way');
    assert.match(midway[0].text, /^loading \d+ KB of \d+ KB$/);
  } else {
    t.diagnostic(`first visit: ${total} bytes (${Kb(total)}) on the loopback`);
    assert.ok(total <= 700 * 1024, `${total} bytes sent, more than 700 KB`);
    await t.test('the bytes and the times of each part on a slow link', { skip: Lacks('throttle') });
  }
  assert.match(await page.$eval('footer', (footer) => footer.textContent), /^copper-walruses \d+\.\d+\.\d+$/);
  assert.deepEqual(errors, []);
  await context.close();
});

describe('the prompts answered before the music and the pictures are in (1.5 Mbit/s)',
         { skip: Lacks('throttle') }, () => {
  const keys = 'enter,enter,enter,enter';
  // The run waits on the loading bar, which counts the rest's bytes, with
  // no sound yet; the run's clock stands still while it waits.
  async function WaitsOnTheBar(page, realTime) {
    await Until(page, () => copperWalruses.phase === 'running' && !copperWalruses.loading.rest.done &&
                            !document.getElementById('loading').hidden);
    const bar = await page.evaluate(() => ({ text: document.getElementById('loading-text').textContent,
                                             total: copperWalruses.loading.rest.total }));
    assert.equal(await Visible(page, '#loading'), true);
    assert.match(bar.text, new RegExp(`^loading \\d+ KB of ${Math.round(bar.total / 1024)} KB$`));
    if (realTime) {
      const clock = await page.evaluate(() => copperWalruses.clockMs());
      await Pause(400);
      const later = await page.evaluate(() => ({ clock: copperWalruses.clockMs(), rest: copperWalruses.loading.rest.done,
                                                 open: copperWalruses.sound?.open ?? false }));
      if (!later.rest) {
        assert.equal(later.clock, clock, 'the clock stands still while the run waits');
        assert.equal(later.open, false, 'no sound before the music is in');
      }
      await page.screenshot({ path: path.join(shots, 'waiting-for-the-music.png') });
    }
    await Until(page, () => copperWalruses.loading.rest.done);
    await Until(page, () => document.getElementById('loading').hidden);
  }

  // The first file opened is the driver's with a sound device chosen, the
  // strip font's without.
  for (const [chosen, why] of [[keys, 'the SoundBlaster'], ['down,enter,enter,enter,enter', 'no sound']]) {
    test(`headless, ${why}: every picture as the native dump has it`, async () => {
      const native = NativeDigests(chosen);
      const { context, page, errors } = await NewPage();
      await SlowLink(page);
      await page.goto(`${base}?headless&keys=${chosen}`);
      await WaitsOnTheBar(page, false);
      await Until(page, () => copperWalruses.phase === 'ended');
      const digests = await ShownDigests(page);
      assert.equal(digests.length, native.length, 'as many pictures as natively');
      assert.ok(digests.every((digest, i) => digest === native[i]), 'the pictures of the native dump');
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('on the real clock: the music from its first sample as the native WAV has it', async () => {
    const want = NativeWav(keys);
    const { context, page, errors } = await NewPage();
    await SlowLink(page);
    await page.goto(`${base}?capture&keys=${keys}`);
    await Until(page, () => copperWalruses.phase === 'waiting');
    await page.mouse.click(500, 300);
    await WaitsOnTheBar(page, true);
    // Two seconds of the music, from its first sound on.
    const kSamples = 2 * 48000 * 2;
    let got = null;
    for (let tries = 0; tries < 40 && !got; ++tries) {
      await Pause(250);
      got = await page.evaluate(async (count) => {
        const played = window.played ??= [];
        const capture = await copperWalruses.takeCapture();
        let left = capture.samples;
        for (const chunk of capture.captured) {
          for (let i = 0; i < chunk.length && left > 0; ++i, --left) played.push(chunk[i]);
        }
        const first = played.findIndex((sample) => sample !== 0) & ~1;
        return first >= 0 && played.length - first >= count ? played.slice(first, first + count) : null;
      }, kSamples);
    }
    assert.ok(got, 'the music plays');
    const first = FirstNonzero(want);
    const { agree } = Agreeing(Int16Array.from(got), 0, want, first);
    assert.equal(agree, kSamples, 'the samples of the native WAV');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

test('the head of the page: icons, preview picture and the tags for shared links', async () => {
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  const meta = (attribute, name) => new RegExp(`<meta ${attribute}="${name}" content="([^"]+)"`).exec(html)?.[1];
  for (const name of ['og:title', 'og:description', 'og:image', 'og:type']) {
    assert.ok(meta('property', name), name);
  }
  assert.equal(meta('name', 'twitter:card'), 'summary_large_image');
  assert.ok(meta('name', 'description'));
  for (const file of [meta('property', 'og:image'), ...html.matchAll(/<link rel="[a-z- ]*icon" [^>]*href="([^"]+)"/g)].map(
    (found) => (Array.isArray(found) ? found[1] : found))) {
    const response = await Get(server.port, `/${file}`);
    assert.equal(response.status, 200, file);
    assert.equal(response.headers['content-type'], 'image/png', file);
  }
});

test('a site without its music player: one line naming the file, and no start prompt left', async () => {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), 'cw-site-'));
  fs.cpSync(site, copy, { recursive: true, filter: (file) => !path.basename(file).startsWith('music-player.wasm') });
  const missing = await StartServer('127.0.0.1', copy);
  const { context, page, errors } = await NewPage();
  try {
    await page.goto(`http://127.0.0.1:${missing.port}/`);
    await Until(page, () => copperWalruses.phase === 'failed');
    const line = await page.$eval('#unloadable', (element) => element.textContent);
    assert.equal(line, 'The program could not be loaded: music-player.wasm: the server answered 404');
    assert.equal(await page.evaluate(() => copperWalruses.error), line);
    assert.equal(await Visible(page, '#unloadable'), true);
    for (const selector of ['#start', '#loading']) {
      assert.equal(await Visible(page, selector), false, `${selector} is not shown`);
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
    missing.child.kill();
    fs.rmSync(copy, { recursive: true, force: true });
  }
});

test('opened from a folder: one line on serving it over HTTP, no start prompt', async () => {
  const { context, page, errors } = await NewPage();
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await Until(page, () => copperWalruses.phase === 'failed');
  await Pause(200);
  const line = await page.$eval('#unloadable', (element) => element.textContent);
  // Said to someone who has only the page's folder: no script of the tree.
  assert.match(line, /served over HTTP.*static web server.*python3 -m http\.server/);
  assert.doesNotMatch(line, /scripts\//);
  assert.equal(await Visible(page, '#unloadable'), true);
  for (const selector of ['#start', '#note', '#loading', 'nav', '#hint', '#touch']) {
    assert.equal(await Visible(page, selector), false, `${selector} is not shown`);
  }
  assert.doesNotMatch(await page.evaluate(() => document.body.innerText), /Failed to fetch|click or press/);
  await page.screenshot({ path: path.join(shots, 'file-url.png') });
  assert.deepEqual(errors, []);
  await context.close();
});

describe('a browser without a part the page takes for granted', { skip: Lacks('preload') }, () => {
  // Each takes the part away before the page's scripts run.
  const kNoSimd = () => {
    const validate = WebAssembly.validate;
    const HasSimd = (bytes) => new Uint8Array(bytes.buffer ?? bytes).includes(0xfd);
    WebAssembly.validate = (bytes) => !HasSimd(bytes) && validate(bytes);
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = (bytes, imports) => (HasSimd(bytes)
      ? Promise.reject(new WebAssembly.CompileError('invalid opcode 253')) : instantiate(bytes, imports));
  };
  const kNoCompile = () => {
    WebAssembly.instantiate = () => Promise.reject(
      new WebAssembly.CompileError('WebAssembly.Module doesn\'t parse at byte 1234: invalid opcode 253'));
  };
  const kPrefixedFullscreen = () => {
    delete Element.prototype.requestFullscreen;
    delete Document.prototype.exitFullscreen;
  };
  const kNoFullscreen = () => {
    for (const name of ['requestFullscreen', 'webkitRequestFullscreen', 'webkitRequestFullScreen']) {
      delete Element.prototype[name];
    }
    for (const name of ['exitFullscreen', 'webkitExitFullscreen', 'webkitCancelFullScreen']) {
      delete Document.prototype[name];
    }
  };

  for (const { what, init, line } of [
    { what: 'no WebAssembly SIMD', init: kNoSimd, line: /^This browser cannot run the intro: its WebAssembly has no SIMD/ },
    { what: 'WebAssembly that does not compile', init: kNoCompile,
      line: /^This browser cannot run the intro's WebAssembly: WebAssembly\.Module doesn't parse at byte 1234: invalid opcode 253$/ },
  ]) {
    test(`${what}: one plain line saying so, and no start line`, async () => {
      const { context, page, errors } = await NewPage();
      await page.evaluateOnNewDocument(init);
      const asked = [];
      page.on('request', (request) => asked.push(path.basename(new URL(request.url()).pathname)));
      await page.goto(base);
      await Until(page, () => copperWalruses.phase === 'failed');
      const shown = await page.evaluate(() => ({ line: document.getElementById('unloadable').textContent,
                                                 error: copperWalruses.error,
                                                 text: document.body.innerText }));
      assert.match(shown.line, line);
      assert.equal(shown.error, shown.line);
      assert.equal(await Visible(page, '#unloadable'), true);
      for (const selector of ['#start', '#note', '#loading', 'nav', '#hint']) {
        assert.equal(await Visible(page, selector), false, `${selector} is not shown`);
      }
      assert.doesNotMatch(shown.text, /RuntimeError|Aborted|ASSERTIONS|click or press/);
      // Nothing is downloaded that cannot run.
      if (init === kNoSimd) assert.deepEqual(asked.filter((name) => /\.(wasm|data)$/.test(name)), []);
      assert.deepEqual(errors, []);
      await context.close();
    });
  }

  test('only the prefixed full screen: the button and Alt+Enter use it', { skip: Lacks('webkit full screen') },
       async () => {
    const { context, page, errors } = await NewPage();
    await page.evaluateOnNewDocument(kPrefixedFullscreen);
    await page.goto(`${base}?keys=enter,enter,enter,enter`);
    await Until(page, () => copperWalruses.phase === 'waiting');
    assert.equal(await Visible(page, '#fullscreen'), true);
    await page.click('#fullscreen');
    await Until(page, () => document.webkitFullscreenElement?.id === 'screen');
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await Until(page, () => document.webkitFullscreenElement === null);
    assert.deepEqual(errors, []);
    await context.close();
  });

  test('no full screen at all: no button, no Alt+Enter in the hint, the key does nothing', async () => {
    const { context, page, errors } = await NewPage();
    await page.evaluateOnNewDocument(kNoFullscreen);
    await page.goto(base);
    await Until(page, () => copperWalruses.phase === 'waiting');
    assert.equal(await Visible(page, '#fullscreen'), false);
    assert.doesNotMatch(await page.$eval('#hint', (hint) => hint.innerText), /Alt\+Enter/);
    await page.mouse.click(500, 300);
    await Until(page, () => copperWalruses.phase === 'running');
    let row = -1;
    for (let tries = 0; tries < 300 && row < 0; ++tries) row = await BarRow(page), await Pause(20);
    await page.keyboard.down('Alt');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Alt');
    await Pause(300);
    assert.equal(await BarRow(page), row, 'the prompt stays unanswered');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

test('without JavaScript: a line saying the page needs it', async () => {
  const { context, page } = await NewPage({ javaScript: false });
  await page.goto(base);
  const shown = await page.$eval('.noscript', (element) => element.textContent);
  assert.match(shown, /JavaScript/);
  assert.equal(await Visible(page, '.noscript'), true);
  for (const selector of ['#loading', 'nav', '#hint']) {
    assert.equal(await Visible(page, selector), false, `${selector} is not shown`);
  }
  await page.screenshot({ path: path.join(shots, 'no-javascript.png') });
  await context.close();
});

test('a phone with touch only: the four prompts, the whole intro and the credits',
     { skip: Lacks('touch') }, async (t) => {
  // The SoundBlaster, its second port (a swipe down, then a tap on the
  // picture), and the IRQ and DMA offered (the Enter button).
  const keys = 'enter,down,enter,enter,enter';
  const native = NativeDigests(keys);
  const { context, page, errors } = await NewPage({ touch: true });
  await page.emulate({
    viewport: { width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    userAgent: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) ' +
               'Chrome/126.0 Mobile Safari/537.36',
  });
  await page.goto(`${base}?log`);
  await Until(page, () => copperWalruses.phase === 'waiting');
  assert.equal(await Visible(page, '#touch'), false, 'no touch keys before a prompt waits for them');
  assert.equal(await Visible(page, '.touch-hint'), true);
  assert.equal(await page.$eval('#start', (note) => note.textContent), 'tap to start');
  // The keys sit under the picture, none over it, each big enough for a thumb.
  const boxes = await page.evaluate(() => {
    const box = (element) => element.getBoundingClientRect().toJSON();
    return { screen: box(document.getElementById('screen')),
             keys: [...document.querySelectorAll('#touch button')].map(box) };
  });
  for (const key of boxes.keys) {
    assert.ok(key.top >= boxes.screen.bottom || key.left >= boxes.screen.right, 'a key off the picture');
  }
  await ButtonsForAFinger(page);
  await page.screenshot({ path: path.join(shots, 'phone-start.png') });

  const screen = boxes.screen;
  const middle = { x: screen.left + screen.width / 2, y: screen.top + screen.height / 2 };
  const Button = async (id) => {
    const box = await page.$eval(id, (element) => element.getBoundingClientRect().toJSON());
    await page.touchscreen.tap(box.left + box.width / 2, box.top + box.height / 2);
  };
  const Swipe = async (dy) => {
    const touch = await page.touchscreen.touchStart(middle.x, middle.y - dy / 2);
    for (let step = 1; step <= 5; ++step) await touch.move(middle.x, middle.y - dy / 2 + (dy * step) / 5);
    await touch.end();
  };
  // Each key, once the picture before it has been shown a while; it makes
  // a new picture (the bar moves, or the next prompt comes).
  const Key = async (what) => {
    const count = await page.evaluate(() => copperWalruses.pictures.length);
    await Pause(300);
    await what();
    await Until(page, (n) => copperWalruses.pictures.length > n, count);
  };

  await page.touchscreen.tap(middle.x, middle.y);  // the start gesture
  await Until(page, () => copperWalruses.phase === 'running');
  let row = -1;
  for (let tries = 0; tries < 300 && row < 0; ++tries) row = await BarRow(page), await Pause(20);
  assert.ok(row > 0, 'the first prompt shows its bar');
  await Until(page, () => getComputedStyle(document.getElementById('touch')).visibility === 'visible');
  await page.screenshot({ path: path.join(shots, 'phone-prompt.png') });
  await Key(() => Button('#key-enter'));
  // A tapped key keeps no hover colour: within a moment it looks as the
  // others do.
  const Colours = () => page.evaluate(() => ['key-enter', 'key-up'].map(
    (id) => getComputedStyle(document.getElementById(id)).backgroundColor));
  let colours = await Colours();
  for (let tries = 0; tries < 25 && colours[0] !== colours[1]; ++tries) await Pause(20), colours = await Colours();
  assert.equal(colours[0], colours[1], 'the Enter key once tapped');
  await Key(() => Swipe(120));
  await page.screenshot({ path: path.join(shots, 'phone-swiped.png') });
  await Key(() => page.touchscreen.tap(middle.x, middle.y));
  await Key(() => Button('#key-enter'));
  await Key(() => Button('#key-enter'));
  // No screenshot while it runs: one stalls the page for longer than a
  // retrace, and a late clock shows other pictures than the native run.
  await Until(page, () => copperWalruses.retrace > 1400 || copperWalruses.phase === 'ended');
  assert.equal(await Visible(page, '#touch'), false, 'no touch keys during the scenes');
  let peak = 0;
  for (let i = 0; i < 10 && peak <= 0.01; ++i, await Pause(100)) {
    peak = await page.evaluate(() => copperWalruses.sound.peak());
  }
  assert.ok(peak > 0.01, 'the music plays');
  await Until(page, () => copperWalruses.phase === 'ended');
  await Pause(500);
  // The credits stay up, and the timeline's time stops at their start.
  const [timeShown, timeWhole] = await page.$eval('#timeline-time', (time) => time.textContent.split(' / '));
  assert.equal(timeWhole.replace(/ .*/, ''), timeShown, 'the time at the credits is the whole time');
  await page.screenshot({ path: path.join(shots, 'phone-credits.png') });
  // Restart is offered after the credits; the touch keys are not.
  assert.equal(await Visible(page, '#restart'), true);
  assert.equal(await Visible(page, '#touch'), false);

  const shown = { digests: await ShownDigests(page),
                  exitCode: await page.evaluate(() => copperWalruses.exitCode) };
  t.diagnostic(`${shown.digests.length} distinct pictures on the phone, ${native.length} natively`);
  const ticks = await page.evaluate(() => copperWalruses.pictures.map(({ tick }) => tick));
  assert.equal(shown.exitCode, 0);
  // The taps land at another moment within a retrace than the script's keys
  // do, so a delay that ends just before a retrace in one run ends just
  // after it in the other: a fade's first step is then shown, or not. Such
  // single pictures aside, the two sequences are the same.
  const aside = [];
  let i = 0, j = 0;
  while (i < shown.digests.length && j < native.length) {
    if (shown.digests[i] === native[j]) {
      ++i, ++j;
    } else if (shown.digests[i + 1] === native[j]) {
      aside.push(`the page's picture ${i} (retrace ${ticks[i]}) is not in the native run`), ++i;
    } else if (shown.digests[i] === native[j + 1]) {
      aside.push(`the native picture ${j} is not on the page (near its retrace ${ticks[i]})`), ++j;
    } else {
      assert.fail(`the pictures depart from the native run's at the page's picture ${i} (retrace ${ticks[i]})`);
    }
  }
  for (const line of aside) t.diagnostic(line);
  assert.equal(i, shown.digests.length, 'the page shows no more pictures after the native run ends');
  assert.equal(j, native.length, 'the page shows every picture of the native run to the credits');
  assert.ok(aside.length <= 4, `${aside.length} pictures differ`);
  assert.deepEqual(errors, []);

  // Held sideways, on phones of three sizes: the keys beside the picture,
  // the controls beside them, and the whole page in one screen.
  for (const [width, height] of [[844, 390], [740, 360], [667, 375]]) {
    await page.setViewport({ width, height, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    await Pause(300);
    const sideways = await page.evaluate(() => ({
      screen: document.getElementById('screen').getBoundingClientRect().toJSON(),
      keys: [...document.querySelectorAll('#touch button')].map((b) => b.getBoundingClientRect().toJSON()),
      side: document.getElementById('side').getBoundingClientRect().toJSON(),
      page: [document.documentElement.scrollWidth, document.documentElement.scrollHeight] }));
    for (const key of sideways.keys) assert.ok(key.left >= sideways.screen.right, 'a key beside the picture');
    assert.ok(sideways.side.left >= Math.max(...sideways.keys.map((key) => key.right)), 'the controls beside the keys');
    assert.ok(sideways.side.bottom <= height, `${width}x${height}: the controls in the screen`);
    assert.deepEqual(sideways.page, [width, height], `${width}x${height}: nothing to scroll`);
    await ButtonsForAFinger(page);
    if (width === 844) await page.screenshot({ path: path.join(shots, 'phone-sideways.png') });
  }
  await context.close();
});

// Every button shown on a touch screen at least 44 CSS pixels each way.
async function ButtonsForAFinger(page) {
  const small = await page.evaluate(() => [...document.querySelectorAll('button')]
    .map((button) => ({ id: button.id, box: button.getBoundingClientRect() }))
    .filter(({ box }) => box.width > 0 && (box.width < 44 || box.height < 44))
    .map(({ id, box }) => `${id} ${box.width}x${box.height}`));
  assert.deepEqual(small, [], 'buttons too small for a finger');
}

test('the desktop: controls, the key hint, whole pixels kept across visits, no touch keys', async () => {
  const { context, page, errors } = await NewPage();
  await page.setViewport({ width: 1280, height: 860 });
  await page.goto(`${base}?keys=enter,enter,enter,enter`);
  await Until(page, () => copperWalruses.phase === 'waiting');
  assert.equal(await Visible(page, '#touch'), false, 'no touch keys without a touch');
  assert.equal(await Visible(page, '.keys-hint'), true);
  await page.mouse.click(640, 300);
  await Until(page, () => copperWalruses.phase === 'running' && copperWalruses.retrace > 700);

  // Each control does what it says, through the page's interface, and
  // says what it does now.
  await Until(page, () => !document.getElementById('pause').hidden);
  await page.screenshot({ path: path.join(shots, 'desktop-controls.png') });
  await page.click('#pause');
  await Until(page, () => copperWalruses.paused === true);
  assert.equal(await page.$eval('#pause', (button) => button.textContent), 'Resume');
  await page.click('#pause');
  await Until(page, () => copperWalruses.paused === false);
  await page.click('#mute');
  await Until(page, () => copperWalruses.muted === true);
  assert.equal(await page.$eval('#mute', (button) => button.getAttribute('aria-pressed')), 'true');
  await page.click('#mute');
  await page.$eval('#volume', (slider) => {
    slider.value = '40';
    slider.dispatchEvent(new Event('input'));
  });
  await Until(page, () => Math.abs(copperWalruses.volume - 0.4) < 1e-9);
  // The clicks leave the focus on the picture they started the run on, so
  // the keys stay the intro's.
  assert.equal(await page.evaluate(() => document.activeElement.id), 'canvas', 'no control keeps the focus');

  // Whole pixels: every picture pixel the same whole number of device
  // pixels across and down, near 4:3; kept for the next visit.
  const Sizes = () => page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    return { width: canvas.width, height: canvas.height, shownX: box.width * devicePixelRatio,
             shownY: box.height * devicePixelRatio };
  });
  await page.click('#whole-pixels');
  const whole = await Sizes();
  const kx = whole.shownX / whole.width, ky = whole.shownY / whole.height;
  assert.ok(Number.isInteger(kx) && Number.isInteger(ky), `factors ${kx} and ${ky}`);
  assert.ok(ky / kx >= 1 && ky / kx <= 1.5, `factors ${kx} and ${ky}, too far from 4:3`);
  await page.screenshot({ path: path.join(shots, 'desktop-whole-pixels.png') });
  await page.reload();
  await Until(page, () => copperWalruses.phase === 'waiting');
  assert.equal(await page.$eval('#whole-pixels', (button) => button.getAttribute('aria-pressed')), 'true');
  await page.click('#whole-pixels');
  const filled = await Sizes();
  assert.ok(filled.shownX > whole.shownX - 1, 'the 4:3 fill is at least as large');
  assert.deepEqual(errors, []);
  await context.close();
});

// The texts the accessibility tree offers, as a screen reader meets them.
async function Spoken(page) {
  const texts = [];
  const Walk = (node) => {
    if (node.name) texts.push(node.role === 'image' ? `image: ${node.name}` : node.name);
    for (const child of node.children ?? []) Walk(child);
  };
  Walk(await page.accessibility.snapshot());
  return texts;
}

test('the keyboard alone: every control, the intro\'s keys on the picture, and what a screen reader hears',
     { skip: Lacks('accessibility') }, async () => {
  const { context, page, errors } = await NewPage();
  await page.setViewport({ width: 1280, height: 860 });
  await page.goto(`${base}?probe`);
  await Until(page, () => copperWalruses.phase === 'waiting');
  await page.keyboard.press('Enter');
  await Until(page, () => copperWalruses.phase === 'running');
  let row = -1;
  for (let tries = 0; tries < 300 && row < 0; ++tries) row = await BarRow(page), await Pause(20);
  assert.ok(row > 0, 'the first prompt shows its bar');
  const Focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  // Tab (or Shift+Tab) until the element has the focus.
  const TabTo = async (id, back = false) => {
    const passed = [];
    for (let tries = 0; tries < 12 && (await Focused()) !== id; ++tries) {
      if (back) await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      if (back) await page.keyboard.up('Shift');
      passed.push(await Focused());
    }
    assert.equal(await Focused(), id, `Tab reaches #${id} (passing ${passed.join(', ')})`);
  };
  const SpokenHas = async (text) => {
    for (let tries = 0; tries < 100; ++tries, await Pause(20)) {
      if ((await Spoken(page)).includes(text)) return;
    }
    assert.fail(`the accessibility tree has no "${text}": ${JSON.stringify(await Spoken(page))}`);
  };

  // The prompt as a screen reader has it: the picture named, its rows, the
  // item the bar is on.
  const spoken = await Spoken(page);
  assert.ok(spoken.includes('image: The intro\'s screen'), JSON.stringify(spoken));
  await SpokenHas('Please choose a SoundDevice :');
  await SpokenHas('SoundBlaster (selected)');
  await SpokenHas('NoSound :)');
  assert.equal(await page.$eval('#screen-text', (region) => region.getAttribute('aria-live')), 'polite');

  // The picture focused takes the intro's keys.
  await TabTo('canvas');
  await page.keyboard.press('ArrowDown');
  await SpokenHas('NoSound :) (selected)');
  await page.keyboard.press('ArrowUp');
  await SpokenHas('SoundBlaster (selected)');

  // A focused control takes Enter, Space and the arrows as its own; none
  // reaches the prompt.
  await TabTo('fullscreen');
  await page.screenshot({ path: path.join(shots, 'desktop-keyboard.png') });
  await page.keyboard.press('Enter');
  await Until(page, () => document.fullscreenElement?.id === 'screen');
  // In full screen only the picture shows, and it has the keys again.
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  await Until(page, () => document.fullscreenElement === null);
  await Pause(300);
  assert.equal(await BarRow(page), row, 'Enter on Full screen does not answer the prompt');
  await TabTo('volume');
  for (const [key, volume] of [['ArrowLeft', 0.99], ['ArrowDown', 0.98], ['ArrowRight', 0.99]]) {
    await page.keyboard.press(key);
    await Until(page, (v) => Math.abs(copperWalruses.volume - v) < 1e-9, volume);
  }
  assert.equal(await Focused(), 'volume', 'the slider keeps the focus');
  await TabTo('mute', true);
  await page.keyboard.press('Enter');
  await Until(page, () => copperWalruses.muted === true);
  await page.keyboard.press(' ');
  await Until(page, () => copperWalruses.muted === false);
  await TabTo('pause', true);
  await page.keyboard.press(' ');
  await Until(page, () => copperWalruses.paused === true);
  await page.keyboard.press('Enter');
  await Until(page, () => copperWalruses.paused === false);
  await Pause(300);
  assert.equal(await BarRow(page), row, 'the prompt is still unanswered');
  await SpokenHas('SoundBlaster (selected)');

  // Back on the picture, the prompts; then, after the credits, Restart.
  await TabTo('canvas', true);
  for (let prompt = 0; prompt < 4; ++prompt) await page.keyboard.press('Enter'), await Pause(250);
  await Until(page, () => copperWalruses.phase === 'ended');
  await SpokenHas('Code: Tavik & Numa');
  // The controls follow the run within a fifth of a second.
  await Until(page, () => !document.getElementById('restart').hidden);
  await TabTo('restart');
  await page.keyboard.press('Enter');
  await Until(page, () => copperWalruses.phase === 'running');
  await SpokenHas('Please choose a SoundDevice :');
  assert.deepEqual(errors, []);
  await context.close();
});

test('contrast: the hint and footer text at least 4.5:1, the borders at least 3:1', async () => {
  const { context, page } = await NewPage();
  await page.goto(base);
  await Until(page, () => copperWalruses.phase === 'waiting');
  const cases = [
    { what: 'the key hint', selector: '#hint', colour: 'color', against: ['body', 'background-color'], least: 4.5 },
    { what: 'the footer', selector: 'footer', colour: 'color', against: ['body', 'background-color'], least: 4.5 },
    { what: 'a button\'s text', selector: '#fullscreen', colour: 'color', against: ['#fullscreen', 'background-color'], least: 4.5 },
    { what: 'a button\'s border on the page', selector: '#fullscreen', colour: 'border-top-color', against: ['body', 'background-color'], least: 3 },
    { what: 'a button\'s border on the button', selector: '#fullscreen', colour: 'border-top-color', against: ['#fullscreen', 'background-color'], least: 3 },
    { what: 'the loading bar\'s border', selector: '#loading-bar', colour: 'border-top-color', against: ['body', 'background-color'], least: 3 },
  ];
  for (const { what, selector, colour, against, least } of cases) {
    const ratio = await page.evaluate((selector, colour, against) => {
      const Rgb = (element, property) => getComputedStyle(element).getPropertyValue(property)
        .match(/\d+(\.\d+)?/g).slice(0, 3).map(Number);
      const Luminance = (rgb) => {
        const [r, g, b] = rgb.map((v) => v / 255).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const a = Luminance(Rgb(document.querySelector(selector), colour));
      const b = Luminance(Rgb(document.querySelector(against[0]), against[1]));
      return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
    }, selector, colour, against);
    assert.ok(ratio >= least, `${what}: ${ratio.toFixed(2)}:1, less than ${least}:1`);
  }
  await context.close();
});

test('whole factors: the largest that fit, near 4:3', async () => {
  const { context, page } = await NewPage();
  await page.goto(base);
  const cases = [
    { size: [320, 200], room: [1600, 1200], factors: [5, 6] },
    { size: [320, 200], room: [1000, 820], factors: [3, 4] },
    { size: [320, 200], room: [700, 500], factors: [2, 2] },
    { size: [720, 400], room: [1500, 1200], factors: [2, 3] },
    { size: [720, 400], room: [1000, 800], factors: [1, 1] },
    { size: [320, 200], room: [300, 200], factors: null },
  ];
  for (const { size, room, factors } of cases) {
    const got = await page.evaluate((size, room) => CwControls.WholeFactors(...size, ...room),
                                    size, room);
    assert.deepEqual(got, factors, `${size} in ${room}`);
  }
  await context.close();
});
