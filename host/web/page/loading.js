// The program's downloads, fetched by the page itself, once each, so that a
// bar can show the bytes as they come: first the program (the wasm), which
// is all the start prompt and the set-up prompts need, then, once it is in,
// the rest while the visitor reads (the music player, a wasm module of its
// own, and the data set, one package), each handed over when it is in. The
// first of the page's scripts, so that the program's download starts while
// the others come. Where the program cannot run (opened from a folder, a
// browser without what its WebAssembly needs) the page says so in one line
// instead.
'use strict';

const CwLoading = (() => {
  document.documentElement.classList.remove('no-js');
  const loading = document.getElementById('loading');
  const done = document.getElementById('loading-done');
  const text = document.getElementById('loading-text');
  // "name=bytes name=bytes", written by the build.
  function Listed(list) {
    const listed = new Map();
    for (const item of (list || '').split(/\s+/)) {
      const [name, bytes] = item.split('=');
      if (name && /^\d+$/.test(bytes ?? '')) listed.set(name, +bytes);
    }
    return listed;
  }
  function Account(list) {
    let total = 0;
    for (const bytes of Listed(list).values()) total += bytes;
    return { loaded: 0, total, done: false };
  }
  // The bytes loaded of the program, and whether it is in; rest, the same
  // of the music player and the data set.
  const progress = Account(loading.dataset.bytes);
  progress.rest = Account(loading.dataset.restBytes);
  // What the bar shows: the program's bytes, then the rest's while the run
  // waits for it.
  let shown = progress;

  function Kilobytes(bytes) {
    return `${Math.round(bytes / 1024)} KB`;
  }
  function Show() {
    const fraction = shown.total > 0 ? Math.min(1, shown.loaded / shown.total) : 0;
    done.style.width = `${(fraction * 100).toFixed(1)}%`;
    text.textContent = `loading ${Kilobytes(shown.loaded)} of ${Kilobytes(shown.total)}`;
  }

  // One file, its bytes counted in the account as they arrive (after the
  // transfer's own compression is undone, as the sizes above are).
  async function Fetch(name, account) {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: the server answered ${response.status}`);
    if (!response.body) {
      const bytes = await response.arrayBuffer();
      account.loaded += bytes.byteLength;
      if (account === shown) Show();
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
      account.loaded += value.length;
      if (account === shown) Show();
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

  // A script of the page's, run once it is in.
  function LoadScript(name) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = name;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${name} did not load`));
      document.head.append(script);
    });
  }

  const lacking = Lacking();
  let downloads;
  if (lacking) {
    downloads = Promise.reject(new Unrunnable(lacking));
  } else {
    Show();
    downloads = Fetch('copper-walruses.wasm', progress);
  }
  downloads.then(() => {
    progress.done = true;
    loading.hidden = true;
  }, () => {});
  // The rest starts once the program is in, so that it takes none of the
  // program's share of the line.
  const rest = downloads.then(() => Promise.all([
    Fetch('music-player.wasm', progress.rest), Fetch('copper-walruses.data', progress.rest),
    LoadScript('music-player.js')]));
  rest.catch(() => {});

  // Whatever stopped the program, as one line.
  function Say(error) {
    if (error instanceof Unrunnable) return error.message;
    return `The program could not be loaded: ${error.message ?? error}`;
  }
  function Unloaded(error) {
    const line = Say(error);
    Unloadable(line);
    throw new Error(line);
  }

  // A wasm module of the page's, made by its factory (Emscripten's module
  // settings in options) from its bytes. Its WebAssembly is compiled here,
  // so that a browser that cannot gets a plain line, not the module's abort.
  function Instantiate(factory, wasm, options) {
    return new Promise((resolve, reject) => {
      factory(Object.assign(options, {
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(wasm, imports).then(({ instance, module }) => receive(instance, module),
                                                      (error) => reject(new Unrunnable(
                                                        `This browser cannot run the intro's WebAssembly: ${error.message}`)));
          return {};
        },
      })).then(resolve, reject);
    });
  }

  // The program with these options, once it is in, with the folder it
  // reads its data set from, empty until the rest is in.
  function Program(options, folder) {
    const factory = window.CopperWalruses;
    const started = typeof factory === 'function' ? downloads : Promise.reject(
      new Error('copper-walruses.js is missing.'));
    return started.then((wasm) => Instantiate(factory, wasm, options)).then((program) => {
      program.FS.mkdir(folder);
      return program;
    }).catch(Unloaded);
  }

  // The rest put in place for the program, once it is in: the data set
  // written into the folder the program reads it from, the music player
  // made and handed over as program.player (host/web/openmpt_calls.cpp).
  function Rest(program, folder) {
    return rest.then(([player, data]) => {
      let at = 0;
      for (const [name, bytes] of Listed(loading.dataset.files)) {
        if (at + bytes > data.byteLength) throw new Error('copper-walruses.data is cut short');
        program.FS.writeFile(`${folder}/${name}`, new Uint8Array(data, at, bytes));
        at += bytes;
      }
      return Instantiate(window.CwMusicPlayer, player, {});
    }).then((player) => {
      program.player = player;
      progress.rest.done = true;
      if (shown === progress.rest) loading.hidden = true;
    }).catch(Unloaded);
  }

  // The bar shows the rest's bytes until it is in (the run waits for it).
  function ShowRest() {
    if (progress.rest.done) return;
    shown = progress.rest;
    loading.hidden = false;
    Show();
  }

  return { progress, Program, Rest, ShowRest };
})();
