#!/usr/bin/env python3
"""The settings sweep; see settings_sweep.sh for its use."""
import argparse
import collections
import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_check  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURE = os.path.join(ROOT, "tests", "fixtures", "sweep")
PROJECT = "SWP"
PARTNER = "SWQ"  # the diglot's second text
LIMIT = 60  # seconds a print may take

# The common settings of --subset fast: -D ids, or id prefixes ending in "*".
FAST = [
    "ecb_pagesize", "c_doublecolumn", "s_fontsize", "s_linespacing",
    "s_margins", "s_topmargin", "s_bottommargin", "s_colgutterfactor",
    "c_includeFootnotes", "c_includeXrefs", "r_fnpos", "r_xrpos",
    "ecb_hdrleft", "ecb_hdrcenter", "ecb_hdrright", "c_rhrule",
    "c_hyphenate", "c_includeillustrations",
]

# Prints the fast subset expects to fail until the mend of their fault
# lands: (id, value) -> the fault.  Every other failure fails the sweep.
KNOWN_FAST = {}

# The page checker (scripts/page_check.py) runs on every print; a finding
# fails the print unless it is listed here, with the fault behind it, until
# the mend of that fault lands: (kind, setting) -> the fault, where setting
# is "id=value" (that print, or any print that adds that -D value), "id"
# (every value of it), "pairs#N" (that print of the settings users change
# together) or "*" (every print, the fixture's own print included).
KNOWN_FINDINGS = {
    # Heads and folio keep clear of the text.
    # Settings whose every value prints the same pages ("no-change").
    ("no-change", "c_xrColumnBottom"): "acts only where a short page's notes would reach below its last line; "
                                       "the fixture's notes all end above it (the page test XrefColumnBottom shows it)",
    # ncb: settings nothing in the job writes into the print
    ("no-change", "s_internote"): "acts only where a note of the centre column meets the one before and is "
                                  "pushed down; the fixture's two stand pages apart (the page test "
                                  "QuillsetXrefColumnSpace shows it)",
    # nca: settings that should change the print and do not
    ("no-change", "c_colorfonts"): "the fixture has no style with a colour, which only a stylesheet gives",
    ("no-change", "c_figexclwebapp"): "the fixture's web-and-app picture (loc=\"aw\") gets the media \"aw\" "
                                      "from its loc when the book is scanned and is out of every print by its "
                                      "media; the setting leaves out only a peripheral book's such picture "
                                      "whose media a user gave \"p\"",
}

# Findings that are right for a print: (kind or "*", setting) -> why.
RIGHT_FINDINGS = {
    ("short", "s_xrAboveSpace=50"): "the 50 pt asked for above the cross-references stands between the text and "
                                    "their rule (Ruth's and Jonah's first pages): no lines missing",
    ("*", "c_gridLines=true"): "a design aid: the grid's numbered lines cross the pages",
    ("*", "c_gridGraph=true"): "a design aid: graph paper with its numbers over the pages",
    ("*", "fcb_pagesPerSpread=2"): "pages imposed two a sheet: the checker reads a sheet as one page",
    ("*", "fcb_pagesPerSpread=4"): "pages imposed four a sheet: the checker reads a sheet as one page",
    ("*", "fcb_pagesPerSpread=8"): "pages imposed eight a sheet: the checker reads a sheet as one page",
    ("*", "fcb_gridOffset"): "a design aid: the grid's numbered lines cross the pages",
    ("leak", "s_ef_colgutterfactor=0"): "no gap asked for between the study notes' columns: a line of the "
                                        "first column ends where one of the second starts, and the checker "
                                        "reads their words as one",
    ("*", "s_gridMinorDivisions"): "a design aid: the grid's numbered lines cross the pages",
    # ncb: settings of the imposition, printed with two pages a sheet
    ("*", "ecb_sheetSize"): "pages imposed two a sheet: the checker reads a sheet as one page",
    ("*", "s_sheetsPerSignature"): "pages imposed two a sheet: the checker reads a sheet as one page",
    ("*", "s_foldCutMargin"): "pages imposed eight a sheet: the checker reads a sheet as one page",
    ("leak", "c_useXrefList=true"): "a listed cross-reference to a book outside the project prints the book's "
                                    "code (\"MAT\"): the fixture has no book names",
    ("leak", "fcb_filterXrefs"): "a listed cross-reference to a book outside the project prints the book's code",
    ("leak", "fcb_xRefExtListSource"): "a listed cross-reference to a book outside the project prints the book's code",
    ("overprint", "s_thumblength=100"): "a thumb tab 100 mm long reaches across the text",
    ("number", "c_xrautocallers=true"): "a cross-reference caller right after a verse number prints against it "
                                        "(\"3*\"): the checker does not read it as verse 3",
    ("number", "c_xrpageresetcallers"): "a cross-reference caller right after a verse number prints against it "
                                        "(\"3*\"): the checker does not read it as verse 3",
    ("*", "c_foldFirst"): "pages imposed eight a sheet: the checker reads a sheet as one page",
    ("number", "c_differentColLayout=true"): "Ruth in one column among books in two: the checker reads its "
                                             "pages as two columns",
    ("leak", "s_minSpace=0"): "no least space between words: words print run together",
    ("leak", "s_notespacingmax=0"): "no space allowed between the notes' words: they print run together",
    ("overprint", "s_colgutterfactor=0"): "no gap between the columns: a verse number at a right column's "
                                          "left edge touches the left column's last word",
    ("number", "s_fontsize=1"): "a 1 pt body: lines of text no taller than a point cannot be told apart "
                                "from the verse numbers beside them, so the numbers are not read in order",
    ("outside", "r_decorator=ayah"): "a verse number in the ayah sign hangs before a poetry line's start as a "
                                     "plain number does; the checker does not read \"\u06dd3\" as a number",
    ("outside", "c_decorator_endayah"): "a verse number in the ayah sign hangs before a poetry line's start as a "
                                        "plain number does (2.4 pt past the block's edge, the sign being wider); "
                                        "the checker does not read \"\u06dd3\" as a number hung there",
}

# Values not printed at all: (id, value or "*") -> why.
SKIP = {
    ("r_book", "module"): "needs a module file",
    ("ecb_sheetSize", "8.5in, 11in (Letter)"): "two A5 pages do not fit a Letter sheet: refused by the imposition",
}

# Values that change which text is printed: the print is checked for TeX
# errors and its PDF, not for the fixture's verses.  (id, value or "*") -> why.
TEXT_CHANGES = {
    ("r_book", "single"): "prints one book only",
    ("r_book_single", "true"): "prints one book only",
    ("r_book_multiple", "false"): "prints one book only",
    ("c_mainBodyText", "false"): "leaves the body text out",
    ("s_colgutterfactor", "0"): "the columns touch: the PDF's text runs across them",
    ("s_sliceLength", "*"): "prints a slice of the books",
}


# Values that need another setting to print: (id, value) -> the -D settings
# added.  The table's detail column names them.
WITH = {
    ("fcb_pagesPerSpread", "4"): ["ecb_sheetSize=320mm, 450mm (SRA3)"],
    ("fcb_pagesPerSpread", "8"): ["ecb_sheetSize=450mm, 640mm (SRA2)"],
    # settings that act only under another that the window's sensitivity
    # tables do not name ("*": with every value of the setting)
    ("s_footerposition", "*"): ["ecb_ftrcenter=Page Number"],
    ("c_pagegutter", "*"): ["s_pagegutter=10"],
    ("c_outerGutter", "*"): ["s_pagegutter=10"],
    ("s_gridMajorThick", "*"): ["c_gridLines=true"],
    ("s_gridMinorThick", "*"): ["c_gridLines=true"],
    ("fcb_gridUnits", "*"): ["c_gridLines=true"],
    # ncb: settings under a switch of their own frame (the window turns the
    # frame's widgets on together, not each by its own rule); the rule over
    # the notes follows cross-references only when footnotes are endnotes,
    # and a rule's place shows only when it is shorter than the column
    ("c_tabsOddOnly", "*"): ["c_thumbtabs=true"],
    ("c_thumbrestart", "*"): ["c_thumbtabs=true"],
    ("c_thumbrotate", "*"): ["c_thumbtabs=true"],
    ("fcb_rotateTabs", "*"): ["c_thumbtabs=true"],
    ("r_thumbText", "*"): ["c_thumbtabs=true"],
    ("s_thumbheight", "*"): ["c_thumbtabs=true"],
    ("s_thumblength", "*"): ["c_thumbtabs=true"],
    ("s_thumbtabs", "*"): ["c_thumbtabs=true"],
    ("s_xrAboveSpace", "*"): ["r_fnpos=endnote"],
    ("s_xrBelowSpace", "*"): ["r_fnpos=endnote"],
    ("s_xrIndent", "*"): ["r_fnpos=endnote", "s_xrLength=50"],
    ("s_xrLength", "*"): ["r_fnpos=endnote"],
    ("s_xrThick", "*"): ["r_fnpos=endnote"],
    ("fcb_xrHorizPosn", "*"): ["r_fnpos=endnote", "s_xrLength=50"],
    ("c_xrColumnBottom", "*"): ["r_xrpos=centre"],
    ("c_xrColumnRule", "*"): ["r_xrpos=centre"],
    ("c_xrSideAlign", "*"): ["r_xrpos=centre"],
    ("s_xrGutterWidth", "*"): ["r_xrpos=centre"],
    ("fcb_colXRside", "*"): ["r_xrpos=centre", "c_doublecolumn=false"],
    ("s_centreColWidth", "*"): ["r_xrpos=centre"],
    ("fcb_gridOffset", "*"): ["c_gridLines=true", "c_gridGraph=true"],
    ("s_gridMinorDivisions", "*"): ["c_gridLines=true", "c_gridGraph=true"],
    ("r_border", "*"): ["c_useOrnaments=true", "c_inclPageBorder=true"],
    ("c_useOrnaments", "*"): ["c_inclPageBorder=true", "r_border=pdf"],
    # (the decorations print only with ornaments on)
    ("r_sectHead", "*"): ["c_useOrnaments=true", "c_inclSectionHeader=true"],
    ("s_inclSectionScale", "*"): ["c_useOrnaments=true", "c_inclSectionHeader=true"],
    ("s_inclSectionShift", "*"): ["c_useOrnaments=true", "c_inclSectionHeader=true"],
    ("r_decorator", "*"): ["c_useOrnaments=true"],
    ("s_verseDecoratorScale", "*"): ["c_useOrnaments=true", "c_inclVerseDecorator=true"],
    ("s_verseDecoratorShift", "*"): ["c_useOrnaments=true", "c_inclVerseDecorator=true"],
    ("fcb_fnHorizPosn", "*"): ["s_fnLength=50"],
    # callers are replaced only under the caller override
    ("c_xrautocallers", "*"): ["c_xrOverride=true"],
    ("c_xrpageresetcallers", "*"): ["c_xrOverride=true"],
    # study notes print only with c_extendedFnotes; their rule's place shows
    # only when it is shorter than the column
    ("s_snAboveSpace", "*"): ["c_extendedFnotes=true"],
    ("s_snBelowSpace", "*"): ["c_extendedFnotes=true"],
    ("s_snIndent", "*"): ["c_extendedFnotes=true", "s_snLength=50"],
    ("s_snLength", "*"): ["c_extendedFnotes=true"],
    ("s_snThick", "*"): ["c_extendedFnotes=true"],
    ("fcb_snHorizPosn", "*"): ["c_extendedFnotes=true", "s_snLength=50"],
    ("s_ef_colgutterfactor", "*"): ["c_extendedFnotes=true"],
    ("s_ef_colgutteroffset", "*"): ["c_extendedFnotes=true"],
    ("s_ef_internote", "*"): ["c_extendedFnotes=true"],
    ("c_ef_verticalrule", "*"): ["c_extendedFnotes=true"],
    # cross-references from a list: the program's sample list covers verses
    # of the fixture; Strong's numbers in the text come from the Strong's list
    ("c_useXrefList", "*"): ["fcb_xRefExtListSource=sample"],
    ("c_strongsShowInText", "*"): ["c_useXrefList=true", "fcb_xRefExtListSource=strongs"],
    ("c_strongsShowAll", "*"): ["c_useXrefList=true", "fcb_xRefExtListSource=strongs"],
    ("c_strongsShowNums", "*"): ["c_useXrefList=true", "fcb_xRefExtListSource=strongs"],
    ("fcb_diglotMerge", "*"): ["c_diglot=true"],
    # a chapter label prints only with its text; a slice's length counts
    # chapters from the slice's first
    ("c_useChapterLabel", "*"): ["t_clHeading=Chapter"],
    ("s_sliceLength", "*"): ["t_sliceRef=JON 1"],
    ("fcb_filterXrefs", "*"): ["c_useXrefList=true", "fcb_xRefExtListSource=sample"],
    ("fcb_xRefExtListSource", "*"): ["c_useXrefList=true"],
    ("ecb_sheetSize", "*"): ["fcb_pagesPerSpread=2"],
    ("s_foldCutMargin", "*"): ["fcb_pagesPerSpread=8", "ecb_sheetSize=700mm, 900mm"],
    ("s_sheetsPerSignature", "*"): ["fcb_pagesPerSpread=2"],
    # nca: settings that act under another switch
    ("c_omitverseone", "*"): ["c_chapterNumber=false"],
    ("c_diglotSeparateNotes", "*"): ["c_diglot=true"],
    ("c_diglotNotesRule", "*"): ["c_diglot=true"],
    ("c_diglotJoinVrule", "*"): ["c_diglot=true"],
    ("c_diglotHeaders", "*"): ["c_diglot=true"],
    # which text's head or foot prints shows where the slot names a book
    # (a page number is the same for both texts)
    ("r_hdrCenter", "*"): ["ecb_hdrcenter=Book (\\h)"],
    ("r_ftrCenter", "*"): ["ecb_ftrcenter=Book (\\h)"],
    ("c_diglotAdjCenter", "*"): ["c_diglot=true", "ecb_ftrcenter=Page Number"],
    ("c_foldFirst", "*"): ["fcb_pagesPerSpread=8", "ecb_sheetSize=450mm, 640mm (SRA2)", "s_sheetsPerSignature=2"],
    ("c_inclPageBorder", "*"): ["c_useOrnaments=true", "r_border=pdf"],
    ("c_borderPageWide", "*"): ["c_useOrnaments=true", "c_inclPageBorder=true", "c_pagegutter=true",
                                "s_pagegutter=10"],
    ("c_inclSectionHeader", "*"): ["c_useOrnaments=true", "r_sectHead=legacy"],
    ("c_inclEndOfBook", "*"): ["c_useOrnaments=true"],
    ("c_inclTitleBorders", "*"): ["c_useOrnaments=true"],
    ("c_inclVerseDecorator", "*"): ["c_useOrnaments=true", "r_decorator=file"],
    ("c_decorator_endayah", "*"): ["c_useOrnaments=true", "c_inclVerseDecorator=true"],
    ("c_ef_showCallers", "*"): ["c_extendedFnotes=true"],
    ("c_differentColLayout", "*"): ["t_differentColBookList=RUT"],
    ("c_fnautocallers", "*"): ["c_fnOverride=true"],
    ("c_mirrorpages", "*"): ["ecb_hdrleft=Page Number", "ecb_hdrcenter=-empty-"],
    # the fallback font sets only the characters named, in a font of its
    # own; the spot-colour tolerance acts in the "Spot" output format on
    # the colours near the spot colour (the fixture's picture)
    ("c_useFallbackFont", "*"): ["t_missingChars=Y", "bl_fontExtraR=TeX Gyre Pagella|Regular|false|false|"],
    ("s_spotColorTolerance", "*"): ["fcb_outputFormat=Spot", "col_spotColor=rgb(40,110,40)"],
}


def lookup(table, wid, value):
    return table.get((wid, value)) or table.get((wid, "*")) or ([] if table is WITH else None)


def finding_reason(kind, wid, value, defines=()):
    """Why a page checker's finding of a print is expected (or None): a row
    for the swept setting's value, for the setting, for every print, or for
    any -D value the print adds (a switch the setting needs, say)."""
    settings = ["%s=%s" % (wid, value), wid]
    for d in defines:
        settings += [d, d.split("=", 1)[0]]
    settings.append("*")
    for table in (KNOWN_FINDINGS, RIGHT_FINDINGS):
        for setting in settings:
            why = table.get((kind, setting)) or table.get(("*", setting))
            if why:
                return why
    return None


# ---- what a setting needs to act -------------------------------------------

def sensitivities():
    """The window's own sensitivity tables (vellumix/windowlogic/uilevels.cpp):
    per widget id, the (-D id, value) pairs that make it sensitive: a check
    box on (off for the table of non-sensitivities), or a radio group's
    member chosen."""
    path = os.path.join(ROOT, "vellumix", "windowlogic", "uilevels.cpp")
    with open(path, encoding="utf-8") as f:
        src = f.read()
    out = {}
    for table, on in (("kSensitivities", "true"), ("kNonSensitivities", "false")):
        m = re.search(r"const std::vector<SensitivityRule> %s = \{(.*?)\n\};" % table, src, re.S)
        if not m:
            continue
        # each rule: {"key", {"widget", ...}, {{"member", {"widget", ...}}, ...}},
        for rule in re.finditer(r'\{"(\w+)",\s*\{([^{}]*)\},\s*\{((?:[^{}]|\{[^{}]*\{[^{}]*\}\})*)\}\}', m.group(1)):
            key, plain, members = rule.groups()
            for w in re.findall(r'"([^"]+)"', plain):
                out.setdefault(w, []).append((key, on))
            for mem in re.finditer(r'\{"(\w+)",\s*\{([^{}]*)\}\}', members):
                value = mem.group(1)[len(key) + 1:]
                for w in re.findall(r'"([^"]+)"', mem.group(2)):
                    if on == "true":
                        out.setdefault(w, []).append((key, value))
    return out


def prerequisites(wid, value, sens, ids):
    """The -D settings a print of wid=value adds so that the setting acts:
    the switches it needs (and theirs, in turn)."""
    need, todo, seen = [], [wid], set()
    # a radio member's own widget id: r_fnpos_column for r_fnpos=column
    if re.match(r"r_[^_]+$", wid):
        todo.append("%s_%s" % (wid, value))
    while todo:
        w = todo.pop()
        for key, val in sens.get(w, []):
            if key in seen or key == wid or key not in ids:
                continue
            seen.add(key)
            need.append("%s=%s" % (key, val))
            todo.append(key)
    return need


# ---- the settings and their values -------------------------------------

def keymap_ids():
    """The -D ids of the key map with their section/option, in map order."""
    _, ids = page_check.keymap()
    return {wid: keys[0] for wid, keys in ids.items()}


def fmt_number(x):
    return ("%.4f" % x).rstrip("0").rstrip(".")


def ui_values(glade, initial):
    """Per UI id: ("values", [...]) or ("skip", why)."""
    root = ET.parse(glade).getroot()
    objects = {o.get("id"): o for o in root.iter("object") if o.get("id")}

    def prop(obj, name):
        for p in obj.findall("property"):
            if p.get("name") == name:
                return p.text or ""
        return None

    out = {}
    radios = {}
    for oid, obj in objects.items():
        cls = obj.get("class")
        if cls == "GtkRadioButton":
            m = re.match(r"(r_[^_]+)_(.+)", oid)
            if m:
                radios.setdefault(m.group(1), []).append(m.group(2))
        elif cls in ("GtkCheckButton", "GtkToggleButton", "GtkSwitch"):
            out[oid] = ("values", ["true", "false"])
        elif cls == "GtkSpinButton":
            adj = objects.get(prop(obj, "adjustment") or "")
            if adj is None:
                out[oid] = ("skip", "no range in the UI definition")
                continue
            lo = float(prop(adj, "lower") or 0)
            hi = float(prop(adj, "upper") or 0)
            start = initial.get(oid, prop(adj, "value") or lo)
            vals = []
            for v in (lo, float(start), hi):
                t = fmt_number(v)
                if t not in vals:
                    vals.append(t)
            out[oid] = ("values", vals)
        elif cls in ("GtkComboBoxText", "GtkComboBox"):
            items = [i.get("id") or (i.text or "") for i in obj.iter("item")]
            if not items and prop(obj, "model"):
                store = objects.get(prop(obj, "model"))
                col = prop(obj, "id-column") or prop(obj, "entry-text-column") or "0"
                if store is not None:
                    for row in store.iter("row"):
                        for c in row.findall("col"):
                            if c.get("id") == col:
                                items.append(c.text or "")
            if items:
                out[oid] = ("values", items)
            else:
                out[oid] = ("skip", "its values are filled in at run time")
    for group, members in radios.items():
        out[group] = ("values", members)
    return out


def cases(build, subset, patterns):
    with open(os.path.join(ROOT, "data", "initialvalues.json"), encoding="utf-8") as f:
        initial = json.load(f)
    values = ui_values(os.path.join(build, "bin", "vellumix.glade"), initial)
    res = []
    for wid, key in keymap_ids().items():
        if wid not in values:
            continue  # not a choice: text, font, colour, path
        if re.match(r"r_[^_]+_", wid):
            continue  # a radio member: its group is swept
        if subset == "fast" and wid not in FAST:
            continue
        if patterns and not any(re.search(p, wid) or re.search(p, key) for p in patterns):
            continue
        kind, vals = values[wid]
        if kind == "skip":
            res.append((wid, key, "", "skip", vals))
            continue
        for v in vals:
            why = lookup(SKIP, wid, v)
            res.append((wid, key, v, "skip" if why else "run", why or ""))
    return res


# ---- the fixture's verses ------------------------------------------------

def letters(text):
    text = unicodedata.normalize("NFKC", text).lower()
    return "".join(c for c in text if c.isalpha())


def words_of(usfm):
    body = re.sub(r"\\[a-z0-9+]+\*?", " ", usfm)
    return [w for w in (letters(w) for w in body.split()) if w]


def fixture_verses():
    """(reference, first words, last words, runs of words) of every verse,
    letters only."""
    verses = []
    prj = os.path.join(FIXTURE, PROJECT)
    for name in sorted(os.listdir(prj)):
        if not name.upper().endswith(".SFM"):
            continue
        with open(os.path.join(prj, name), encoding="utf-8") as f:
            text = f.read()
        book = name[2:5]
        chapter = "0"
        for m in re.finditer(r"\\(c|v) (\d+)\s*((?:(?!\\[cv] ).)*)", text, flags=re.S):
            if m.group(1) == "c":
                chapter = m.group(2)
                continue
            # A note's caller follows the word before it: the first words
            # are taken before the verse's first note, the last after its last.
            parts = [words_of(p) for p in re.split(r"\\(?:f|x|fig) .*?\\(?:f|x|fig)\*", m.group(3), flags=re.S)]
            head = parts[0] if len(parts[0]) >= 2 else words_of(re.sub(r"\\(f|x|fig) .*?\\\1\*", " ", m.group(3)))
            tail = parts[-1] if len(parts[-1]) >= 2 else head
            # Its runs of three words within a part: a verse whose lines the
            # PDF's text interleaves with the other column's keeps most of them.
            runs = ["".join(p[i:i + 3]) for p in parts for i in range(len(p) - 2)]
            if len(head) >= 2:
                verses.append(("%s %s:%s" % (book, chapter, m.group(2)), "".join(head[:3]), "".join(tail[-3:]), runs))
    return verses


# ---- one print -------------------------------------------------------------

def find_pdf(prj):
    best = None
    for dirpath, _, files in os.walk(os.path.join(prj, "local")):
        for n in files:
            if n.endswith(".pdf") and ".prepress." not in n and "diff" not in n:
                p = os.path.join(dirpath, n)
                if best is None or os.path.getmtime(p) > os.path.getmtime(best):
                    best = p
    return best


def first_tex_error(prj):
    for dirpath, _, files in os.walk(os.path.join(prj, "local")):
        for n in sorted(files):
            if not n.endswith(".log"):
                continue
            with open(os.path.join(dirpath, n), encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            for i, l in enumerate(lines):
                if l.startswith("! "):
                    nxt = lines[i + 1].strip() if i + 1 < len(lines) else ""
                    return (l + " " + nxt).strip()
    return ""


def run_print(exe, tree, defines, env):
    """(result, seconds, detail); defines: the print's -D values."""
    cmd = [exe, "-P", "-q", "-p", tree, PROJECT, "--logfile", "none"]
    for d in defines:
        cmd += ["-D", d]
    wid = defines[0].split("=", 1)[0] if defines else None
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=LIMIT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        return "timeout", time.monotonic() - start, "longer than %d s" % LIMIT
    secs = time.monotonic() - start
    text = out.decode("utf-8", "replace")
    prj = os.path.join(tree, PROJECT)
    err = first_tex_error(prj)
    if err:
        return "tex-error", secs, err
    pdf = find_pdf(prj)
    if proc.returncode != 0 or not pdf:
        lines = [l for l in text.splitlines() if l.strip()]
        said = [l for l in lines if re.match(r"(Status|Error|Not printed|PDF finishing failed)\b", l)]
        last = said[0] if said else lines[-1] if lines else ""
        # A value the settings checks refuse before typesetting, named with
        # its setting: what an unworkable value is meant to give.
        if proc.returncode == 5 and wid and wid in text:
            said = [l for l in lines if wid in l]
            return "refused", secs, said[0] if said else last
        return "no-pdf", secs, "exit %d: %s" % (proc.returncode, last)
    return "printed", secs, pdf


def tex_log(prj):
    for dirpath, _, files in os.walk(os.path.join(prj, "local")):
        for n in sorted(files):
            if n.endswith(".log"):
                return os.path.join(dirpath, n)
    return None


def fixture_books():
    """The fixture's books in print order (its configuration's book list)."""
    prj = os.path.join(FIXTURE, PROJECT)
    with open(os.path.join(prj, "shared", "vellumix", "Default", "vellumix.cfg"), encoding="utf-8") as f:
        order = re.search(r"^booklist = (.*)$", f.read(), re.M).group(1).split()
    files = {n[2:5]: os.path.join(prj, n) for n in os.listdir(prj) if n.upper().endswith(".SFM")}
    return [files[b] for b in order if b in files]


def page_findings(pdf, tree, defines):
    """The page checker's findings on a print: (page, kind, detail)."""
    prj = os.path.join(tree, PROJECT)
    books, partner = fixture_books(), []
    if any(d == "c_diglot=true" for d in defines):
        partner = [os.path.join(tree, PARTNER, os.path.basename(b).replace(PROJECT, PARTNER)) for b in books]
    args = argparse.Namespace(pdf=pdf, books=books, partner_books=partner, define=list(defines),
                              log=tex_log(prj), parlocs=None,
                              config=os.path.join(prj, "shared", "vellumix", "Default", "vellumix.cfg"),
                              only=None, summary=False)
    if args.log:
        cand = os.path.splitext(args.log)[0] + ".parlocs"
        args.parlocs = cand if os.path.exists(cand) else None
    return page_check.Checker(args).run()


def signature(pdf):
    """What a print shows: its pages, its words and their boxes, and its
    pages rendered small (rules, pictures and shading are no words)."""
    got = subprocess.run(["pdftotext", "-bbox", "-enc", "UTF-8", pdf, "-"], capture_output=True)
    text = "\n".join(l for l in got.stdout.decode("utf-8", "replace").splitlines() if "<page" in l or "<word" in l)
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-gray", "-r", "36", pdf, os.path.join(tmp, "p")], capture_output=True)
        digest = hashlib.sha256()
        for n in sorted(os.listdir(tmp)):
            with open(os.path.join(tmp, n), "rb") as f:
                digest.update(f.read())
    return text + "\n" + digest.hexdigest()


def other_pdfs(prj, main):
    """The print's PDFs beside its main one (a separate cover, a
    difference PDF, imposed sheets): what they show counts in the print's
    signature too.  The prepress copy is the main PDF before finishing."""
    out = []
    for dirpath, _, files in os.walk(os.path.join(prj, "local")):
        for n in sorted(files):
            p = os.path.join(dirpath, n)
            if n.endswith(".pdf") and ".prepress." not in n and os.path.abspath(p) != os.path.abspath(main):
                out.append(p)
    return sorted(out)


def missing_verses(pdf, verses, rtl=False):
    got = subprocess.run(["pdftotext", "-enc", "UTF-8", pdf, "-"], capture_output=True)
    text = got.stdout.decode("utf-8", "replace")
    if rtl:  # right-to-left lines give their words last first
        text = "\n".join(" ".join(reversed(l.split())) for l in text.splitlines())
    page = letters(text)
    def found(head, tail, runs):
        return head in page or tail in page or (runs and 3 * sum(r in page for r in runs) >= len(runs))
    return [v[0] for v in verses if not found(*v[1:])]


# ---- the settings users change together -------------------------------------

# The settings a user changes together, with the values tried; the whole
# sweep prints a covering array of them: every pair of values of two of
# them is printed at least once.
TOGETHER = [
    ("ecb_pagesize", ["148mm, 210mm (A5)", "210mm, 297mm (A4)", "8.5in, 11in (Letter)", "6in, 9in (Trade)"]),
    ("c_doublecolumn", ["true", "false"]),
    ("s_fontsize", ["9", "10", "12"]),
    ("s_linespacing", ["12", "13", "15"]),
    ("s_margins", ["8", "12", "18"]),
    ("c_includeFootnotes", ["true", "false"]),
    ("r_fnpos", ["normal", "column", "endnote"]),
    ("c_includeXrefs", ["true", "false"]),
    ("r_xrpos", ["below", "blend", "centre"]),
    ("c_hyphenate", ["true", "false"]),
    ("c_includeillustrations", ["true", "false"]),
    ("ecb_hdrcenter", ["Page Number", "-empty-", "Reference Range"]),
    ("ecb_ftrcenter", ["-empty-", "Page Number"]),
    ("c_useChapterLabel", ["false", "true"]),
    ("c_marginalverses", ["false", "true"]),
    ("c_diglot", ["false", "true"]),
]


def covering_array(factors, seed=8119):
    """Rows (one value per factor) such that every pair of values of two
    factors is in a row: greedy, each row the best of a few candidates
    built value by value, from a fixed seed (the same rows every run)."""
    import random
    rnd = random.Random(seed)
    n = len(factors)
    todo = {(i, a, j, b) for i in range(n) for j in range(i + 1, n)
            for a in range(len(factors[i][1])) for b in range(len(factors[j][1]))}
    rows = []
    while todo:
        best, gain = None, -1
        for _ in range(30):
            order = list(range(n))
            rnd.shuffle(order)
            row = [None] * n
            for i in order:
                def score(a):
                    return sum(1 for j in range(n) if row[j] is not None and
                               ((min(i, j), a if i < j else row[j], max(i, j), row[j] if i < j else a) in todo))
                vals = list(range(len(factors[i][1])))
                rnd.shuffle(vals)
                row[i] = max(vals, key=score)
            g = sum(1 for i in range(n) for j in range(i + 1, n) if (i, row[i], j, row[j]) in todo)
            if g > gain:
                best, gain = row, g
        rows.append(best)
        todo -= {(i, best[i], j, best[j]) for i in range(n) for j in range(i + 1, n)}
    return [["%s=%s" % (factors[i][0], factors[i][1][v]) for i, v in enumerate(r)] for r in rows]


# ---- the sweep ---------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(prog="settings_sweep.sh")
    ap.add_argument("build")
    ap.add_argument("patterns", nargs="*")
    ap.add_argument("-j", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--subset", choices=["fast", "pairs"])
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_intermixed_args()
    build = os.path.abspath(a.build)
    exe = os.path.join(build, "bin", "vellumix")
    sens, ids = sensitivities(), keymap_ids()
    # (id, section/option, value, run or skip, why, -D values)
    todo = []
    if a.subset != "pairs":
        for wid, key, v, what, why in cases(build, a.subset, a.patterns):
            defines = ["%s=%s" % (wid, v)] + lookup(WITH, wid, v) + prerequisites(wid, v, sens, ids)
            todo.append((wid, key, v, what, why, defines))
    if a.subset in (None, "pairs") and not a.patterns:
        for n, row in enumerate(covering_array(TOGETHER), 1):
            todo.append(("pairs#%d" % n, "", "; ".join(row), "run", "", row))
    if a.list:
        for wid, key, v, what, why, defines in todo:
            extra = [d for d in defines[1:] if not wid.startswith("pairs")]
            print("%-28s %-32s %s%s%s" % (wid, key, v, "  (skip: %s)" % why if what == "skip" else "",
                                          "  with " + ", ".join(extra) if extra else ""))
        print("%d prints" % sum(1 for t in todo if t[3] == "run"))
        return 0
    for tool in (exe, shutil.which("pdftotext")):
        if not tool or not os.access(tool, os.X_OK):
            print("settings_sweep: %s is missing" % (tool or "pdftotext"), file=sys.stderr)
            return 2

    work = tempfile.mkdtemp(prefix="settings_sweep.")
    env = dict(os.environ)
    env.setdefault("VELLUMIX_DATA", os.path.join(ROOT, "data"))
    env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    env["LC_ALL"] = "C.UTF-8"
    verses = fixture_verses()

    # One print first with the fixture's own settings: its print folder (the
    # macro format, the converted books) is the start of every other print.
    base = os.path.join(work, "base")
    shutil.copytree(FIXTURE, base)
    result, secs, detail = run_print(exe, base, [], env)
    lost = missing_verses(detail, verses) if result == "printed" else []
    if result != "printed" or lost:
        print("settings_sweep: the fixture itself does not print: %s %s" %
              (result, detail if result != "printed" else "missing " + ", ".join(lost)))
        print("the print is in " + base)
        return 1
    base_found = [f for f in page_findings(detail, base, []) if not finding_reason(f[1], "", "")]
    if base_found:
        print("settings_sweep: the fixture's own print has page findings:")
        for page, kind, det in base_found:
            print("  p%d: %s: %s" % (page, kind, det))
        print("the print is in " + base)
        return 1
    os.remove(detail)

    lock = threading.Lock()
    counter = iter(range(1, len(todo) + 1))
    signatures = {}  # id -> {value: signature}

    def one(case):
        wid, key, value, what, why, defines = case
        if what == "skip":
            return case, "skip", 0.0, why
        with lock:
            n = next(counter)
        tree = os.path.join(work, "p%04d" % n)
        shutil.copytree(base, tree, symlinks=True)
        result, secs, detail = run_print(exe, tree, defines, env)
        pairs = wid.startswith("pairs")
        if result == "printed":
            pdf = detail
            reason = None if pairs else lookup(TEXT_CHANGES, wid, value)
            rtl = (wid, value) == ("fcb_textDirection", "rtl")
            lost = [] if reason else missing_verses(pdf, verses, rtl)
            found = [f for f in page_findings(pdf, tree, defines)
                     if not finding_reason(f[1], wid, "*" if pairs else value, defines)]
            if not pairs:
                sig = signature(pdf) + "".join(
                    "\n%s\n%s" % (os.path.basename(p), signature(p))
                    for p in other_pdfs(os.path.join(tree, PROJECT), pdf))
                with lock:
                    signatures.setdefault(wid, {})[value] = sig
            if lost:
                result, detail = "text-missing", "missing " + ", ".join(lost[:6]) + (
                    " and %d more" % (len(lost) - 6) if len(lost) > 6 else "")
            elif found:
                kinds = collections.Counter(k for _, k, _ in found)
                result = "page-findings"
                detail = ", ".join("%s %d" % kv for kv in sorted(kinds.items())) + ": " + "; ".join(
                    "p%d %s" % (pg, det) for pg, _, det in found[:4])
            else:
                result, detail = "ok", ("verses not checked: " + reason) if reason else ""
                extra = [d for d in defines[1:] if not pairs]
                if extra:
                    detail = "with -D " + ", ".join(extra)
        if result == "ok" or not a.keep:
            shutil.rmtree(tree, ignore_errors=True)
        else:
            detail += " [kept in %s]" % tree
        return case, result, secs, detail

    rows = []
    print("%-26s %-34s %-13s %6s  %s" % ("setting", "value", "result", "sec", "detail"), flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.j)) as pool:
        # A setting whose every value prints the same pages (with the
        # switches it needs on) changes nothing, unless the list of
        # settings that do not reach the print names it; judged once its
        # last value is printed.
        quiet = not_printed()
        left = collections.Counter(c[0] for c in todo)
        for case, result, secs, detail in pool.map(one, todo):
            wid, key, value = case[:3]
            known = a.subset == "fast" and KNOWN_FAST.get((wid, value))
            if known and result not in ("ok", "refused", "skip"):
                detail = "known fault (%s): %s" % (known, detail)
            rows.append((wid, value, result, secs, detail, bool(known)))
            print("%-26s %-34s %-13s %6.1f  %s" % (wid, value[:34], result, secs, detail[:300]), flush=True)
            left[wid] -= 1
            sigs = signatures.get(wid, {})
            if left[wid] or len(sigs) < 2 or len(set(sigs.values())) > 1 or wid in quiet:
                continue
            # only a row of its own excuses a setting that changes nothing
            # (not one that excuses every finding of its prints)
            why = KNOWN_FINDINGS.get(("no-change", wid))
            if why:
                rows.append((wid, "(all)", "no-change", 0.0, "known: " + why, True))
                continue
            rows.append((wid, "(all)", "no-change", 0.0, "every value prints the same pages", False))
            print("%-26s %-34s %-13s %6.1f  %s" % (wid, "(all)", "no-change", 0.0,
                                                   "every value prints the same pages"), flush=True)
    if not a.keep or all(r[2] in ("ok", "refused", "skip") for r in rows):
        shutil.rmtree(work, ignore_errors=True)

    counts = {}
    for r in rows:
        counts[r[2]] = counts.get(r[2], 0) + 1
    good = ("ok", "refused", "skip")
    unexpected = [r for r in rows if r[2] not in good and not r[5]]
    print("\n" + ", ".join("%s: %d" % kv for kv in sorted(counts.items())) +
          "; unexpected failures: %d" % len(unexpected))
    passed = sum(1 for r in rows if r[2] != "skip" and r not in unexpected)
    print("%d passed, %d failed, %d skipped" %
          (passed, len(unexpected), counts.get("skip", 0)))
    return 1 if unexpected else 0


def not_printed():
    """The settings that do not reach the print, with why
    (docs/settings-not-printed.md: a table of `id` | why)."""
    out = {}
    path = os.path.join(ROOT, "docs", "settings-not-printed.md")
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\| `([^`]+)` \| (.+?) \|\s*$", line)
                if m:
                    out[m.group(1)] = m.group(2)
    return out


if __name__ == "__main__":
    sys.exit(main())
