# Links that any reading resolves alike: relative, absolute, to a folder, to
# the page's own fragment, and to an address that was not cached.
document 'http://plain.example/p/z.html' text/html HTM 'z'
document 'http://plain.example/' text/html HTM 'root'
document 'http://plain.example/img/a.gif' image/gif GIF 'GIF89a'
page 'http://plain.example/p/index.html' text/html \
  '<html><body><a href="z.html">z</a> <a href="../">up</a> <img src="/img/a.gif">
<a href="#top">top</a> <a href="http://plain.example/p/z.html#s">abs</a>
<a href="never.html">never cached</a> <a href="mailto:x@plain.example">mail</a></body></html>'
