#!/usr/bin/env node
// Compresses every file of the built page with Brotli (quality 11), computes the SHA-256 source
// expression of each script, turns /icon.png into the 256 x 256 window icon (on white), and
// writes the C++ table with one blob pulled in by the assembler.
//
//   node tools/embed_assets.mjs --input <dir> --cpp <out.cpp> --blob <out.bin>
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import zlib from 'node:zlib';

const ICON_SIZE = 256;

function parseArgs(argv) {
  const args = {};
  for (let i = 0; i < argv.length; i += 2) {
    if (!argv[i].startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument ${argv[i]}`);
    args[argv[i].slice(2)] = argv[i + 1];
  }
  for (const key of ['input', 'cpp', 'blob']) if (!args[key]) throw new Error(`missing --${key}`);
  return args;
}

function listFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile()) out.push(full);
    }
  };
  walk(root);
  return out;
}

// PNG reader for what a web build ships: 8-bit, non-interlaced, any colour type.
function decodePng(buf) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (!buf.subarray(0, 8).equals(signature)) throw new Error('not a PNG file');
  let pos = 8;
  let width, height, depth, colorType, interlace;
  let palette = null;
  let transparency = null;
  const idat = [];
  while (pos + 8 <= buf.length) {
    const length = buf.readUInt32BE(pos);
    const type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + length);
    pos += 12 + length;
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      depth = data[8];
      colorType = data[9];
      interlace = data[12];
    } else if (type === 'PLTE') palette = data;
    else if (type === 'tRNS') transparency = data;
    else if (type === 'IDAT') idat.push(data);
    else if (type === 'IEND') break;
  }
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colorType];
  if (depth !== 8 || interlace !== 0 || channels === undefined) {
    throw new Error(`unsupported PNG (depth ${depth}, colour type ${colorType}, interlace ${interlace})`);
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rgba = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? line[x - channels] : 0;
      const b = prev[x];
      const c = x >= channels ? prev[x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[x] = (line[x] + predictor) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      const s = x * channels;
      if (colorType === 6) line.copy(rgba, o, s, s + 4);
      else if (colorType === 2) {
        rgba[o] = line[s]; rgba[o + 1] = line[s + 1]; rgba[o + 2] = line[s + 2]; rgba[o + 3] = 255;
      } else if (colorType === 0 || colorType === 4) {
        rgba[o] = rgba[o + 1] = rgba[o + 2] = line[s];
        rgba[o + 3] = colorType === 4 ? line[s + 1] : 255;
      } else {
        const index = line[s];
        rgba[o] = palette[index * 3]; rgba[o + 1] = palette[index * 3 + 1]; rgba[o + 2] = palette[index * 3 + 2];
        rgba[o + 3] = transparency && index < transparency.length ? transparency[index] : 255;
      }
    }
    prev = line;
  }
  return { width, height, rgba };
}

// Area-averaged resize onto an opaque white background.
function iconOnWhite(image, size) {
  const out = Buffer.alloc(size * size * 4);
  const sx = image.width / size;
  const sy = image.height / size;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
      let r = 0, g = 0, b = 0, area = 0;
      for (let py = Math.floor(y0); py < Math.ceil(y1); py++) {
        const wy = Math.min(py + 1, y1) - Math.max(py, y0);
        for (let px = Math.floor(x0); px < Math.ceil(x1); px++) {
          const w = wy * (Math.min(px + 1, x1) - Math.max(px, x0));
          const i = (py * image.width + px) * 4;
          const alpha = image.rgba[i + 3] / 255;
          r += w * (image.rgba[i] * alpha + 255 * (1 - alpha));
          g += w * (image.rgba[i + 1] * alpha + 255 * (1 - alpha));
          b += w * (image.rgba[i + 2] * alpha + 255 * (1 - alpha));
          area += w;
        }
      }
      const o = (y * size + x) * 4;
      out[o] = Math.round(r / area); out[o + 1] = Math.round(g / area); out[o + 2] = Math.round(b / area);
      out[o + 3] = 255;
    }
  }
  return out;
}

function cppString(text) {
  return JSON.stringify(text).replace(/\?/g, '\\?');
}

function writeIfChanged(path, data) {
  if (existsSync(path) && readFileSync(path).equals(Buffer.from(data))) return;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, data);
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const files = listFiles(args.input)
    .map((full) => ({ full, path: '/' + relative(args.input, full).split(sep).join('/') }))
    .sort((a, b) => Buffer.compare(Buffer.from(a.path), Buffer.from(b.path)));
  if (!files.some((f) => f.path === '/index.html')) throw new Error(`${args.input} has no index.html`);

  const iconFile = files.find((f) => f.path === '/icon.png');
  const icon = iconFile
    ? iconOnWhite(decodePng(readFileSync(iconFile.full)), ICON_SIZE)
    : Buffer.alloc(ICON_SIZE * ICON_SIZE * 4, 255);

  const chunks = [icon];
  let offset = icon.length;
  const entries = [];
  const hashes = [];
  for (const file of files) {
    const bytes = readFileSync(file.full);
    const compressed = zlib.brotliCompressSync(bytes, {
      params: {
        [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
        [zlib.constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
      },
    });
    entries.push({ path: file.path, offset, size: compressed.length, decoded: bytes.length });
    chunks.push(compressed);
    offset += compressed.length;
    if (file.path.endsWith('.js')) {
      hashes.push({ path: file.path, hash: `'sha256-${createHash('sha256').update(bytes).digest('base64')}'` });
    }
  }
  writeIfChanged(args.blob, Buffer.concat(chunks));

  const blobPath = args.blob.replace(/\\/g, '/').replace(/"/g, '\\"');
  const lines = [
    '// Generated by tools/embed_assets.mjs from the web build. Do not edit.',
    '#include "shell/window_spec.hpp"',
    '',
    '__asm__(',
    '    ".section .rodata\\n"',
    '    ".balign 16\\n"',
    '    ".global veltrin_embedded_assets_blob\\n"',
    '    "veltrin_embedded_assets_blob:\\n"',
    `    ".incbin \\"${blobPath}\\"\\n"`,
    '    ".previous\\n");',
    'extern "C" const unsigned char veltrin_embedded_assets_blob[];',
    '',
    'namespace veltrin_lib::shell {',
    'namespace {',
    'const unsigned char* const kBlob = veltrin_embedded_assets_blob;',
    'const AssetEntry kEntries[] = {',
    ...entries.map((e) => `    {${cppString(e.path)}, {kBlob + ${e.offset}, ${e.size}}, ${e.decoded}},`),
    '};',
    'const ScriptHash kScriptHashes[] = {',
    ...hashes.map((h) => `    {${cppString(h.path)}, ${cppString(h.hash)}},`),
    ...(hashes.length === 0 ? ['    {"", ""},'] : []),
    '};',
    `constexpr std::size_t kScriptHashCount = ${hashes.length};`,
    '}  // namespace',
    '',
    'const EmbeddedAssetTable& embedded_assets() {',
    '  static const EmbeddedAssetTable table(kEntries, std::span(kScriptHashes, kScriptHashCount));',
    '  return table;',
    '}',
    '',
    `Icon embedded_icon() { return Icon{${ICON_SIZE}, ${ICON_SIZE}, {kBlob, ${icon.length}}}; }`,
    '',
    '}  // namespace veltrin_lib::shell',
    '',
  ];
  writeIfChanged(args.cpp, lines.join('\n'));
}

main();
