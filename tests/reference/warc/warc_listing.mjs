// Reads a whole web archive file with warcio and prints one line a record:
// its type, its target address ("-" for none), where warcio found it in the
// file and how many bytes it took there, its Content-Length, the SHA-1 of
// the block warcio read ("sha1:" and base 32), and its WARC-Block-Digest and
// WARC-Payload-Digest headers ("-" for none); then "end" and where the last
// record ended. Any warning of warcio's, or a file that goes on past the
// last record it read, fails with status 1.
//   node warc_listing.mjs FILE.warc.gz
import { createHash } from "node:crypto";
import { createReadStream, statSync } from "node:fs";
import base32Encode from "base32-encode";
import { WARCParser } from "warcio";

const file = process.argv[2];
const warnings = [];
console.warn = (...words) => warnings.push(words.join(" "));

const lines = [];
let end = 0;
const parser = new WARCParser(createReadStream(file));
for await (const record of parser) {
  const hash = createHash("sha1");
  for await (const chunk of record.reader) hash.update(chunk);
  await record.skipFully();
  const offset = parser.offset;
  const length = parser.recordLength;
  end = offset + length;
  lines.push(
    [
      record.warcType,
      record.warcTargetURI ?? "-",
      offset,
      length,
      record.warcContentLength,
      "sha1:" + base32Encode(hash.digest(), "RFC4648"),
      record.warcHeader("WARC-Block-Digest") ?? "-",
      record.warcHeader("WARC-Payload-Digest") ?? "-",
    ].join(" "),
  );
}
lines.push(`end ${end}`);
process.stdout.write(lines.join("\n") + "\n");

const size = statSync(file).size;
if (end !== size) warnings.push(`the file has ${size} bytes, the records end at ${end}`);
if (warnings.length > 0) {
  for (const warning of warnings) process.stderr.write(`warcio: ${warning}\n`);
  process.exit(1);
}
