// The Node half of the differential test of the URL parser: reads the case
// file that url_reference writes ("INPUT BASE" a line, in hex, BASE "-" for
// none) and prints, a line per case, "ok " and the hex of new URL().href, or
// "failure" when the URL class refuses the input.
'use strict';
const fs = require('fs');

const fromHex = (hex) => Buffer.from(hex, 'hex').toString('utf8');
const lines = fs.readFileSync(process.argv[2], 'latin1').split('\n');
const out = [];
for (const line of lines) {
  if (line === '') continue;
  const [input, base] = line.split(' ');
  try {
    const url = base === '-' ? new URL(fromHex(input)) : new URL(fromHex(input), fromHex(base));
    out.push('ok ' + Buffer.from(url.href, 'utf8').toString('hex'));
  } catch (error) {
    if (!(error instanceof TypeError)) throw error;
    out.push('failure');
  }
}
process.stdout.write(out.join('\n') + '\n');
