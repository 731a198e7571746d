// Reads a JCAMP-DX file with the jcampconverter package (not dunel's code)
// and prints what it found as JSON: the first spectrum's x and y, and the
// header labels (the ##$ ones as meta).
//   node read_jcamp.mjs READERS_DIR FILE
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const [readers, file] = process.argv.slice(2);
const found = createRequire(`${readers}/`).resolve('jcampconverter');
const { convert } = await import(pathToFileURL(found).href);
const result = convert(readFileSync(file, 'latin1'), { keepRecordsRegExp: /.*/ });
const entry = result.flatten[0];
const spectrum = entry.spectra[0];
process.stdout.write(JSON.stringify({
  x: Array.from(spectrum.data.x),
  y: Array.from(spectrum.data.y),
  dataType: entry.dataType,
  xUnits: spectrum.xUnits,
  yUnits: spectrum.yUnits,
  info: entry.info,
  meta: entry.meta,
  node: process.versions.node,
}));
