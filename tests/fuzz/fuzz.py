#!/usr/bin/env python3
"""fuzz.py - a seeded random REXX program generator run by Regina against the
built library, for faults a user's program could hit.

Each generated program is one straight run of steps over the whole function
table (parse, expand, edit, evaluate, transform, validate, fetch, free, the
here-document environments, the streaming reader, RELAX NG, DTD and Schematron validation,
canonical XML, indented saves, node sets into stems, unload and reload), with
arguments drawn from live, freed, forged and wrong-kind handles, random
positions, stem names and hostile texts. Every step runs with SYNTAX trapped: REXX error 40 is the
library's answer to a bad call and the program goes on with the next step;
any other REXX error, a signal, a sanitizer report, a hang or a program that
does not reach its end is a fault. So is a refusal without its reason: most
steps start with XMLERROR empty (the others let messages pile up, as a
program that never reads them does), and in those error 40, or a "0" from a
function that makes an object (a "-1" from a reader), must leave a message
there.

Contract:
  fuzz.py LIBDIR --seed N --programs K     the same K programs for seed N
  fuzz.py LIBDIR --seconds S               a fresh seed, printed, for S seconds
  --preload LIBS                           LD_PRELOAD for the interpreter alone
  fuzz.py LIBDIR --reduce FILE             prints FILE cut down to the steps its fault needs
A fault prints the seed, the program number and the whole program, which is
also kept in the working folder as fault-<seed>-<n>.rexx; that file alone
reproduces the fault (run it with tests/run-rexx.sh-like environment:
REGINA_ADDON_DIR=LIBDIR, in a copy of the work folder). Exit code 1 on a
fault, 0 otherwise.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, '..', 'fixtures')

# A port on the loopback address that nothing listens on: fetches fail at
# once and no byte leaves the machine.
DEAD_URL = 'http://127.0.0.1:1/'
# UBSan's report line (libxslt writes "runtime error" lines of its own).
UBSAN_REPORT = re.compile(r':\d+:\d+: runtime error:')


def hexlit(data: bytes) -> str:
    return "''" if not data else "'" + data.hex() + "'x"


# --- hostile and ordinary texts ---------------------------------------------

XML_TEXTS = [
    b'<r><a id="1">t</a><b/><!--c--><?p d?></r>',
    b'<?xml version="1.0"?><!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r id ID #IMPLIED>'
    b'<!ENTITY e "x&amp;y"><!ENTITY f "<g>&e;</g>">]><r id="k">&e;&f;<![CDATA[z]]></r>',
    b'<!DOCTYPE r [<!ENTITY a "&b;"><!ENTITY b "&a;">]><r>&a;</r>',
    b'<!DOCTYPE r [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">'
    b'<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]><r>&d;&d;</r>',
    b'<!DOCTYPE r [<!ENTITY x SYSTEM "nowhere.ent"><!ENTITY y SYSTEM "/dev/null">]><r>&x;&y;</r>',
    b'<p:a xmlns:p="urn:p" xmlns="urn:d"><p:b xmlns:p="urn:q" p:at="1"/><c xml:id="i1" xml:lang="en"/></p:a>',
    b'<?xml version="1.0" encoding="UTF-16"?><r/>',
    b'<?xml version="1.0" encoding="bogus-8"?><r/>',
    b'<?xml version="1.0" encoding="ISO-8859-1"?><r>\xe9\xff\x80</r>',
    b'\xff\xfe<\x00r\x00/\x00>\x00',
    b'\xef\xbb\xbf<r>\xc3\xa9</r>',
    b'<r>\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82</r>',
    b'<r a="\x01">\x00</r>',
    b'<r><a>',
    b'',
    b'<r/><r/>',
    b'<!DOCTYPE r SYSTEM "note.dtd"><r/>',
    b'<?xml-stylesheet href="x.xsl"?><r xmlns:xsl="http://www.w3.org/1999/XSL/Transform"/>',
]
HTML_TEXTS = [
    b'<p>caf\xc3\xa9<b><i>x</b></i><table><td>1<td>2</table>',
    b'<meta charset="utf-16"><p>x',
    b'<html><body onload=x><a name="n" id="n">a</a><script>if (a<b) </script>',
    b'<!DOCTYPE html PUBLIC "-//W3C//DTD HTML 4.01//EN"><p>\xff\xfe\x00',
]
XSL_HEAD = (b'<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"'
            b' xmlns:exsl="http://exslt.org/common" xmlns:str="http://exslt.org/strings"'
            b' extension-element-prefixes="exsl str">')
XSL_TEXTS = [
    XSL_HEAD + b'<xsl:template match="@*|node()"><xsl:copy><xsl:apply-templates select="@*|node()"/>'
    b'</xsl:copy></xsl:template></xsl:stylesheet>',
    XSL_HEAD + b'<xsl:strip-space elements="*"/><xsl:output method="html"/><xsl:param name="p" select="1"/>'
    b'<xsl:template match="/"><p><xsl:value-of select="$p"/><xsl:value-of select="count(//*)"/></p>'
    b'</xsl:template></xsl:stylesheet>',
    XSL_HEAD + b'<xsl:template match="/"><xsl:message terminate="yes">stop</xsl:message></xsl:template>'
    b'</xsl:stylesheet>',
    XSL_HEAD + b'<xsl:template name="t"><xsl:call-template name="t"/></xsl:template>'
    b'<xsl:template match="/"><xsl:call-template name="t"/></xsl:template></xsl:stylesheet>',
    XSL_HEAD + b'<xsl:output method="text"/><xsl:template match="/"><xsl:value-of select="document(\'nowhere.xml\')"/>'
    b'<xsl:for-each select="str:tokenize(\'a b c\')"><xsl:value-of select="."/></xsl:for-each>'
    b'<exsl:document href="side.txt" method="text">x</exsl:document></xsl:template></xsl:stylesheet>',
    XSL_HEAD + b'<xsl:import href="nowhere.xsl"/></xsl:stylesheet>',
    XSL_HEAD + b'<xsl:output method="p:m" xmlns:p="urn:p"/><xsl:template match="/"><r/></xsl:template></xsl:stylesheet>',
]
# Stylesheets with REXX code in them, the code doing what it should not.
ZX_HEAD = (b'<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"'
           b' xmlns:zx="urn://zarquil/xslt" xmlns:f="urn:f" extension-element-prefixes="zx"'
           b' exclude-result-prefixes="zx f">')
ZX_TEXTS = [
    ZX_HEAD + b'<zx:function name="f:set" return-type="node set">return XMLFINDNODE(\'//*\', , xmlContext)</zx:function>'
    b'<zx:function name="f:freed" return-type="node set">call XMLFREE arg(1); return arg(1)</zx:function>'
    b'<zx:function name="f:tree" return-type="tree">return xmlContext</zx:function>'
    b'<zx:function name="f:junk" return-type="tree">return \'12345678\'</zx:function>'
    b'<xsl:template match="/"><r><xsl:copy-of select="f:set()"/><xsl:copy-of select="f:freed(//*)"/>'
    b'<xsl:copy-of select="f:tree()"/><xsl:copy-of select="f:junk()"/></r></xsl:template></xsl:stylesheet>',
    ZX_HEAD + b'<zx:rexx>call XMLFREEDOC XMLPARSEXML(, \'&lt;x/>\')</zx:rexx><xsl:template match="/"><r>'
    b'<zx:template n="{count(//*)}">signal on syntax name no; call XMLFREEDOC xmlResultTree\n'
    b'no: signal on syntax name no2; call XMLREMOVENODE xmlResultNode\n'
    b'no2: xmlResultNode = XMLADDELEMENT(XMLNEWDOC(), \'elsewhere\'); return n</zx:template>'
    b'<zx:template>xmlResultTree = XMLNEWDOC(); xmlResultNode = XMLADDELEMENT(xmlResultTree, \'new\')\n'
    b'call XMLFREECONTEXT xmlContext</zx:template>'
    b'<xsl:apply-templates/></r></xsl:template>'
    b'<xsl:template match="*"><zx:template><![CDATA[if length(xmlResultNode) = 8 then\n'
    b'  call XMLREMOVECONTENT xmlResultNode\nreturn copies(\'x\', 300)]]></zx:template></xsl:template></xsl:stylesheet>',
    ZX_HEAD + b'<xsl:template match="/"><zx:template return-type="node set">return xmlResultNode</zx:template>'
    b'<zx:template return-type="tree">return 0</zx:template><zx:template>syntax error (</zx:template>'
    b'<zx:template><![CDATA[s = XMLPARSEXSLT(, \'<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/'
    b'Transform"><xsl:template match="/"><n/></xsl:template></xsl:stylesheet>\'); d = XMLPARSEXML(, \'<y/>\')\n'
    b'call XMLFREEDOC XMLAPPLYSTYLESHEET(s, d); call XMLFREEDOC d; call XMLFREESTYLESHEET s]]></zx:template>'
    b'</xsl:template></xsl:stylesheet>',
]
# REXX code handed what a running transformation holds (documents that
# document() loaded, the stylesheet's own through document(''), variables'
# trees through exsl:node-set, keys' documents, libxslt's temporary node
# inside xsl:attribute, the output), which frees, cuts, moves, edits and
# hands it back. Handles pass between runs through the queue, so later runs
# meet ones that earlier runs (or libxslt) freed.
ZX_HIT = (b'<zx:function name="f:hit" return-type="node set"><![CDATA[signal on syntax name fin\n'
          b'n = XMLNODESETITEM(arg(1), 1); s = XMLFINDNODE("/", n); d = XMLNODESETITEM(s, 1); call XMLFREE s\n'
          b'own = XMLPARSEXML(, "<o/>"); queue c2x(arg(1)); queue c2x(n); queue c2x(d)\n'
          b'call t "call XMLFREEDOC d"; call t "call XMLREMOVENODE n"; call t "call XMLREMOVECONTENT d"\n'
          b'call t "call XMLADDNODE own, n"; call t "call XMLADDTEXT n, \'t\'"; call t "call XMLREMOVEATTRIBUTE n"\n'
          b'call t "call XMLADDNODE n, XMLADDELEMENT(own, \'e\')"; call t "call XMLREMOVENODE XMLNODESETITEM(arg(1), 2)"\n'
          b'call XMLFREEDOC own\nfin: return arg(1)\n'
          b't: signal on syntax name t_no; interpret arg(1); return\nt_no: return]]></zx:function>'
          b'<zx:function name="f:old" return-type="node set"><![CDATA['
          b'if queued() = 0 then return XMLNODESETADD()\n'
          b'parse pull h; h = x2c(h); call t "r = XMLNODESETITEM(h, 1)"; call t "call XMLREMOVENODE h"\n'
          b'call t "call XMLFREEDOC h"; call t "r = XMLNODESETADD(, h)"; if symbol("r") = "VAR" then return r\n'
          b'return XMLNODESETADD()\n'
          b't: signal on syntax name t_no; interpret arg(1); return\nt_no: return]]></zx:function>')
ZX_OUT = (b'<zx:template><![CDATA[queue c2x(xmlResultTree); queue c2x(xmlResultNode)\n'
          b'call t "call XMLADDTEXT xmlResultNode, \'in\'"; call t "call XMLREMOVENODE xmlResultNode"\n'
          b'call t "call XMLFREEDOC xmlResultTree"; own = XMLPARSEXML(, "<o/>")\n'
          b'call t "call XMLADDNODE own, xmlResultNode"; call t "xmlResultNode = XMLADDELEMENT(xmlResultNode, \'n\')"\n'
          b'if queued() > 2 then do; parse pull h; call t "call XMLADDTEXT x2c(h), \'q\'"; end\n'
          b'if queued() // 2 then xmlResultTree = own; call XMLFREEDOC own; return "x"\n'
          b't: signal on syntax name t_no; interpret arg(1); return\nt_no: return]]></zx:template>')
# The source may be a chain of 20,000 elements (parsed with H): copying
# every element of it is quadratic, so the stylesheet takes the first sixteen.
ZX_TEXTS += [
    ZX_HEAD.replace(b'xmlns:f="urn:f"', b'xmlns:f="urn:f" xmlns:exsl="http://exslt.org/common"') +
    b'<xsl:key name="k" match="*" use="name()"/>' + ZX_HIT +
    b'<xsl:template match="/"><xsl:variable name="rt"><t><u a="1">v</u><u/></t></xsl:variable><r>'
    b'<xsl:attribute name="a">' + ZX_OUT + b'</xsl:attribute>'
    b'<xsl:copy-of select="f:hit(document(\'xslt-books.xml\')//*)"/><xsl:copy-of select="f:hit(document(\'\')//*)"/>'
    b'<xsl:copy-of select="f:hit(exsl:node-set($rt)//*)"/><xsl:copy-of select="f:hit((//*)[position() &lt; 17])"/>'
    b'<xsl:for-each select="exsl:node-set($rt)"><xsl:value-of select="count(key(\'k\', \'u\'))"/></xsl:for-each>'
    b'<xsl:value-of select="count(key(\'k\', \'r\'))"/>' + ZX_OUT +
    b'<xsl:comment>' + ZX_OUT + b'</xsl:comment>'
    b'<xsl:for-each select="(//*)[position() &lt; 17]"><xsl:variable name="v"><w><xsl:value-of select="name()"/></w></xsl:variable>'
    b'<xsl:copy-of select="f:hit(exsl:node-set($v)/w)"/><xsl:copy-of select="f:old()"/></xsl:for-each>'
    b'<xsl:variable name="late">' + ZX_OUT + b'</xsl:variable><xsl:copy-of select="$late"/>'
    b'<xsl:copy-of select="f:old()"/>' + ZX_OUT + b'</r></xsl:template></xsl:stylesheet>',
]
XSD_TEXTS = [
    b'<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:element name="r"><xs:complexType>'
    b'<xs:sequence><xs:any processContents="lax" minOccurs="0" maxOccurs="unbounded"/></xs:sequence>'
    b'<xs:attribute name="id" type="xs:ID"/></xs:complexType></xs:element></xs:schema>',
    b'<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:include schemaLocation="nowhere.xsd"/>'
    b'<xs:element name="r" type="t"/></xs:schema>',
    b'<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema"><xs:complexType name="t"><xs:sequence>'
    b'<xs:element name="r" type="t" minOccurs="0"/></xs:sequence></xs:complexType>'
    b'<xs:element name="r" type="t"/></xs:schema>',
]
RNG_TEXTS = [
    b'<element name="r" xmlns="http://relaxng.org/ns/structure/1.0"'
    b' datatypeLibrary="http://www.w3.org/2001/XMLSchema-datatypes"><zeroOrMore><choice><text/>'
    b'<element><anyName/><zeroOrMore><attribute><anyName/></attribute></zeroOrMore><text/></element>'
    b'</choice></zeroOrMore><optional><attribute name="id"><data type="ID"/></attribute></optional></element>',
    b'<grammar xmlns="http://relaxng.org/ns/structure/1.0"><start><ref name="a"/></start><define name="a">'
    b'<element name="a"><zeroOrMore><ref name="a"/></zeroOrMore></element></define>'
    b'<include href="nowhere.rng"/></grammar>',
    b'element r { text }',
]
DTD_TEXTS = [
    b'<!ELEMENT r ANY><!ATTLIST r id ID #IMPLIED><!ELEMENT a (#PCDATA)><!ATTLIST a id ID #REQUIRED>',
    b'<!ENTITY % p SYSTEM "nowhere.ent">%p;<!ELEMENT r (a|b)*>',
    b'<!ELEMENT r (r?)><!ENTITY e "&e;">',
]
SCH_TEXTS = [
    b'<schema xmlns="http://purl.oclc.org/dsdl/schematron"><ns prefix="p" uri="urn:p"/><pattern><p>doc</p>'
    b'<rule context="*"><assert test="count(*) &lt; 3">many <name/></assert><report test="@id">'
    b'<name path=".."/> has an id</report></rule></pattern><pattern name="q"><rule context="//p:a">'
    b'<assert test="zfz(.)">x</assert></rule></pattern></schema>',
    b'<schema xmlns="http://www.ascc.net/xml/schematron"><pattern id="x"><rule context="r[1]">'
    b'<assert test="(">y</assert></rule></pattern></schema>',
]
XPATH_TEXTS = [
    b'//*', b'/', b'count(//*)', b'//@*', b'//namespace::*', b'//text()', b'/..', b'id("k")', b'id("i1")',
    b'string(//*)', b'1 div 0', b'-0', b'$h.1', b'$nothing', b'p:a', b'//*[zfz(.) = 1]', b'zfz(//*)',
    b'zfz(1, "a")', b'zfree(/)', b'zgone()', b'name(/*)', b'//*[last()]', b'(//*)[1] | //b', b'$',
    b'((((((1))))))', b'//node()[self::comment() or self::processing-instruction()]', b'\xff(', b'',
]
NAMES = [b'a', b'b', b'p:a', b'xml', b'xml-stylesheet', b'x:y:z', b'1a', b'', b'\xc3\xa9l', b'a b', b'id',
         b'xml:id', b'xmlns', b'xmlns:q', b'\xff', b'a\x00b', b'_-.']
SMALL_TEXTS = [b'', b'text', b'a &amp; b', b'&e;', b'&a;', b'&nope;', b'--', b'x-', b'?>', b'\x01', b'\xc0\xaf',
               b'\xed\xa0\x80', b'\xef\xbf\xbf', b'a\x00b', b'\xf4\x90\x80\x80', b'<b/>', b'\xe2\x82', b' 42 ']
FILES = ['order.xml', 'order.xsd', 'order.rng', 'order.dtd', 'order.sch', 'canonical.xml', 'xslt-list.xsl', 'xslt-books.xml', 'sloppy.html', 'broken.xml', 'nowhere.xml',
         '', '.', 'expand-dtd.xml', 'entity-subsets.xml', 'hostile1.xml', 'hostile2.xml', DEAD_URL + 'x.xml']
STEMS = ["'S1.'", "'s2'", "'S3.T.'", "''", "'.'", "'H.'", "'1BAD.'", "'A B.'", "copies('Z', 300)'.'",
         "'S1.CHILDREN.'", "'!X.'"]
POSITIONS = ["'a'", "'b'", "'r'", "'After'", "'Before'", "'replace'", "''", "'x'", "'0'"]
ITEM_POSITIONS = ['0', '1', '2', '3', "-1", "' 2'", "'2x'", "'abc'", "''", '99999999999999999999', '2147483648',
                  '1.5']


# Functions whose "0" means that nothing was made: a failure, which says why.
MAKERS = {'XMLPARSEXML', 'XMLPARSEHTML', 'XMLADDELEMENT', 'XMLADDATTRIBUTE', 'XMLADDTEXT', 'XMLADDPI',
          'XMLADDCOMMENT', 'XMLADDNODE', 'XMLCOPYNODE', 'XMLNODESETADD', 'XMLNEWCONTEXT', 'XMLNEWDOC',
          'XMLNEWHTML', 'XMLPARSEXSLT', 'XMLAPPLYSTYLESHEET', 'XMLPARSESCHEMA', 'XMLOPENREADER',
          'XMLCOMPILEEXPRESSION'}
# Functions whose "-1" is a failure.
FAULTING = {'XMLREADNODE', 'XMLREADRECORD'}
ASSIGNED = re.compile(r'^(h\.\d+|r) = (XML[A-Z]+)\(')


def with_reason_check(step: str) -> str:
    """The step, followed by the check that a failure it answered says why."""
    m = ASSIGNED.match(step)
    if not m:
        return step
    target, name = m.groups()
    if name in MAKERS:
        return "%s; call said %s, '0'" % (step, target)
    if name in FAULTING:
        return "%s; call said %s, '-1'" % (step, target)
    return step


def mutate(rng, data: bytes) -> bytes:
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(5)
        if op == 0 and b:
            b[rng.randrange(len(b))] = rng.randrange(256)
        elif op == 1 and b:
            del b[rng.randrange(len(b)):][:rng.randint(1, 8)]
        elif op == 2:
            pos = rng.randint(0, len(b))
            b[pos:pos] = rng.choice([b'<', b'>', b'&', b';', b'"', b'\x00', b'\xff', b']]>', b'<!--', b'&#0;',
                                     b'&#x10FFFF;', b'&#xD800;', b'</r>', b'<r>'])
        elif op == 3 and b:
            b = b[:rng.randrange(len(b))]
        else:
            other = rng.choice(XML_TEXTS)
            b += other[rng.randrange(len(other) + 1):]
    return bytes(b)


class Program:
    """One generated program: a list of REXX steps and the slots they use."""

    SLOTS = 24

    def __init__(self, rng):
        self.rng = rng
        self.steps = []
        self.next_slot = 1
        self.recent = []  # slots given a result lately, newest last
        self.kinds = {}   # slot -> what the step that filled it gives, when it works

    # argument pickers; each returns a REXX expression
    def slot(self):
        return self.rng.randint(1, self.SLOTS)

    def new_slot(self, kind='?'):
        s = self.next_slot
        self.kinds[s] = kind
        self.next_slot = self.next_slot % self.SLOTS + 1
        self.recent = [x for x in self.recent if x != s][-7:] + [s]
        return s

    def handle(self, want=''):
        r = self.rng.random()
        fitting = [k for k, v in self.kinds.items() if v in want]
        if fitting and r < 0.6:
            return 'h.%d' % self.rng.choice(fitting)
        r = self.rng.random()
        if r < 0.55 and self.recent:
            return 'h.%d' % self.rng.choice(self.recent)
        if r < 0.85:
            return 'h.%d' % self.slot()
        k = self.slot()
        return self.rng.choice([
            "copies('00'x, 8)", "'0'", "''", "overlay('01'x, h.%d, 1)" % k, "overlay('08'x, h.%d, 1)" % k,
            "reverse(h.%d)" % k, "substr(h.%d, 2)" % k, "'&'h.%d" % k, "h.%d'x'" % k,
            "d2c(%d, 8)" % self.rng.randrange(1 << 48), "s1.self", "s1.children", "s1.parent", "s1.next",
            "s1.attributes", "s1.intsubset", "s2.last",
        ])

    def reentrant(self):
        # an expression whose REXX function acts on a handle of the program
        # (as hex: an XPath string ends at the NUL bytes handles hold); the
        # step sets hx first
        form = self.rng.choice([b'zedit(//node(), $hx, %d)', b'count(//*[zedit(., $hx, %d)])',
                                b'//@*[zedit(., $hx, %d)]'])
        return hexlit(form % self.rng.randint(1, 14))

    def expr_handle(self):
        if self.rng.random() < 0.25:
            return self.reentrant()
        if self.rng.random() < 0.4:
            return self.handle('e')
        return self.text(XPATH_TEXTS)

    def text(self, pool, mutate_p=0.25):
        data = self.rng.choice(pool)
        if self.rng.random() < mutate_p:
            data = mutate(self.rng, data)
        return hexlit(data)

    def doc_text(self, deepest=None):
        r = self.rng.random()
        if r < 0.08:
            n = self.rng.choice([255, 256, 257, 3000, 20000])
            if deepest:
                n = min(n, deepest)
            return "copies('<a>', %d)copies('</a>', %d)" % (n, n)
        if r < 0.12:
            return "copies('<a x=\"1\">', 100000)"
        if r < 0.18:
            return 'r'  # a text an earlier step produced
        return self.text(XML_TEXTS)

    def maybe(self, expr, p=0.8):
        return expr if self.rng.random() < p else ''

    def args(self, *items):
        # trailing omitted arguments are dropped, as Regina would anyway
        items = list(items)
        while items and items[-1] == '':
            items.pop()
        return ', '.join(items)

    def file(self):
        return "'%s'" % self.rng.choice(FILES)

    def fn(self, name, *items):
        return '%s(%s)' % (name, self.args(*items))

    def handles_list(self, pick):
        return [pick() for _ in range(self.rng.randint(0, 3))]

    def step(self):
        rng = self.rng
        h = lambda want='dn': self.handle(want)
        choice = rng.randrange(54)
        if choice >= 51:
            return self.newer_step(choice - 51)
        if choice == 50:
            # a tree grown to the depth limit and past it, under a node the program holds
            return "t = %s; do %d while length(t) = 8; t = XMLADDELEMENT(t, 'd'); end; h.%d = t" % (
                h(), rng.choice([100, 2999, 3005]), self.new_slot('n'))
        if choice >= 46:
            # a real node of a document the program holds, attributes and
            # namespace items included: most edits need one
            a, b = self.new_slot('s'), self.new_slot('n')
            return "h.%d = XMLFINDNODE('//node() | //@* | //namespace::*', %s); h.%d = XMLNODESETITEM(h.%d, %d)" % (
                a, h(), b, a, rng.randint(1, 12))
        ns = lambda: rng.choice(["'p=urn:p'", "'q=urn:q'", "'=x'", "'nop'", "'p='", "'xml=urn:x'"])
        if choice < 4:
            src = self.file() if rng.random() < 0.25 else ''
            letters = self.maybe(rng.choice(["'S'", "'V'", "'D'", "'SVD'", "'x'", "'DEAC'", "'XN'", "'H'"]), 0.4)
            # Under H a chain of any depth parses, and a stylesheet that
            # copies every element of it is quadratic: keep it a few
            # hundred deep, past the limit H lifts.
            text = '' if src else self.doc_text(deepest=600 if 'H' in letters else None)
            return 'h.%d = %s' % (self.new_slot('d'), self.fn('XMLPARSEXML', src, text, letters))
        if choice == 4:
            return 'h.%d = %s' % (self.new_slot('d'), self.fn(
                'XMLPARSEHTML', '', self.text(HTML_TEXTS + XML_TEXTS), self.maybe("'x'", 0.2),
                self.maybe(rng.choice(["'UTF-8'", "'ISO-8859-1'", "'bogus'", "''", "'UTF-16'"]), 0.4)))
        if choice < 9:
            stem = rng.choice(STEMS)
            harvest = ' '.join('h.%d = %s;' % (self.new_slot('n'), t) for t in
                               rng.sample(['s1.children', 's1.last', 's1.next', 's1.prev', 's1.parent',
                                           's1.attributes', 's1.intsubset', 's1.extsubset'], 2))
            return "call %s; %s" % (self.fn('XMLEXPANDNODE', stem, h()).replace('(', ' ', 1)[:-1],
                                    harvest if stem in ("'S1.'",) else '')
        if choice == 9:
            return 'r = XMLNODECONTENT(%s)' % h()
        if choice < 13:
            return 'h.%d = %s' % (self.new_slot('n'), self.fn(
                'XMLADDELEMENT', h(), self.text(NAMES, 0.1), self.maybe(self.text(SMALL_TEXTS), 0.5),
                self.maybe(rng.choice(POSITIONS), 0.4)))
        if choice == 13:
            return 'h.%d = %s' % (self.new_slot('n'), self.fn(
                'XMLADDATTRIBUTE', h(), self.text(NAMES, 0.1), self.maybe(self.text(SMALL_TEXTS), 0.7)))
        if choice == 14:
            return 'h.%d = %s' % (self.new_slot('n'), self.fn(
                'XMLADDTEXT', h(), self.text(SMALL_TEXTS), self.maybe(rng.choice(POSITIONS), 0.4)))
        if choice == 15:
            return 'h.%d = %s' % (self.new_slot('n'), self.fn(
                'XMLADDPI', h(), self.text(NAMES, 0.1), self.maybe(self.text(SMALL_TEXTS), 0.6),
                self.maybe(rng.choice(POSITIONS), 0.4)))
        if choice == 16:
            return 'h.%d = %s' % (self.new_slot('n'), self.fn(
                'XMLADDCOMMENT', h(), self.maybe(self.text(SMALL_TEXTS), 0.8), self.maybe(rng.choice(POSITIONS), 0.4)))
        if choice < 20:
            return 'h.%d = %s' % (self.new_slot('n'), self.fn('XMLADDNODE', h(), h(), self.maybe(rng.choice(POSITIONS), 0.5)))
        if choice == 20:
            return 'h.%d = XMLCOPYNODE(%s)' % (self.new_slot('n'), h())
        if choice == 21:
            return 'call ' + self.args(*(['XMLREMOVEATTRIBUTE ' + h()] +
                                         [self.text(NAMES, 0.1) for _ in range(rng.randint(0, 2))]))
        if choice == 22:
            return 'call XMLREMOVECONTENT ' + self.args(*([h()] + self.handles_list(h)))
        if choice == 23:
            return 'call XMLREMOVENODE ' + self.args(*([h()] + self.handles_list(h)))
        if choice < 26:
            return 'hx = c2x(%s); r = %s' % (h('dnscexz'), self.fn('XMLEVALEXPRESSION', self.expr_handle(), self.maybe(h(), 0.6),
                                       self.maybe(rng.choice([h('c'), "''"]), 0.3)))
        if choice < 28:
            return 'hx = c2x(%s); h.%d = %s' % (h('dnscexz'), self.new_slot('s'), self.fn('XMLFINDNODE', self.expr_handle(), self.maybe(h(), 0.6),
                                                           self.maybe(h('c'), 0.3)))
        if choice < 30:
            return 'h.%d = XMLNODESETITEM(%s, %s)' % (self.new_slot('n'), h('s'), rng.choice(ITEM_POSITIONS))
        if choice == 30:
            return 'r = XMLNODESETCOUNT(%s)' % h('s')
        if choice == 31:
            return 'h.%d = %s' % (self.new_slot('s'), self.fn('XMLNODESETADD', *([self.maybe(h('s'), 0.7)] + self.handles_list(h))))
        if choice == 32:
            return 'h.%d = %s' % (self.new_slot('c'), self.fn('XMLNEWCONTEXT', h(), *self.handles_list(ns)))
        if choice == 33:
            return 'call ' + self.args('XMLSETCONTEXT ' + rng.choice(["''", h('c')]), h(), *self.handles_list(ns))
        if choice == 34:
            return 'call ' + self.args('XMLFREECONTEXT ' + self.maybe(h('c'), 0.7))
        if choice == 35:
            return 'h.%d = XMLCOMPILEEXPRESSION(%s)' % (self.new_slot('e'), self.text(XPATH_TEXTS))
        if choice == 36:
            return 'call XMLFREEEXPRESSION ' + self.args(*([h('e')] + self.handles_list(lambda: h('e'))))
        if choice == 37:
            return 'call XMLFREE ' + self.args(*([h('s')] + self.handles_list(lambda: h('s'))))
        if choice == 38:
            return 'r = %s' % self.fn('XMLSAVEDOC', self.maybe(rng.choice(["'out.xml'", "'nodir/out.xml'", "''"]), 0.3), h('d'), self.maybe(h('x'), 0.3))
        if choice == 39:
            return 'h.%d = %s' % (self.new_slot('d'), rng.choice([
                "XMLNEWDOC()", "XMLNEWDOC('1.0', 'UTF-8')", "XMLNEWDOC('2.0', 'bogus')", "XMLNEWHTML()",
                "XMLNEWHTML('-//W3C//DTD HTML 4.01//EN', 'x.dtd')", "XMLNEWDOC(%s)" % self.text(SMALL_TEXTS)]))
        if choice == 40:
            return 'call XMLFREEDOC ' + self.args(*([h('d')] + self.handles_list(lambda: h('d'))))
        if choice == 41:
            src = self.file() if rng.random() < 0.2 else ''
            text = self.text(ZX_TEXTS, 0.15) if rng.random() < 0.3 else self.text(XSL_TEXTS, 0.15)
            return 'h.%d = %s' % (self.new_slot('x'), self.fn('XMLPARSEXSLT', src, '' if src else text))
        if choice == 42:
            sub = rng.randrange(4)
            if sub == 0:
                return 'call XMLFREESTYLESHEET ' + self.args(*([h('x')] + self.handles_list(lambda: h('x'))))
            if sub == 1:
                return 'r = XMLOUTPUTMETHOD(%s)' % h('x')
            params = []
            for _ in range(rng.randint(0, 2)):
                params += [rng.choice(["'p'", "''", "'q'"]), rng.choice(["'42'", "'true()'", "'''a'''", "'x'\"'\"",
                                                                         "''", "'1e5'"])]
            kinds = [self.maybe(rng.choice(["'u'", "'x'", "''"]), 0.3), self.maybe(rng.choice(["'u'", "''"]), 0.3)]
            style = self.file() if kinds[0] == "'u'" else h('x')
            doc = self.file() if kinds[1] == "'u'" else h('d')
            if params and not kinds[1]:
                kinds[1] = "''"
                if not kinds[0]:
                    kinds[0] = "''"
            return 'h.%d = %s' % (self.new_slot('d'), self.fn('XMLAPPLYSTYLESHEET', style, doc, *(kinds + params)))
        if choice == 43:
            sub = rng.randrange(5)
            if sub == 0:
                src = self.file() if rng.random() < 0.2 else ''
                return 'h.%d = %s' % (self.new_slot('z'), self.fn('XMLPARSESCHEMA', src, '' if src else self.text(XSD_TEXTS, 0.15)))
            if sub == 1:
                kinds = [self.maybe("'u'", 0.3), self.maybe("'u'", 0.3)]
                return 'r = %s' % self.fn('XMLVALIDATEDOC', self.file() if kinds[0] else h('zg'),
                                          self.file() if kinds[1] else h('d'), *kinds)
            if sub == 2:
                return 'call ' + self.args(*(['XMLFREESCHEMA ' + self.maybe(h('zg'), 0.8)] + self.handles_list(lambda: h('zg'))))
            if sub == 3:
                return 'call ' + self.args("XMLDUMPSCHEMA 'dump.txt'", h('z'), *self.handles_list(lambda: h('zg')))
            return 'r = XMLERROR()'
        if choice == 44:
            env = rng.choice(['XML', 'XSLT', 'XSD', 'XPATH', 'RELAXNG', 'DTD', 'SCHEMATRON'])
            pool = {'XML': XML_TEXTS, 'XSLT': XSL_TEXTS, 'XSD': XSD_TEXTS, 'XPATH': XPATH_TEXTS, 'RELAXNG': RNG_TEXTS,
                    'DTD': DTD_TEXTS, 'SCHEMATRON': SCH_TEXTS}[env]
            line = self.text(pool, 0.2)
            after = rng.choice(['', 'h.%d = XMLPARSEXML()' % self.new_slot('d'), 'h.%d = XMLPARSEXSLT()' % self.new_slot('x'),
                                'h.%d = XMLPARSESCHEMA()' % self.new_slot('z'), 'h.%d = XMLPARSEHTML()' % self.new_slot('d'),
                                'h.%d = XMLPARSERELAXNG()' % self.new_slot('g'), 'h.%d = XMLPARSEDTD()' % self.new_slot('g'),
                                'h.%d = XMLPARSESCHEMATRON()' % self.new_slot('g')])
            return "address %s %s; %s" % (env, line, after)
        sub = rng.randrange(8)
        if sub == 6:
            source = rng.choice(["'reader-records.xml'", "'reader-nodes.xml'", self.file()])
            return 'h.%d = %s' % (self.new_slot('r'), self.fn('XMLOPENREADER', source,
                                  self.maybe(rng.choice(["'S'", "'E'", "'SENA'", "'X'", "'V'"]), 0.4)))
        if sub == 7:
            # the streaming reader: nodes, records (documents), a run of them, a close
            op, reader = rng.randrange(4), h('r')
            name = rng.choice(["'entry'", "'book'", "'item'", self.text(NAMES, 0.1)])
            if op == 0:
                return 'r = %s' % self.fn('XMLREADNODE', reader, rng.choice(STEMS))
            if op == 1:
                return 'h.%d = %s' % (self.new_slot('d'), self.fn('XMLREADRECORD', reader, name,
                                      self.maybe(rng.choice(["'urn:a'", "'urn:b'", "''"]), 0.3)))
            if op == 2:
                return 'do %d while length(r) = 8; r = XMLREADRECORD(%s, %s); call XMLFREEDOC r; end' % (
                    rng.randint(1, 30), reader, name)
            return 'call XMLCLOSEREADER ' + reader
        if sub == 0:
            return 'r = %s' % self.fn('XMLGET', "'%s'" % (DEAD_URL + 'g'), self.maybe("'ty'", 0.5))
        if sub == 1:
            return 'r = %s' % self.fn('XMLPOST', "'%s'" % (DEAD_URL + 'p'), self.maybe('r', 0.5),
                                      self.maybe("'text/xml'", 0.5), self.maybe("'X-A: b'", 0.3), self.maybe("'ty'", 0.5))
        if sub == 2:
            # unload and load again: every handle the program holds goes on being passed
            return ("call XMLDROPFUNCS; call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'; "
                    "call XMLLOADFUNCS")
        if sub == 3:
            return 'r = XMLVERSION()'
        if sub == 4:
            return 'r = XMLERROR()'
        return 'h.%d = h.%d' % (self.new_slot(), self.slot())

    def newer_step(self, which):
        """Validation beyond XML Schema, canonical XML, indented saves, node sets into stems."""
        rng = self.rng
        h = lambda want='dn': self.handle(want)
        if which == 0:
            fn, pool = rng.choice([('XMLPARSERELAXNG', RNG_TEXTS), ('XMLPARSEDTD', DTD_TEXTS),
                                   ('XMLPARSESCHEMATRON', SCH_TEXTS)])
            if rng.random() < 0.5:
                src = self.file() if rng.random() < 0.3 else ''
                return 'h.%d = %s' % (self.new_slot('g'), self.fn(fn, src, '' if src else self.text(pool, 0.2)))
            kind = self.maybe("'u'", 0.3)
            return 'r = %s' % self.fn('XMLVALIDATEDOC', h('gz'), self.file() if kind else h('d'), '', kind)
        if which == 1:
            mode = self.maybe(rng.choice(["'1.0'", "'1.1'", "'e'", "'EXCLUSIVE'", "'x'", "''"]), 0.7)
            return 'r = %s' % self.fn('XMLCANONICAL', self.maybe(rng.choice(["'c14n.xml'", "'nodir/c.xml'", "''"]), 0.2),
                                      h('dns'), mode, self.maybe(rng.choice(["0", "1", "2"]), 0.5),
                                      self.maybe(rng.choice(["'p'", "'#default q'", "''"]), 0.3))
        if rng.random() < 0.3:
            return 'r = %s' % self.fn('XMLSAVEDOC', self.maybe(rng.choice(["'out.xml'", "''"]), 0.3), h('d'),
                                      self.maybe(h('x'), 0.2), rng.choice(["'I'", "'i'", "''", "'x'"]))
        stem = rng.choice(STEMS[:4] + ["'S1.T.'"])
        return 'hx = c2x(%s); r = %s' % (h('dnscexz'), self.fn(
            'XMLFINDSTEM', stem, self.expr_handle(), self.maybe(h(), 0.6), self.maybe(rng.choice([h('c'), "''"]), 0.3),
            self.maybe(rng.choice(["'H'", "'v'", "'x'"]), 0.5)))

    def render(self, count):
        lines = [
            "/* generated by tests/fuzz/fuzz.py; every step traps SYNTAX */",
            "call RxFuncAdd 'XMLLOADFUNCS', 'zarquil', 'XMLLOADFUNCS'",
            "call XMLLOADFUNCS",
            "numeric digits 20; h. = ''; s1. = ''; s2. = ''; r = ''; chk = 0",
        ]
        for n in range(1, count + 1):
            checked = self.rng.random() < 0.9
            lines.append('n = %d; signal on syntax name trap; %s' % (n, 'chk = 1; call XMLERROR' if checked else 'chk = 0'))
            lines.append(with_reason_check(self.step()))
            lines.append('step%d:' % n)
        lines += [
            "say 'FUZZ-END'",
            "exit 0",
            "trap:",
            "  if rc \\= 40 then do",
            "    say 'FUZZ-FAULT: step' n 'ended in REXX error' rc':' condition('D')",
            "    exit 9",
            "  end",
            "  if chk then if XMLERROR() == '' then do",
            "    say 'FUZZ-FAULT: step' n 'ended in error 40 without a reason in XMLERROR:' condition('D')",
            "    exit 9",
            "  end",
            "  signal value 'STEP'n",
            "said:",
            "  if chk & arg(1) == arg(2) then if XMLERROR() == '' then do",
            "    say 'FUZZ-FAULT: step' n 'answered' arg(2) 'without a reason in XMLERROR'",
            "    exit 9",
            "  end",
            "  return",
        ]
        return '\n'.join(lines) + '\n'


# Function programs the XPath expressions above call back into REXX with.
FUNCTION_PROGRAMS = {
    'zfz.rexx': "/* counts what it is given and evaluates again from inside */\n"
                "parse arg a\n"
                "signal on syntax name no\n"
                "n = XMLNODESETCOUNT(a); call XMLFREE a\n"
                "address XPATH 'count(.)'\n"
                "return n + 0\n"
                "no: return 0\n",
    'zedit.rexx': "/* from inside an evaluation: acts on a handle of the calling program */\n"
                  "/* (an XPath variable) and on the nodes the evaluation stands on     */\n"
                  "parse arg set, other, what\n"
                  "other = x2c(other)\n"
                  "signal on syntax name no\n"
                  "node = XMLNODESETITEM(set, 1)\n"
                  "select\n"
                  "  when what = 1 then call XMLFREEDOC other\n"
                  "  when what = 2 then call XMLREMOVENODE other\n"
                  "  when what = 3 then call XMLREMOVECONTENT other\n"
                  "  when what = 4 then call XMLFREECONTEXT other\n"
                  "  when what = 5 then call XMLFREE other\n"
                  "  when what = 6 then call XMLFREEEXPRESSION other\n"
                  "  when what = 7 then call XMLFREEDOC XMLAPPLYSTYLESHEET(other, node)\n"
                  "  when what = 8 then call XMLADDNODE other, node\n"
                  "  when what = 9 then call XMLSETCONTEXT '', other\n"
                  "  when what = 10 then call XMLREMOVENODE node\n"
                  "  when what = 11 then call XMLFREESTYLESHEET other\n"
                  "  when what = 12 then do; hx = c2x(other); call XMLFREE XMLFINDNODE('zedit(., $hx, 2)', node); end\n"
                  "  when what = 13 then call XMLREMOVECONTENT node\n"
                  "  otherwise call XMLADDELEMENT node, 'z', 'from inside'\n"
                  "end\n"
                  "no: return 1\n",
    'zfree.rexx': "/* tries to free what the running evaluation stands on */\n"
                  "parse arg a\n"
                  "signal on syntax name no\n"
                  "call XMLFREECONTEXT\n"
                  "no: signal on syntax name no2\n"
                  "call XMLREMOVENODE XMLNODESETITEM(a, 1)\n"
                  "no2: return 1\n",
}


def prepare_workdir(path):
    for name in os.listdir(FIXTURES):
        shutil.copy(os.path.join(FIXTURES, name), path)
    with open(os.path.join(path, 'hostile1.xml'), 'wb') as f:
        f.write(b'<!DOCTYPE r [<!ENTITY a "&a;">]>' + b'<a>' * 300 + b'&a;')
    with open(os.path.join(path, 'hostile2.xml'), 'wb') as f:
        f.write(b'\xfe\xff\x00<\x00r\x00>\xd8\x00\x00<\x00/\x00r\x00>')
    for name, text in FUNCTION_PROGRAMS.items():
        with open(os.path.join(path, name), 'w') as f:
            f.write(text)


def run_one(libdir, workroot, seed, index, steps, timeout, preload):
    rng = random.Random('%d/%d' % (seed, index))
    program = Program(rng).render(steps)
    return run_text(libdir, workroot, program, timeout, preload)


def signature(out):
    """What tells one fault from another: the sanitizer's summary line, or the fault line."""
    for line in out.splitlines():
        if line.startswith('SUMMARY:') or line.startswith('FUZZ-FAULT') or UBSAN_REPORT.search(line):
            return line
    for line in out.splitlines():  # a report cut short ("nested bug") has no summary
        if 'ERROR: AddressSanitizer:' in line:
            return line.split('ERROR: ', 1)[1].split(' address')[0]
    return 'hung' if '(hung: timed out)' in out else None


def reduce(libdir, workroot, program, timeout, preload):
    """Drops steps while the program still ends in the same fault."""
    lines = program.split('\n')
    head, body, tail = lines[:4], lines[4:], lines[4:]
    end = next(i for i, l in enumerate(body) if l.startswith("say 'FUZZ-END'"))
    body, tail = body[:end], body[end:]
    steps = [body[i:i + 3] for i in range(0, len(body), 3)]
    want = signature(run_text(libdir, workroot, program, timeout, preload)[2])
    if want is None:
        return program

    def text(chosen):
        return '\n'.join(head + [l for st in chosen for l in st] + tail)

    chunk = len(steps) // 2
    while chunk >= 1:
        i = 0
        while i < len(steps):
            trial = steps[:i] + steps[i + chunk:]
            faulty, _, out, _ = run_text(libdir, workroot, text(trial), timeout, preload)
            if faulty and signature(out) == want:
                steps = trial
            else:
                i += chunk
        chunk //= 2
    return text(steps)


def run_text(libdir, workroot, program, timeout, preload):
    work = tempfile.mkdtemp(dir=workroot)
    prepare_workdir(work)
    path = os.path.join(work, 'fuzz.rexx')
    with open(path, 'w', encoding='latin-1') as f:
        f.write(program)
    env = dict(os.environ, REGINA_ADDON_DIR=libdir, REGINA_MACROS=work, http_proxy='', HTTP_PROXY='', no_proxy='*')
    if preload:
        env['LD_PRELOAD'] = preload
    env['LD_LIBRARY_PATH'] = libdir + (':' + env['LD_LIBRARY_PATH'] if env.get('LD_LIBRARY_PATH') else '')
    try:
        done = subprocess.run(['regina', path], cwd=work, env=env, capture_output=True, timeout=timeout)
        out = done.stdout.decode('latin-1') + done.stderr.decode('latin-1')
        code = done.returncode
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b'').decode('latin-1') + (e.stderr or b'').decode('latin-1') + '\n(hung: timed out)'
        code = 'timeout'
    faulty = (code != 0 or 'FUZZ-END' not in out or 'Sanitizer' in out or UBSAN_REPORT.search(out) is not None)
    shutil.rmtree(work, ignore_errors=True)
    return faulty, code, out, program


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('libdir')
    ap.add_argument('--seed', type=int)
    ap.add_argument('--programs', type=int)
    ap.add_argument('--seconds', type=float, default=60)
    ap.add_argument('--steps', type=int, default=1000)
    ap.add_argument('--jobs', type=int, default=max(1, min(8, (os.cpu_count() or 2) // 2)))
    ap.add_argument('--timeout', type=float, default=120)
    ap.add_argument('--keep', default='.')
    ap.add_argument('--preload', default='', help='LD_PRELOAD for the interpreter (sanitizer runtimes)')
    ap.add_argument('--reduce', metavar='FILE', help='shrink a kept fault program to the steps it needs')
    opts = ap.parse_args()
    if opts.reduce:
        workroot = tempfile.mkdtemp(prefix='zq-fuzz-')
        try:
            with open(opts.reduce, encoding='latin-1') as f:
                print(reduce(os.path.abspath(opts.libdir), workroot, f.read(), opts.timeout, opts.preload), end='')
        finally:
            shutil.rmtree(workroot, ignore_errors=True)
        return 0
    seed = opts.seed if opts.seed is not None else random.SystemRandom().randrange(1 << 31)
    libdir = os.path.abspath(opts.libdir)
    bound = ('%d programs' % opts.programs) if opts.programs else ('%g seconds' % opts.seconds)
    print('fuzz: seed %d, %s of %d steps, %d at a time' % (seed, bound, opts.steps, opts.jobs), flush=True)
    start = time.monotonic()
    workroot = tempfile.mkdtemp(prefix='zq-fuzz-')
    faults = ran = 0
    try:
        with concurrent.futures.ThreadPoolExecutor(opts.jobs) as pool:
            pending = {}
            index = 0

            def more():
                if opts.programs:
                    return index < opts.programs
                return time.monotonic() - start < opts.seconds

            while True:
                while len(pending) < opts.jobs and more():
                    pending[pool.submit(run_one, libdir, workroot, seed, index, opts.steps, opts.timeout,
                                         opts.preload)] = index
                    index += 1
                if not pending:
                    break
                done, _ = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for fut in done:
                    n = pending.pop(fut)
                    ran += 1
                    faulty, code, out, program = fut.result()
                    if not faulty:
                        continue
                    faults += 1
                    keep = os.path.join(opts.keep, 'fault-%d-%d.rexx' % (seed, n))
                    with open(keep, 'w', encoding='latin-1') as f:
                        f.write(program)
                    print('fuzz: FAULT seed %d program %d (exit %s), kept as %s' % (seed, n, code, keep))
                    print('--- output\n' + out[-6000:] + '\n--- program\n' + program + '--- end', flush=True)
                if faults:
                    opts.programs = index  # finish what runs, start nothing more
    finally:
        shutil.rmtree(workroot, ignore_errors=True)
    print('fuzz: seed %d, %d programs in %.0f s, %d faulty' % (seed, ran, time.monotonic() - start, faults))
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
