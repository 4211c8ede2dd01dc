# The base a page's links resolve against, where the tree builder decides
# which <base> is the document's. Every page lies in base.example/h/p/ and
# links to z.html; both base.example/h/p/z.html and other.example.org/z.html
# are cached, so a page whose base cachetree misreads leads to the wrong one.
# The first base element with an href in the document tree counts, even a
# bare one; one of foreign content (svg, math), of a template's contents or
# of a noscript (text to a browser with scripting) does not, unless an
# integration point or a breakout tag put it back among the HTML elements.
# A NUL byte in a link is U+FFFD: that link leads to no cached document.
document 'http://base.example/h/p/z.html' text/html HTM 'z in h/p'
document 'http://other.example.org/z.html' text/html HTM 'z on the other host'
base_page() {  # NAME BODY: the page base.example/h/p/NAME.html
  page "http://base.example/h/p/$1.html" text/html "<html><head><title>$1</title>$2"
}
base_page bare-first '<base href><base href="http://other.example.org/"></head><body><a href="z.html">z</a>'
base_page empty-first '<base href=""><base href="http://other.example.org/"><a href="z.html">z</a>'
base_page svg '<svg><base href="http://other.example.org/"/></svg><a href="z.html">z</a>'
base_page math '<math><base href="http://other.example.org/"></math><a href="z.html">z</a>'
base_page template '<template><base href="http://other.example.org/"></template><a href="z.html">z</a>'
base_page nested-template \
  '<template><template></template><base href="http://other.example.org/"></template><a href="z.html">z</a>'
base_page noscript '<noscript><base href="http://other.example.org/"></noscript></head><body><a href="z.html">z</a>'
base_page noscript-in-body \
  '</head><body><noscript><p><base href="http://other.example.org/"></noscript><a href="z.html">z</a>'
base_page svg-cdata \
  '<svg><![CDATA[<base href="http://other.example.org/">]]></svg><a href="z.html">z</a>'
base_page nul '<a href="z.html\0">z and NUL</a> <a href="\0z.html">NUL and z</a> <a href="z.html">z</a>'
# Bases that a browser does take: each sends z.html to the other host.
base_page foreign-object \
  '<svg><foreignObject><base href="http://other.example.org/"></foreignObject></svg><a href="z.html">z</a>'
base_page svg-title '<svg><title><base href="http://other.example.org/"></title></svg><a href="z.html">z</a>'
base_page math-mi '<math><mi><base href="http://other.example.org/"></mi></math><a href="z.html">z</a>'
base_page annotation-xml \
  '<math><annotation-xml encoding="text/html"><base href="http://other.example.org/"></annotation-xml></math><a href="z.html">z</a>'
base_page breakout '<svg><g><p><base href="http://other.example.org/"><a href="z.html">z</a>'
base_page html-end-tag '<div><svg><g></div><base href="http://other.example.org/"><a href="z.html">z</a>'
base_page after-template \
  '<template><svg><g></template><base href="http://other.example.org/"><a href="z.html">z</a>'
base_page noscript-text \
  '<noscript><a title="</noscript><base href=http://other.example.org/>"></noscript><a href="z.html">z</a>'
base_page after-svg '<svg><base href="/h/"/></svg><base href="http://other.example.org/"><a href="z.html">z</a>'
