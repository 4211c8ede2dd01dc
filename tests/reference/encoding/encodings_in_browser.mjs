// The browser half of the reference test of the text encodings: reads what
// the program made of the labels, decodings and queries (ours.cpp) and asks
// headless Chromium, driven by puppeteer-core, the same:
// - a label: the encoding its TextDecoder takes it for ("replacement" for
//   the labels it refuses, as its pages read them);
// - bytes: what its TextDecoder decodes them to;
// - a query: the search of a link "?" + the character in a page served in
//   that encoding, where it is not the "&#N;" of a character the encoding
//   lacks.
// Prints a count per encoding and every mismatch; fails on any.
//   node encodings_in_browser.mjs OURS.json
// The browser is $CHROMIUM, or /usr/bin/chromium.
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';

const ours = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const flags = ['--headless=new', '--disable-gpu', '--no-first-run', '--disable-background-networking',
               '--disable-component-update', '--disable-sync', '--lang=en-US'];
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: flags,
});
let mismatches = 0;
// Where Chromium departs from the decoders of the Encoding standard, which
// ours follow: after 0x8F, a lead and a byte that ends no character, its
// EUC-JP decoder goes on reading the next character from JIS X 0212. Such
// byte strings are counted, not compared.
let known = 0;
function keepsJis0212(hex) {
  const bytes = hex.match(/../g).map((b) => parseInt(b, 16));
  const lead = (b) => b >= 0xa1 && b <= 0xfe;
  return bytes.some((b, i) => b === 0x8f && i + 2 < bytes.length - 1 && lead(bytes[i + 1]) &&
                              !lead(bytes[i + 2]));
}
const report = (what) => {
  if (++mismatches <= 40) console.log(`MISMATCH ${what}`);
};
try {
  const page = await browser.newPage();
  let charset = 'utf-8';
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.isNavigationRequest() && request.url() === 'http://enc.example/') {
      request.respond({ status: 200, contentType: `text/html; charset=${charset}`, body: '' });
    } else {
      request.abort();
    }
  });
  await page.goto('http://enc.example/');
  const labels = await page.evaluate((labels) => Object.fromEntries(labels.map((label) => {
    try {
      return [label, new TextDecoder(label).encoding];
    } catch {
      return [label, null];
    }
  })), Object.keys(ours.labels));
  for (const [label, name] of Object.entries(ours.labels)) {
    const theirs = labels[label];
    if (theirs !== name && !(theirs === null && name === 'replacement')) {
      report(`label ${JSON.stringify(label)}: ours ${name}, Chromium ${theirs}`);
    }
  }
  console.log(`${Object.keys(ours.labels).length} labels`);
  for (const { name, decoded, queries } of ours.encodings) {
    charset = name;
    await page.goto('http://enc.example/');
    const seen = await page.evaluate(() => document.characterSet.toLowerCase());
    if (seen !== name) report(`${name}: the page reads as ${seen}`);
    const decodings = await page.evaluate((name, inputs) => {
      // A decoder for each string, as a page has one: Chromium's decoders
      // may keep a state from one decode() to the next.
      const encoder = new TextEncoder();
      const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
      const bytes = (h) => Uint8Array.from(h.match(/../g).map((b) => parseInt(b, 16)));
      return inputs.map((h) => hex(encoder.encode(new TextDecoder(name).decode(bytes(h)))));
    }, name, decoded.map(([bytes]) => bytes));
    decoded.forEach(([bytes, text], i) => {
      if (decodings[i] === text) return;
      if (name === 'euc-jp' && keepsJis0212(bytes)) {
        ++known;
        return;
      }
      report(`${name} decodes ${bytes}: ours ${text}, Chromium ${decodings[i]}`);
    });
    const theirQueries = await page.evaluate(() => {
      const link = document.createElement('a');
      const mapped = {};
      const add = (c) => {
        link.href = '?' + String.fromCodePoint(c);
        const query = link.search.slice(1);
        if (query !== `%26%23${c}%3B`) mapped[c.toString(16)] = query;
      };
      for (let c = 0x80; c < 0x10000; ++c) if (c < 0xd800 || c > 0xdfff) add(c);
      for (const c of [0x10000, 0x1f600, 0x20000, 0x2a6d6, 0xe0001, 0x10ffff]) add(c);
      return mapped;
    });
    for (const c of new Set([...Object.keys(queries), ...Object.keys(theirQueries)])) {
      if (queries[c] !== theirQueries[c]) {
        report(`${name} writes U+${c.toUpperCase()} in a query: ours ${queries[c]}, Chromium ${theirQueries[c]}`);
      }
    }
    console.log(`${name}: ${decoded.length} byte strings decoded, ` +
                `${Object.keys(theirQueries).length} characters written in queries`);
  }
} finally {
  await browser.close();
}
console.log(`known difference, ${known} byte strings: Chromium's EUC-JP decoder keeps reading ` +
            'JIS X 0212 after an error that follows 0x8F and a lead');
console.log(mismatches === 0 ? 'all as in Chromium' : `${mismatches} mismatches`);
process.exit(mismatches === 0 ? 0 : 1);
