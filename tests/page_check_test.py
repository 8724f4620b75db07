#!/usr/bin/env python3
"""scripts/page_check.py over small PDFs made here, each with one fault a
reader sees (and a clean one): the finding each gives, and the exit status.

Run by CTest (page_check); needs pdftotext."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(ROOT, "scripts", "page_check.py")

# A page of A5 (420 x 595 pt) with the initial margins: side 12 mm, top
# 16 mm, bottom 14 mm; the text block runs from x 34 to 386, y 45 to 555
# (from the top).
W, H = 420, 595


def pdf(path, pages):
    """A PDF of pages, each a list of (x, y from the top to the baseline,
    size, text) set in Helvetica, or (x, y, "rule", right end) for a
    rule half a point thick ("rule:T" for one T points thick), or (x, y of
    its top, "image", (width, height)) for a grey image."""
    objs = ["<< /Type /Catalog /Pages 2 0 R >>", None,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Length 4 >>\nstream\n\x80\x80\x80\x80\nendstream"]
    kids = []
    for words in pages:
        ops = []
        for x, y, size, text in words:
            if size == "image":
                ops.append("q %g 0 0 %g %g %g cm /Im1 Do Q" % (text[0], text[1], x, H - y - text[1]))
                continue
            if str(size).startswith("rule"):  # a rule from x to text (its right end) at y
                ops.append("%g %g %g %s re f" % (x, H - y, text - x, size[5:] or "0.5"))
                continue
            t = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
            ops.append("BT /F1 %g Tf %g %g Td (%s) Tj ET" % (size, x, H - y, t))
        stream = "\n".join(ops).encode("latin-1")
        objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(stream), stream.decode("latin-1")))
        content = len(objs)
        objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                    "/Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R >> >> >>" % (W, H, content))
        kids.append(len(objs))
    objs[1] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids))
    out = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(out))
        out += ("%d 0 obj\n%s\nendobj\n" % (i, o)).encode("latin-1")
    xref = len(out)
    out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
    out += "".join("%010d 00000 n \n" % off for off in offsets).encode()
    out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)).encode()
    with open(path, "wb") as f:
        f.write(out)


BOOK = r"""\id RUT test
\h Ruth
\c 1
\p
\v 1 In the days when the judges judged there was a famine in the land.
\v 2 The name of the man was Elimelech and the name of his wife Naomi.
\v 10 They said to her no but we will return with you.
\v 11 Naomi said go back my daughters.
\v 12 Go back my daughters go your way.
\v 13 Would you then wait until they were grown.
\v 21 I went out full.
"""


def line(y, text, x=34, size=10):
    """The words of a line, set from x, about 6 pt a letter."""
    out = []
    for word in text.split():
        out.append((x, y, size, word))
        x += 6 * len(word) + 4
    return out


def text_page(n_lines=20, x=34, start=60):
    return [w for i in range(n_lines) for w in line(start + 12 * i, "the name of the man was Naomi", x)]


class PageCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="page_check_test.")
        self.book = os.path.join(self.dir, "RUT.SFM")
        with open(self.book, "w", encoding="utf-8") as f:
            f.write(BOOK)
        self.cfg = os.path.join(self.dir, "vellumix.cfg")
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = false\n")

    def verse_pages(self, n):
        """A page-model file in which each of n pages starts a paragraph
        of the books' text (Ruth 1:page)."""
        path = os.path.join(self.dir, "t.parlocs")
        with open(path, "w", encoding="utf-8") as f:
            for p in range(1, n + 1):
                f.write("\\@pgstart{%d}\n\\@ps{RUT 1:%d}{versetext}{p}\n" % (p, p))
        return path

    def check(self, pages, *extra, log=None):
        path = os.path.join(self.dir, "t.pdf")
        pdf(path, pages)
        args = [sys.executable, CHECK, path, "--books", self.book, "--config", self.cfg] + list(extra)
        if log is not None:
            lp = os.path.join(self.dir, "t.log")
            with open(lp, "w", encoding="utf-8") as f:
                f.write(log)
            args += ["--log", lp]
        got = subprocess.run(args, capture_output=True, text=True)
        return got.returncode, got.stdout.splitlines()

    def test_a_clean_page_gives_no_finding(self):
        code, out = self.check([text_page()])
        self.assertEqual((code, out), (0, []))

    def test_each_fault_gives_its_finding(self):
        body = text_page(5)
        cases = [
            ("TeX glue before a heading", body + line(200, "plus 16384spThe Book of Ruth"),
             "p1: leak: TeX printed as text: plus 16384spThe Book"),
            ("a dimension", body + line(200, "the 12.0pt man"), "p1: leak: TeX printed as text: the 12.0pt man"),
            ("a control word", body + line(200, "the \\hskip man"), "p1: leak: TeX printed as text: the \\hskip man"),
            ("a word of no book", body + line(200, "the zebra man"), "p1: leak: a word of no book nor setting: zebra"),
            ("two words in one place", body + [(34, 200, 10, "famine"), (36, 201, 10, "wife")],
             "p1: overprint: famine printed over wife"),
            ("a word in the side margin", body + [(388, 200, 10, "Naomi")], "p1: outside: word 30.9 pt beside the text block: Naomi"),
            ("past the paper's edge", body + [(410, 200, 10, "Naomi")], "p1: outside: past the paper's edge: Na"),
            ("the folio in the last line", text_page(42, start=60) + [(100, 560, 10, "17")],
             "p1: touch: folio 17"),
        ]
        for name, page, want in cases:
            with self.subTest(name):
                code, out = self.check([page])
                self.assertEqual(code, 1, out)
                self.assertTrue(any(l.startswith(want) for l in out), out)

    def test_verse_numbers_read_as_the_source(self):
        small = lambda x, y, t: (x, y - 3, 6, t)
        words = line(60, "In the days when the judges") + [small(120, 72, "2")] + line(72, "The name of", 130)
        words += [small(34, 84, "10")] + line(84, "They said to her", 50)
        words += [small(34, 96, "11")] + line(96, "Naomi said go back", 50)
        good = words + [small(34, 108, "12")] + line(108, "Go back my daughters", 50)
        code, out = self.check([good])
        self.assertEqual((code, out), (0, []))
        # verse 12 printed with its digits reversed
        bad = words + [small(34, 108, "21")] + line(108, "Go back my daughters", 50)
        code, out = self.check([bad])
        self.assertEqual(out, ["p1: number: verse 21 where the source has 12"])

    def test_numbers_read_line_by_line_beside_a_dropped_chapter_number(self):
        with open(self.book, "a", encoding="utf-8") as f:
            f.write("\\c 2\n\\p\n\\v 1 Naomi had a kinsman.\n\\v 2 Ruth said to Naomi.\n\\v 3 She went.\n")
        small = lambda x, y, t: (x, y - 3, 6, t)
        words = line(66, "In the days when") + [small(130, 66, "2")] + line(66, "The name", 140)
        words += [small(34, 78, "10")] + line(78, "They said", 50) + [small(120, 78, "11")] + line(78, "Naomi", 130)
        words += [small(34, 90, "12")] + line(90, "Go back", 50) + [small(120, 90, "13")] + line(90, "Would", 130)
        words += [small(34, 102, "21")] + line(102, "I went out full", 50)
        # chapter 2's numeral stands beside its first two lines, verse 2 on
        # the first of them
        words += [(34, 130, 26, "2")] + line(118, "Naomi had a kinsman", 60)
        words += [small(180, 118, "2")] + line(118, "Ruth said", 190) + line(130, "to Naomi", 60)
        words += [small(34, 142, "3")] + line(142, "She went", 44)
        code, out = self.check([words], "--only", "number")
        self.assertEqual(out, [])
        self.assertEqual(code, 0)
        # a numeral whose box reaches high over its figure, into the line
        # above (verse 21's): read after that line all the same
        tall = [w if w[3] != "2" or w[2] != 26 else (34, 130, 46, "2") for w in words]
        code, out = self.check([tall], "--only", "number")
        self.assertEqual((code, out), (0, []))

    def test_verse_numbers_of_lines_set_close_read_with_their_own_line(self):
        # lines 10 pt apart, each raised number reaching into the line above
        raised = lambda x, y, t: (x, y - 4.5, 7, t)
        words = [raised(34, 70, "2")] + line(70, "The name of", 46)
        words += [raised(34, 80, "10")] + line(80, "They said to her", 46)
        words += [raised(34, 90, "11")] + line(90, "Naomi said go back", 46)
        words += [raised(160, 90, "12")] + line(100, "Go back my daughters")
        words += [raised(34, 110, "13")] + line(110, "Would you then wait", 46)
        # (verse 12 at the end of a line, its words on the next)
        code, out = self.check([words], "--only", "number")
        self.assertEqual((code, out), (0, []))

    def test_right_to_left_numbers_read_from_the_right(self):
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = false\n[document]\nifrtl = true\n")
        small = lambda x, y, t: (x, y - 3, 6, t)
        # each line starts at the right edge with its verse number; two
        # verses share the last line, the later one on the left
        words = [small(374, 60, "2")] + line(60, "The name of", 290)
        words += [small(374, 72, "10")] + line(72, "They said", 300)
        words += [small(374, 84, "11")] + line(84, "Naomi said", 290)
        good = words + [small(374, 96, "12"), (300, 96, 10, "back"), small(200, 96, "13"), (150, 96, 10, "wait")]
        code, out = self.check([good], "--only", "number")
        self.assertEqual((code, out), (0, []))
        bad = words + [small(374, 96, "21"), (300, 96, 10, "back"), small(200, 96, "31"), (150, 96, 10, "wait")]
        code, out = self.check([bad], "--only", "number")
        self.assertEqual(out, ["p1: number: verse 21 where the source has 12",
                               "p1: number: verse 31 where the source has 13"])

    def test_verse_numbers_hung_into_the_gutter_belong_to_the_right_column(self):
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n")
        small = lambda x, y, t: (x, y - 3, 6, t)
        left = line(60, "In the days when") + [small(34, 72, "2")] + line(72, "The name of", 42)
        left += [small(34, 84, "10")] + line(84, "They said to", 42)
        left += [small(34, 96, "11")] + line(96, "Naomi said go", 42)
        # poetry lines of the right column whose numbers hang left of the
        # column, over the middle of the gap (x 206.5 to 213, the text block's
        # middle at 210)
        right = [small(206.5, 60, "12")] + line(60, "Go back my", 215)
        right += [small(206.5, 72, "13")] + line(72, "Would you then", 215)
        code, out = self.check([left + right], "--only", "number,outside")
        self.assertEqual((code, out), (0, []))

    def test_a_verse_number_hung_before_its_line_is_no_word_outside(self):
        small = lambda x, y, t: (x, y - 3, 6, t)
        body = text_page(5)
        cases = [
            # (a poetry line's number, hung left of a line at the block's edge)
            ("hung before its line", [small(25, 200, "12")] + line(200, "Go back my", 34), []),
            ("alone in the margin", [small(20, 200, "12")] + line(200, "Go back my", 60),
             ["p1: outside: verse number hangs 14.0 pt beside the text block: 12"]),
            ("hung before a line that starts in the margin", [small(10, 200, "12")] + line(200, "Go back my", 19),
             ["p1: outside: verse number hangs 24.0 pt beside the text block: 12",
              "p1: outside: word 15.0 pt beside the text block: Go"]),
            ("hung over a word", [small(25, 200, "12"), (27, 200, 10, "a")] + line(200, "Go back my", 34),
             ["p1: overprint: 12 printed over a"]),
        ]
        for name, words, want in cases:
            with self.subTest(name):
                code, out = self.check([body + words], "--only", "overprint" if "over" in name else "outside")
                self.assertEqual(out, want)

    def test_overfull_pages_of_the_log(self):
        log = "[1] [2]\nOverfull \\vbox (17.99985pt too high) has occurred while \\output is active\n[3]\n"
        code, out = self.check([text_page()], log=log)
        self.assertEqual(out, ["p3: overfull: Overfull \\vbox (17.99985pt too high) while \\output is active"])

    def test_columns_ending_apart(self):
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n")
        left = [w for i in range(20) for w in line(60 + 12 * i, "the name of man")]
        right = [w for i in range(18) for w in line(60 + 12 * i, "the name of man", 214)]
        parlocs = self.verse_pages(2)
        code, out = self.check([left + right, left + left], "--parlocs", parlocs, "--only", "columns")
        self.assertEqual(out, ["p1: columns: columns end 24.0 pt apart"])

    def test_a_column_ending_in_a_verse_number_alone_ends_on_its_line(self):
        # an empty verse's number, set smaller and raised, alone on the right
        # column's last line, level with the left column's last line; a
        # number raised so beside the column's text marks where such lines
        # stand
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n")
        left = [w for i in range(20) for w in line(60 + 12 * i, "the name of man")]
        right = [w for i in range(19) for w in line(60 + 12 * i, "the name of man", 222 if i == 5 else 214)]
        right += [(214, 60 + 12 * 5 - 4, 6, "2")]
        parlocs = self.verse_pages(2)
        for name, last, want in (("level", 60 + 12 * 19, []),
                                 ("a line higher", 60 + 12 * 18, ["p1: columns: columns end 12.0 pt apart"])):
            with self.subTest(name):
                page = left + [w for w in right if w[1] < last] + [(214, last - 4, 6, "10")]
                code, out = self.check([page, left + left], "--parlocs", parlocs, "--only", "columns")
                self.assertEqual(out, want)

    def test_a_picture_ends_its_column(self):
        # the right column's text stops over a picture that reaches the
        # left column's foot (its last baseline at 288); a picture ending
        # higher leaves the column short
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n")
        left = [w for i in range(20) for w in line(60 + 12 * i, "the name of man")]
        right = [w for i in range(8) for w in line(60 + 12 * i, "the name of man", 214)]
        parlocs = self.verse_pages(2)
        for name, bottom, want in (("at the foot", 288, []),
                                   ("a line above it", 276, ["p1: columns: columns end 12.0 pt apart"])):
            with self.subTest(name):
                page = left + right + [(214, bottom - 140, "image", (170, 140))]
                code, out = self.check([page, left + left], "--parlocs", parlocs, "--only", "columns")
                self.assertEqual(out, want)

    def test_a_picture_ends_its_column_on_the_other_columns_last_baseline(self):
        # a picture ending on the baseline of the other column's last line
        # ends level with it, in type of any size and face: the lines' feet
        # are their glyphs' baselines, not a share of their boxes (in 48 pt
        # type the box's foot stands 10.6 pt below the baseline, not the
        # fifth of its height, 9.6 pt, that it was taken as)
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n")
        left = [w for i in range(9) for w in line(100 + 56 * i, "name", size=48)]
        right = [w for i in range(3) for w in line(100 + 56 * i, "name", 214, size=48)]
        parlocs = self.verse_pages(2)
        for name, bottom, want in (("on the last baseline", 548, []),
                                   ("two points above it", 546, ["p1: columns: columns end 2.0 pt apart"])):
            with self.subTest(name):
                page = left + right + [(214, bottom - 300, "image", (170, 300))]
                code, out = self.check([page, left + left], "--parlocs", parlocs, "--only", "columns")
                self.assertEqual(out, want)

    def test_a_diglots_sides_in_two_sizes(self):
        # the left side set at 9 pt, the right at 12 pt (its words the
        # commoner): each side's numbers read with its own text, and the
        # sides end where their verses end
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n[document]\nifdiglot = true\n")
        def side(x, size, step):
            small = lambda y, t: (x, y - size * 0.4, size * 0.6, t)
            out, y = line(60, "In the days when", x, size), 60
            for v, text in (("2", "The name of the man"), ("10", "They said to her no"), ("11", "Naomi said go back")):
                y += step
                out += [small(y, v)] + line(y, text, x + 12, size) + line(y + step, "the name of the man was", x, size)
                y += step
            return out
        page = side(34, 9, 11) + side(214, 12, 14)
        parlocs = self.verse_pages(2)
        rest = [w for y in range(60, 300, 14) for w in line(y, "the name of the", 46, 12) + line(y, "the name of", 214, 12)]
        rest += [(34, 301, 7, "12")] + line(306, "Go back my", 46, 12)
        code, out = self.check([page, rest], "--partner-books", self.book, "--parlocs", parlocs,
                               "--only", "number,columns")
        self.assertEqual((code, out), (0, []))

    def test_text_stopping_short_above_its_notes_is_a_short_page(self):
        notes = [(34, 400, "rule", 150), (34, 410, 6, "a")] + line(412, "1:1 Naomi the name of", 40, size=8)
        full, short = text_page(25) + notes, text_page(21) + notes
        parlocs = self.verse_pages(4)
        code, out = self.check([full, short, full, full], "--parlocs", parlocs, "--only", "short")
        self.assertEqual(out, ["p2: short: 4.0 lines short"])

    def test_a_page_whose_next_lines_may_not_part_and_do_not_fit_is_not_short(self):
        # The package's log names page 2 as stopping 50 pt above its notes
        # with lines after it that may not part needing more (or, in the
        # second case, less: then the page is short all the same).
        notes = [(34, 400, "rule", 150), (34, 410, 6, "a")] + line(412, "1:1 Naomi the name of", 40, size=8)
        full, short = text_page(25) + notes, text_page(21) + notes
        parlocs = self.verse_pages(4)
        said = ("[1] quillset: page 2 stops 50.1pt above its notes: the lines that go on, which may not part, "
                "need at least %spt with their notes\n[2] [3] [4]\n")
        for need, out in (("59.9", []), ("35.9", ["p2: short: 4.0 lines short"])):
            with self.subTest(need=need):
                code, got = self.check([full, short, full, full], "--parlocs", parlocs, "--only", "short",
                                       log=said % need)
                self.assertEqual(got, out)

    def test_a_books_end_alone_on_its_last_page(self):
        # the book's text runs from page 1; its last page is the last that
        # holds any of it, whether a paragraph starts there or not; a page
        # with only its heads after the text is a book's end gone wrong
        heads = [(180, 30, 10, "Ruth"), (205, 580, 10, "3")]
        full, tail = text_page(20), text_page(2)
        start = "\\@pgstart{%d}\n\\@ps{%s}{versetext}{p}\n"
        two = start % (1, "RUT 1:1") + start % (2, "RUT 1:10")
        cases = [
            ("the end of a paragraph alone", [full, full, tail + heads], two + "\\@pgstart{3}\n",
             ["p3: lastpage: RUT ends with 2 lines alone on its last page"]),
            ("the end of a paragraph, its end recorded", [full, full, tail + heads],
             two + "\\@pgstart{3}\n\\@pe{1}{2}{RUT 1:10}{1}{2}{p}{}\n",
             ["p3: lastpage: RUT ends with 2 lines alone on its last page"]),
            ("a paragraph's end filling its page", [full, full, full + heads], two + "\\@pgstart{3}\n", []),
            ("only the heads after the book", [full, full, heads], two + "\\@pgstart{3}\n",
             ["p3: lastpage: a page with only its heads after RUT's text"]),
            ("only the heads before the next book", [full, full, heads, full],
             two + "\\@pgstart{3}\n" + start % (4, "JON 1:1"),
             ["p3: lastpage: a page with only its heads after RUT's text"]),
            ("a picture after the book", [full, full, heads + [(100, 100, "image", (200, 150))]],
             two + "\\@pgstart{3}\n", []),
            ("a title page before the text", [heads, full, full], start % (2, "RUT 1:1") + start % (3, "RUT 1:10"), []),
        ]
        parlocs = os.path.join(self.dir, "t.parlocs")
        for name, pages, locs, want in cases:
            with self.subTest(name):
                with open(parlocs, "w", encoding="utf-8") as f:
                    f.write(locs)
                code, out = self.check(pages, "--parlocs", parlocs, "--only", "lastpage")
                self.assertEqual(out, want)

    def test_notes_printed_without_a_rule_are_found_under_the_text(self):
        page = text_page(20) + [(250, 60, 6, "a")] + [(34, 520, 6, "a")] + line(520, "Naomi the name", x=42, size=8)
        code, out = self.check([page], "-D", "c_footnoterule=false", "--only", "note")
        self.assertEqual((code, out), (0, []))
        page_with_rule = page + [(34, 505, "rule", 150)]
        code, out = self.check([page_with_rule], "--only", "note")
        self.assertEqual((code, out), (0, []))

    def test_a_chapters_last_page_before_its_page_break_ends_balanced(self):
        # the columns of a chapter's end a line apart, the next chapter on
        # the next page: no full page when every chapter starts a page
        left = [w for i in range(6) for w in line(60 + 12 * i, "the name of man")]
        right = [w for i in range(5) for w in line(60 + 12 * i, "the name of man", 214)]
        parlocs = os.path.join(self.dir, "t.parlocs")
        with open(parlocs, "w", encoding="utf-8") as f:
            f.write("\\@pgstart{1}\n\\@ps{RUT 1:1}{versetext}{p}\n"
                    "\\@pgstart{2}\n\\@ps{RUT 2.0}{section}{s1}\n\\@ps{RUT 2:1}{versetext}{p}\n")
        for breaks, want in (("true", []), ("false", ["p1: columns: columns end 12.0 pt apart"])):
            with self.subTest(pagebreakallchs=breaks):
                with open(self.cfg, "w", encoding="utf-8") as f:
                    f.write("[paper]\ncolumns = true\n[document]\npagebreakallchs = %s\n" % breaks)
                code, out = self.check([left + right, left + left], "--parlocs", parlocs, "--only", "columns")
                self.assertEqual(out, want)

    def test_notes_without_a_rule_seen_are_found_by_their_size(self):
        # a caller in the text and its note set smaller at the page's
        # foot, under each kind of rule the checker cannot take for one
        text = text_page(20)[:-1] + [(380, 285, 6, "a")]
        note = [(34, 530, 6, "a"), (40, 532, 8, "1:2"), (60, 532, 8, "Naomi"), (90, 532, 8, "the")]
        note += line(542, "name of the man", size=8)
        for name, rule in (("no rule", []), ("a rule of no length", [(34, 520, "rule", 34)]),
                           ("a rule 10 pt thick", [(34, 515, "rule:10", 150)]),
                           ("a rule shorter than 40 pt", [(34, 520, "rule", 60)]),
                           ("a rule indented past the notes", [(180, 520, "rule", 380)])):
            with self.subTest(name):
                code, out = self.check([text + rule + note], "--only", "note,short,columns")
                self.assertEqual((code, out), (0, []))

    def test_a_rule_is_the_note_rule_only_over_notes(self):
        # two columns of 20 lines over a note; a rule in the lower two
        # thirds of one column with the column's lines under it (a section
        # heading's fine rule, a picture frame's top edge) is no note rule:
        # the columns end level; only the rule over lines set smaller and
        # opening with a caller is the notes'
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n")
        def col(x, verses):
            return [w for i in range(20) for w in (
                [(x, 57 + 12 * i, 6, verses[i])] + line(60 + 12 * i, "the name of man", x + 10) if i in verses
                else line(60 + 12 * i, "the name of man", x))]
        text = col(34, {0: "2", 18: "10"}) + col(214, {18: "11"})[:-1] + [(300, 285, 6, "a")]
        note = [(34, 330, "rule", 150), (34, 340, 6, "a"), (40, 342, 8, "1:2"), (60, 342, 8, "Naomi")]
        parlocs = self.verse_pages(2)
        for name, rule in (("a heading's rule", (40, 214, "rule", 150)), ("a frame's top edge", (214, 214, "rule", 380)),
                           ("a short rule at the right", (300, 330, "rule", 386)), ("notes as large as the text", None)):
            with self.subTest(name):
                page2 = [(34, 57, 6, "12")] + line(60, "Go back", 44) + note
                page1 = text + [rule] + note if rule else \
                    text + note[:2] + [(40, 342, 10, "1:2")] + line(342, "Naomi the name", 64)
                code, out = self.check([page1, page2], "--parlocs", parlocs,
                                       "--only", "note,columns,number")
                self.assertEqual((code, out), (0, []))

    def test_a_note_rule_past_the_papers_edge_is_outside(self):
        text = text_page(20)[:-1] + [(380, 285, 6, "a")]
        note = [(34, 470, 6, "a"), (40, 472, 8, "1:2"), (60, 472, 8, "Naomi")]
        for name, rule, want in (("within the block", (84, 460, "rule", 200), []),
                                 ("indented 50 mm", (175, 460, "rule", 460),
                                  ["p1: outside: the note rule runs past the paper's edge (175 to 420 pt)"])):
            with self.subTest(name):
                code, out = self.check([text + [rule] + note], "--only", "outside,note")
                self.assertEqual(out, want)

    def test_a_first_note_line_nearer_its_rule_than_the_settings_leave(self):
        # the rule's lower edge at 460; the note line's ink (the cap of
        # "Naomi", 5.75 pt over its baseline) some points under it; the
        # space under the rule from the settings, 1.5 pt at least
        text = text_page(20)[:-1] + [(380, 285, 6, "a")]

        def note(gap):
            base = 460 + gap + 5.75
            return [(34, base - 2, 6, "a"), (40, base, 8, "1:2"), (60, base, 8, "Naomi")]
        # (a rule between two sets of notes side by side, from the note rule
        # down past the first line, is no line of notes)
        between = [(34, 460, "rule", 386), (200, 460, "rule:-14", 200.8)]
        rule = [(34, 460, "rule", 200)]
        for name, gap, items, extra, want in (
                ("touching, no space set", 0.3, rule, [],
                 ["p1: noterule: the first note line 0.0 pt under its rule (at least 1.5 pt)"]),
                ("2 pt under, no space set", 2.0, rule, [], []),
                ("2 pt under, a rule between notes side by side", 2.0, between, [], []),
                ("2.5 pt under, 4 pt set", 2.5, rule, ["-D", "s_fnBelowSpace=4"],
                 ["p1: noterule: the first note line 2.0 pt under its rule (at least 4.0 pt)"]),
                ("4.5 pt under, 4 pt set", 4.5, rule, ["-D", "s_fnBelowSpace=4"], []),
                ("2.5 pt under, 4 pt set for cross-references at the foot", 2.5, rule, ["-D", "s_xrBelowSpace=4"], [])):
            with self.subTest(name):
                code, out = self.check([text + items + note(gap)], *extra, "--only", "noterule")
                self.assertEqual(out, want)
                self.assertEqual(code, 1 if want else 0)

    def test_a_verse_number_before_a_caller_alone_on_its_line(self):
        # verse 12 holds only a note: its line prints the number and the
        # caller; the number must read as the source's all the same
        small = lambda x, y, t: (x, y - 3, 6, t)
        words = line(60, "In the days") + [small(100, 60, "2")] + line(60, "The name", 110)
        words += [small(34, 72, "10")] + line(72, "They said to her", 50)
        words += [small(34, 84, "11")] + line(84, "Naomi said go back", 50)
        words += [small(34, 108, "13")] + line(108, "Would you then wait", 50)
        for printed, want in (("12", []), ("21", ["p1: number: verse 21 where the source has 12"])):
            with self.subTest(printed=printed):
                page = words + [small(34, 96, printed), (44, 94, 6, "a")]
                code, out = self.check([page], "--only", "number")
                self.assertEqual(out, want)

    def test_marginal_verse_numbers_stacked_before_their_line_read_from_the_top(self):
        # two verses start on one line: their numbers stand in the margin
        # one above the other, the later one lower and further left (set
        # to the right)
        small = lambda x, y, t: (x, y, 6, t)
        words = line(60, "In the days when", 50)
        words += [small(44, 68, "2"), small(40, 74, "10")] + line(72, "The name of", 50)
        words += [small(40, 84, "11")] + line(84, "They said to her", 50)
        words += [small(40, 96, "12")] + line(96, "Go back my daughters", 50)
        code, out = self.check([words], "--only", "number")
        self.assertEqual((code, out), (0, []))

    def test_two_callers_side_by_side_each_need_their_note(self):
        # (the callers right after the word, about 32 pt wide)
        text = text_page(20)[:-1] + [(200, 288, 10, "myself."), (233, 285, 6, "kl")]
        note_k = [(34, 400, "rule", 150), (34, 410, 6, "k"), (40, 412, 8, "1:1"), (60, 412, 8, "Naomi")]
        note_l = [(100, 410, 6, "l"), (106, 412, 8, "1:2"), (126, 412, 8, "the")]
        for name, notes, want in (("both notes", note_k + note_l, []),
                                  ("one note", note_k, ["p1: note: caller l without its note on the page"])):
            with self.subTest(name):
                code, out = self.check([text + notes], "--only", "note")
                self.assertEqual(out, want)

    def test_callers_doubled_past_their_list_each_need_their_note(self):
        # past the end of their list the callers double: "\u00a7\u00a7\u00a7\u00a7" is one
        # caller, whose note is not the note of "\u00a7"
        text = text_page(20)[:-1] + [(200, 288, 10, "myself."), (233, 285, 6, "\u00a7\u00a7\u00a7\u00a7"),
                                     (34, 273, 10, "Naomi"), (68, 270, 6, "\u00a7")]
        rule = [(34, 400, "rule", 150)]
        note = lambda x, caller, ref: [(x, 410, 6, caller), (x + 16, 412, 8, ref), (x + 36, 412, 8, "the")]
        for name, notes, want in (
                ("both notes", note(34, "\u00a7", "1:1") + note(100, "\u00a7\u00a7\u00a7\u00a7", "1:2"), []),
                ("the doubled caller's note on another page", note(34, "\u00a7", "1:1"),
                 ["p1: note: caller \u00a7\u00a7\u00a7\u00a7 without its note on the page"])):
            with self.subTest(name):
                code, out = self.check([text + rule + notes], "--only", "note")
                self.assertEqual(out, want)

    def test_a_caller_twice_on_a_page(self):
        # two notes of one caller: each has a note, but a reader cannot tell
        # which is whose; past the list's end the caller doubles
        rule = [(34, 400, "rule", 150)]
        note = lambda x, caller, ref: [(x, 410, 6, caller), (x + 16, 412, 8, ref), (x + 36, 412, 8, "the")]
        for name, second, want in (("doubled", "\u00a7\u00a7", []),
                                   ("undoubled", "\u00a7", ["p1: note: caller \u00a7 2 times on the page"])):
            with self.subTest(name):
                text = text_page(20)[:-1] + [(200, 288, 10, "myself."), (233, 285, 6, "\u00a7"),
                                             (34, 273, 10, "Naomi"), (68, 270, 6, second)]
                code, out = self.check([text + rule + note(34, "\u00a7", "1:1") + note(100, second, "1:2")],
                                       "--only", "note")
                self.assertEqual(out, want)

    def test_a_cross_reference_gone_on_to_the_next_page_is_no_missing_note(self):
        # (the log counts the notes a page's column had no room for)
        text = text_page(20)[:-1] + [(200, 288, 10, "myself."), (233, 285, 6, "kl")]
        note_k = [(34, 400, "rule", 150), (34, 410, 6, "k"), (40, 412, 8, "1:1"), (60, 412, 8, "Naomi")]
        went_on = "[1] quillset: 1\ncross-reference(s) of page 1 do not fit beside its text: they stand at the head of the next page's column\n"
        for name, log, want in (("one went on", went_on, []),
                                ("none went on", "[1]\n", ["p1: note: caller l without its note on the page"]),
                                ("one went on from another page", went_on.replace("page 1 ", "page 2 "),
                                 ["p1: note: caller l without its note on the page"])):
            with self.subTest(name):
                code, out = self.check([text + note_k], "--only", "note", log=log)
                self.assertEqual(out, want)

    def test_a_books_cross_references_gone_on_to_the_next_books_page(self):
        # Ruth's last page, its note of 1:21 gone on to the next page's
        # column (the log says so): on a page of Ruth's notes, or of Ruth's
        # text, it stands with its book; on Jonah's first page, under its
        # title, it does not, found by its reference, or (a reference both
        # books' notes have) by the book that ran where it went on
        jonah = os.path.join(self.dir, "JON.SFM")
        with open(jonah, "w", encoding="utf-8") as f:
            f.write("\\id JON test\n\\h Jonah\n\\c 1\n\\p\n\\v 1 the name of the man was Naomi."
                    "\\x - \\xo 1:1 \\xt Kings 14:25\\x*\n")
        with open(self.book, "w", encoding="utf-8") as f:
            f.write(BOOK.replace("famine in the land.", "famine in the land.\\x - \\xo 1:1 \\xt Judges 2:16\\x*")
                    .replace("I went out full.", "I went out full.\\x - \\xo 1:21 \\xt Judges 2:16\\x*"))
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n[notes]\nxrpos = centre\n")
        column = lambda x, n=20: [w for i in range(n) for w in line(60 + 12 * i, "the name of man", x)]
        ruth = column(34) + column(250)[:-3] + [(250, 288, 10, "full."), (272, 285, 6, "*")]
        note = lambda ref: [(180, 58, 6, "*"), (186, 60, 8, ref), (206, 60, 8, "Judges"), (180, 70, 8, "2:16")]
        went_on = "[1] quillset: 1\ncross-reference(s) of page 1 do not fit beside its text: they stand at the head of the next page's column\n[2]\n"
        start = "\\@pgstart{%d}\n\\@ps{%s}{versetext}{p}\n"
        parlocs = os.path.join(self.dir, "t.parlocs")
        for name, second, locs, want in (
                ("on a page of its book's notes", note("1:21"), start % (1, "RUT 1:1") + "\\@pgstart{2}\n", []),
                ("on its book's next page", column(34, 10) + note("1:21"),
                 start % (1, "RUT 1:1") + "\\@pgstart{2}\n\\@pe{1}{2}{RUT 1:13}{1}{2}{p}{}\n", []),
                ("under the next book's title", column(34, 10) + note("1:21"), start % (1, "RUT 1:1") + start % (2, "JON 1:1"),
                 ["p2: note: note 1:21 of RUT on a page of JON"]),
                ("its reference the next book's too", column(34, 10) + note("1:1"),
                 start % (1, "RUT 1:1") + start % (2, "JON 1:1"),
                 ["p2: note: 1 cross-reference(s) of RUT's page 1 went on to a page of JON"])):
            with self.subTest(name):
                with open(parlocs, "w", encoding="utf-8") as f:
                    f.write(locs)
                code, out = self.check([ruth, second], "--books", self.book, jonah, "--parlocs", parlocs,
                                       "--only", "note", log=went_on)
                self.assertEqual(out, want)

    def test_cross_references_in_a_column_of_their_own_are_notes(self):
        # a cross-reference's caller in the text, its note (caller,
        # reference, words) set smaller in its own column: between the two
        # columns, or in the strip beside one column (60 pt wide)
        small = lambda x, y, t: (x, y - 3, 6, t)
        note = lambda x, y: [(x, y - 2, 6, "*"), (x + 6, y, 8, "1:1:"), (x + 26, y, 8, "Judges"),
                             (x, y + 10, 8, "2:16")]
        def column(x, first, n, verses):
            out = []
            for i in range(n):
                y = first + 12 * i
                v = verses.get(i)
                out += ([small(x, y, v)] + line(y, "the name of man", x + 10)) if v else line(y, "the name of man", x)
            return out
        two = column(34, 60, 20, {0: "2", 10: "10"}) + column(250, 60, 20, {0: "11", 10: "12"})
        two += [(120, 57, 6, "*")] + note(180, 180)
        # (a 10 pt column: its words run past it towards the right column)
        narrow = two[:-4] + [(205, 128, 6, "*"), (205, 140, 8, "1:1:"), (205, 150, 8, "Judges")]
        one_left = column(104, 60, 20, {0: "2", 10: "10"}) + [(190, 57, 6, "*")] + note(34, 60)
        one_right = column(34, 60, 20, {0: "2", 10: "10"}) + [(120, 57, 6, "*")] + note(328, 60)
        for name, columns, page in (("between the columns", "true", two), ("left of one column", "false", one_left),
                                    ("right of one column", "false", one_right), ("a narrow column", "true", narrow)):
            with self.subTest(name):
                with open(self.cfg, "w", encoding="utf-8") as f:
                    f.write("[paper]\ncolumns = %s\n[notes]\nxrpos = centre\n" % columns)
                    f.write("xrcentrecolwidth = 10\n" if name == "a narrow column" else "")
                code, out = self.check([page], "--only", "note,number,outside,leak")
                self.assertEqual((code, out), (0, []))

    def test_a_cross_reference_column_in_its_callers_order_down_the_page(self):
        # two columns, the cross-references between them: verse 2 low in
        # the left column, verse 11 at the right column's head.  The
        # note of 11 stands above that of 2 (each beside its caller): no
        # finding; the other way round, the note of 2 stands above that of
        # 11 while verse 2 starts below where verse 11 ends
        with open(self.book, "w", encoding="utf-8") as f:
            f.write(BOOK.replace("Naomi.", "Naomi.\\x - \\xo 1:2 \\xt Judges 2:16\\x*")
                    .replace("my daughters.\n\\v 12", "my daughters.\\x - \\xo 1:11 \\xt Judges 2:16\\x*\n\\v 12"))
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n[notes]\nxrpos = centre\n")
        small = lambda x, y, t: (x, y - 3, 6, t)
        def column(x, verses):
            out = []
            for i in range(20):
                y = 60 + 12 * i
                v = verses.get(i)
                out += ([small(x, y, v)] + line(y, "the name of man", x + 4 + 3.4 * len(v))) if v \
                    else line(y, "the name of man", x)
            return out
        text = column(34, {0: "1", 15: "2", 18: "13"}) + column(250, {0: "10", 1: "11", 3: "12"})
        text += [(158, 261, 6, "b"), (340, 69, 6, "a")]
        note = lambda y, c, ref: [(180, y - 2, 6, c), (186, y, 8, ref), (206, y, 8, "Judges"), (180, y + 10, 8, "2:16")]
        for name, notes, want in (
                ("each beside its caller", note(72, "a", "1:11") + note(264, "b", "1:2"), []),
                ("the left column's note first", note(72, "b", "1:2") + note(100, "a", "1:11"),
                 ["p1: note: note 1:2 above note 1:11, whose caller stands higher"])):
            with self.subTest(name):
                code, out = self.check([text + notes], "--only", "note")
                self.assertEqual(out, want)

    def test_a_diglot_beside_a_cross_reference_strip(self):
        # the strip on the binding side (left on an odd page, right on an
        # even one), its note set as large as the text: the two texts
        # beside it are told apart by the middle of what it leaves them,
        # and the note is the caller's
        def side(x):
            small = lambda y, t: (x, y - 4, 6, t)
            out = line(60, "In the days", x)
            for i, v in enumerate(("2", "10", "11")):
                out += [small(84 + 24 * i, v)] + line(84 + 24 * i, "the name of", x + 8)
                out += line(96 + 24 * i, "the name of", x)
            return out
        note = lambda x: [(x, 62, 6, "*"), (x + 6, 64, 10, "1:1:"), (x + 30, 64, 10, "Judges")]
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n[document]\nifdiglot = true\n[notes]\nxrpos = centre\n"
                    "xrcolside = 3\n")
        odd = side(104) + side(250) + [(180, 57, 6, "*")] + note(34)
        even = [(w[0] - 70, w[1], w[2], w[3]) for w in side(104) + side(250)] + [(110, 57, 6, "*")] + note(328)
        for name, page in (("odd page", odd), ("even page", even)):
            with self.subTest(name):
                code, out = self.check([[], page] if name == "even page" else [page],
                                       "--partner-books", self.book, "--only", "note,number")
                self.assertEqual((code, out), (0, []))
        # a side left unset ("None") is the left: the strip stands there on
        # an even page too
        with open(self.cfg, "w", encoding="utf-8") as f:
            f.write("[paper]\ncolumns = true\n[document]\nifdiglot = true\n[notes]\nxrpos = centre\n"
                    "xrcolside = None\n")
        with self.subTest("even page, side unset"):
            code, out = self.check([[], odd], "--partner-books", self.book, "--only", "note,number")
            self.assertEqual((code, out), (0, []))

    def test_usage_and_reading_errors_give_2(self):
        for args in ([], ["/nonexistent.pdf"], [os.path.join(self.dir, "t.pdf"), "--only", "nothing"]):
            with self.subTest(args=args):
                pdf(os.path.join(self.dir, "t.pdf"), [text_page()])
                got = subprocess.run([sys.executable, CHECK] + args, capture_output=True, text=True)
                self.assertEqual(got.returncode, 2, got.stderr)


class ReviewCounts(unittest.TestCase):
    """scripts/review_pages.py's counts of a small print."""

    def test_two_callers_side_by_side_each_find_their_note(self):
        tmp = tempfile.mkdtemp(prefix="review_pages_test.")
        path = os.path.join(tmp, "t.pdf")
        text = text_page(20)[:-1] + [(200, 288, 10, "myself."), (240, 285, 6, "kl")]
        notes = [(34, 400, "rule", 150), (34, 410, 6, "k"), (40, 412, 8, "1:1"), (60, 412, 8, "Naomi"),
                 (100, 410, 6, "l"), (106, 412, 8, "1:2"), (126, 412, 8, "the")]
        pdf(path, [text + notes])
        got = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "review_pages.py"), "--job", "t",
                              "--columns", "1", "--pdf", path, "--details", os.path.join(tmp, "d.txt")],
                             capture_output=True, text=True)
        head = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "review_pages.py"), "--header"],
                              capture_output=True, text=True).stdout.splitlines()[-1].split()
        row = dict(zip(head, got.stdout.split()))
        self.assertEqual(row.get("stray"), "0", got.stdout + got.stderr)


    def test_a_rule_is_the_note_rule_only_over_notes(self):
        # the review reads the note rule as the checker does: a rule with
        # the text's lines close under it (a heading's) is no note rule,
        # so no "text too near the note rule"; a rule with notes close
        # under it is one
        tmp = tempfile.mkdtemp(prefix="review_pages_test.")
        path = os.path.join(tmp, "t.pdf")
        head = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "review_pages.py"), "--header"],
                              capture_output=True, text=True).stdout.splitlines()[-1].split()
        notes = [(34, 400, "rule", 150), (34, 404, 6, "a"), (40, 406, 8, "1:2"), (60, 406, 8, "Naomi")]
        for name, marks, want in (("a heading's rule over the text", [(34, 208.5, "rule", 386)], "0"),
                                  ("the note rule over its notes", notes, "1")):
            with self.subTest(name):
                pdf(path, [text_page(20) + marks])
                got = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "review_pages.py"), "--job", "t",
                                      "--columns", "1", "--pdf", path, "--details", os.path.join(tmp, "d.txt")],
                                     capture_output=True, text=True)
                row = dict(zip(head, got.stdout.split()))
                self.assertEqual(row.get("noterule"), want, got.stdout + got.stderr)


class SweepFindingTables(unittest.TestCase):
    """The sweep's tables of findings expected (scripts/settings_sweep.py)."""

    def setUp(self):
        sys.path.insert(0, os.path.join(ROOT, "scripts"))
        import settings_sweep
        self.sweep = settings_sweep

    def test_a_row_applies_to_a_value_the_print_adds(self):
        reason = self.sweep.finding_reason
        grid = self.sweep.RIGHT_FINDINGS[("*", "c_gridLines=true")]
        # the grid swept, and a setting of the grid printed with the grid on
        self.assertEqual(reason("number", "c_gridLines", "true", ["c_gridLines=true"]), grid)
        self.assertEqual(reason("note", "s_gridMinorThick", "10", ["s_gridMinorThick=10", "c_gridLines=true"]), grid)
        self.assertIsNone(reason("note", "s_gridMinorThick", "10", ["s_gridMinorThick=10"]))
        self.assertIsNone(reason("note", "s_gridMinorThick", "10", ["s_gridMinorThick=10", "c_gridLines=false"]))


if __name__ == "__main__":
    unittest.main()
