#!/usr/bin/env python3
"""Counts what a typesetter's review of a printed job notices, from the PDF
(its words as `pdftotext -bbox` gives them and its pages rendered in grey by
`pdftoppm`), the paragraph-location file and the XeTeX log beside the job's
.tex file.  Run by scripts/review_print.sh, one job a call; prints one row of
the table (--header prints its head) and writes the pages behind each count
to --details.

Units: points (1/72 in) from the page's top left, as pdftotext gives them.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pdfpages import (MM, PX, HYPHENS, baseline, blank_rows, caller_runs, in_text_lines,  # noqa: E402
                      is_number, line_groups, note_rules, overprinted, rasters, read_parlocs, read_words,
                      short_pages, write_grey_png)

COLUMNS = [
    ("job", "job"),
    ("pages", "pages"),
    ("headgap", "head rule to head baseline, least (pt)"),
    ("headnear", "pages with the head rule < 2 pt from the head's baseline"),
    ("emptyhead", "pages with a head rule over an empty head"),
    ("underhead", "pages with text < 1 pt under the head rule"),
    ("folio", "folio to the trim, least (mm)"),
    ("folionear", "pages with the folio < 8 mm from the trim"),
    ("short", "pages short by >= 2 lines (not before a heading or a book's end)"),
    ("shorthead", "pages short by >= 2 lines before a heading (at the next page's top, or after the end of a paragraph)"),
    ("overfull", "overfull lines (log)"),
    ("loose", "lines of badness 10000 (log)"),
    ("noterule", "pages with text < 1 pt from the note rule"),
    ("callers", "pages where one caller marks two notes"),
    ("lonecaller", "callers alone on a line"),
    ("stray", "callers in the text whose note is not on their page (small words in no line of text, a table set smaller, are no callers)"),
    ("pageturn", "words broken across a page turn"),
    ("colhyph", "columns ending in a hyphen"),
    ("hyphruns", "runs of >= 3 hyphenated lines"),
    ("overprint", "words printed over other words or past the paper's edge (tables and all)"),
    ("widows", "columns opening with the last line of a paragraph from the column before (in poetry: a turned "
               "line that ends its line)"),
    ("orphans", "columns ending with the first line of a paragraph that goes on in the next (in poetry: a line "
                "whose turned lines open the next)"),
    ("toc", "contents table (entries found / books) when asked"),
    ("otf", "an .otf font (TeX Gyre Pagella) printed"),
    ("unlevel", "full two-column pages whose column feet differ by more than 1 pt (the page checker's "
                "\"columns\" findings)"),
    ("findings", "the page checker's findings (scripts/page_check.py; page_check.txt beside details.txt)"),
    ("res", "the print's result"),
]


def header():
    print("# " + "; ".join(f"{k}: {v}" for k, v in COLUMNS[1:]))
    print(" ".join(f"{k:>10}" if i else f"{k:<9}" for i, (k, _) in enumerate(COLUMNS)))


def analyse(args):
    row = {k: "-" for k, _ in COLUMNS}
    row["job"] = args.job
    details = []
    print_log = open(args.print_log, encoding="utf-8", errors="replace").read() if args.print_log else ""
    m = re.search(r"res=(-?\d+)", print_log)
    row["res"] = m.group(1) if m else "?"
    if args.page_check and os.path.exists(args.page_check):
        found = [l for l in open(args.page_check, encoding="utf-8") if re.match(r"p\d+: \w+: ", l)]
        row["findings"] = str(len(found))
        row["unlevel"] = str(sum(1 for l in found if re.match(r"p\d+: columns: ", l)))
        details.extend("unlevel " + l.strip() for l in found if re.match(r"p\d+: columns: ", l))
    if args.log and os.path.exists(args.log):
        log = open(args.log, encoding="utf-8", errors="replace").read()
        over = re.findall(r"Overfull \\hbox \(([\d.]+)pt too wide\)", log)
        row["overfull"] = str(len(over)) + (f" ({max(map(float, over)):.1f}pt)" if over else "")
        row["loose"] = str(log.count("Underfull \\hbox (badness 10000)"))
        for mm in re.finditer(r"Overfull \\hbox \(([\d.]+)pt too wide\)[^\n]*\n([^\n]*)", log):
            details.append(f"overfull {mm.group(1)}pt: {mm.group(2)[:100]}")
    if not args.pdf or not os.path.exists(args.pdf):
        emit(row, details, args)
        return
    pages, words = read_words(args.pdf)
    row["pages"] = str(len(pages))
    parlocs = read_parlocs(os.path.splitext(args.log)[0] + ".parlocs" if args.log else None)
    fonts = subprocess.run(["pdffonts", args.pdf], capture_output=True, text=True).stdout
    if args.job == "pagella":
        row["otf"] = "yes" if "TeXGyrePagella" in fonts else "no"
    by_page = collections.defaultdict(list)
    for w in words:
        by_page[w.page].append(w)
    # The body text's size: the commonest word box height.
    heights = collections.Counter(round(w.h, 1) for w in words)
    body_h = heights.most_common(1)[0][0] if heights else 10.0

    headgaps, folios, noterule_gaps = [], [], []
    near = emptyhead = folionear = noterule = underhead = 0
    callers = lone = pageturn = colhyph = hyphruns = stray = 0
    widows = orphans = overprint = 0
    # the column before: its last line and whether that line is full, and
    # whether that line opens an indented paragraph (for the next column's
    # first line)
    prev_col = None
    bottoms, pitches = {}, []
    with tempfile.TemporaryDirectory() as tmp:
        for page, r in rasters(args.pdf, len(pages), tmp):
            pw, ph = pages[page - 1]
            ws = by_page.get(page, [])
            bands = r.rules()
            # The folio: a number that is the outermost word of the page.
            folio = None
            if ws:
                low = max(ws, key=lambda w: w.y1)
                high = min(ws, key=lambda w: w.y0)
                for cand, dist in ((low, ph - low.y1), (high, high.y0)):
                    if is_number(cand.text):
                        folio = cand
                        folios.append(dist / MM)
                        if dist / MM < 8:
                            folionear += 1
                            details.append(f"p{page}: folio {dist / MM:.1f} mm from the trim")
                        break
            rest = [w for w in ws if w is not folio]
            overprint += overprinted(ws, pw, body_h, page, details)
            # The head rule: the topmost rule in the page's top fifth.
            head_rule = None
            for b in bands:
                if b[0] * PX < ph / 5:
                    head_rule = b
                    break
            body_top = 0.0
            if head_rule:
                if blank_rows(r, head_rule, +1) * PX < 1:
                    underhead += 1
                    details.append(f"p{page}: text {blank_rows(r, head_rule, +1) * PX:.1f} pt under the head rule")
                rule_top = head_rule[0] * PX
                body_top = head_rule[1] * PX
                head = [w for w in rest if w.y0 < rule_top - 0.5 and w.y1 < rule_top + body_h]
                if not head:
                    emptyhead += 1
                    details.append(f"p{page}: head rule over an empty head")
                else:
                    base = baseline(r, head, head_rule)
                    gap = rule_top - base
                    headgaps.append(gap)
                    if gap < 2:
                        near += 1
                        details.append(f"p{page}: head rule {gap:.1f} pt from the head's baseline")
                    body_top = max(body_top, max(w.y1 for w in head))
            else:
                # Without a rule the head is the first line when a body line follows it at a distance.
                pass
            # The note rules: rules below the page's top third with notes
            # under them (a heading's or a frame's rule has text under it).
            rules_of_notes = note_rules(bands, rest, ph, body_h)
            notes_top = min((b[0] * PX for b in rules_of_notes), default=ph)
            for b in rules_of_notes:
                # the blank rows above the rule (the text) and below it (the
                # notes), in its width; ink that runs through the rule from
                # below is the notes'
                below = blank_rows(r, b, +1)
                above = blank_rows(r, b, -1)
                for side, gap_px in (("text above", above), ("notes below", below)):
                    gap = gap_px * PX
                    if side == "text above":
                        noterule_gaps.append(gap)
                    if gap < 1:
                        noterule += 1
                        details.append(f"p{page}: {side} {gap:.1f} pt from the note rule")
                        break
            body = [w for w in rest if w.y0 >= body_top - 0.5 and (w.y0 + w.y1) / 2 <= notes_top]
            notes = [w for w in rest if (w.y0 + w.y1) / 2 > notes_top]
            if body:
                bottoms[page] = (max(w.y1 for w in body), notes_top if notes else None)
            # Columns: by the middle of the text block.
            mid = None
            if args.columns == 2 and body:
                left = min(w.x0 for w in body)
                right = max(w.x1 for w in body)
                mid = (left + right) / 2
                cols = [[w for w in body if (w.x0 + w.x1) / 2 < mid], [w for w in body if (w.x0 + w.x1) / 2 >= mid]]
            else:
                cols = [body]
            size_ok = lambda w: abs(w.h - body_h) < 0.3
            # callers: small raised letters or signs, not numbers, that
            # stand in a line of text
            small = [w for w in body if w.h < 0.8 * body_h and len(w.text) <= 4 and not w.text.isdigit()
                     and not re.fullmatch(r"[\d:.,\u2013-]+", w.text)]
            small = in_text_lines(small, [w for w in body if w.h >= 0.8 * body_h], mid)
            seen = collections.Counter(c for w in small for c in caller_runs(w.text))
            in_notes = collections.Counter(c for w in notes if w.h < 0.8 * body_h and len(w.text) <= 4
                                           and not re.fullmatch(r"[\d:.,\u2013-]+", w.text)
                                           for c in caller_runs(w.text))
            for t, n in seen.items():
                if n > in_notes.get(t, 0):
                    stray += n - in_notes.get(t, 0)
                    details.append(f"p{page}: caller {t} in the text without its note on the page")
            twice = [t for t, n in seen.items() if n > 1]
            if twice:
                callers += 1
                details.append(f"p{page}: caller(s) {' '.join(twice)} mark two notes")
            for ci, col in enumerate(cols):
                lines = [g for g in line_groups([w for w in col if size_ok(w)])]
                # attach the other words to the line whose band holds their middle
                full = []
                for g in lines:
                    top, foot = min(w.y0 for w in g), max(w.y1 for w in g)
                    full.append(sorted([w for w in col if top <= (w.y0 + w.y1) / 2 <= foot], key=lambda w: w.x0))
                for a, b in zip(lines, lines[1:]):
                    pitches.append(round(b[0].y1 - a[0].y1, 1))
                for g in full:
                    if g and all(w in small for w in g):
                        lone += 1
                        details.append(f"p{page}: caller alone on a line: {g[0].text}")
                widows, orphans, prev_col = lone_lines(full, page, ci, prev_col, widows, orphans, details)
                ends = [bool(g) and g[-1].text.endswith(HYPHENS) for g in full]
                if ends and ends[-1]:
                    colhyph += 1
                    last_col = ci == len(cols) - 1 or args.diglot
                    if last_col:
                        pageturn += 1
                        details.append(f"p{page}: word broken across the page turn: {full[-1][-1].text}")
                    else:
                        details.append(f"p{page}: column {ci + 1} ends in a hyphen: {full[-1][-1].text}")
                run = 0
                for i, e in enumerate(ends + [False]):
                    if e:
                        run += 1
                    else:
                        if run >= 3:
                            hyphruns += 1
                            details.append(f"p{page}: {run} hyphenated lines in a row, from "
                                           f"{' '.join(w.text for w in full[i - run])}")
                        run = 0
            for g in line_groups(notes):
                if g[-1].h < 0.8 * max(w.h for w in g) and len(g[-1].text) <= 2 and not g[-1].text.isdigit():
                    lone += 1
                    details.append(f"p{page}: note caller alone at a line's end: {g[-1].text}")
    row["headgap"] = f"{min(headgaps):.1f}" if headgaps else "-"
    row["headnear"] = str(near)
    row["emptyhead"] = str(emptyhead)
    row["underhead"] = str(underhead)
    row["folio"] = f"{min(folios):.1f}" if folios else "none"
    row["folionear"] = str(folionear)
    row["noterule"] = str(noterule)
    row["callers"] = str(callers)
    row["lonecaller"] = str(lone)
    row["stray"] = str(stray)
    row["pageturn"] = str(pageturn)
    row["colhyph"] = str(colhyph)
    row["hyphruns"] = str(hyphruns)
    row["overprint"] = str(overprint)
    row["widows"] = str(widows)
    row["orphans"] = str(orphans)
    # Short pages.
    short = shorthead = 0
    for page, lines, head in short_pages(len(pages), bottoms, pitches, parlocs):
        if head:
            shorthead += 1
            details.append(f"p{page}: {lines:.1f} lines short before the heading {head[3]} ({head[1]})")
        else:
            short += 1
            details.append(f"p{page}: {lines:.1f} lines short")
    row["short"] = str(short)
    row["shorthead"] = str(shorthead)
    if args.toc:
        row["toc"] = toc(by_page, args.toc)
        details.append(f"contents: {row['toc']}")
    emit(row, details, args)


def lone_lines(full, page, ci, prev_col, widows, orphans, details):
    """Counts a column (its lines of words, from the top) that opens with
    the last line of a paragraph begun in the column before (a widow: the
    line ends short of the column's right edge while the line before it,
    at the foot of that column, is full), and a column before it that ends
    with a paragraph's first line alone (an orphan: an indented full line
    whose paragraph goes on at the top of this column, at the left edge).
    Gives the counts and what the next column needs of this one."""
    full = [g for g in full if g]
    if len(full) < 3:
        return widows, orphans, None
    if poetry_column(full):
        return poetry_lone_lines(full, page, ci, prev_col, widows, orphans, details)
    # the edges most lines keep (a poetry line's verse number hangs left)
    left = collections.Counter(round(g[0].x0) for g in full).most_common(1)[0][0] - 0.5
    right = collections.Counter(round(g[-1].x1) for g in full).most_common(1)[0][0] + 0.5
    first, last = full[0], full[-1]
    if prev_col:
        prev_full, prev_indented, prev_text, _ = prev_col
        if prev_full and first[0].x0 < left + 1.5 and first[-1].x1 < right - 12:
            widows += 1
            details.append(f"p{page}: column {ci + 1} opens with a paragraph's last line: "
                           f"{' '.join(w.text for w in first)}")
        if prev_full and prev_indented and first[0].x0 < left + 1.5:
            orphans += 1
            details.append(f"p{page}: the column before column {ci + 1} ends with a paragraph's first line: {prev_text}")
    last_full = last[-1].x1 > right - 1.5
    # (under a line at the left edge: the lines beside a chapter's numeral
    # are all indented)
    indented = last[0].x0 > left + 4 and last[0].x0 < left + 30 and full[-2][0].x0 < left + 1.5
    return widows, orphans, (last_full, indented, " ".join(w.text for w in last), False)


def poetry_column(full):
    """Whether a column's lines are mostly poetry: most of them end well
    short of its right edge (prose lines are justified to it)."""
    right = max(g[-1].x1 for g in full)
    return sum(1 for g in full if g[-1].x1 < right - 12) > len(full) / 2


def turned_indent(full):
    """Where a poetry column's turned lines start: the deepest start that
    two lines or more share (a line's own start, with or without its
    verse number, is shallower); None when no start is shared."""
    starts = collections.Counter(round(line_start(g)) for g in full)
    shared = [x for x, n in starts.items() if n >= 2]
    return max(shared) if shared else None


def line_start(g):
    """The x where a line's words start (after a verse number that hangs
    at its start)."""
    if len(g) > 1 and re.fullmatch(r"\d+", g[0].text) and g[0].h < 0.8 * g[1].h:
        return g[1].x0
    return g[0].x0


def poetry_lone_lines(full, page, ci, prev_col, widows, orphans, details):
    """lone_lines for a column of poetry, where a paragraph is a line and
    its turned lines, which stand deeper than any line's start: a widow is
    a turned line at the column's top that ends its line (the line after
    it starts a line of its own); an orphan, a line's first line at the
    foot of the column before whose turned lines open this one."""
    turn = turned_indent(full)
    turned = [turn is not None and abs(line_start(g) - turn) <= 1.5 for g in full]
    # (a line centred in the column at its top, a psalm's title under the
    # psalm's heading, is no turned line)
    left, right = min(g[0].x0 for g in full), max(g[-1].x1 for g in full)
    if abs((full[0][0].x0 + full[0][-1].x1) / 2 - (left + right) / 2) <= 3:
        turned[0] = False
    first_text = " ".join(w.text for w in full[0])
    if turned[0]:
        if not turned[1]:
            widows += 1
            details.append(f"p{page}: column {ci + 1} opens with a poetry line's last turned line: {first_text}")
        elif prev_col and prev_col[3]:
            orphans += 1
            details.append(f"p{page}: the column before column {ci + 1} ends with a poetry line's first line: "
                           f"{prev_col[2]}")
    # (the last line, whether it is a line's own first line)
    return widows, orphans, (False, False, " ".join(w.text for w in full[-1]), not turned[-1])


def toc(by_page, names):
    """Contents: the books (their names as the contents gives them) found
    on one line with a page number, on the first page that has any."""
    want = [n for n in names.split("|") if n]
    for page in sorted(by_page):
        lines = [" ".join(w.text for w in g) for g in line_groups(by_page[page], tol=1.0)]
        found = sum(1 for n in want if any(n in l and l.split()[-1].isdigit() for l in lines))
        if found:
            return f"{found}/{len(want)} p{page}"
    return f"0/{len(want)}"


def emit(row, details, args):
    print(" ".join(f"{row[k]:>10}" if i else f"{row[k]:<9}" for i, (k, _) in enumerate(COLUMNS)))
    if args.details:
        with open(args.details, "w", encoding="utf-8") as f:
            f.write("\n".join(details) + "\n")


def make_pictures(folder):
    """Two grey pictures with a dark frame, as PNG: colpic.png and
    spanpic.png."""
    def png(path, w, h, grey, frame):
        write_grey_png(path, w, h, bytes(frame if min(x, y, w - 1 - x, h - 1 - y) < h // 8 else grey
                                         for y in range(h) for x in range(w)))
    png(os.path.join(folder, "colpic.png"), 300, 200, 170, 90)
    png(os.path.join(folder, "spanpic.png"), 600, 250, 180, 80)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--header", action="store_true")
    ap.add_argument("--make-pictures", metavar="DIR")
    ap.add_argument("--job")
    ap.add_argument("--columns", type=int, default=2)
    ap.add_argument("--diglot", action="store_true", help="each column runs on to the same column of the next page")
    ap.add_argument("--pdf")
    ap.add_argument("--log")
    ap.add_argument("--print-log")
    ap.add_argument("--details")
    ap.add_argument("--toc", help="the names a contents table should list, joined by |")
    ap.add_argument("--page-check", help="the page checker's output on the print: its findings are counted")
    args = ap.parse_args()
    if args.header:
        header()
        return
    if args.make_pictures:
        make_pictures(args.make_pictures)
        return
    analyse(args)


if __name__ == "__main__":
    sys.exit(main())
