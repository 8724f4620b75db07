#!/usr/bin/env python3
"""page_check.py: what a reader of a print sees at once, page by page.

    page_check.py PDF [--books FILE...] [--partner-books FILE...]
                  [--config CFG] [-D ID=VALUE...]
                  [--log LOG] [--parlocs FILE] [--only KIND,...] [--summary]

Reads the PDF's words with their boxes (pdftotext -bbox), the books it was
printed from (USFM), the configuration it was printed with (vellumix.cfg,
with the -D values of the run on top, as `vellumix -D` takes them), the
XeTeX log and the paragraph-location file beside the job's .tex file (the
log's name with .parlocs, unless --parlocs names it).  Prints one line per
finding, "p<N>: <kind>: <detail>" (p0: not tied to a page), and exits 1 when
there is one, 0 when there is none, 2 on a usage or reading error.

The kinds:
  leak       a word that is none of the books' or the configuration's texts
             nor a label of the package: TeX printed as text ("plus 16384sp",
             "12.0pt", "\\foo")
  overprint  a word printed over another
  outside    a word or the note rule past the paper's edge, or a word
             beside the text block where no margin material was asked for
             (a verse number hung before a poetry line at the block's edge
             is the package's own)
  touch      the head or the folio touching the text
  columns    a full two-column page whose columns end more than 1 pt apart
             (not a diglot's, nor a chapter's last before its page break; a
             picture lower than a column's last line ends the column)
  short      a page left two lines or more short (not before a heading that
             moved on with its text, nor at a book's end), above its notes
             on a page with notes; not a page the log names as one whose
             next lines, which may not part, need more than the room it
             leaves ("quillset: page N stops R above its notes: ... need at
             least H ...", H over R)
  lastpage   a book whose last page (the last holding any of its text)
             holds only a few lines; a page with only its heads after a
             book's text
  number     a verse or chapter number that does not read as the source's
             (in reading order, right to left included)
  note       a note caller without its note on the page or set twice on it,
             or notes out of their callers' order (cross-references in a
             column of their own are notes there, not the columns' words,
             in the order of their callers down the page); a note on a
             page of another book than its own (cross-references gone on
             from a book's last page to the next book's first)
  noterule   the first note line nearer its rule than the space the
             settings leave under the rule (and at least 1.5 pt)
  overfull   an "Overfull \\vbox ... while \\output is active" in the log

Without --books, leak (words) and number are not judged; without --log,
overfull is not.
"""
import argparse
import collections
import copy
import json
import os
import re
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfpages import (CALLER, CALLERS, MM, PX, blank_rows, caller_runs, line_groups, norm_number,  # noqa: E402
                      note_rules, rasters, read_images, read_parlocs, read_words, short_pages)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ("leak", "overprint", "outside", "touch", "columns", "short", "lastpage", "number", "note", "noterule",
         "overfull")

# Words the package itself prints whatever the books and the configuration
# hold (its labels and the names of its header choices).
LABELS = {"contents", "table", "of", "page", "chapter", "psalm", "continued", "introduction", "notes"}

# TeX's own words: a glue's stretch or shrink, a dimension with its unit, a
# control word.
DIMEN = r"[-+]?\d+(?:\.\d+)?(?:pt|sp|bp|dd|cc|mm|cm|in|pc|em|ex|truept)"
TEX_WORD = re.compile(r"\\[A-Za-z@]{2,}|^" + DIMEN + r"$|^\d+sp|^[-+]?\d+\.\d+pt|^[-+]?\d+(?:\.\d+)?fill?l?$")
GLUE_AFTER = re.compile(r"^(?:" + DIMEN + r"|[-+]?\d+(?:\.\d+)?fil+|\d+sp)")


# ---- the configuration -------------------------------------------------------

def keymap():
    """From the key map (docs/settings.md): per section/option its default,
    and per -D id the section/options it sets."""
    defaults, ids = {}, collections.defaultdict(list)
    section = None
    with open(os.path.join(ROOT, "docs", "settings.md"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"### \[(.+)\]", line)
            if m:
                section = m.group(1)
                continue
            m = re.match(r"\| `([^`]+)` \| `([^`]+)` \| [^|]* \| ([^|]*) \|", line)
            if section and m:
                key = section + "/" + m.group(1)
                defaults[key] = m.group(3).strip()
                ids[m.group(2)].append(key)
    return defaults, ids


class Settings:
    """A configuration's values (section/option), with -D values on top."""

    def __init__(self, cfg=None, overrides=()):
        self.defaults, self.ids = keymap()
        self.values = {}
        self.texts = []
        if cfg:
            section = None
            with open(cfg, encoding="utf-8", errors="replace") as f:
                for line in f:
                    s = line.strip()
                    if s.startswith("[") and s.endswith("]"):
                        section = s[1:-1]
                    elif "=" in s and section:
                        k, v = s.split("=", 1)
                        self.values[section + "/" + k.strip()] = v.strip()
                        self.texts.append(v)
        for item in overrides:
            wid, _, value = item.partition("=")
            for key in self.ids.get(wid, []):
                self.values[key] = value
            self.texts.append(value)

    def get(self, key):
        return self.values.get(key, self.defaults.get(key, ""))

    def on(self, key):
        return self.get(key).lower() in ("true", "1", "yes")

    def number(self, key, fallback):
        m = re.match(r"\s*([-\d.]+)", self.get(key))
        try:
            return float(m.group(1)) if m else fallback
        except ValueError:
            return fallback


# ---- the books ---------------------------------------------------------------

def letters_runs(text):
    """The runs of letters of a text, lowercased (marks and digits apart)."""
    text = unicodedata.normalize("NFKC", text).lower()
    out, cur = [], []
    for c in text:
        if c.isalpha():
            cur.append(c)
        elif unicodedata.category(c).startswith("M") and cur:
            continue  # a vowel point or accent within a word
        elif cur:
            out.append("".join(cur))
            cur = []
    if cur:
        out.append("".join(cur))
    return out


class Books:
    """What the books print: their words, and per book its verse and chapter
    numbers in order ("v12", "c2")."""

    def __init__(self, paths):
        self.words = set()
        self.numbers = []  # (book, [tokens])
        self.note_refs = collections.defaultdict(set)  # a note's reference as printed -> its kinds (f, x, ...)
        self.ref_books = collections.defaultdict(set)  # a note's reference as printed -> the books with such a note
        for p in paths:
            with open(p, encoding="utf-8-sig", errors="replace") as f:
                text = f.read()
            self.words.update(letters_runs(text.replace("\\", " ")))
            m = re.match(r"\s*\\id\s+(\w+)", text)
            book = m.group(1) if m else os.path.basename(p)
            for mm in re.finditer(r"\\(f|fe|x|ef|ex)\s+\S+\s+\\(?:fr|xo)\s+([^\\]+)", text):
                self.note_refs[norm_number(mm.group(2).strip())].add(mm.group(1))
                self.ref_books[norm_number(mm.group(2).strip())].add(book)
            seq = []
            marks = list(re.finditer(r"\\(c|v)\s+(\d+[a-z]?(?:[-\u2013,]\d+[a-z]?)?)", text))
            for i, mm in enumerate(marks):
                end = marks[i + 1].start() if i + 1 < len(marks) else len(text)
                own = re.sub(r"\\[a-z0-9+]+\*?", " ", text[mm.end():end]).strip()
                num = verse_number(mm.group(2))
                # a chapter's number, its first verse's and an empty verse's
                # may print no number
                optional = mm.group(1) == "c" or num == "1" or not own
                seq.append((mm.group(1) + num, optional))
            self.numbers.append((book, seq))

    def known(self, run, joined):
        return run in self.words or run in joined


def verse_number(t):
    """A verse number as the checker compares it: its digits and range
    (a verse part's letter, or a note caller set against the number, "1p",
    left off)."""
    return re.sub(r"[a-z]+", "", norm_number(t))


def is_numeral(t):
    return bool(re.fullmatch(r"\d+[a-z]?(?:[-\u2013]\d+[a-z]?)?", norm_number(t)))


# ---- the page model ------------------------------------------------------------

class Page:
    def __init__(self, n, size, words):
        self.n, (self.w, self.h), self.words = n, size, words
        self.inside = 0  # words within the text block (heads and folio apart)


def geometry(st, pw, ph, page):
    """The text block (left, top, right, bottom) of a page, from the
    configuration (millimetres; the gutter on the binding side)."""
    side = st.number("paper/margins", 12) * MM
    top = st.number("paper/topmargin", 16) * MM
    bottom = ph - st.number("paper/bottommargin", 14) * MM
    left, right = side, pw - side
    if st.on("paper/ifaddgutter"):
        g = st.number("paper/gutter", 0) * MM
        outer = st.on("paper/ifoutergutter")
        odd = page % 2 == 1
        if odd != outer:
            left += g
        else:
            right -= g
    return left, top, right, bottom


def hoverlap(a, b):
    return min(a.x1, b.x1) - max(a.x0, b.x0)


def voverlap(a, b):
    return min(a.y1, b.y1) - max(a.y0, b.y0)


def column_foot(col, body_h):
    """The baseline of a column's lowest line.  A line of words set
    smaller than the text alone (an empty verse's number, raised) stands on
    the baseline that words of their size have where they stand in a line
    of the text's words higher in the column (a caption under a picture
    has no such words: its own baseline counts)."""
    base = lambda w: w.y1 - 0.2 * w.h
    foot = max(base(w) for w in col)
    low = max(col, key=lambda w: w.y1)
    text = [w for w in col if abs(w.h - body_h) < 0.3]
    if abs(low.h - body_h) < 0.3 or any(w.y0 < low.y1 and w.y1 > low.y0 for w in text):
        return foot
    drops = []
    for w in col:
        if abs(w.h - low.h) < 0.3 and w.y1 < low.y0:
            beside = [t for t in text if t.y0 <= w.y1 <= t.y1]
            if beside:
                drops.append(base(min(beside, key=lambda t: t.y1 - w.y1)) - w.y1)
    if not drops:
        return foot
    drops.sort()
    return max(foot, low.y1 + drops[len(drops) // 2])


class Checker:
    def __init__(self, args):
        self.args = args
        self.findings = []
        self.st = Settings(args.config, args.define or [])
        self.books = Books(args.books or [])
        self.partner = Books(getattr(args, "partner_books", None) or [])
        self.books.words |= self.partner.words
        for k, v in self.partner.note_refs.items():
            self.books.note_refs[k] |= v
        for k, v in self.partner.ref_books.items():
            self.books.ref_books[k] |= v
        self.page_books, self.end_books = {}, {}
        self.foreign = set()  # the pages with a note of another book found by its reference
        self.joined = " ".join(sorted(self.books.words | set(r for t in self.st.texts for r in letters_runs(t))
                                      | LABELS | initial_words()))
        self.only = set(args.only.split(",")) if args.only else set(KINDS)

    def add(self, page, kind, detail):
        if kind in self.only:
            self.findings.append((page, kind, detail))

    def run(self):
        sizes, words = read_words(self.args.pdf)
        by_page = collections.defaultdict(list)
        for w in words:
            by_page[w.page].append(w)
        pages = [Page(i + 1, sizes[i], by_page.get(i + 1, [])) for i in range(len(sizes))]
        heights = collections.Counter(round(w.h, 1) for w in words)
        self.body_h = heights.most_common(1)[0][0] if heights else 10.0
        scripts = collections.Counter(script(w.text) for w in words if abs(w.h - self.body_h) < 0.3)
        self.script = scripts.most_common(1)[0][0] if scripts else None
        self.two = self.st.on("paper/columns") or self.st.on("document/ifdiglot")
        self.rtl = self.st.get("document/ifrtl").lower() in ("true", "rtl")
        parlocs = read_parlocs(self.args.parlocs) if self.args.parlocs else {}
        self.books_of_pages(len(pages), parlocs)
        glyphs = {}
        images = read_images(self.args.pdf, glyphs)
        for p in pages:
            p.images = images.get(p.n, [])
            p.glyphs = glyphs.get(p.n, [])
        bottoms, pitches = {}, []
        seqs = collections.defaultdict(list)  # column (diglot side) -> [(page, token)]
        with tempfile.TemporaryDirectory() as tmp:
            for n, r in rasters(self.args.pdf, len(pages), tmp):
                p = pages[n - 1]
                # (the head rule stands above the text block)
                top = geometry(self.st, p.w, p.h, p.n)[1]
                rule = next(iter(note_rules(r.rules(), p.words, p.h, self.body_h, top, self.rtl,
                                            self.books.note_refs)), None)
                p.notes_top = rule[0] * PX if rule else None
                # (the picture of the page ends at the paper's edge: a rule
                # drawn past it ends there)
                if rule and (rule[2] * PX < 1 or rule[3] * PX > p.w - 1):
                    self.add(p.n, "outside", "the note rule runs past the paper's edge (%.0f to %.0f pt)" % (
                        rule[2] * PX, rule[3] * PX))
                if rule:
                    self.rule_gap(p, r, rule)
                if p.notes_top is None:
                    p.notes_top = self.notes_by_size(p)
                if p.notes_top == p.h and not self.st.on("notes/iffootnoterule"):
                    p.notes_top = self.notes_without_rule(p, top)
                self.page(p, bottoms, pitches, seqs)
        if "short" in self.only and parlocs:
            unfit = self.unfit_next()
            for page, lines, head in short_pages(len(pages), bottoms, pitches, parlocs):
                if not head and page not in unfit:
                    self.add(page, "short", "%.1f lines short" % lines)
        if parlocs:
            self.last_pages(pages, parlocs, pitches)
            self.carried_to_another_book()
        if self.books.numbers:
            for col, seq in seqs.items():
                self.numbers(seq, col)
        if self.args.log:
            self.overfull(self.args.log)
        self.findings.sort(key=lambda f: (f[0], KINDS.index(f[1])))
        return self.findings

    def rule_gap(self, p, r, rule):
        """The first note line under the note rule (its ink, past the rule's
        own antialiased rows) no nearer than the space the settings leave
        under the rule, and than the 1.5 pt the package keeps where they
        leave less.  The rule over the
        notes at the foot takes the footnotes' space (the cross-references'
        where the footnotes are endnotes), the rule over endnotes that of
        the first kind set at the end: the smaller counts, as a page's
        rule may be either.  (Two pixels are given: the rule's antialiased
        edge and a letter's top each may take one.)"""
        fn_end = self.st.get("notes/fnpos").lower() == "endnote"
        xr_end = self.st.get("notes/xrpos").lower() == "endnote"
        fn = self.st.number("notes/belownoterulespace", 0)
        xr = self.st.number("notes/belowxrefrulespace", 0)
        spaces = [xr if fn_end else fn]
        if fn_end or xr_end:
            spaces.append(fn if fn_end else xr)
        space = max(1.5, min(spaces))
        gap = self.rows_under_rule(r, rule, int(space / PX) + 2) * PX
        if gap < space - 2 * PX:
            self.add(p.n, "noterule", "the first note line %.1f pt under its rule (at least %.1f pt)" % (gap, space))

    @staticmethod
    def rows_under_rule(r, rule, most):
        """The rows without ink under a rule (blank_rows), a vertical rule
        that starts at it left out: ink running on down for 8 pt in a
        pixel column (a rule between two sets of notes side by side; no
        letter of a note is that tall)."""
        top, bottom, x0, x1 = rule
        run = int(8 / PX)
        if bottom + run >= r.h:
            return blank_rows(r, rule, +1, most)
        vertical = [x for x in range(x0, x1) if all(r.ink[y * r.w + x] for y in range(bottom + 1, bottom + 1 + run))]
        if not vertical:
            return blank_rows(r, rule, +1, most)
        ink = bytearray(r.ink)
        for y in range(bottom + 1, min(r.h, bottom + 1 + most)):
            for x in vertical:
                ink[y * r.w + x] = 0
        clean = copy.copy(r)
        clean.ink = bytes(ink)
        return blank_rows(clean, rule, +1, most)

    def text_word(self, w):
        """Whether a word is one of the text's: of its size and in its
        script."""
        return abs(w.h - self.body_h) < 0.3 and script(w.text) == self.script

    def notes_by_size(self, p):
        """The top of a page's notes where no rule shows where they start
        (a rule of no length or thickness, one thicker or shorter than a
        rule, or one indented past the notes' words): the lines at the foot
        of the text block set wholly smaller than the text, one of them
        holding a note's reference; the page's height for none."""
        left, top, right, bottom = geometry(self.st, p.w, p.h, p.n)
        small = lambda w: w.h < self.body_h - 0.3
        block = []
        for g in reversed(line_groups([w for w in p.words if top <= (w.y0 + w.y1) / 2 <= bottom],
                                      tol=0.5 * self.body_h)):
            # (a word of another script in a note may stand in a taller
            # box; a caption above the notes stands apart from them, or
            # away from the block's edge where every line of notes starts)
            if 2 * sum(map(small, g)) <= len(g) or any(self.text_word(w) for w in g):
                break
            if (right - max(w.x1 for w in g) if self.rtl else min(w.x0 for w in g) - left) > 1.5 * self.body_h:
                break
            if block and min(w.y0 for w in block[-1]) - max(w.y1 for w in g) > 0.8 * max(w.h for w in g):
                break
            block.append(g)
        ref = re.compile(r"\d+[:.]\d+[:.]?")
        if not any(ref.fullmatch(norm_number(w.text)) or norm_number(w.text) in self.books.note_refs
                   for g in block for w in g):
            return p.h
        return min(w.y0 for g in block for w in g) - 0.5

    # -- one page ------------------------------------------------------------

    def page(self, p, bottoms, pitches, seqs):
        ws = p.words
        if not ws:
            return
        body_h = self.body_h
        left, top, right, bottom = geometry(self.st, p.w, p.h, p.n)
        mid_y = lambda w: (w.y0 + w.y1) / 2
        head = [w for w in ws if mid_y(w) < top]
        foot = [w for w in ws if mid_y(w) > bottom]
        body = [w for w in ws if top <= mid_y(w) <= bottom]
        notes = [w for w in body if mid_y(w) > p.notes_top]
        body = [w for w in body if mid_y(w) <= p.notes_top]
        # (cross-references in a column of their own: not the text's words,
        # but notes on their callers' page)
        strip = set(map(id, self.xref_column(body, left, right, p.n)))
        side_notes = [w for w in body if id(w) in strip]
        body = [w for w in body if id(w) not in strip]
        p.inside = len(body) + len(notes) + len(side_notes)
        self.leaks(p, ws)
        self.overprint(p, ws)
        # Beside the text block: margin material only where it was asked for
        # (a verse number hung before a line that starts at the block's edge
        # is the package's way with a poetry line's number).
        margin_ok = self.st.on("document/marginalverses") or self.st.on("thumbtabs/ifthumbtabs")
        for w in ws:
            if w.x0 < -0.5 or w.x1 > p.w + 0.5 or w.y0 < -0.5 or w.y1 > p.h + 0.5:
                self.add(p.n, "outside", "past the paper's edge: %s" % w.text)
            elif not margin_ok and (w.x0 < left - 1.5 or w.x1 > right + 1.5) and not self.hung(w, ws, left, right):
                what = "verse number hangs" if is_numeral(w.text) and w.h < 0.85 * self.body_h else "word"
                self.add(p.n, "outside", "%s %.1f pt beside the text block: %s" % (
                    what, max(left - w.x0, w.x1 - right), w.text))
        # Head and folio clear of the text.
        for zone, name in ((head, "head"), (foot, "folio")):
            for z in zone:
                for b in body + notes + side_notes:
                    if hoverlap(z, b) > 0 and voverlap(z, b) > -0.2:
                        self.add(p.n, "touch", "%s %s %.1f pt into the text's %s" % (
                            name, z.text, voverlap(z, b) + 0, b.text))
                        break
                else:
                    continue
                break
        if not body:
            return
        text_words = [w for w in body if abs(w.h - body_h) < 0.3]
        if text_words:
            bottoms[p.n] = (max(w.y1 for w in body), p.notes_top if notes else None)
        # Columns: by the middle of the text block (a diglot's beside a
        # cross-reference column's strip: by the middle of what is left).
        mid = (left + right) / 2
        if self.st.get("notes/xrpos").lower() == "centre" and self.st.on("document/ifdiglot"):
            mid += self.diglot_strip_shift(p.n)
        cols = [[w for w in body if self.side(w, body, mid) == 0], [w for w in body if self.side(w, body, mid) == 1]] \
            if self.two else [body]
        lines_per_col = []
        for col in cols:
            lines = line_groups([w for w in col if abs(w.h - body_h) < 0.3])
            for a, b in zip(lines, lines[1:]):
                pitches.append(round(b[0].y1 - a[0].y1, 1))
            lines_per_col.append(lines)
        p.lines = sum(len(l) for l in lines_per_col)
        # a column's foot: the baseline of its lowest word (a caption's
        # under a picture included; the boxes reach a fifth of their height
        # below the baseline)
        p.foots = [column_foot(col, body_h) if col else None for col in cols]
        # (a picture standing lower than a column's last line, within the
        # text block and above the notes, ends that column; on a page with
        # pictures the lines' feet are their glyphs' own baselines, which a
        # picture ending a column stands on)
        if p.glyphs:
            p.foots = [max(self.baseline(w, p.glyphs) for w in col) if col else None for col in cols]
        for ci, col in enumerate(cols):
            if p.foots[ci] is None:
                continue
            x0, x1 = (left, right) if len(cols) == 1 else ((left, mid) if ci == 0 else (mid, right))
            low = [b[3] for b in p.images if x0 <= (b[0] + b[2]) / 2 <= x1 and b[1] >= top - 1
                   and b[3] <= min(bottom, p.notes_top) + 1]
            p.foots[ci] = max([p.foots[ci]] + low)
        self.collect_numbers(p, cols, seqs, mid)
        self.notes(p, body, notes, side_notes, mid)

    @staticmethod
    def baseline(w, glyphs):
        """The baseline of a word: of the glyphs drawn within its box, the
        lowest (else a fifth of its height above its box's foot)."""
        ys = [y for x, y in glyphs if w.x0 - 0.5 <= x <= w.x1 and w.y0 <= y <= w.y1]
        return max(ys) if ys else w.y1 - 0.2 * w.h

    def diglot_strip_shift(self, n):
        """How far a diglot's texts' middle stands from the text block's
        beside the cross-references' strip: the strip (the column, its
        gutter's half and half a column gap) on the left (side 1, or no
        side), right (2), binding (3: left on odd pages) or outer side
        (4)."""
        # (half a column gap taken as 6 pt: the middle need only fall in the
        # gap between the texts)
        strip = self.st.number("notes/xrcentrecolwidth", 60) + self.st.number("notes/xrguttermargin", 2) / 2 + 6
        side = self.st.get("notes/xrcolside")
        on_left = side not in ("2", "3", "4") or (side != "2" and ((n % 2 == 1) == (side != "4")))
        return strip / 2 if on_left else -strip / 2

    def xref_column(self, body, left, right, n=1):
        """The words of the cross-references' own column: the words set
        smaller than the text within the column between the two columns
        (its width centred in the text block), or within the strip at the
        side of one column that no line of text reaches (a word wider than
        a narrow column starts in it); none where the cross-references
        stand elsewhere.  A verse number standing before its line is the
        text's."""
        if self.st.get("notes/xrpos").lower() != "centre":
            return []
        width = self.st.number("notes/xrcentrecolwidth", 60)
        # (a diglot's texts are one column's rows: the strip stands beside
        # them, on the side the setting gives the page, and holds nothing
        # but notes, which may be set as large as a side's text)
        if self.st.on("document/ifdiglot"):
            band = (left - 1.5, left + width + 1) if self.diglot_strip_shift(n) > 0 else (right - width - 1, right + 1.5)
            return [w for w in body if self.verse_text(w, body) is None and band[0] <= w.x0 <= band[1] - 1]
        if self.two:
            mid = (left + right) / 2
            bands = [(mid - width / 2 - 1, mid + width / 2 + 1)]
        else:
            text = [w for w in body if self.text_word(w)]
            bands = [b for b, free in (((left - 1.5, left + width + 1), all(w.x0 > left + width for w in text)),
                                       ((right - width - 1, right + 1.5), all(w.x1 < right - width for w in text)))
                     if free]
        return [w for w in body if w.h < self.body_h - 0.3 and self.verse_text(w, body) is None
                and any(b0 <= w.x0 <= b1 - 1 for b0, b1 in bands)]

    def verse_text(self, w, ws):
        """The word of text a verse number stands before in its line (after
        it in reading order: right of it, left of it in right-to-left text),
        no further than half a line's height away; None for no verse number
        or none such."""
        if not (is_numeral(w.text) and w.h < 0.85 * self.body_h):
            return None
        gap = lambda t: (w.x0 - t.x1) if self.rtl else (t.x0 - w.x1)
        # (the text may be set in another size than the commonest: a
        # diglot's side)
        near = [t for t in ws if 1.15 * w.h < t.h <= 1.6 * self.body_h and not is_numeral(t.text)
                and voverlap(w, t) > 0 and -0.5 <= gap(t) <= 0.5 * self.body_h]
        return min(near, key=gap, default=None)

    def hung(self, w, ws, left, right):
        """Whether a word beside the text block is a verse number hung
        before a line of text that starts at the block's edge (left of it,
        right of it in right-to-left text)."""
        t = self.verse_text(w, ws)
        if t is None:
            return False
        return t.x1 <= right + 1.5 if self.rtl else t.x0 >= left - 1.5

    def side(self, w, body, mid):
        """The column (0 left, 1 right) of a word of a two-column page: by
        its middle, and a verse number by the text it stands before (a
        number hung before a line of the right column stands over the
        gap)."""
        t = self.verse_text(w, body)
        return 0 if ((t or w).x0 + (t or w).x1) / 2 < mid else 1

    def leaks(self, p, ws):
        for g in line_groups(ws, tol=1.5):
            skip = False
            for i, w in enumerate(g):
                if skip:
                    skip = False
                    continue
                t = w.text
                nxt = g[i + 1].text if i + 1 < len(g) else ""
                glue = t in ("plus", "minus") and GLUE_AFTER.match(nxt)
                if glue or (t not in ("plus", "minus") and TEX_WORD.search(t)):
                    self.add(p.n, "leak", "TeX printed as text: %s" % " ".join(x.text for x in g[max(0, i - 1):i + 3]))
                    skip = bool(glue)
                    continue
                if not self.books.words:
                    continue
                if re.fullmatch(r"[ivxlcdm]+\.?", t.lower()):
                    continue  # a roman folio
                for run in letters_runs(t):
                    # (right-to-left words may come letters last first)
                    if len(run) >= 3 and run not in self.joined and run[::-1] not in self.joined:
                        self.add(p.n, "leak", "a word of no book nor setting: %s" % t)
                        break

    def overprint(self, p, ws):
        ws = sorted((w for w in ws if w.h < 2 * self.body_h), key=lambda w: w.x0)
        for i, a in enumerate(ws):
            for b in ws[i + 1:]:
                if b.x0 > a.x1 - 0.5:
                    break
                # (the boxes' cores: lines set close share their boxes' edges)
                if hoverlap(a, b) > 0.5 and voverlap(a, b) > 0.4 * min(a.h, b.h):
                    self.add(p.n, "overprint", "%s printed over %s" % (a.text, b.text))

    # -- numbers ---------------------------------------------------------------

    def collect_numbers(self, p, cols, seqs, mid):
        """The verse numbers (numerals smaller than the text, level with a
        line of text) and chapter numbers (numerals taller than two thirds
        of a line more than the text) of the page, in reading order: column
        by column (from the right in right-to-left text), line by line."""
        body_h = self.body_h
        diglot = self.st.on("document/ifdiglot")
        order = list(reversed(cols)) if self.rtl and len(cols) == 2 else cols
        # A verse number's place in its line: in reading order; numbers
        # before the line's first word (marginal verses: two verses that
        # start on one line stand one above the other there) come first,
        # from the top.
        def along(w, line=()):
            before = line and (w.x0 >= max(t.x1 for t in line) - 0.5 if self.rtl
                               else w.x1 <= min(t.x0 for t in line) + 0.5)
            return (0, round(w.y0, 1), 0) if before else (1, 0, -w.x0 if self.rtl else w.x0)
        # Blocks down the page: a picture or a heading across both columns
        # (a band no word of either column enters, or a word over the gap
        # between the columns, but a verse number hung into the gap before
        # its line) ends one; a block is read column by column.
        cuts = []
        if len(cols) == 2 and not diglot:
            words = sorted((w for c in cols for w in c), key=lambda w: w.y0)
            low = None
            for w in words:
                if low is not None and w.y0 - low > 1.5 * body_h:
                    cuts.append((low + w.y0) / 2)
                if w.x0 < mid - 2 and w.x1 > mid + 2 and w.h <= 1.6 * body_h and self.verse_text(w, words) is None:
                    cuts.append((w.y0 + w.y1) / 2)
                low = w.y1 if low is None else max(low, w.y1)
        bounds = [float("-inf")] + sorted(cuts) + [float("inf")]
        own_h = [collections.Counter(round(w.h, 1) for w in col).most_common(1)[0][0] if col else self.body_h
                 for col in order]
        for (b0, b1), (ci, col) in [((b0, b1), (ci, col)) for b0, b1 in zip(bounds, bounds[1:])
                                    for ci, col in enumerate(order)]:
            # (a diglot's sides may be set in two sizes: each is read with
            # its own)
            body_h = own_h[ci] if diglot else self.body_h
            col = [w for w in col if b0 <= (w.y0 + w.y1) / 2 < b1]
            text = [w for w in col if abs(w.h - body_h) < 0.3]
            key = (ci if not self.rtl else len(order) - 1 - ci) if diglot else 0
            # (a dropped chapter numeral stands beside the lines it opens:
            # it is read before the first of them, the first line level
            # with it none of whose words, verse numbers included, stands
            # over or under it; the line above may reach into its box,
            # whose top stands high over the figure in some fonts.  With no
            # such line, before the line whose baseline is about a line
            # below the numeral's top)
            found = []
            # (a verse number is read with the line of text it overlaps
            # most: raised, it also reaches into the line above where the
            # lines are set close)
            lines = line_groups(text, tol=1.5)
            for w in col:
                if is_numeral(w.text) and w.h < 0.85 * body_h:
                    over, g = max(((max(voverlap(w, t) for t in g), g) for g in lines), key=lambda x: x[0],
                                  default=(0, None))
                    if over > 0:
                        found.append((min(t.y1 for t in g), 1, along(w, g), "v" + verse_number(w.text)))
                    elif self.before_caller(w, col, body_h):
                        # (a verse of a note alone: its line holds its
                        # number and the note's caller)
                        found.append((w.y1, 1, along(w), "v" + verse_number(w.text)))
                if w.h > 1.6 * body_h and is_numeral(w.text):
                    beside = [min(t.y1 for t in g) for g in lines if voverlap(w, g[0]) > 0 and not any(
                        hoverlap(w, t) > 0 for t in col if t is not w and g[0].y0 <= (t.y0 + t.y1) / 2 <= g[0].y1)]
                    found.append((min(beside) - 0.01 if beside else w.y0 + 0.5 * body_h, 0, (0, 0, 0),
                                  "c" + verse_number(w.text)))
            for _, _, _, tok in sorted(found):
                seqs[key].append((p.n, tok))

    def before_caller(self, w, col, body_h):
        """Whether a small numeral stands before a note's caller in its
        line (after it in reading order), no further than a line's height
        away."""
        gap = lambda c: (w.x0 - c.x1) if self.rtl else (c.x0 - w.x1)
        return any(CALLER.fullmatch(c.text) and c.h < 0.8 * body_h and voverlap(w, c) > 0.5 * min(w.h, c.h)
                   and -0.5 <= gap(c) <= body_h for c in col)

    def numbers(self, seq, col):
        """Each number printed must be the source's next one, past numbers
        that may print none (a chapter's, its verse 1's, an empty verse's).
        A number that is the one a verse or two further on is a number left
        out (the finding is the one left out); a number that is neither is a
        wrong one, unless it and the number after it are the source's a
        little further on: the reading then goes on from there (one finding
        for the jump)."""
        books = self.partner if col == 1 and self.partner.numbers else self.books
        src = [t for _, s in books.numbers for t in s]
        if not any(tok[0] == "v" for _, tok in seq):
            src = [t for t in src if t[0][0] == "c"]  # no verse numbers printed
        name = lambda t: ("chapter " if t[0] == "c" else "verse ") + t[1:]
        pos = 0
        for k, (page, tok) in enumerate(seq):
            i = pos
            while i < len(src) and src[i][1] and src[i][0] != tok:
                i += 1
            if i < len(src) and src[i][0] == tok:
                pos = i + 1
                continue
            if tok[0] == "c" and not any(t == tok for t, _ in src):
                continue  # a big numeral that is no chapter number
            want = src[i][0] if i < len(src) else ""
            ahead = [t for t, _ in src[i + 1:i + 4]]
            if tok in ahead and tok[1:] != want[1:][::-1]:
                for t in [want] + ahead[:ahead.index(tok)]:
                    if not dict(src).get(t, True):
                        self.add(page, "number", "%s left out" % name(t))
                pos = i + 1 + ahead.index(tok) + 1
                continue
            nxt = seq[k + 1][1] if k + 1 < len(seq) else None
            jump = next((j for j in range(i + 1, min(len(src), i + 80))
                         if src[j][0] == tok and (nxt is None or nxt in [t for t, _ in src[j + 1:j + 4]])), None)
            if jump is not None and tok[1:] != want[1:][::-1]:
                self.add(page, "number", "%s follows %s: the numbers between are not read" % (
                    name(tok), name(src[i - 1][0]) if i else "the start"))
                pos = jump + 1
                continue
            self.add(page, "number", "%s where the source has %s" % (name(tok), want[1:] or "none"))
            pos = i + 1

    # -- notes -----------------------------------------------------------------
    def notes_without_rule(self, p, top):
        """Where the notes of a page printed without a rule over them begin:
        the first line under the text block's lowest line of body type (a
        line most of whose words are of body height) that runs from the
        block's edge, or the page's foot when there is none."""
        bottom = geometry(self.st, p.w, p.h, p.n)[3]
        inside = [w for w in p.words if w.y0 > top + 2 and w.y1 <= bottom + 2]
        lines = []
        mid = p.w / 2
        for half in (True, False):  # each column's lines by themselves
            for g in line_groups([w for w in inside if (w.x0 < mid) == half], tol=1.0):
                body = sum(abs(w.h - self.body_h) < 0.3 for w in g)
                if body >= 3 and body * 2 > len(g):
                    lines.append(max(w.y1 for w in g))
        if not lines:
            return p.h
        # (the notes' lines run from the block's edge; a caption under a
        # column's picture is centred in its column)
        left, _, right, _ = geometry(self.st, p.w, p.h, p.n)
        for g in line_groups([w for w in inside if w.y0 > max(lines) + 0.5], tol=1.0):
            if min(w.x0 for w in g) < left + 3 or max(w.x1 for w in g) > right - 3:
                return min(w.y0 for w in g) - 0.5
        return p.h

    def notes(self, p, body, notes, side_notes=(), mid=None):
        """Callers (small letters or signs in a line of text) whose note is
        not on the page, and notes whose references go back (cross-references
        in a column of their own, side_notes: in their callers' order down
        the page, a right column's above a left column's foot)."""
        column_notes = side_notes
        notes = notes + list(side_notes)
        body_h = self.body_h
        text = [w for w in body if abs(w.h - body_h) < 0.3]
        # (two or three callers set side by side make one word, "kl": it
        # stands right after the word of text it marks, where a small word
        # of a table set smaller does not)
        after = lambda w, t: (t.x0 - w.x1) if self.rtl else (w.x0 - t.x1)
        callers = collections.Counter(
            c for w in body if w.h < 0.8 * body_h and (
                CALLER.fullmatch(w.text) and any(voverlap(w, t) > 0 for t in text)
                or CALLERS.fullmatch(w.text) and any(voverlap(w, t) > 0 and -0.5 <= after(w, t) <= 0.3 * body_h
                                                     for t in text))
            for c in caller_runs(w.text))
        in_notes = collections.Counter(c for w in notes if w.h < 0.8 * body_h and CALLERS.fullmatch(w.text)
                                       for c in caller_runs(w.text))
        # (notes gathered at the end of the book are never on their callers' page)
        endnotes = self.st.get("notes/fnpos") == "endnote"
        # (cross-references in their own column that the page had no room
        # for stand at the head of the next page's column: the log counts
        # them)
        missing = sum(max(0, n - in_notes.get(t, 0)) for t, n in callers.items())
        if missing and missing <= self.carried_notes().get(p.n, 0):
            callers = collections.Counter()
        for t, n in sorted(callers.items()):
            if n > in_notes.get(t, 0) and not endnotes:
                self.add(p.n, "note", "caller %s without its note on the page" % t)
            # (a reader cannot tell whose note a caller the page sets twice is)
            if n > 1 and not endnotes:
                self.add(p.n, "note", "caller %s %d times on the page" % (t, n))
        # the notes' references in reading order (lines from the top, words
        # from the left), per kind of note (told by how the books write the
        # reference: "1:1" of a footnote, "1:1:" of a cross-reference)
        def own_refs(words):
            """{kind: (chapter, verse, text, the word) of each note's own
            reference}."""
            out = collections.defaultdict(list)
            for g in line_groups(words, tol=1.5):
                g = sorted(g, key=lambda w: w.x0)
                for before, w in zip(g, g[1:]):
                    # a note's own reference follows its caller (a reference
                    # further on is one the note cites)
                    if not (before.h < 0.8 * body_h and not before.text[:1].isdigit() and len(before.text) <= 2):
                        continue
                    t = norm_number(w.text)
                    kinds = self.books.note_refs.get(t, set())
                    m = re.fullmatch(r"(\d+)[:.](\d+)", t.rstrip(":."))
                    if m and len(kinds) == 1:
                        out[next(iter(kinds))].append((int(m.group(1)), int(m.group(2)), w.text, w))
            return out
        in_column = {id(w) for w in column_notes}
        refs = own_refs([w for w in notes if id(w) not in in_column])
        for seq in refs.values():
            for a, b in zip(seq, seq[1:]):
                if b[:2] < a[:2]:
                    self.add(p.n, "note", "note %s after note %s" % (b[2], a[2]))
        # (in the column a caller stands raised before its note's reference,
        # beside it rather than on its baseline)
        col_refs = []
        for w in column_notes:
            t = norm_number(w.text)
            m = re.fullmatch(r"(\d+)[:.](\d+)", t.rstrip(":."))
            if m and len(self.books.note_refs.get(t, set())) == 1 and any(
                    c.h < 0.8 * body_h and not c.text[:1].isdigit() and len(c.text) <= 2 and voverlap(c, w) > 0
                    and -0.5 <= w.x0 - c.x1 <= 0.5 * body_h for c in column_notes):
                col_refs.append((int(m.group(1)), int(m.group(2)), w.text, w))
        self.column_order(p, body, col_refs, mid)
        self.other_books_notes(p, [r for seq in refs.values() for r in seq] + col_refs)

    def other_books_notes(self, p, refs):
        """A note on a page that holds text of other books only than those
        with a note of its reference (a book's notes gone on to the next
        book's first page, under its title)."""
        here = self.page_books.get(p.n)
        if not here:
            return
        for r in refs:
            owners = self.books.ref_books.get(norm_number(r[2]), set())
            if owners and not owners & here:
                self.foreign.add(p.n)
                self.add(p.n, "note", "note %s of %s on a page of %s" % (
                    r[2], "/".join(sorted(owners)), "/".join(sorted(here))))

    def column_order(self, p, body, refs, mid):
        """Cross-references in a column of their own stand in the order of
        their callers down the page (two columns' notes among each other):
        a note above another whose verse ends higher than its own verse
        starts is out of that order.  (A verse's place: its number's line,
        to the next number of its column, and the left column's last one
        on at the right column's head; a verse whose number the page holds
        twice, or not at all, is passed over.)"""
        nums = [w for w in body if is_numeral(w.text) and w.h < 0.85 * self.body_h and self.verse_text(w, body)]
        col = lambda w: 0 if mid is None or not self.two or (w.x0 + w.x1) / 2 < mid else 1
        # (each verse number's chapter: that of the chapter numeral before
        # it in reading order; before the page's first numeral, the one
        # before that, or with none on the page, the notes' one chapter)
        marks = sorted(((col(w), w.y0), int(verse_number(w.text))) for w in body
                       if is_numeral(w.text) and w.h > 1.6 * self.body_h and verse_number(w.text).isdigit())
        chapters = {r[0] for r in refs}
        first = marks[0][1] - 1 if marks else (next(iter(chapters)) if len(chapters) == 1 else None)
        def chapter(w):
            return max((m for m in marks if m[0] <= (col(w), w.y0)), default=(None, first))[1]
        places = collections.defaultdict(list)
        for w in nums:
            places[(chapter(w), verse_number(w.text))].append(w)
        span = {}
        for key, ws in places.items():
            if len(ws) != 1 or key[0] is None:
                continue
            w = ws[0]
            later = [o.y0 for o in nums if col(o) == col(w) and o.y0 > w.y0 + 0.5]
            # (the left column's last verse goes on at the right column's
            # head: its caller may stand anywhere)
            last_left = not later and self.two and col(w) == 0
            span[key] = (float("-inf") if last_left else w.y0, min(later, default=float("inf")))
        placed = [(r[3].y0, (r[0], str(r[1])), r) for r in refs if (r[0], str(r[1])) in span]
        for ya, ka, a in placed:
            for yb, kb, b in placed:
                if ya < yb - 0.5 and span[ka][0] > span[kb][1] + 0.5:
                    self.add(p.n, "note", "note %s above note %s, whose caller stands higher" % (a[2], b[2]))

    # -- across pages ------------------------------------------------------------

    def last_pages(self, pages, parlocs, pitches):
        """A book's last page holding only a few lines while the book has
        pages before it, and a page left with only its heads after a
        book's text."""
        book_pages = collections.defaultdict(list)
        owner = None  # the book whose text runs on, if a page starts none
        for p in pages:
            recs = parlocs.get(p.n, [])
            starts = [rec for rec in recs if rec[0] == "start"]
            # (a picture in the text block is the page's matter; a border
            # drawn as an image round the whole page is not)
            left, top, right, bottom = geometry(self.st, p.w, p.h, p.n)
            image = any(left <= (b[0] + b[2]) / 2 <= right and top <= (b[1] + b[3]) / 2 <= bottom
                        and b[2] - b[0] < 0.9 * p.w for b in getattr(p, "images", []))
            if owner and not p.inside and not image:
                self.add(p.n, "lastpage", "a page with only its heads after %s's text" % owner)
            # (a page that no paragraph starts on, or that the running
            # paragraph's end opens, holds the running book's text)
            if owner and (p.inside or any(rec[0] == "cont" for rec in recs)) and \
                    (not starts or starts[0][1].split()[0] == owner):
                book_pages[owner].append(p.n)
            for rec in starts:
                # (the books' text: chapters from 1; a front matter's
                # paragraphs stand in chapter 0)
                if re.match(r"\S+ [1-9]", rec[1]):
                    owner = rec[1].split()[0]
                    if rec[2] == "versetext":
                        book_pages[owner].append(p.n)
                else:
                    owner = None
        for book in book_pages:
            book_pages[book] = [n for n in book_pages[book] if pages[n - 1].inside]
        full = collections.Counter(getattr(p, "lines", 0) for p in pages).most_common(1)[0][0] if pages else 0
        for book, pl in book_pages.items():
            if not pl:
                continue
            last = max(pl)
            p = pages[last - 1] if last - 1 < len(pages) else None
            if not p or min(pl) == last or not hasattr(p, "lines"):
                continue
            # (a page that the next book's start fills is no last page alone)
            if any(rec[0] == "start" and rec[1].split()[0] != book for rec in parlocs.get(last, [])):
                continue
            if p.lines <= 4 and full > 3 * p.lines:
                self.add(last, "lastpage", "%s ends with %d lines alone on its last page" % (book, p.lines))
        # (a diglot's sides hold the same verses side by side: the side
        # set larger or longer fills the page, the other ends with its
        # verses)
        if not self.two or self.st.on("document/ifdiglot"):
            return
        chapter = lambda rec: re.match(r"\S+ (\d+)", rec[1]).group(1) if re.match(r"\S+ \d+", rec[1]) else None
        for p in pages:
            foots = getattr(p, "foots", [])
            if len(foots) != 2 or None in foots or p.n == len(pages):
                continue
            # (the last page of a chapter when every chapter starts a page
            # is no full page: its columns end balanced)
            here = [rec for rec in parlocs.get(p.n, []) if rec[0] == "start"]
            nxt = parlocs.get(p.n + 1, [])
            if self.st.on("document/pagebreakallchs") and here and nxt and nxt[0][0] == "start" and \
                    chapter(nxt[0]) != chapter(here[-1]):
                continue
            recs = parlocs.get(p.n + 1, [])
            books_here = {rec[1].split()[0] for rec in parlocs.get(p.n, []) if rec[0] == "start"}
            if not recs or any(rec[0] == "start" and (rec[2] == "title" or rec[1].split()[0] not in books_here)
                               for rec in recs[:1]):
                continue  # the last page of a book
            if abs(foots[0] - foots[1]) > 1:
                self.add(p.n, "columns", "columns end %.1f pt apart" % abs(foots[0] - foots[1]))

    def books_of_pages(self, count, parlocs):
        """The books whose text each page holds (self.page_books): those
        whose paragraphs start on it, and the one whose paragraph runs on
        onto it (a page that starts inside a paragraph: its first record
        ends one, or it has none, as a page of notes alone after a book's
        text); and the book whose text runs at each page's end
        (self.end_books).  None without the page model."""
        owner = None
        for n in range(1, count + 1) if parlocs else ():
            recs = parlocs.get(n, [])
            here = {owner} if owner and (not recs or recs[0][0] == "cont") else set()
            for rec in recs:
                if rec[0] == "start":
                    owner = rec[1].split()[0]
                    here.add(owner)
            self.page_books[n], self.end_books[n] = here, owner

    def carried_to_another_book(self):
        """Cross-references that the log says went on from a page to the
        next page's column, where the next page holds text of other books
        only than the one running at the first page's end: a book's notes
        under the next book's title (unless a note there was found by its
        reference already)."""
        for page, n in sorted(self.carried_notes().items()):
            book, there = self.end_books.get(page), self.page_books.get(page + 1)
            if book and there and book not in there and page + 1 not in self.foreign:
                self.add(page + 1, "note", "%d cross-reference(s) of %s's page %d went on to a page of %s" % (
                    n, book, page, "/".join(sorted(there))))

    def unfit_next(self):
        """The pages the log names as stopping short of their notes (or the
        foot) because the lines that go on, which may not part (a paragraph
        kept whole, a chapter's first lines beside its number, a line with
        its notes), need more room than the page leaves: such a page is as
        full as it can be.  Only where the room the log gives is less than
        what it says the lines need."""
        pages = set()
        if self.args.log:
            try:
                text = open(self.args.log, encoding="utf-8", errors="replace").read()
            except OSError:
                text = ""
            for m in re.finditer(r"quillset: page (\d+) stops (-?[\d.]+)pt above its notes: the lines that go on, "
                                 r"which may not part, need at least (-?[\d.]+)pt", text):
                if float(m.group(3)) > float(m.group(2)):
                    pages.add(int(m.group(1)))
        return pages

    def carried_notes(self):
        """{page: how many of its cross-references the log says went on to
        the next page's column}."""
        if not hasattr(self, "_carried"):
            self._carried = {}
            if self.args.log:
                try:
                    text = open(self.args.log, encoding="utf-8", errors="replace").read()
                except OSError:
                    text = ""
                for m in re.finditer(r"quillset: (\d+)\s+cross-reference\(s\) of page (\d+)\s+do not fit", text):
                    self._carried[int(m.group(2))] = self._carried.get(int(m.group(2)), 0) + int(m.group(1))
        return self._carried

    def overfull(self, log):
        try:
            text = open(log, encoding="utf-8", errors="replace").read()
        except OSError as e:
            raise SystemExit("page_check: %s" % e) from None
        shipped = 0
        for m in re.finditer(r"\[(\d+)[\]\s{<]|(Overfull \\vbox \(([\d.]+)pt too high\) has occurred while \\output is active)",
                             text):
            if m.group(1):
                shipped = int(m.group(1))
            else:
                self.add(shipped + 1, "overfull", "Overfull \\vbox (%spt too high) while \\output is active" % m.group(3))


def script(text):
    """The script of a word's first letter (the first word of its
    character name: LATIN, HEBREW...), None for a word of no letter."""
    c = next((c for c in text if c.isalpha()), None)
    return unicodedata.name(c, "").split(" ")[0] if c else None


def initial_words():
    try:
        with open(os.path.join(ROOT, "data", "initialvalues.json"), encoding="utf-8") as f:
            vals = json.load(f)
    except (OSError, ValueError):
        return set()
    return set(r for v in vals.values() if isinstance(v, str) for r in letters_runs(v))


def main(argv=None):
    ap = argparse.ArgumentParser(prog="page_check.py", description="What a reader sees at once in a print.")
    ap.add_argument("pdf")
    ap.add_argument("--books", nargs="+", metavar="FILE", help="the books printed (USFM), in print order")
    ap.add_argument("--partner-books", nargs="+", metavar="FILE",
                    help="a diglot's second text: its books (USFM), in print order")
    ap.add_argument("--config", metavar="CFG", help="the configuration printed (vellumix.cfg)")
    ap.add_argument("-D", dest="define", action="append", metavar="ID=VALUE", help="a -D value of the print")
    ap.add_argument("--log", metavar="LOG", help="the XeTeX log of the print")
    ap.add_argument("--parlocs", metavar="FILE", help="the paragraph locations (default: the log's, .parlocs)")
    ap.add_argument("--only", metavar="KIND,...", help="judge only these kinds")
    ap.add_argument("--summary", action="store_true", help="after the findings, their count per kind")
    try:
        args = ap.parse_args(argv)
    except SystemExit as e:
        return 2 if e.code else 0
    if args.only and not set(args.only.split(",")) <= set(KINDS):
        print("page_check: --only takes %s" % ",".join(KINDS), file=sys.stderr)
        return 2
    if args.log and not args.parlocs:
        cand = os.path.splitext(args.log)[0] + ".parlocs"
        args.parlocs = cand if os.path.exists(cand) else None
    for f in [args.pdf, args.config, args.log, args.parlocs] + (args.books or []) + (args.partner_books or []):
        if f and not os.path.isfile(f):
            print("page_check: no file %s" % f, file=sys.stderr)
            return 2
    try:
        findings = Checker(args).run()
    except (OSError, UnicodeError) as e:
        print("page_check: %s" % e, file=sys.stderr)
        return 2
    except SystemExit as e:
        print(e, file=sys.stderr)
        return 2
    except Exception as e:  # pdftotext failing on a broken PDF
        print("page_check: cannot read %s: %s" % (args.pdf, e), file=sys.stderr)
        return 2
    for page, kind, detail in findings:
        print("p%d: %s: %s" % (page, kind, detail))
    if args.summary:
        counts = collections.Counter(k for _, k, _ in findings)
        print("findings: %d (%s)" % (len(findings), ", ".join("%s %d" % (k, counts[k]) for k in KINDS if counts[k])))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
