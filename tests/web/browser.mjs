// What the browser tests share: the built page served on 127.0.0.1,
// headless Chromium and its pages, page reads that carry no user gesture,
// the prompt's bar on the canvas, the native program's dump and WAV, and
// comparisons of 16-bit stereo sound.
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

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const site = path.join(root, 'build-web/site');
export const program = path.join(root, 'build/copper-walruses');
export const nativeData = path.join(root, 'build/data');
// Where the screenshots of the scenes go.
export const shots = process.env.CW_SHOTS || path.join(root, 'build-web/screenshots');

export function FindChromium() {
  if (process.env.CW_CHROMIUM) return process.env.CW_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CW_CHROMIUM)');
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

// Headless Chromium with the browser's own autoplay policy: no sound before
// a user activation.
export async function LaunchBrowser({ protocolTimeout = 180000 } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cw-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: FindChromium(), headless: true, args,
                                           protocolTimeout });
  return { browser, close: async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  } };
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

// Reads the page as a script of its own would, without the user gesture
// that puppeteer's evaluate grants.
export async function Read(session, expression) {
  const { result, exceptionDetails } = await session.send('Runtime.evaluate', {
    expression, userGesture: false, returnByValue: true, awaitPromise: true });
  if (exceptionDetails) throw new Error(`${expression}: ${exceptionDetails.text} ${result?.description ?? ''}`);
  return result.value;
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
