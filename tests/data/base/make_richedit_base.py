#!/usr/bin/env python3
# Writes richedit_base.otb next to this script (run by hand; the .otb is committed).
# A base as a Windows rich-edit control stores its texts: RTF with \ansicpg1251, Cyrillic as \'hh.
import struct
def le(v): return struct.pack('<i', v)
def sf(size, chars, pad=b'\0'):
    b = bytes([len(chars)]) + chars
    return (b + pad*size)[:size]
c = lambda s: s.encode('cp1251')
def rtf(s):
    body = ''.join("\\'%02x" % b if b >= 0x80 else chr(b) for b in s.encode('cp1251'))
    return ("{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049{\\fonttbl{\\f0\\fswiss\\fcharset204{\\*\\fname Arial;}Arial CYR;}}\r\n"
            "\\viewkind4\\uc1\\pard\\f0\\fs20 " + body + "\\par\r\n}\r\n\0").encode('ascii')
hdr = sf(129, c('Проверочная база'), b'\xcc') + sf(129, c('Механика')) + sf(129, c('Учитель')) + sf(129, c('1.0')) + sf(129, c('mech.hlp'))
hdr += b'\xcc\xcc\xcc' + b''.join(le(v) for v in (5, 3, 30, 10, 60, 2)) + b'\x01' + b'\xcc\xcc\xcc'
assert len(hdr) == 676
def q(t, r): x = rtf(t); return b'\x01' + le(len(x)) + bytes([r]) + x
def a(t, s=b'', d=b''): x = rtf(t); return b'\x02' + le(len(x)) + sf(64, s) + sf(64, d) + x
data = hdr + q('Что измеряют в ньютонах?', 1) + a('Массу', b'mass', c('Масса тела')) + a('Силу', b'force', c('Сила')) \
     + q('Единица работы — это…', 0) + a('джоуль') + a('ватт')
open(__import__('os').path.join(__import__('os').path.dirname(__file__), 'richedit_base.otb'), 'wb').write(data)
print(len(data))
