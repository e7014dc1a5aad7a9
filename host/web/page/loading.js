// The program's two downloads (the wasm and the data set) fetched by the
// page itself, so that a bar can show the bytes as they come, and handed to
// the program when both are in. Opened from a folder (file://) the page
// cannot fetch them, and says in one line how to serve it instead.
'use strict';

(() => {
  document.documentElement.classList.remove('no-js');
  const factory = window.CopperWalruses;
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
  window.copperWalrusesLoading = progress;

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

  function Unloadable(message) {
    loading.hidden = true;
    document.body.classList.add('unloadable');
    const line = document.getElementById('unloadable');
    line.textContent = message;
    line.hidden = false;
  }

  let downloads = null;
  function Downloads() {
    if (downloads) return downloads;
    if (location.protocol === 'file:') {
      downloads = Promise.reject(new Error(
        'This page must be served over HTTP, not opened as a file: serve this folder with any static web server (python3 -m http.server in it is one) and open the address it gives.'));
    } else {
      Show();
      downloads = Promise.all([Fetch('copper-walruses.wasm'), Fetch('copper-walruses.data')]);
    }
    downloads.then(() => {
      progress.done = true;
      loading.hidden = true;
    }, (error) => {
      Unloadable(error.message.startsWith('This page') ? error.message
                                                       : `The program could not be loaded: ${error.message}`);
    });
    return downloads;
  }

  if (typeof factory !== 'function') {
    const message = 'The program could not be loaded: copper-walruses.js is missing.';
    Unloadable(message);
    window.CopperWalruses = () => Promise.reject(new Error(message));
    return;
  }
  // The page starts the program as before; it starts once both files are in.
  window.CopperWalruses = (options = {}) => Downloads().then(([wasm, data]) => factory(Object.assign(options, {
    wasmBinary: wasm,
    getPreloadedPackage: (name) => (name.endsWith('copper-walruses.data') ? data : null),
  })));
})();
