#!/usr/bin/env python3
"""Writes one translation source (.ts) from entries.tsv.

Usage: make_ts.py ENTRIES LANGUAGE OUTPUT   (LANGUAGE: zh or en)
"""
import sys
from xml.sax.saxutils import escape

COLUMNS = {"zh": (2, "zh_CN"), "en": (3, "en_US")}


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        ch = text[i]
        if ch == "\\":
            if i + 1 >= len(text):
                raise ValueError("dangling backslash in %r" % text)
            nxt = text[i + 1]
            if nxt == "n":
                out.append("\n")
            elif nxt == "t":
                out.append("\t")
            elif nxt == "\\":
                out.append("\\")
            else:
                raise ValueError("unknown escape \\%s in %r" % (nxt, text))
            i += 2
        else:
            out.append(ch)
            i += 1
    return "".join(out)


def read_entries(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 4:
                raise ValueError("%s:%d: expected 4 fields, found %d" % (path, number, len(fields)))
            entries.append(fields)
    return entries


def translation_of(source, cell):
    if cell == "@none":
        return None
    if cell == "@same":
        return source
    return unescape(cell)


def main():
    if len(sys.argv) != 4 or sys.argv[2] not in COLUMNS:
        sys.exit(__doc__)
    path, lang, output = sys.argv[1:]
    column, language = COLUMNS[lang]
    entries = read_entries(path)

    # Contexts in order of first appearance, entries in file order.
    contexts = {}
    for fields in entries:
        contexts.setdefault(fields[0], []).append(fields)

    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             '<TS version="2.1" language="%s">' % language]
    for name, rows in contexts.items():
        lines.append("<context>")
        lines.append("    <name>%s</name>" % escape(name))
        for fields in rows:
            source = unescape(fields[1])
            translation = translation_of(source, fields[column])
            lines.append("    <message>")
            lines.append("        <source>%s</source>" % escape(source))
            if translation is None:
                lines.append('        <translation type="unfinished"></translation>')
            else:
                lines.append("        <translation>%s</translation>" % escape(translation))
            lines.append("    </message>")
        lines.append("</context>")
    lines.append("</TS>")
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
