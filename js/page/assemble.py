#!/usr/bin/env python3
"""Writes the converter page as one file that opens from the file system:
convert.html with the review pages' style sheet, the module nuvaudio.js and
the page's script inline, and the two WebAssembly builds (plain and SIMD) in
base64 in meta elements (a page opened from a file may fetch nothing beside
it); the page decodes the one the browser runs.

  assemble.py TEMPLATE.html PAGE.css MODULE.js PAGE.js MODULE.wasm MODULE-SIMD.wasm OUT.html
"""
import base64
import re
import sys


def main():
    template, css, module, page, wasm, simd, out = sys.argv[1:8]
    read = lambda path: open(path, encoding="utf-8").read()
    # The page's script runs in the module's own scope, in a block of its own.
    script = re.sub(r"^import .*?;\n", "", read(page), flags=re.M | re.S)
    html = read(template)
    html = html.replace("{{STYLE}}", read(css))
    html = html.replace("{{SCRIPT}}", read(module) + "\n{\n" + script + "}\n")
    meta = "".join('<meta name="%s" content="%s">\n' % (
        name, base64.b64encode(open(path, "rb").read()).decode("ascii"))
        for name, path in (("nuvaudio-wasm", wasm), ("nuvaudio-wasm-simd", simd)))
    html = html.replace("<title>", meta + "<title>", 1)
    with open(out, "w", encoding="utf-8") as f:
        f.write(html)


if __name__ == "__main__":
    main()
