// Checks each line "from TAB to TAB reference" of a file with Node's URL
// class, which follows the URL standard as browsers do: the reference,
// resolved against the URL of the file `from` in a copy of the tree at
// /OUT/, must give the URL of the file `to` (its name percent-encoded as the
// URL parser encodes a path, '%' and '\' as %25 and %5C), and that URL must
// name the file `to` itself.
'use strict';
const fs = require('fs');
const { fileURLToPath } = require('url');

function fileUrl(path) {
  const url = new URL('file:///');
  url.pathname = '/OUT/' + path.replace(/%/g, '%25').replace(/\\/g, '%5C');
  return url.href;
}

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((line) => line !== '');
let passed = 0;
let failed = 0;
for (const line of lines) {
  const [from, to, reference] = line.split('\t');
  const expected = fileUrl(to);
  let href;
  let path;
  try {
    const url = new URL(reference, fileUrl(from));
    href = url.href;
    path = fileURLToPath(url);
  } catch (error) {
    href = 'error: ' + error.message;
  }
  if (href === expected && path === '/OUT/' + to) {
    passed++;
  } else {
    failed++;
    if (failed <= 20) {
      console.log(`FAIL ${JSON.stringify(from)} -> ${JSON.stringify(to)} via ` +
                  `${JSON.stringify(reference)}: ${href} (${JSON.stringify(path)}), ` +
                  `expected ${expected}`);
    }
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
