#!/usr/bin/env python3
"""The tool's manual has one source, docs/nuvaudio.1.md. This script turns it
into the man page.

  manpage.py SOURCE.md OUT.1 [VERSION]   write the man page

Only the Markdown the manual uses is understood: headings (## title,
### section, #### subsection), paragraphs, indented code blocks, "* " lists,
definition lists (a line of terms, then ": text"), pipe tables, and inline
`code`, **bold** and [links](target).
"""

import re
import sys

def roff_text(text):
    """Inline Markdown to roff: escapes first, then fonts."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = re.sub(r"\[([^\]]+)\]\([^)]+\)", r"\1", text)
    text = re.sub(r"`([^`]+)`", r"\\fB\1\\fR", text)
    text = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", text)
    return text


def roff_line(text):
    """A line of output text that roff must not take for a request."""
    return "\\&" + text if text[:1] in (".", "'") else text


def literal(lines):
    out = [".PP", ".RS 4", ".nf"]
    out += [roff_line(l.replace("\\", "\\e").replace("-", "\\-")) for l in lines]
    return out + [".fi", ".RE"]


def to_man(source, version):
    lines = source.splitlines()
    out = []
    i = 0

    def block(start, indent):
        """Lines from `start` while they are blank-free and indented by `indent`."""
        j = start
        taken = []
        while j < len(lines) and lines[j].strip() and (indent == 0 or lines[j].startswith(" " * indent)):
            taken.append(lines[j].strip())
            j += 1
        return taken, j

    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
            continue
        if line.startswith("## "):
            title = line[3:].split(":")[-1].strip()  # "nuvaudio(1)"
            name, section = re.match(r"(\S+)\((\d)\)", title).groups()
            out.append('.TH %s %s "" "NuvAudio %s" "User Commands"' % (name.upper(), section, version))
            i += 1
        elif line.startswith("#### "):
            out.append(".SS " + roff_text(line[5:]))
            i += 1
        elif line.startswith("### "):
            out.append(".SH " + line[4:].upper())
            i += 1
        elif line.startswith("    "):
            code = []
            while i < len(lines) and (lines[i].startswith("    ") or
                                      (not lines[i].strip() and i + 1 < len(lines) and
                                       lines[i + 1].startswith("    "))):
                code.append(lines[i][4:])
                i += 1
            out += literal(code)
        elif line.startswith("* "):
            while i < len(lines) and lines[i].startswith("* "):
                text, i = [lines[i][2:]], i + 1
                more, i = block(i, 2)
                out += [".IP \\(bu 2", roff_text(" ".join(text + more))]
                while i + 1 < len(lines) and not lines[i].strip() and lines[i + 1].startswith("      "):
                    code = []
                    i += 1
                    while i < len(lines) and (lines[i].startswith("      ") or
                                              (not lines[i].strip() and i + 1 < len(lines) and
                                               lines[i + 1].startswith("      "))):
                        code.append(lines[i][6:])
                        i += 1
                    out += [".sp", ".RS 2", ".nf"] + [roff_line(c.replace("\\", "\\e").replace("-", "\\-"))
                                               for c in code] + [".fi", ".RE"]
                    if i + 1 < len(lines) and not lines[i].strip() and lines[i + 1].startswith("  ") \
                            and not lines[i + 1].startswith("      "):
                        more, i = block(i + 1, 2)
                        out += [".IP \"\" 2", roff_text(" ".join(more))]
                while i + 1 < len(lines) and not lines[i].strip() and lines[i + 1].startswith("* "):
                    i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                cells = [c.strip() for c in lines[i].strip().strip("|").split("|")]
                if not all(re.fullmatch(r":?-+:?", c) for c in cells):
                    rows.append(cells)
                i += 1
            for cells in rows[1:]:  # the first row is the header
                out += [".TP", roff_text(cells[0]), roff_text(" ".join(cells[1:]))]
        elif i + 1 < len(lines) and lines[i + 1].startswith(": "):
            out += [".TP", roff_text(line)]
            i += 1
            desc, i = [lines[i][2:]], i + 1
            more, i = block(i, 2)
            out.append(roff_text(" ".join(desc + more)))
        else:
            para, i = block(i, 0)
            out += [".PP", roff_text(" ".join(para))]
    return "\n".join(out) + "\n"


def main(argv):
    if len(argv) in (2, 3):
        source = open(argv[0], encoding="utf-8").read()
        open(argv[1], "w", encoding="utf-8").write(to_man(source, argv[2] if len(argv) == 3 else ""))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
