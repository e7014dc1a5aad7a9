// The program's two downloads (the wasm and the data set) fetched by the
// page itself, once each, so that a bar can show the bytes as they come,
// and handed to the program when both are in. The first of the page's
// scripts, so that they start while the others come. Where the program
// cannot run (opened from a folder, a browser without what its WebAssembly
// needs) the page says so in one line instead.
'use strict';

const CwLoading = (() => {
  document.documentElement.classList.remove('no-js');
  const loading = document.getElementById('loading');
  const done = document.getElementById('loading-done');
  const text = document.getElementById('loading-text');
  // "name=bytes name=bytes", written by the build.
  const expected = new Map();
  for (const item of (loading.dataset.bytes || '').split(/\s+/)) {
    const [name, bytes] = item.split('=');
    if (name && +bytes > 0) expected.set(name, +bytes);
  }
  const progress = { loaded: 0, total: 0, done: false };
  for (const bytes of expected.values()) progress.total += bytes;

  function Kilobytes(bytes) {
    return `${Math.round(bytes / 1024)} KB`;
  }
  function Show() {
    const fraction = progress.total > 0 ? Math.min(1, progress.loaded / progress.total) : 0;
    done.style.width = `${(fraction * 100).toFixed(1)}%`;
    text.textContent = `loading ${Kilobytes(progress.loaded)} of ${Kilobytes(progress.total)}`;
  }

  // One file, its bytes counted as they arrive (after the transfer's own
  // compression is undone, as the sizes above are).
  async function Fetch(name) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: the server answered ${response.status}`);
    if (!response.body) {
      const bytes = await response.arrayBuffer();
      progress.loaded += bytes.byteLength;
      Show();
      return bytes;
    }
    const reader = response.body.getReader();
    const chunks = [];
    let length = 0;
    for (;;) {
      const { done: end, value } = await reader.read();
      if (end) break;
      chunks.push(value);
      length += value.length;
      progress.loaded += value.length;
      Show();
    }
    const bytes = new Uint8Array(length);
    let at = 0;
    for (const chunk of chunks) bytes.set(chunk, at), at += chunk.length;
    return bytes.buffer;
  }

  // A reason the page cannot run the program, said to the viewer as it is.
  class Unrunnable extends Error {}

  function Unloadable(message) {
    loading.hidden = true;
    document.body.classList.add('unloadable');
    const line = document.getElementById('unloadable');
    line.textContent = message;
    line.hidden = false;
  }

  // What the browser lacks of what the program's WebAssembly needs: the
  // build uses SIMD (the smoke scene's pass) beyond the first version.
  const kSimdProbe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0,
                                     10, 8, 1, 6, 0, 65, 0, 253, 15, 11]);
  function Lacking() {
    if (location.protocol === 'file:') {
      return 'This page must be served over HTTP, not opened as a file: serve this folder with any static web server (python3 -m http.server in it is one) and open the address it gives.';
    }
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      return 'This browser cannot run the intro: it has no WebAssembly.';
    }
    let simd = false;
    try {
      simd = WebAssembly.validate(kSimdProbe);
    } catch (error) {
      simd = false;
    }
    if (!simd) {
      return 'This browser cannot run the intro: its WebAssembly has no SIMD ' +
             '(Safari 16.4, Chrome 91 and Firefox 89 have it, and every later one).';
    }
    return null;
  }

  const lacking = Lacking();
  let downloads;
  if (lacking) {
    downloads = Promise.reject(new Unrunnable(lacking));
  } else {
    Show();
    downloads = Promise.all([Fetch('copper-walruses.wasm'), Fetch('copper-walruses.data')]);
  }
  downloads.then(() => {
    progress.done = true;
    loading.hidden = true;
  }, () => {});

  // Whatever stopped the program, as one line.
  function Say(error) {
    if (error instanceof Unrunnable) return error.message;
    return `The program could not be loaded: ${error.message ?? error}`;
  }

  // The program with these options (Emscripten's module settings), once
  // both files are in. Its WebAssembly is compiled here, so that a browser
  // that cannot gets a plain line, not the program's abort.
  function Program(options) {
    const factory = window.CopperWalruses;
    const started = typeof factory === 'function' ? downloads : Promise.reject(
      new Error('copper-walruses.js is missing.'));
    const program = started.then(([wasm, data]) => new Promise((resolve, reject) => {
      factory(Object.assign(options, {
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(wasm, imports).then(({ instance, module }) => receive(instance, module),
                                                      (error) => reject(new Unrunnable(
                                                        `This browser cannot run the intro's WebAssembly: ${error.message}`)));
          return {};
        },
        getPreloadedPackage: (name) => (name.endsWith('copper-walruses.data') ? data : null),
      })).then(resolve, reject);
    }));
    return program.catch((error) => {
      const line = Say(error);
      Unloadable(line);
      throw new Error(line);
    });
  }

  // progress: the bytes loaded of the total, and whether both are in.
  return { progress, Program };
})();
