#!/usr/bin/env python3
"""The fenced blocks and links of the documentation pages.

doc_pages.py SOURCE OUTDIR PAGE...: writes each block marked to run (the line before its fence is
"<!-- e2e: ... -->") to OUTDIR/block-NAME-N.sh, and prints one line per fault: a block of commands
that is neither marked to run nor says why not ("<!-- not run: ... -->"; a block fenced as `text`
shows output, not commands), a relative link to a file the tree lacks, or an #anchor that names no
heading of its page. Exit status 1 when there is a fault.
"""
import os
import re
import sys

source, outdir, pages = sys.argv[1], sys.argv[2], sys.argv[3:]


def slug(heading):
    # The anchors GitHub gives headings: lower case, punctuation dropped, blanks to hyphens.
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    seen, out = {}, set()
    inside = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                inside = not inside
            m = re.match(r"^#{1,6} (.*)", line)
            if m and not inside:
                s = slug(m.group(1))
                n = seen.get(s, 0)
                seen[s] = n + 1
                out.add(s if n == 0 else f"{s}-{n}")
    return out


faults = []
for page in pages:
    rel = os.path.relpath(page, source)
    if not os.path.isfile(page):
        faults.append(f"{rel}: no such page")
        continue
    name = rel.replace("/", "_").removesuffix(".md")
    lines = open(page, encoding="utf-8").read().split("\n")
    prose = []
    i, n = 0, 0
    while i < len(lines):
        line = lines[i]
        fence = re.match(r"^\s*```(\S*)", line)
        if not fence:
            prose.append(line)
            i += 1
            continue
        start = i
        indent = len(line) - len(line.lstrip())
        i += 1
        body = []
        while i < len(lines) and not lines[i].lstrip().startswith("```"):
            body.append(lines[i][indent:] if lines[i][:indent].strip() == "" else lines[i])
            i += 1
        i += 1
        before = next((l.strip() for l in reversed(lines[:start]) if l.strip()), "")
        if before.startswith("<!-- e2e:"):
            n += 1
            with open(os.path.join(outdir, f"block-{name}-{n}.sh"), "w", encoding="utf-8") as out:
                out.write("\n".join(body) + "\n")
        elif fence.group(1) == "text" or before.startswith("<!-- not run:"):
            pass
        else:
            faults.append(f"{rel}:{start + 1}: a block of commands neither run (<!-- e2e: -->) nor "
                          f"marked <!-- not run: why -->, nor fenced as text")
    text = re.sub(r"`[^`]*`", "", "\n".join(prose))
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        file = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        if not os.path.exists(file):
            faults.append(f"{rel}: the link {target} leads to no file")
        elif anchor and file.endswith(".md") and anchor not in anchors(file):
            faults.append(f"{rel}: the link {target} names no heading of {os.path.relpath(file, source)}")

for f in faults:
    print(f)
sys.exit(1 if faults else 0)
