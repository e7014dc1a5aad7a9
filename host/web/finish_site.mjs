// Finishes the built page: writes the data set's files as one package,
// SITE/copper-walruses.data, their contents one after the other, then
// SITE/index.html from its template with the project's version, the
// package's files and the sizes of the files the loading bar counts, the
// page's own scripts and style sheet without their comments (the scripts
// after the program's as one, page-scripts.js), then FILE.gz
// and FILE.br beside every file the server sends compressed.
//   node finish_site.mjs TEMPLATE SITE DATA VERSION [SITE_URL]
// DATA is the data set's folder. SITE_URL, where the page will be served
// (ending in /), makes the preview picture's address whole, as most link
// previews want it; without it the address is relative to the page.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [template, site, data, version, siteUrl = ''] = process.argv.slice(2);
if (!template || !site || !data || !version) {
  console.error('usage: node finish_site.mjs TEMPLATE SITE DATA VERSION [SITE_URL]');
  process.exit(64);
}
if (siteUrl && !/^https?:\/\/[^\s"<>]+\/$/.test(siteUrl)) {
  console.error(`SITE_URL "${siteUrl}" is not an http(s) address ending in /`);
  process.exit(64);
}

// The data set in one file; the page cuts it up by the list of names and
// sizes in index.html.
const files = fs.readdirSync(data).filter((name) => fs.statSync(path.join(data, name)).isFile()).sort();
if (files.some((name) => !/^[A-Za-z0-9_.-]+$/.test(name))) {
  console.error(`${data}: a file name the page's list cannot hold: ${files.join(' ')}`);
  process.exit(1);
}
const contents = files.map((name) => fs.readFileSync(path.join(data, name)));
WriteWhole(path.join(site, 'copper-walruses.data'), Buffer.concat(contents));

// The downloads behind the loading bar, as their bytes after decoding: the
// program, which the prompts need, and the rest, which follows it.
function Sizes(names) {
  return names.map((name) => `${name}=${fs.statSync(path.join(site, name)).size}`).join(' ');
}
const html = fs.readFileSync(template, 'utf8')
  .replaceAll('@CW_VERSION@', version)
  .replaceAll('@CW_SITE_URL@', siteUrl)
  .replaceAll('@CW_LOAD_BYTES@', Sizes(['copper-walruses.wasm']))
  .replaceAll('@CW_REST_BYTES@', Sizes(['music-player.wasm', 'copper-walruses.data']))
  .replaceAll('@CW_DATA_FILES@', files.map((name, i) => `${name}=${contents[i].length}`).join(' '));
if (/@CW_[A-Z_]+@/.test(html)) {
  console.error(`${template}: a placeholder is left: ${html.match(/@CW_[A-Z_]+@/)[0]}`);
  process.exit(1);
}
fs.writeFileSync(path.join(site, 'index.html'), html);

// A file and its compressed forms are written under a temporary name and
// renamed, so the server never sends half of one.
function WriteWhole(file, bytes) {
  const part = `${file}.part`;
  fs.writeFileSync(part, bytes);
  fs.renameSync(part, file);
}
// The page's own scripts and style sheet go out without their comments:
// the scripts' comment lines (those that Emscripten wrote, the program's and
// the player's, as they are; no script has a string or a template running
// over lines), the style sheet's comments (none inside a string).
const emscriptens = new Set(['copper-walruses.js', 'music-player.js']);
for (const name of fs.readdirSync(site)) {
  const file = path.join(site, name);
  if (path.extname(name) === '.js' && !emscriptens.has(name)) {
    const lines = fs.readFileSync(file, 'utf8').split('\n');
    WriteWhole(file, lines.filter((line) => !/^\s*\/\//.test(line)).join('\n'));
  } else if (path.extname(name) === '.css') {
    WriteWhole(file, fs.readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\/\n?/g, ''));
  }
}
// The page's own scripts that follow the program's go out as one file,
// page-scripts.js, in their order: one request instead of nine, and one
// compressed stream. They are deferred scripts, each strict and declaring
// its own names, so one after the other in one script they run as they did.
const own = /<script src="([a-z_]+\.js)" defer><\/script>\n/g;
const after = html.indexOf('<script src="copper-walruses.js" defer></script>');
const bundled = [...html.slice(after).matchAll(own)].map((match) => match[1])
  .filter((name) => !emscriptens.has(name));
if (after < 0 || bundled.length === 0) {
  console.error(`${template}: no page scripts after the program's`);
  process.exit(1);
}
WriteWhole(path.join(site, 'page-scripts.js'),
           bundled.map((name) => fs.readFileSync(path.join(site, name), 'utf8')).join('\n'));
let first = true;
fs.writeFileSync(path.join(site, 'index.html'), html.replace(own, (tag, name) => {
  if (!bundled.includes(name)) return tag;
  if (!first) return '';
  first = false;
  return '<script src="page-scripts.js" defer></script>\n';
}));

const compressed = new Set(['.html', '.css', '.js', '.wasm', '.data', '.json', '.txt']);
for (const name of fs.readdirSync(site)) {
  const file = path.join(site, name);
  if (!compressed.has(path.extname(name)) || !fs.statSync(file).isFile()) continue;
  const bytes = fs.readFileSync(file);
  WriteWhole(`${file}.gz`, zlib.gzipSync(bytes, { level: 9 }));
  WriteWhole(`${file}.br`, zlib.brotliCompressSync(bytes, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: zlib.constants.BROTLI_MAX_QUALITY,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
    },
  }));
}
