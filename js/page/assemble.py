#!/usr/bin/env python3
"""Writes the converter page as one file that opens from the file system:
convert.html with the review pages' style sheet, the module nuvaudio.js and
the page's script inline, and the WebAssembly module in base64 in a meta
element (a page opened from a file may fetch nothing beside it).

  assemble.py TEMPLATE.html PAGE.css MODULE.js PAGE.js MODULE.wasm OUT.html
"""
import base64
import re
import sys


def main():
    template, css, module, page, wasm, out = sys.argv[1:7]
    read = lambda path: open(path, encoding="utf-8").read()
    # The page's script runs in the module's own scope, in a block of its own.
    script = re.sub(r"^import .*?;\n", "", read(page), flags=re.M | re.S)
    html = read(template)
    html = html.replace("{{STYLE}}", read(css))
    html = html.replace("{{SCRIPT}}", read(module) + "\n{\n" + script + "}\n")
    meta = '<meta name="nuvaudio-wasm" content="%s">\n' % base64.b64encode(
        open(wasm, "rb").read()).decode("ascii")
    html = html.replace("<title>", meta + "<title>", 1)
    with open(out, "w", encoding="utf-8") as f:
        f.write(html)


if __name__ == "__main__":
    main()
