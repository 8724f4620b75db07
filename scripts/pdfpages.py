"""Reading a print for the page checks (scripts/review_pages.py and
scripts/page_check.py): the words of a PDF with their boxes as `pdftotext
-bbox` gives them, its pages rendered in grey by `pdftoppm`, the
paragraph-location file the macro package writes beside the job's .tex
file, and the measures both checks share.

Units: points (1/72 in) from the page's top left, as pdftotext gives them.
"""
import collections
import html
import os
import re
import subprocess
import unicodedata

DPI = 144
PX = 72.0 / DPI  # points per pixel
MM = 72.0 / 25.4  # points per millimetre


class Word:
    __slots__ = ("page", "x0", "y0", "x1", "y1", "text")

    def __init__(self, page, x0, y0, x1, y1, text):
        self.page, self.x0, self.y0, self.x1, self.y1, self.text = page, x0, y0, x1, y1, text

    @property
    def h(self):
        return self.y1 - self.y0


def read_words(pdf):
    out = subprocess.run(["pdftotext", "-bbox", "-enc", "UTF-8", pdf, "-"], check=True,
                         capture_output=True, text=True).stdout
    pages, words, page = [], [], 0
    wre = re.compile(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*)</word>')
    for line in out.split("\n"):
        m = re.search(r'<page width="([\d.]+)" height="([\d.]+)"', line)
        if m:
            page += 1
            pages.append((float(m.group(1)), float(m.group(2))))
            continue
        m = wre.search(line)
        if m:
            t = html.unescape(m.group(5))
            words.append(Word(page, *(float(m.group(i)) for i in range(1, 5)), t))
    return pages, words


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    # P5\n<w> <h>\n255\n<bytes>
    parts = data.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    pixels = parts[4] if len(parts[4]) == w * h else data[len(data) - w * h:]
    return w, h, pixels


INK = bytes(1 if i < 128 else 0 for i in range(256))
TINT = bytes(1 if i < 230 else 0 for i in range(256))  # anything darker than the paper


class Raster:
    """One page rendered in grey: ink (1) or paper (0) per pixel."""

    def __init__(self, path):
        self.w, self.h, pix = read_pgm(path)
        self.ink = pix.translate(INK)
        self.tint = pix.translate(TINT)

    def row(self, y):
        return self.ink[y * self.w:(y + 1) * self.w]

    def rules(self, min_len_pt=40, max_thick_px=3):
        """Horizontal rules: runs of ink at least min_len_pt long in rows
        that make a band at most max_thick_px high; (top, bottom, x0, x1)
        in pixels."""
        need = b"\x01" * int(min_len_pt / PX)
        rows = {}
        for y in range(self.h):
            r = self.row(y)
            if need in r:
                rows[y] = [(m.start(), m.end()) for m in re.finditer(b"\x01{%d,}" % len(need), r)]
        bands, y = [], 0
        ys = sorted(rows)
        i = 0
        while i < len(ys):
            j = i
            while j + 1 < len(ys) and ys[j + 1] == ys[j] + 1:
                j += 1
            if j - i + 1 <= max_thick_px:
                x0 = min(a for a, _ in rows[ys[i]])
                x1 = max(b for _, b in rows[ys[i]])
                # the rule's antialiased edges: rows tinted across its length
                top, bottom = ys[i], ys[j]
                while top > 0 and self.tint[(top - 1) * self.w + x0:(top - 1) * self.w + x1].count(1) > .9 * (x1 - x0):
                    top -= 1
                while bottom + 1 < self.h and \
                        self.tint[(bottom + 1) * self.w + x0:(bottom + 1) * self.w + x1].count(1) > .9 * (x1 - x0):
                    bottom += 1
                bands.append((top, bottom, x0, x1))
            i = j + 1
        return bands

    def ink_rows(self, x0, x1, y0, y1):
        """Ink per row in the box (pixels), rows y0..y1-1."""
        x0, x1 = max(0, x0), min(self.w, x1)
        return [self.row(y)[x0:x1].count(1) if 0 <= y < self.h else 0 for y in range(y0, y1)]


def rasters(pdf, npages, tmp):
    """Yields (page, Raster) for every page, rendered in batches."""
    step = 16
    for first in range(1, npages + 1, step):
        last = min(npages, first + step - 1)
        stem = os.path.join(tmp, "p")
        subprocess.run(["pdftoppm", "-gray", "-r", str(DPI), "-f", str(first), "-l", str(last), pdf, stem],
                       check=True)
        names = sorted(f for f in os.listdir(tmp) if f.startswith("p-"))
        for name in names:
            page = int(re.search(r"-(\d+)\.pgm$", name).group(1))
            path = os.path.join(tmp, name)
            yield page, Raster(path)
            os.remove(path)


def read_parlocs(path):
    """Per page (from 1): the paragraph records in order, as
    ("start", ref, kind, marker) or ("cont",) for a page that begins inside
    a paragraph."""
    pages = collections.defaultdict(list)
    if not path or not os.path.exists(path):
        return pages
    page = 0
    for line in open(path, encoding="utf-8", errors="replace"):
        # (the sheet, from 1; the folio before it counts front pages apart)
        m = re.match(r"\\@pgstart\{(-?\d+)\}(?:\{(\d+)\})?", line)
        if m:
            page = int(m.group(2) or m.group(1))
            continue
        # (\@ps and \@pe; \@parstart and \@parend in files of earlier versions)
        m = re.match(r"\\@(?:parstart|ps)\{([^}]*)\}\{([^}]*)\}\{([^}]*)\}", line)
        if m:
            pages[page].append(("start", m.group(1), m.group(2), m.group(3)))
        elif (line.startswith("\\@parend") or line.startswith("\\@pe{")) and not pages[page]:
            pages[page].append(("cont",))
    return pages


HEADINGS = re.compile(r"^(s\d?|ms\d?|mr|sr|r|d|sp|cl|qa|mt\d?|mte\d?|is\d?|imt\d?)$")


def caller_runs(text):
    """The callers in a word: two callers side by side ("kl", "*\u00a7") make
    one word, as a verse number and the caller after it ("1p") do; each
    letter is a caller of its own, and so is each run of one sign (past
    the end of their list the callers double: "**", "\u00a7\u00a7\u00a7\u00a7")."""
    return [m.group(0) for m in re.finditer(r"[a-z]|([^a-z0-9])\1*", text)]


def is_number(t):
    return bool(re.fullmatch(r"\d+|[ivxlcdm]+", t))


def line_groups(words, tol=0.6):
    """Words grouped into lines by the bottom of their boxes."""
    out = []
    for w in sorted(words, key=lambda w: w.y1):
        if out and abs(out[-1][-1].y1 - w.y1) <= tol:
            out[-1].append(w)
        else:
            out.append([w])
    return [sorted(g, key=lambda w: w.x0) for g in out]


HYPHENS = ("-", "\u2010", "\u00ad")


def in_text_lines(small, text, mid=None):
    """The small words that stand in a line of text: a word of the text's
    size level with them in their column (left or right of `mid`, in two
    columns).  Small words among small words only, such as a table set
    smaller than the text (its cells split into "callers" at their capitals:
    "D" "ay"), are no callers."""
    side = (lambda w: (w.x0 + w.x1) / 2 < mid) if mid is not None else (lambda w: True)
    return [w for w in small
            if any(min(w.y1, t.y1) > max(w.y0, t.y0) and side(t) == side(w) for t in text)]


def overprinted(ws, pw, body_h, page, details):
    """The words of a page that overlap another word (by more than half a
    point across and a point down; a dropped chapter numeral's box, taller
    than two lines of text, is left out) or run past the paper's edge."""
    n = 0
    ws = sorted((w for w in ws if w.h < 2 * body_h), key=lambda w: w.x0)
    for i, a in enumerate(ws):
        if a.x0 < 0 or a.x1 > pw:
            n += 1
            details.append(f"p{page}: past the paper's edge: {a.text}")
        for b in ws[i + 1:]:
            if b.x0 > a.x1 - 0.5:
                break
            if min(a.x1, b.x1) - b.x0 > 0.5 and min(a.y1, b.y1) - max(a.y0, b.y0) > 1:
                n += 1
                details.append(f"p{page}: {a.text} printed over {b.text}")
    return n


def blank_rows(r, band, step, most=40):
    """The rows without ink next to a rule (band: top, bottom, x0, x1 in
    pixels), going up (step -1) or down (+1) from it; ink in the row next to
    the rule that continues on its other side through the rule belongs to
    the other side."""
    top, bottom, x0, x1 = band
    start = top - 1 if step < 0 else bottom + 1
    other = bottom + 1 if step < 0 else top - 1
    n = 0
    for y in range(start, start + step * most, step):
        if not 0 <= y < r.h:
            break
        row = r.row(y)[x0:x1]
        if n == 0:
            far = r.row(other)[x0:x1] if 0 <= other < r.h else b""
            inked = any(v and not (i < len(far) and far[i]) for i, v in enumerate(row))
        else:
            inked = 1 in row
        if inked:
            break
        n += 1
    return n


def baseline(r, head, rule):
    """The baseline of the head's words (points): the lowest row of their
    boxes where the ink is still a third of the fullest row's (descenders
    thin out below it); the rule's rows are left out."""
    x0 = int(min(w.x0 for w in head) / PX)
    x1 = int(max(w.x1 for w in head) / PX) + 1
    y0 = int(min(w.y0 for w in head) / PX)
    y1 = int(max(w.y1 for w in head) / PX) + 2
    counts = r.ink_rows(x0, x1, y0, y1)
    for i in range(len(counts)):
        if rule[0] <= y0 + i <= rule[1]:
            counts[i] = 0
    most = max(counts) if counts else 0
    last = y1 - 1
    for i in range(len(counts) - 1, -1, -1):
        if counts[i] >= most / 3:
            last = y0 + i
            break
    return (last + 1) * PX


def short_pages(npages, bottoms, pitches, parlocs):
    """The pages of text left two lines or more short: (page, lines short,
    the heading record that moved on to the next page or None).  bottoms:
    per page, (the foot of its lowest word of text, the top of its notes'
    rule or None); pitches: the distances between the baselines of lines in
    a column.  A page without notes is measured against the commonest foot
    of such pages; a page with notes by the room between its text and its
    notes against the commonest such room (text that stops short above
    notes set at the page's foot leaves the page short, too).  A book's
    last page, a page before a book's title and the pages before the first
    verse text are no short pages."""
    pitch = collections.Counter(p for p in pitches if p > 0).most_common(1)[0][0] if pitches else 12.0
    plain = [b for b, n in bottoms.values() if n is None]
    gaps = [n - b for b, n in bottoms.values() if n is not None]
    full_gap = collections.Counter(round(g) for g in gaps).most_common(1)[0][0] if gaps else 0
    if plain:
        full_bottom = collections.Counter(round(b) for b in plain).most_common(1)[0][0]
    else:
        full_bottom = collections.Counter(round(n) for _, n in bottoms.values()).most_common(1)[0][0] - full_gap \
            if bottoms else 0
    out = []
    first_text = min((p for p, recs in parlocs.items()
                      if any(rec[0] == "start" and rec[2] == "versetext" and re.search(r" [1-9]", rec[1])
                             for rec in recs)), default=1)
    for page in range(first_text, npages + 1):
        if page not in bottoms or page == npages:
            continue
        recs = parlocs.get(page, [])
        if not any(rec[0] == "start" and rec[2] == "versetext" or rec[0] == "cont" for rec in recs):
            continue  # title pages
        nxt = parlocs.get(page + 1, [])
        books_here = {rec[1].split()[0] for rec in recs if rec[0] == "start"}
        books_next = {rec[1].split()[0] for rec in nxt if rec[0] == "start"}
        if not nxt or (books_next - books_here) or any(rec[0] == "start" and rec[2] == "title" for rec in nxt):
            continue  # a book ends here
        foot, notes = bottoms[page]
        missing = full_bottom - foot if notes is None else notes - foot - full_gap
        if missing < 2 * pitch - 3:
            continue
        # a heading that moved on with its text: the next page's first
        # paragraph, or the next after the end of one that runs on
        heads = [rec for rec in nxt[:3] if rec[0] == "start" and HEADINGS.match(rec[3])]
        moved = heads and (nxt[0][0] == "start" and HEADINGS.match(nxt[0][3]) or nxt[0][0] == "cont")
        out.append((page, missing / pitch, heads[0] if moved else None))
    return out


# A note's caller: a letter or a sign, or the sign doubled ("**", "\u00a7\u00a7\u00a7\u00a7")
# past the end of the callers' list; CALLERS: one to three side by side
# ("kl").
CALLER = re.compile(r"[a-z]|([*\u2020\u2021\u00a7\u00b6])\1*")
CALLERS = re.compile(r"(?:[a-z]|([*\u2020\u2021\u00a7\u00b6])\1*){1,3}")


def norm_number(t):
    """A number as printed, in ASCII digits and hyphens (digits of any
    script; an en dash or a non-breaking hyphen in a range)."""
    t = unicodedata.normalize("NFKC", t)
    digits = "".join(str(unicodedata.digit(c)) if unicodedata.digit(c, None) is not None else c for c in t)
    return digits.replace("\u2013", "-").replace("\u2011", "-")


def is_note_start(w, body_h, note_refs=()):
    """Whether a word can open a note: a caller set smaller than the text,
    or a note's reference ("1:2", "1.2:", or one of note_refs, the
    references the books give their notes, as norm_number gives them)."""
    t = norm_number(w.text)
    return bool(w.h < 0.8 * body_h and CALLERS.fullmatch(w.text)) or \
        bool(re.fullmatch(r"\d+[:.]\d+[:.]?", t)) or t in note_refs


def notes_under(words, y, body_h, rtl=False, note_refs=()):
    """Whether a rule whose foot is at y (points) stands over notes: the
    first line of words under it opens with a note's caller or reference
    (its rightmost word in right-to-left text), or is mostly set smaller
    than the text with a caller or reference in it.  A heading's, an
    ornament's or a picture frame's rule has the text's lines under it; the
    space under the note rule is the user's to set."""
    below = [w for w in words if w.y0 > y - 0.5]
    if not below:
        return False
    first = line_groups(below, tol=0.5 * body_h)[0]
    # (smaller by a tenth of the text's size where that is under 0.3 pt;
    # a diglot's notes may be set as large as one side's text, but open
    # their line with a caller or a reference)
    small = body_h - min(0.3, 0.1 * body_h)
    opening = max(first, key=lambda w: w.x1) if rtl else min(first, key=lambda w: w.x0)
    starts = lambda w: is_note_start(w, body_h, note_refs)
    return starts(opening) or 2 * sum(w.h < small for w in first) > len(first) and any(map(starts, first))


def note_rules(bands, words, ph, body_h, top=0.0, rtl=False, note_refs=()):
    """The note rules of a page among its rule bands (Raster.rules): the
    rules below the page's top third and the text block's top (points) with
    notes under them (notes_under); the topmost first."""
    return sorted((b for b in bands if b[0] * PX > max(top + 2, ph / 3) and
                   notes_under(words, b[1] * PX, body_h, rtl, note_refs)), key=lambda b: b[0])


def read_images(pdf, baselines=None):
    """Per page (from 1): the boxes (x0, y0, x1, y1, in points from the
    top left) of the images placed on it, read from pdfimages' list of the
    pages that hold one and each such page drawn as SVG (an image there is
    a <use> of an <image>, with its placement's matrix).  baselines, a
    dict, gets per such page the places (x, y of the baseline) of the
    glyphs drawn on it (a glyph there is a <use> of a glyph at x, y)."""
    listing = subprocess.run(["pdfimages", "-list", pdf], capture_output=True, text=True).stdout
    pages = sorted({int(l.split()[0]) for l in listing.splitlines()[2:] if l.split() and l.split()[0].isdigit()})
    out = collections.defaultdict(list)
    num = r"(-?[\d.]+(?:e-?\d+)?)"
    for page in pages:
        svg = subprocess.run(["pdftocairo", "-svg", "-f", str(page), "-l", str(page), pdf, "-"],
                             capture_output=True, text=True, errors="replace").stdout
        sizes = {m.group(1): (float(m.group(2)), float(m.group(3)))
                 for m in re.finditer(r'<image id="([^"]+)" width="([\d.]+)" height="([\d.]+)"', svg)}
        for m in re.finditer(r'<use xlink:href="#([^"]+)" transform="matrix\(%s\)"' % ",".join([num] * 6), svg):
            if m.group(1) not in sizes:
                continue
            a, b, c, d, e, f = (float(m.group(i)) for i in range(2, 8))
            w, h = sizes[m.group(1)]
            xs = [e, e + a * w, e + c * h, e + a * w + c * h]
            ys = [f, f + b * w, f + d * h, f + b * w + d * h]
            out[page].append((min(xs), min(ys), max(xs), max(ys)))
        if baselines is not None:
            baselines[page] = [(float(m.group(1)), float(m.group(2))) for m in re.finditer(
                r'<use xlink:href="#glyph[^"]*" x="%s" y="%s"' % (num, num), svg)]
    return out


def write_grey_png(path, w, h, pixels):
    """A grey picture (w * h bytes, a byte a pixel) as a PNG file."""
    import struct
    import zlib
    raw = b"".join(b"\0" + bytes(pixels[y * w:(y + 1) * w]) for y in range(h))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def contact_sheets(pdf, stem, dpi=50, per_row=4, rows=2):
    """The pages of a PDF side by side, per_row a row and rows rows a
    sheet, in grey on a grey ground: stem-1.png, stem-2.png...  Gives the
    files written."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["pdftoppm", "-gray", "-r", str(dpi), pdf, os.path.join(tmp, "p")], check=True)
        names = sorted(os.listdir(tmp), key=lambda n: int(re.search(r"(\d+)\.pgm$", n).group(1)))
        pages = [read_pgm(os.path.join(tmp, n)) for n in names]
    if not pages:
        return []
    w, h = max(p[0] for p in pages) + 6, max(p[1] for p in pages) + 6
    written, per_sheet = [], per_row * rows
    for s in range(0, len(pages), per_sheet):
        part = pages[s:s + per_sheet]
        sw, sh = w * min(per_row, len(part)), h * ((len(part) + per_row - 1) // per_row)
        canvas = bytearray([128]) * (sw * sh)
        for i, (pw, ph, pix) in enumerate(part):
            ox, oy = (i % per_row) * w + 3, (i // per_row) * h + 3
            for y in range(ph):
                canvas[(oy + y) * sw + ox:(oy + y) * sw + ox + pw] = pix[y * pw:(y + 1) * pw]
        path = "%s-%d.png" % (stem, s // per_sheet + 1)
        write_grey_png(path, sw, sh, canvas)
        written.append(path)
    return written
