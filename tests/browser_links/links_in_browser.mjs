// Reads every page of a cache twice in headless Chromium, driven by
// puppeteer-core: the original at its own address (its bytes served with the
// index's content type, scripting on, as a person's browser reads it), and
// its rewritten file in the exported tree. For each URL attribute of each
// element (in document order) it prints what the browser made of both:
//   page ADDRESS base BASE_URI charset CHARSET
//   link ELEMENT ATTRIBUTE ORIGINAL_URL TREE_URL ok|MISMATCH
// A link whose original URL (without fragment) is the address of a document
// of the tree must lead to that document's file, fragment kept; any other
// link must lead where the original led.
//   node links_in_browser.mjs CASES.json TREE_DIR
// CASES.json: [{"address", "contentType", "file"}], `file` the cache file's
// path. The browser is $CHROMIUM, or /usr/bin/chromium.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';

const [casesFile, treeDir] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(casesFile, 'utf8'));
const tree = path.resolve(treeDir);

function unescapeField(field) {
  const escapes = { t: '\t', n: '\n', r: '\r', '\\': '\\' };
  return field.replace(/\\(x[0-9A-F]{2}|.)/g, (_, e) =>
    e[0] === 'x' ? String.fromCharCode(parseInt(e.slice(1), 16)) : escapes[e]);
}
const withoutFragment = href => href.split('#')[0];

// Each written document's file URL by its address, as the manifest has them.
const fileOf = new Map();
for (const line of fs.readFileSync(path.join(tree, '@manifest.tsv'), 'utf8').split('\n').slice(1)) {
  if (line === '') continue;
  const [, address, , localPath] = line.split('\t').map(unescapeField);
  if (localPath === '') continue;
  fileOf.set(withoutFragment(new URL(address).href),
             pathToFileURL(path.join(tree, ...localPath.split('/'))).href);
}

// Runs in the page: every URL attribute of every element, resolved as the
// document resolves its own links (its base, its encoding for the query).
// A base's own href is no link: the page line shows what it made the base.
function linksOfDocument() {
  const names = ['href', 'src', 'background', 'lowsrc', 'action', 'usemap', 'longdesc', 'cite',
                 'codebase', 'data', 'poster'];
  const resolver = document.createElement('a');
  const links = [];
  for (const element of document.querySelectorAll('*')) {
    if (element.localName === 'base') continue;
    for (const attribute of element.attributes) {
      if (!names.includes(attribute.name)) continue;
      resolver.setAttribute('href', attribute.value);
      links.push([element.localName, attribute.name, resolver.href]);
    }
  }
  return { base: document.baseURI, charset: document.characterSet, links };
}

const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--disable-quic', '--lang=en-US'];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: flags,
});
let mismatches = 0;
try {
  const page = await browser.newPage();
  // The original's bytes at its address; nothing else reaches the network.
  let served = null;
  await page.setRequestInterception(true);
  page.on('request', request => {
    if (served && request.isNavigationRequest() && request.url() === served.address) {
      request.respond({ status: 200, contentType: served.contentType, body: served.bytes });
    } else if (request.url().startsWith('file:') && !request.isNavigationRequest()) {
      request.abort();
    } else if (request.url().startsWith('file:')) {
      request.continue();
    } else {
      request.abort();
    }
  });
  for (const { address, contentType, file } of cases) {
    served = { address: new URL(address).href, contentType, bytes: fs.readFileSync(file) };
    await page.goto(served.address, { waitUntil: 'domcontentloaded' });
    const original = await page.evaluate(linksOfDocument);
    const treeFile = fileOf.get(withoutFragment(served.address));
    if (!treeFile) {
      console.log(`page ${address} MISSING from the tree`);
      ++mismatches;
      continue;
    }
    await page.goto(treeFile, { waitUntil: 'domcontentloaded' });
    const rewritten = await page.evaluate(linksOfDocument);
    console.log(`page ${address} base ${original.base} charset ${original.charset}`);
    if (rewritten.links.length !== original.links.length) {
      console.log(`  MISMATCH ${original.links.length} links, ${rewritten.links.length} in the tree`);
      ++mismatches;
      continue;
    }
    original.links.forEach(([element, attribute, url], i) => {
      const local = fileOf.get(withoutFragment(url));
      const fragment = url.slice(withoutFragment(url).length);
      const expected = local ? local + fragment : url;
      const got = rewritten.links[i][2];
      const shown = url => url.replace(pathToFileURL(tree).href, 'TREE');
      const verdict = got === expected ? 'ok' : `MISMATCH expected ${shown(expected)}`;
      if (got !== expected) ++mismatches;
      console.log(`link ${element} ${attribute} ${url} ${shown(got)} ${verdict}`);
    });
  }
} finally {
  await browser.close();
}
process.exit(mismatches === 0 ? 0 : 1);
