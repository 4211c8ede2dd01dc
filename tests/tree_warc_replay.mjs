// Reads a web archive with warcio and orders its captures as a replay tool
// does: by address, then by the 14-digit time of their WARC-Date, and, of
// captures of one address with the same time, the later in the file wins.
// Prints one line a resource record in that order: its address, its time,
// the SHA-1 of its block in hex, and "shown" for the capture the tool shows
// at that address and time, "hidden" for the others.
//   node tree_warc_replay.mjs FILE.warc.gz
import { createHash } from "node:crypto";
import { createReadStream } from "node:fs";
import { WARCParser } from "warcio";

const captures = [];
for await (const record of new WARCParser(createReadStream(process.argv[2]))) {
  if (record.warcType !== "resource") continue;
  const hash = createHash("sha1");
  for await (const chunk of record.reader) hash.update(chunk);
  const time = record.warcDate.replace(/[^0-9]/g, "").slice(0, 14);
  captures.push({ uri: record.warcTargetURI, time, sha1: hash.digest("hex") });
}
// The sort is stable: captures of one address and time stay in file order.
const key = (capture) => capture.uri + " " + capture.time;
captures.sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
captures.forEach((capture, n) => {
  const shown = n + 1 === captures.length || key(captures[n + 1]) !== key(capture);
  console.log([capture.uri, capture.time, capture.sha1, shown ? "shown" : "hidden"].join(" "));
});
