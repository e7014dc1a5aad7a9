// What the browser tests share: the engine they run in (CW_ENGINE:
// chromium, the default, firefox or webkit), the built page served on
// 127.0.0.1, the browser and its pages, page reads that carry no user
// gesture, the prompt's bar on the canvas, the native program's dump and
// WAV, and comparisons of 16-bit stereo sound.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import puppeteer from 'puppeteer-core';
import { BidiDeserializer } from 'puppeteer-core/internal/bidi/Deserializer.js';

import { LaunchWebKit, Spawn, Stop } from './webdriver.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.join(root, 'build-web/site');
export const program = path.join(root, 'build/copper-walruses');
export const nativeData = path.join(root, 'build/data');

// The engine of this run: Chromium over CDP, Firefox ESR over WebDriver
// BiDi, WebKitGTK over W3C WebDriver.
export const engine = process.env.CW_ENGINE || 'chromium';
const kEngines = { chromium: 'Chromium', firefox: 'Firefox ESR', webkit: 'WebKitGTK' };
if (!Object.hasOwn(kEngines, engine)) {
  throw new Error(`CW_ENGINE=${engine}: not one of ${Object.keys(kEngines).join(', ')}`);
}
export const engineName = kEngines[engine];

// Where the screenshots of the scenes go (the other engines' in a folder
// each inside it).
export const shots = path.join(process.env.CW_SHOTS || path.join(root, 'build-web/screenshots'),
                               engine === 'chromium' ? '' : engine);

// What an engine's driver cannot do, and why: a test skips such a check
// and says so (Lacks(what) is false where the engine can).
const kLacks = {
  chromium: {
    'no sound device': 'headless Chromium always has a fake audio output',
  },
  firefox: {
    metrics: 'Firefox\'s driver has no CPU time of the page (CDP\'s Performance.getMetrics)',
    freeze: 'Firefox\'s driver cannot freeze a page (CDP\'s Page.setWebLifecycleState)',
    throttle: 'Firefox\'s driver cannot slow the network (WebDriver BiDi emulates offline only)',
    accessibility: 'Firefox\'s driver has no accessibility tree (puppeteer reads CDP\'s Accessibility domain)',
    // Not the driver's: what the check takes away leaves nothing behind here.
    'webkit full screen': 'Firefox has no webkit-prefixed full screen calls (only moz- ones), so taking ' +
                          'the unprefixed ones away leaves none to fall back on',
  },
  webkit: {
    metrics: 'WebKitWebDriver has no CPU time of the page (CDP\'s Performance.getMetrics)',
    freeze: 'WebKitWebDriver cannot freeze a page (CDP\'s Page.setWebLifecycleState)',
    throttle: 'WebKitWebDriver cannot slow the network',
    touch: 'WebKitWebDriver has no touch: its touch pointers arrive as a mouse, and no coarse ' +
           'pointer or device pixel ratio is emulated',
    'numpad enter': 'WebKitWebDriver types the keypad\'s Enter as the main Enter (code "Enter")',
    'mouse drag': 'the WebKit pages here click with the mouse but do not press, move and let go of it',
    preload: 'WebKitWebDriver cannot run a script before the page\'s own (W3C WebDriver has no preload scripts)',
    accessibility: 'WebKitWebDriver has no accessibility tree',
    'host name': 'WebKitGTK cannot be told to resolve another host name to the loopback address',
    // Not the driver's: the virtual display has no vertical blank to pace by.
    'no sound device': 'WebKitGTK without a PulseAudio server falls back to a fake sink, which plays',
    'steady frames': 'WebKitGTK on a virtual display paces its animation frames by a timer, ' +
                     '6-26 ms apart and stamped in whole ms, not by a steady 60 Hz display',
  },
};
export function Lacks(what) {
  return kLacks[engine]?.[what] ?? false;
}

function OnPath(names, setting) {
  if (process.env[setting]) return process.env[setting];
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error(`no ${names[0]} on PATH (set ${setting})`);
}

export function FindChromium() {
  return OnPath(['chromium', 'chromium-browser'], 'CW_CHROMIUM');
}

export function FindFirefox() {
  return OnPath(['firefox-esr', 'firefox'], 'CW_FIREFOX');
}

// A static server for the built page; it serves files of the site folder
// and nothing outside it.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
                '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
export function ServeSite() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    const file = path.join(site, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A sound device for Firefox and WebKit: a PulseAudio server of this run
// alone, with a null sink (it takes the sound at the real rate and drops
// it), reached through its socket in a private folder. Chromium keeps the
// device it has.
async function StartSoundDevice(dir) {
  const socket = path.join(dir, 'pulse-native');
  const home = path.join(dir, 'pulse-home');
  fs.mkdirSync(home, { mode: 0o700 });
  const log = path.join(dir, 'pulse.log');
  const server = Spawn('pulseaudio', [
    '-n', '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-target=stderr',
    '-L', 'module-null-sink sink_name=copper_walruses rate=48000',
    '-L', `module-native-protocol-unix socket=${socket} auth-anonymous=1`,
  ], { stdio: ['ignore', 'ignore', fs.openSync(log, 'w')],
       env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: home, XDG_CONFIG_HOME: home } });
  const end = Date.now() + 10000;
  while (!fs.existsSync(socket)) {
    if (server.exitCode !== null || Date.now() > end) {
      await Stop(server);
      throw new Error(`no sound device: pulseaudio did not start: ${fs.readFileSync(log, 'utf8')}`);
    }
    await Pause(20);
  }
  return { env: { PULSE_SERVER: `unix:${socket}` }, close: () => Stop(server) };
}

// Firefox's keys as the other engines type them: Enter the main one, and
// NumpadEnter the keypad's.
function FirefoxPage(page) {
  const keyboard = page.keyboard;
  const values = { Enter: '\uE006', NumpadEnter: '\uE007' };
  const Keys = (actions) => page.mainFrame().browsingContext.performActions([
    { type: 'key', id: '__puppeteer_keyboard', actions }]);
  for (const [method, types] of [['down', ['keyDown']], ['up', ['keyUp']], ['press', ['keyDown', 'keyUp']]]) {
    const original = keyboard[method].bind(keyboard);
    keyboard[method] = (key, ...rest) => (Object.hasOwn(values, key)
      ? Keys(types.map((type) => ({ type, value: values[key] })))
      : original(key, ...rest));
  }
  return page;
}

// Every page the browser and its contexts open, through fn.
function EachPage(opener, fn) {
  const newPage = opener.newPage.bind(opener);
  opener.newPage = async (...args) => fn(await newPage(...args));
  return opener;
}

// The loopback address by another name, as a page served over plain http
// from another machine is: no secure context (Chromium and Firefox resolve
// it to the loopback address themselves).
export const otherHostName = 'lan.copper-walruses.test';

function LaunchFirefox({ protocolTimeout, env, prefs = {} }) {
  return puppeteer.launch({ browser: 'firefox', protocol: 'webDriverBiDi', executablePath: FindFirefox(),
                            headless: true, protocolTimeout, env: { ...process.env, ...env },
                            extraPrefsFirefox: { 'network.dns.localDomains': otherHostName, ...prefs } });
}

// A Firefox whose pointer is a touch screen's (coarse, no hover) with touch
// points, as on a phone.
const kFirefoxTouch = { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1,
                        'dom.w3c_touch_events.enabled': 1, 'dom.maxtouchpoints.testing.value': 5 };

// The engine's browser, headless (WebKit on a virtual display of its own),
// with the browser's own autoplay policy: no sound before a user
// activation. Its newContext({ touch, javaScript }) opens a context of its
// own (no cache, no storage from another test): on a touch screen, or with
// JavaScript off.
export async function LaunchBrowser({ protocolTimeout = 180000 } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `cw-${engine}-`));
  let browser, sound = null, others = [];
  if (engine === 'chromium') {
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                  '--disable-background-networking', '--disable-component-update', '--disable-sync',
                  `--host-resolver-rules=MAP ${otherHostName} 127.0.0.1`, `--user-data-dir=${dir}`];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({ executablePath: FindChromium(), headless: true, args,
                                       protocolTimeout });
  } else {
    sound = await StartSoundDevice(dir);
    if (engine === 'firefox') {
      browser = await LaunchFirefox({ protocolTimeout, env: sound.env });
    } else {
      browser = await LaunchWebKit({ env: sound.env, scriptTimeout: protocolTimeout });
    }
  }
  if (engine === 'firefox') {
    EachPage(browser, FirefoxPage);
    const createContext = browser.createBrowserContext.bind(browser);
    browser.createBrowserContext = async (...args) => EachPage(await createContext(...args), FirefoxPage);
  }

  async function newContext({ touch = false, javaScript = true, soundDevice = true } = {}) {
    if (touch && Lacks('touch')) throw new Error(Lacks('touch'));
    if (!soundDevice && Lacks('no sound device')) throw new Error(Lacks('no sound device'));
    if (engine === 'webkit') return browser.createBrowserContext({ javaScript });
    if (engine === 'firefox' && (touch || !javaScript || !soundDevice)) {
      // Firefox's driver sets none of these at run time: a browser of their
      // own (without a sound device: a PulseAudio socket that is not there).
      const prefs = { ...(touch ? kFirefoxTouch : {}),
                      ...(javaScript ? {} : { 'javascript.enabled': false }) };
      const env = soundDevice ? sound.env : { PULSE_SERVER: `unix:${path.join(dir, 'no-pulse')}` };
      const own = await LaunchFirefox({ protocolTimeout, env, prefs });
      others.push(own);
      const context = EachPage(own.defaultBrowserContext(), FirefoxPage);
      return { newPage: () => context.newPage(), close: () => own.close() };
    }
    const context = await browser.createBrowserContext();
    if (engine === 'firefox' || javaScript) return context;
    return EachPage(context, async (page) => {
      await page.setJavaScriptEnabled(false);
      return page;
    });
  }

  return { engine, browser, newContext, close: async () => {
    await Promise.all(others.map((own) => own.close().catch(() => {})));
    await browser.close();
    await sound?.close();
    fs.rmSync(dir, { recursive: true, force: true });
  } };
}

// Where the page's downloads land, a folder of its own.
export async function Downloads(page) {
  if (engine === 'webkit') return page.downloads;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cw-downloads-'));
  if (engine === 'chromium') {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: dir });
  } else {
    const { userContext } = page.mainFrame().browsingContext;
    await userContext.browser.session.send('browser.setDownloadBehavior', {
      downloadBehavior: { type: 'allowed', destinationFolder: dir }, userContexts: [userContext.id] });
  }
  return dir;
}

// A page of the browser at the address, 1024x820, and the errors its
// scripts throw from now on.
export async function OpenPage(browser, address) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1024, height: 820 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(address);
  return { page, errors };
}

// The canvas as the viewer sees it, read back: the text row of the
// prompt's bar, the one magenta row of cells (-1: none, or not text mode).
export async function BarRow(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    if (canvas.width !== 720) return -1;
    const pixels = canvas.getContext('2d').getImageData(0, 0, 720, 400).data;
    for (let y = 0; y < 400; ++y) {
      const at = (y * 720 + 240) * 4;
      if (pixels[at] === 170 && pixels[at + 1] === 0 && pixels[at + 2] === 170) return y >> 4;
    }
    return -1;
  });
}

// A page's session for reads without a gesture (and, in Chromium, its CDP
// session as cdp; null elsewhere).
export async function Session(page) {
  return { page, cdp: engine === 'chromium' ? await page.createCDPSession() : null };
}

// Reads the page as a script of its own would, without the user gesture
// that puppeteer's evaluate grants.
export async function Read(session, expression) {
  if (session.cdp) {
    const { result, exceptionDetails } = await session.cdp.send('Runtime.evaluate', {
      expression, userGesture: false, returnByValue: true, awaitPromise: true });
    if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text} ${result?.description ?? ''}`);
    return result.value;
  }
  if (engine === 'firefox') {
    const realm = session.page.mainFrame().mainRealm().realm;
    const evaluated = await realm.evaluate(expression, true, { userActivation: false,
                                                              resultOwnership: 'none' });
    if (evaluated.type === 'exception') {
      throw new Error(`${expression}: ${evaluated.exceptionDetails.text}`);
    }
    return BidiDeserializer.deserialize(evaluated.result);
  }
  // WebDriver's scripts carry no user activation.
  return session.page.read(expression);
}

export function Pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Polls the expression (no user gesture) until it is true.
export async function Until(session, expression, timeoutMs = 60000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await Read(session, expression)) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${expression}`);
    await Pause(20);
  }
}

// The samples of a 16-bit PCM WAV file, interleaved.
export function ReadWav(file) {
  const bytes = fs.readFileSync(file);
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'data') {
      const data = bytes.subarray(at + 8, at + 8 + size);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// An 8-bit indexed PNG of the frame dump: its indices and its palette.
export function ReadIndexedPng(file) {
  const bytes = fs.readFileSync(file);
  let width = 0, height = 0, palette = null;
  const idat = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, `${file}: 8 bits`);
      assert.equal(body[9], 3, `${file}: indexed colour`);
    }
    if (type === 'PLTE') palette = body;
    if (type === 'IDAT') idat.push(body);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * width + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, pixels, palette };
}

// The native headless run's pictures with these keys as the page hands
// them over: indices and six-bit palette, or the text cells; each with its
// digest.
export function NativeRun(keys) {
  const dump = fs.mkdtempSync(path.join(os.tmpdir(), 'cw-native-'));
  const run = spawnSync(program, ['--headless', '--data', nativeData, '--keys', keys, '--dump', dump],
                        { encoding: 'latin1' });
  const lines = fs.readFileSync(path.join(dump, 'frames.tsv'), 'latin1').trim().split('\n').slice(1);
  const pictures = lines.map((line) => {
    const [frame, tick, ms, mode, file] = line.split('\t');
    let bytes;
    if (mode === 'graphics') {
      const png = ReadIndexedPng(path.join(dump, file));
      assert.equal(png.width * png.height, 64000);
      // The PLTE's (v << 2) | (v >> 4) back to the register's v.
      bytes = Buffer.concat([png.pixels, Buffer.from(png.palette.map((value) => value >> 2))]);
    } else {
      bytes = fs.readFileSync(path.join(dump, file.replace('.png', '.cells')));
    }
    return { frame: +frame, tick: +tick, ms: +ms, mode,
             digest: crypto.createHash('sha256').update(bytes).digest('hex'), bytes };
  });
  fs.rmSync(dump, { recursive: true, force: true });
  return { exitCode: run.status, pictures };
}

// The native headless run's sound with these keys.
export function NativeWav(keys) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cw-native-wav-'));
  const file = path.join(dir, 'run.wav');
  const run = spawnSync(program, ['--headless', '--data', nativeData, '--keys', keys, '--wav', file]);
  if (run.status !== 0) throw new Error(`native run: exit ${run.status}`);
  const samples = ReadWav(file);
  fs.rmSync(dir, { recursive: true, force: true });
  return samples;
}

export function FirstNonzero(samples, from = 0) {
  for (let i = from; i < samples.length; ++i) if (samples[i] !== 0) return i & ~1;
  return -1;
}

// How many samples from a in got and from b in want are equal before the
// first that differs (or the end of either). The kit reads the music in
// blocks of one size whatever the device pulls, so the page's worklet plays
// the native WAV's samples exactly.
export function Agreeing(got, a, want, b) {
  const count = Math.min(got.length - a, want.length - b);
  for (let i = 0; i < count; ++i) {
    if (got[a + i] !== want[b + i]) return { agree: i };
  }
  return { agree: count };
}

// Where in want (a sample index near around, within reach samples) the
// stretch of got starting at from stands.
export function Locate(got, from, want, around, reach, length = 2048) {
  const lo = Math.max(0, around - reach) & ~1;
  const hi = Math.min(want.length - length, around + reach);
  for (let b = lo; b <= hi; b += 2) {
    let i = 0;
    while (i < length && got[from + i] === want[b + i]) ++i;
    if (i === length) return b;
  }
  return -1;
}

// What the worklet played since the last take, with the stream frame of
// each stretch between its jumps.
export async function TakeCapture(session) {
  const { text, jumps } = await Read(session, `copperWalruses.takeCapture().then((capture) => {
    const all = new Int16Array(capture.samples);
    let at = 0;
    for (const chunk of capture.captured) {
      const count = Math.min(chunk.length, capture.samples - at);
      all.set(chunk.subarray(0, count), at);
      at += count;
    }
    const bytes = new Uint8Array(all.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return { text: btoa(text), jumps: capture.jumps };
  })`);
  const bytes = Buffer.from(text, 'base64');
  return { samples: new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2), jumps };
}
