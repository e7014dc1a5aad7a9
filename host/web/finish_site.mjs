// Finishes the built page: writes SITE/index.html from its template with the
// project's version and the sizes of the files the loading bar counts, then
// writes FILE.gz and FILE.br beside every file the server sends compressed.
//   node finish_site.mjs TEMPLATE SITE VERSION [SITE_URL]
// SITE_URL, where the page will be served (ending in /), makes the preview
// picture's address whole, as most link previews want it; without it the
// address is relative to the page.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [template, site, version, siteUrl = ''] = process.argv.slice(2);
if (!template || !site || !version) {
  console.error('usage: node finish_site.mjs TEMPLATE SITE VERSION [SITE_URL]');
  process.exit(64);
}
if (siteUrl && !/^https?:\/\/[^\s"<>]+\/$/.test(siteUrl)) {
  console.error(`SITE_URL "${siteUrl}" is not an http(s) address ending in /`);
  process.exit(64);
}

// The two downloads behind the loading bar, as their bytes after decoding.
const counted = ['copper-walruses.wasm', 'copper-walruses.data'];
const sizes = counted.map((name) => fs.statSync(path.join(site, name)).size);
const html = fs.readFileSync(template, 'utf8')
  .replaceAll('@CW_VERSION@', version)
  .replaceAll('@CW_SITE_URL@', siteUrl)
  .replaceAll('@CW_LOAD_BYTES@', counted.map((name, i) => `${name}=${sizes[i]}`).join(' '));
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
