#!/usr/bin/env python3
"""Writes a LaTeX document from one of the program's own help sources.

  manual_tex.py cmdref|keys SOURCE OUTPUT.tex letter|a4

cmdref: the command reference (help mark-up, one "# word section" topic per
command); keys: the keyboard reference (sections, then key<TAB>action lines).
The build typesets the result with pdflatex.
"""
import re
import sys

# Characters LaTeX reads as commands. The Computer Modern fonts (no font
# encoding package: nothing is generated at build time) lack some of them in
# the roman face; the typewriter face has every ASCII character at its code.
ROMAN = {
    "\\": r"$\backslash$", "{": r"\{", "}": r"\}", "$": r"\$", "&": r"\&",
    "#": r"\#", "^": r"\^{}", "_": r"\_", "%": r"\%", "~": r"\~{}",
    "<": r"$<$", ">": r"$>$", "|": r"$|$",
}
MONO_SPECIAL = set("\\{}$&#^_%~<>|")


def ascii_only(s):
    # anything outside ASCII the fonts lack: a visible marker
    return "".join(c if ord(c) < 128 else "?" for c in s)


def esc(s):
    return ascii_only("".join(ROMAN.get(c, c) for c in s))


def tt(s):
    body = "".join(r"\symbol{%d}" % ord(c) if c in MONO_SPECIAL else c for c in s)
    return r"\texttt{" + ascii_only(body) + "}"


INLINE = re.compile(r'<@([a-z0-9]{3})="(.*?)">')


def inline(s):
    out = []
    pos = 0
    for m in INLINE.finditer(s):
        out.append(esc(s[pos:m.start()]))
        kind, val = m.group(1), m.group(2)
        if kind in ("lit", "opt", "var", "mth", "inp", "url", "cmd"):
            out.append(tt(val))
        elif kind in ("itl",):
            out.append(r"\emph{" + esc(val) + "}")
        elif kind in ("bld", "hd1"):
            out.append(r"\textbf{" + esc(val) + "}")
        elif kind == "bib":
            out.append(esc(val.split(";")[0]))
        elif kind in ("ref", "xrf"):
            out.append(tt(val))
        elif kind == "fig":
            out.append(r"\emph{(figure: " + esc(val) + ")}")
        else:
            out.append(esc(val))
        pos = m.end()
    out.append(esc(s[pos:]))
    return "".join(out)


def preamble(title, paper):
    return "\n".join([
        r"\documentclass[11pt,%s]{article}" % ("a4paper" if paper == "a4" else "letterpaper"),
        # the PDF's page size follows the paper, not pdfTeX's default
        r"\pdfpagewidth=\paperwidth",
        r"\pdfpageheight=\paperheight",
        r"\setlength{\parindent}{0pt}",
        r"\setlength{\parskip}{4pt}",
        r"\title{%s}" % esc(title),
        r"\date{}",
        r"\begin{document}",
        r"\maketitle",
        "",
    ])


def cmdref(lines):
    out = [preamble("vemzo command reference", PAPER)]
    code = False
    indent = False
    for raw in lines:
        line = raw.rstrip("\n")
        if code:
            if line.strip() == "</code>":
                out.append(r"\end{verbatim}")
                code = False
            else:
                out.append(line)
            continue
        if line.startswith("##"):
            continue
        if line.startswith("# "):
            parts = line[2:].split(None, 1)
            word = parts[0]
            section = parts[1] if len(parts) > 1 else ""
            out.append(r"\subsection*{%s\hfill{\normalsize\normalfont %s}}" % (tt(word), esc(section)))
            continue
        stripped = line.strip()
        if stripped == "<code>":
            out.append(r"\begin{verbatim}")
            code = True
        elif stripped == "<indent>":
            out.append(r"\begin{quote}")
            indent = True
        elif stripped == "</indent>":
            out.append(r"\end{quote}")
            indent = False
        elif stripped == "":
            out.append("")
        else:
            out.append(inline(line) + (r"\\" if indent else ""))
    if code:
        out.append(r"\end{verbatim}")
    if indent:
        out.append(r"\end{quote}")
    out.append(r"\end{document}")
    return out


def keys(lines):
    out = [preamble("vemzo keyboard reference", PAPER)]
    in_table = False
    for raw in lines:
        line = raw.rstrip("\n")
        if line.startswith("##") or not line.strip():
            continue
        if line.startswith("# "):
            if in_table:
                out.append(r"\end{tabular}")
            out.append(r"\section*{%s}" % esc(line[2:]))
            out.append(r"\begin{tabular}{@{}p{0.3\textwidth}p{0.65\textwidth}@{}}")
            in_table = True
            continue
        key, _, what = line.partition("\t")
        out.append(r"\textbf{%s} & %s \\" % (esc(key), esc(what)))
    if in_table:
        out.append(r"\end{tabular}")
    out.append(r"\end{document}")
    return out


if __name__ == "__main__":
    if len(sys.argv) != 5 or sys.argv[1] not in ("cmdref", "keys") or sys.argv[4] not in ("letter", "a4"):
        sys.exit(__doc__)
    PAPER = sys.argv[4]
    with open(sys.argv[2], encoding="utf-8") as f:
        src = f.readlines()
    doc = cmdref(src) if sys.argv[1] == "cmdref" else keys(src)
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write("\n".join(doc) + "\n")
