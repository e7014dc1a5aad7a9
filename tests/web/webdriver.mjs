// WebKitGTK for the browser tests: a small W3C WebDriver client for
// WebKitWebDriver and its MiniBrowser, on a virtual display of its own, and
// pages that offer the part of puppeteer's Page the tests use (open, reload,
// evaluate, wait for a function, a selector's element, clicks, keys,
// screenshots, the viewport's size, the errors the page throws).
//
// WebKitWebDriver drives one session at a time, so each page is a driver and
// a browser of its own; a page's storage and cache are its own as well.
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const kElement = 'element-6066-11e4-a52e-4f735466cecf';

export function FindWebKitDriver() {
  if (process.env.CW_WEBKIT_DRIVER) return process.env.CW_WEBKIT_DRIVER;
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'WebKitWebDriver');
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error('no WebKitWebDriver on PATH (Debian package webkit2gtk-driver; or set CW_WEBKIT_DRIVER)');
}

function Pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function FreePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Children this process started, ended when it exits however it exits.
const children = new Set();
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});
export function Spawn(command, args, options) {
  const child = spawn(command, args, options);
  children.add(child);
  child.on('exit', () => children.delete(child));
  return child;
}
export async function Stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
  await exited;
  clearTimeout(timer);
}

// A virtual display for this process alone: Xvfb picks a free display
// number, and only clients with its cookie may connect.
export async function StartDisplay(dir) {
  const cookie = crypto.randomBytes(16).toString('hex');
  const serverAuth = path.join(dir, 'xvfb.auth');
  const clientAuth = path.join(dir, 'Xauthority');
  const AddCookie = (file, display) => {
    const run = spawnSync('xauth', ['-q', '-f', file, 'add', display, 'MIT-MAGIC-COOKIE-1', cookie],
                          { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`xauth: ${run.error?.message ?? run.stderr}`);
  };
  // The server takes every cookie of its file, whatever display it names.
  AddCookie(serverAuth, ':0');
  const xvfb = Spawn('Xvfb', ['-displayfd', '3', '-auth', serverAuth, '-nolisten', 'tcp',
                              '-screen', '0', '1920x1200x24'],
                     { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  xvfb.stderr.on('data', (chunk) => { errors += chunk; });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (chunk) => {
      text += chunk;
      if (text.endsWith('\n')) resolve(text.trim());
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb ended (${code}): ${errors}`)));
  });
  AddCookie(clientAuth, `:${number}`);
  return { env: { DISPLAY: `:${number}`, XAUTHORITY: clientAuth }, close: () => Stop(xvfb) };
}

// WebDriver's key values for the key names puppeteer takes.
const kKeys = {
  Enter: '\uE006', NumpadEnter: '\uE007', Escape: '\uE00C', Space: '\uE00D', ' ': '\uE00D',
  Tab: '\uE004', Backspace: '\uE003', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Meta: '\uE03D', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015',
  Insert: '\uE016', Delete: '\uE017', F5: '\uE035', F11: '\uE03B',
};
for (let digit = 0; digit <= 9; ++digit) kKeys[`Numpad${digit}`] = String.fromCharCode(0xE01A + digit);
function KeyValue(key) {
  if (Object.hasOwn(kKeys, key)) return kKeys[key];
  if ([...key].length === 1) return key;
  throw new Error(`no WebDriver key for "${key}"`);
}

// The page's errors, kept from the collector's start (after each load) and
// handed over with every script's result.
const kCollectErrors = `if (!window.__cwErrors) {
  window.__cwErrors = [];
  addEventListener('error', (event) => window.__cwErrors.push(String(event.message)));
  addEventListener('unhandledrejection', (event) =>
    window.__cwErrors.push(String(event.reason?.message ?? event.reason)));
}`;

// A script's result and the errors the page threw meanwhile; undefined
// comes back as undefined, as puppeteer gives it.
function Wrapped(source) {
  return `${kCollectErrors}
return Promise.resolve().then(() => (${source})).then((value) => ({
  value: value === undefined ? null : value, undefined: value === undefined,
  errors: window.__cwErrors.splice(0) }));`;
}

class WebKitPage {
  constructor(driver, session, profile) {
    this.driver = driver;
    this.session = session;
    this.profile = profile;
    this.downloads = path.join(profile, 'downloads');
    this.listeners = [];
    this.viewportSize = null;
    this.keyboard = {
      press: (key) => this.#Keys([{ type: 'keyDown', value: KeyValue(key) },
                                   { type: 'keyUp', value: KeyValue(key) }]),
      down: (key) => this.#Keys([{ type: 'keyDown', value: KeyValue(key) }]),
      up: (key) => this.#Keys([{ type: 'keyUp', value: KeyValue(key) }]),
    };
    this.mouse = { click: (x, y) => this.#Click(x, y) };
  }

  async #Call(method, route, body) {
    const response = await fetch(`http://127.0.0.1:${this.driver.port}/session/${this.session}${route}`, {
      method, headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const { value } = await response.json();
    if (value && value.error) throw new Error(`WebDriver ${method} ${route}: ${value.error}: ${value.message}`);
    return value;
  }

  on(event, listener) {
    if (event !== 'pageerror') throw new Error(`WebKit pages have no "${event}" events here`);
    this.listeners.push(listener);
  }

  #Errors(errors) {
    for (const message of errors) {
      for (const listener of this.listeners) listener(new Error(message));
    }
  }

  async #Execute(source, args = []) {
    const result = await this.#Call('POST', '/execute/sync', { script: Wrapped(source), args });
    this.#Errors(result.errors);
    return result.undefined ? undefined : result.value;
  }

  async goto(url) {
    await this.#Call('POST', '/url', { url });
    await this.#Execute('0');
  }

  async reload() {
    await this.#Call('POST', '/refresh', {});
    await this.#Execute('0');
  }

  // A function with its arguments (JSON values), or a script's text, as
  // puppeteer's evaluate takes them. WebDriver's scripts carry no user
  // activation: only the input actions do.
  evaluate(code, ...args) {
    if (typeof code === 'string') return this.#Execute('(0, eval)(arguments[0])', [code]);
    return this.#Execute(`(${code}).apply(null, arguments[0])`, [args]);
  }

  // The same without the user gesture puppeteer's evaluate grants: here the
  // same thing.
  read(expression) {
    return this.evaluate(expression);
  }

  async waitForFunction(code, { polling = 100, timeout = 30000 } = {}, ...args) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(code, ...args);
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out after ${timeout} ms waiting for ${code}`);
      await Pause(typeof polling === 'number' ? polling : 16);
    }
  }

  $eval(selector, code, ...args) {
    return this.#Execute(`((element, args) => {
      if (!element) throw new Error('no element matches ' + ${JSON.stringify(selector)});
      return (${code})(element, ...args);
    })(document.querySelector(${JSON.stringify(selector)}), arguments[0])`, [args]);
  }

  // The element's middle, clicked with the mouse, as a visitor would.
  async click(selector) {
    const element = await this.#Call('POST', '/element', { using: 'css selector', value: selector });
    await this.#Call('POST', `/element/${element[kElement]}/click`, {});
  }

  #Click(x, y) {
    return this.#Call('POST', '/actions', { actions: [{
      type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
      actions: [{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), origin: 'viewport' },
                { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
  }

  #Keys(actions) {
    return this.#Call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async screenshot({ path: file } = {}) {
    const png = Buffer.from(await this.#Call('GET', '/screenshot'), 'base64');
    if (file) fs.writeFileSync(file, png);
    return png;
  }

  // The window's size that gives the page this viewport (the browser's own
  // bar takes a part of its height).
  async setViewport({ width, height }) {
    for (let tries = 0; tries < 3; ++tries) {
      const inner = await this.evaluate(() => ({ width: innerWidth, height: innerHeight }));
      if (inner.width === width && inner.height === height) break;
      const rect = await this.#Call('GET', '/window/rect');
      await this.#Call('POST', '/window/rect', { width: rect.width + width - inner.width,
                                                 height: rect.height + height - inner.height });
    }
    this.viewportSize = { width, height };
  }

  viewport() {
    return this.viewportSize;
  }

  async close() {
    try {
      await this.#Execute('0');
      await this.#Call('DELETE', '');
    } finally {
      await Stop(this.driver.child);
      fs.rmSync(this.profile, { recursive: true, force: true });
    }
  }
}

// The browser: its display, and each page a driver and MiniBrowser of its
// own, with the environment given (the sound device) and the browser's
// arguments (a context without JavaScript: --enable-javascript=false).
export async function LaunchWebKit({ env = {}, scriptTimeout = 180000 } = {}) {
  const driverProgram = FindWebKitDriver();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'cw-webkit-'));
  const display = await StartDisplay(dir);
  // The caches (GStreamer's registry among them) last as long as the browser.
  const cache = path.join(dir, 'cache');
  const pages = new Set();

  async function NewPage({ args = [], viewport = { width: 800, height: 600 } } = {}) {
    const profile = fs.mkdtempSync(path.join(dir, 'page-'));
    const downloads = path.join(profile, 'downloads');
    fs.mkdirSync(path.join(profile, 'config'), { recursive: true });
    fs.mkdirSync(downloads);
    // Where GLib, and so the browser, puts the downloads.
    fs.writeFileSync(path.join(profile, 'config/user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const port = await FreePort();
    const child = Spawn(driverProgram, [`--port=${port}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
      env: { ...process.env, ...env, ...display.env, HOME: profile,
             XDG_CONFIG_HOME: path.join(profile, 'config'), XDG_DATA_HOME: path.join(profile, 'data'),
             XDG_CACHE_HOME: cache } });
    let log = '';
    child.stderr.on('data', (chunk) => { log = (log + chunk).slice(-4000); });
    const driver = { port, child };
    let session = null;
    const end = Date.now() + 20000;
    for (let lastError = null; !session;) {
      if (child.exitCode !== null || Date.now() > end) {
        await Stop(child);
        throw new Error(`WebKitWebDriver did not start a session: ${lastError?.message ?? ''} ${log}`);
      }
      try {
        const response = await fetch(`http://127.0.0.1:${port}/session`, {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ capabilities: { alwaysMatch: {
            'webkitgtk:browserOptions': { args: ['--automation', ...args] } } } }) });
        const { value } = await response.json();
        if (value.error) throw new Error(`${value.error}: ${value.message}`);
        session = value.sessionId;
      } catch (error) {
        lastError = error;
        await Pause(50);
      }
    }
    const page = new WebKitPage(driver, session, profile);
    await fetch(`http://127.0.0.1:${port}/session/${session}/timeouts`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ script: scriptTimeout, pageLoad: 120000 }) });
    const close = page.close.bind(page);
    page.close = async () => {
      pages.delete(page);
      await close();
    };
    pages.add(page);
    if (viewport) await page.setViewport(viewport);
    return page;
  }

  const browser = {
    newPage: () => NewPage(),
    // A context is its own page here: pages share nothing anyway.
    async createBrowserContext({ javaScript = true } = {}) {
      const opened = [];
      return {
        async newPage() {
          const page = await NewPage({ args: javaScript ? [] : ['--enable-javascript=false'] });
          opened.push(page);
          return page;
        },
        async close() {
          await Promise.all(opened.map((page) => page.close()));
        },
      };
    },
    async close() {
      await Promise.all([...pages].map((page) => page.close().catch(() => {})));
      await display.close();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
  return browser;
}
