// Reads "cache file<TAB>address" lines, the fields as the manifest writes
// them (\t, \n, \r, \\ and \xHH), and prints "uri<TAB>cache file": the address
// as Node's URL class writes it, without its fragment, and every byte a URI
// may not hold (RFC 3986) percent-encoded; '[' and ']' only around an IPv6
// host.
//   node tree_warc_uris.mjs <CAPTURES
import { readFileSync } from "node:fs";

const escapes = { t: "\t", n: "\n", r: "\r", "\\": "\\" };
const field = (text) =>
  text.replace(/\\(x[0-9A-F]{2}|.)/g, (_, e) =>
    e[0] === "x" ? String.fromCharCode(parseInt(e.slice(1), 16)) : escapes[e]);
const encode = (text, raw) =>
  text.replace(raw, (c) => "%" + c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0"));

for (const line of readFileSync(0, "utf8").split("\n").slice(0, -1)) {
  const [cacheFile, address] = line.split("\t").map(field);
  const url = new URL(address);
  url.hash = "";
  const path = url.href.indexOf("/", url.protocol.length + 2);
  const start = url.href.slice(0, path);
  const rest = url.href.slice(path);
  const uri =
    encode(start, /[^\w\-.~:/?#[\]@!$&'()*+,;=%]/g) + encode(rest, /[^\w\-.~:/?#@!$&'()*+,;=%]/g);
  console.log(uri + "\t" + cacheFile);
}
