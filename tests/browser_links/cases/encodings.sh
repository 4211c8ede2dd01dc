# Links read in the page's encoding: the path and fragment written as UTF-8,
# the query in the page's encoding, a character it lacks as "&#N;", whatever
# declared the encoding (nothing, the content type of the index, a meta,
# http-equiv, a byte order mark). And hosts written in Punycode.
document 'http://enc.example/p/caf%C3%A9.html' text/html HTM 'cafe'
document 'http://enc.example/p/%C3%A9t%C3%A9/' text/html HTM 'summer'
document 'http://enc.example/p/%E3%82%BD.html' text/html HTM 'so'
document 'http://enc.example/p/%EA%B0%80.html' text/html HTM 'ga'
document 'http://enc.example/p/q?q=caf%E9' text/html HTM 'query in windows-1252'
document 'http://enc.example/p/q?q=%83\' text/html HTM 'query in Shift_JIS'

# windows-1252, as nothing is said: raw bytes, references, 0x80-0x9F.
page 'http://enc.example/p/plain.html' text/html \
  '<html><body><a href="caf\xe9.html">raw</a> <a href="caf&eacute;.html">named</a>
<a href="caf&#233;.html">numeric</a> <a href="caf&#xE9;.html#caf\xe9">with a fragment</a>
<a href="\xe9t\xe9/">folder</a> <a href="q?q=caf\xe9">query</a> <a href="q?q=caf&eacute;">query ref</a>
<a href="x?q=\x80\x81\x8d\x9f&#8364;&#12354;">never cached</a> <a href="#caf\xe9">own fragment</a>
<img src="caf\xc3\xa9.html" alt="UTF-8 bytes read as windows-1252"></body></html>'

# ISO-8859-1 named by a meta reads as windows-1252.
page 'http://enc.example/p/latin1.html' text/html \
  '<html><head><meta charset="ISO-8859-1"></head><body><a href="caf\xe9.html">caf\xe9</a>
<a href="x?q=\x80&#x20AC;">euro</a></body></html>'

# UTF-8 by the content type of the index, with a byte that is no UTF-8.
page 'http://enc.example/p/utf8.html' 'text/html; charset=utf-8' \
  '<html><body><a href="caf\xc3\xa9.html">caf\xc3\xa9</a> <a href="x?q=\xc3\xa9">query</a>
<a href="caf\xe9.html">not UTF-8</a></body></html>'

# Shift_JIS by the content type: a second byte that is ASCII, the yen sign.
page 'http://enc.example/p/sjis.html' 'text/html; charset=Shift_JIS' \
  '<html><body><a href="\x83\x5c.html">so</a> <a href="q?q=\x83\x5c">query</a>
<a href="x?q=&#165;&#x2212;&#233;">yen, minus, e acute</a> <a href="x#\x83\x5c">fragment</a>
<a href="x?q=\x81">a lead alone</a></body></html>'

# Shift_JIS by http-equiv, EUC-JP and EUC-KR by meta.
page 'http://enc.example/p/sjis-equiv.html' text/html \
  '<html><head><meta http-equiv="Content-Type" content="text/html; charset=x-sjis"></head>
<body><a href="\x83\x5c.html">so</a></body></html>'
page 'http://enc.example/p/eucjp.html' text/html \
  '<meta charset=euc-jp><a href="\xa5\xbd.html">so</a> <a href="x?q=\xa5\xbd\x8e\xb1">query</a>'
page 'http://enc.example/p/euckr.html' text/html \
  '<meta charset=euc-kr><a href="\xb0\xa1.html">ga</a> <a href="x?q=\xb0\xa1&#12354;">query</a>'

# A byte order mark before a meta that says otherwise, and before the
# content type.
page 'http://enc.example/p/bom.html' text/html \
  '\xef\xbb\xbf<meta charset="windows-1252"><a href="caf\xc3\xa9.html">caf\xc3\xa9</a>
<a href="x?q=\xc3\xa9">query</a>'
page 'http://enc.example/p/bom-type.html' 'text/html; charset=shift_jis' \
  '\xef\xbb\xbf<a href="caf\xc3\xa9.html">caf\xc3\xa9</a>'

# A meta past the first 1024 bytes, in the body, says nothing. (In the head,
# Chromium reads on past them, where the prescan stops.)
page 'http://enc.example/p/late.html' text/html \
  "<html><body><!--$(printf '%01100d' 0)--><meta charset=utf-8><a href=\"caf\\xc3\\xa9.html\">x</a></body></html>"

# Hosts in Punycode, cached at their ASCII address.
document 'http://xn--bcher-kva.example/x.html' text/html HTM 'books'
page 'http://xn--mnchen-3ya.example/index.html' text/html \
  '<a href="http://xn--bcher-kva.example/x.html">books</a> <a href="http://XN--BCHER-KVA.example/x.html#a">caps</a>
<a href="/here.html">here</a> <a href="http://xn--ls8h.example/">not cached</a>'
