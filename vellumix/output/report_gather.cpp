// The report's gatherers over the view model.  Entries are "html" unless
// said otherwise; every value taken from a setting, a style, a book or a
// file goes through htmlText before it meets markup.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "markweft/numtext.h"
#include "markweft/reference.h"
#include "markweft/regex.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/editors/styleditor.h"
#include "vellumix/model/view.h"
#include "vellumix/output/parlocs.h"
#include "vellumix/output/previewfindings.h"
#include "vellumix/output/report.h"
#include "vellumix/output/spacing.h"
#include "vellumix/services/font.h"
#include "vellumix/services/lmosettings.h"
#include "vellumix/services/utils_convert.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {

namespace {

namespace fs = std::filesystem;
namespace lv = markweft::loglevel;

// A short local name for htmlText, used wherever a value from outside is placed inside an "html"
// entry.
std::string esc(std::string_view s) { return htmlText(s); }

// Reads a setting as plain, unescaped text. A font setting yields the font's name rather than its
// settings text, and an unset value yields `dflt`. Callers that put the result into markup still
// have to pass it through esc.
std::string text(ViewModel& v, std::string_view wid, const std::string& dflt = "") {
  SettingValue val = v.get(wid, dflt);
  if (const FontRef* f = val.font()) return f->name;
  return val.isNone() ? dflt : settingText(val);
}

bool on(ViewModel& v, std::string_view wid) { return truthy(v.get(wid)); }

// Reads a setting as a number. An unset value and text that does not parse both give `dflt`, so a
// half-typed entry never stops the report. Surrounding blanks are stripped before parsing.
double number(ViewModel& v, std::string_view wid, double dflt) {
  SettingValue val = v.get(wid);
  if (val.isNone()) return dflt;
  if (auto d = markweft::parseFloat(markweft::strip(settingText(val)))) return *d;
  return dflt;
}

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? std::string(sep) : std::string()) + items[i];
  return out;
}

// Removes dots at both ends and keeps those inside: "..a.pdf.." becomes "a.pdf". Text made only of
// dots becomes empty, which get_general_info then treats as no extra text.
std::string stripDots(std::string s) {
  std::size_t b = s.find_first_not_of('.'), e = s.find_last_not_of('.');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The job's log text, or no value when there is none.
std::optional<std::string> jobLog(ViewModel& view) {
  if (!view.project || !view.cfgid) return std::nullopt;
  fs::path log = fs::path(view.project->printPath(view.cfgid)) / (jobFileStem(view.baseTeXPDFnames().front()) + ".log");
  std::error_code ec;
  if (!fs::is_regular_file(log, ec)) return std::nullopt;
  try {
    // Bytes that are not valid UTF-8 are dropped rather than failing the decode, so one bad byte
    // does not cost the whole log. A file that cannot be read counts as no log.
    return markweft::decodeUtf8(markweft::readFileBytes(log.string()), markweft::DecodeErrorMode::Ignore);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Font size and line spacing with their defaults. Both get_layout and get_layout_preview take them
// from here, so the two entries cannot disagree when a setting is blank.
std::pair<double, double> sizeSpacing(ViewModel& view) {
  return {number(view, "s_fontsize", 11.0), number(view, "s_linespacing", 14.0)};
}

}  // namespace

void Report::get_layout(ViewModel& view) {
  const std::string sec = "2. Layout";
  // The underfilled pages that the window keeps exist only with a window;
  // a model without one has none to list.
  PreviewFindings* window = previewFindings(view);
  if (std::vector<int> uf = window ? window->ufPages() : std::vector<int>{}; !uf.empty()) {
    std::vector<std::string> pages;
    for (int p : uf) pages.push_back(std::to_string(p));
    add(sec, "Underfilled pages <b>(" + std::to_string(uf.size()) + ")</b>: " + joined(pages, " "), lv::WARNING);
  }
  BodyHeight body = view.calcBodyHeight();
  // Guards the division below; without a positive line spacing there is no line count to report.
  if (body.linespacing > 0) {
    double lines = body.height / body.linespacing;
    // Rounds to the nearest whole line, and a page counts as optimized within 0.05 of it. A height
    // of 573.6 at spacing 14 gives 40.97 lines, 0.03 from 41, so "41" is reported; 40.9 is 0.1
    // away and is shown as suboptimal.
    double nearest = std::trunc(lines + 0.5);
    if (std::abs(lines - nearest) > 0.05)
      add(sec, "Lines on page (suboptimal): " + markweft::fixedRepr(lines, 1), lv::WARNING);
    else
      add(sec, "Lines on page (optimized): " + markweft::fixedRepr(nearest, 0), lv::INFO);
  }
  auto [size, spacing] = sizeSpacing(view);
  bool variable = on(view, "c_noGrid");
  // A variable grid is raised to a warning; text on the grid is only a debug entry.
  add(sec,
      "Font Size/Line Spacing: " + markweft::fixedRepr(size, 2) + "pt/" + markweft::fixedRepr(spacing, 2) + "pt (" +
          (variable ? "<b>variable</b>" : "on grid") + ")",
      variable ? lv::WARNING : lv::DEBUG);
  if (size > 0) {
    double ratio = spacing / size;
    // Judged on the two decimals shown, so that 16.5 / 11 reads 1.50 and passes.
    double shown = markweft::parseFloat(markweft::fixedRepr(ratio, 2)).value_or(ratio);
    // Ratios from 1.00 to 1.50 pass, both ends included. The defaults, 14 over 11, read 1.27.
    add(sec, "Linespacing Ratio: " + markweft::fixedRepr(ratio, 2),
        shown < 1.0 || shown > 1.5 ? lv::WARNING : lv::DEBUG);
  }
}

// Works in three steps: collect the markers the books use, collect changed styles and the fonts
// they name, then write the tables with used markers in bold. The set `used` drives both the order
// and the bold type, so it has to be finished before the style editor is read.
void Report::get_styles(ViewModel& view) {
  std::set<std::string> used;
  try {
    if (auto bks = view.getBooks())
      if (UsfmCollection* c = cachedCollection(view.get_usfms())) {
        // Books whose markers an earlier run kept are not parsed for them.
        std::map<std::string, KeptBook>& kept = keptBooks(view);
        std::vector<std::string> rest;
        for (const std::string& bk : *bks) {
          auto k = kept.find(bk);
          // Both facts are required, the same test get_usfms makes. A book with only its markers
          // kept will be parsed there anyway, so skipping it here would save nothing.
          if (k != kept.end() && k->second.facts.markers && k->second.facts.problems)
            used.insert(k->second.facts.markers->begin(), k->second.facts.markers->end());
          else
            rest.push_back(bk);
        }
        if (!rest.empty()) {
          // Those the job read ahead are not parsed again either.
          std::map<std::string, BookReading>& known = readings(view);
          std::vector<std::string> unread;
          for (const std::string& bk : rest) {
            auto r = known.find(bk);
            // A reading is accepted when it is complete, or when its document is the very object
            // the collection holds now. A partial reading of another document could list markers
            // the book no longer has.
            if (r != known.end() && (r->second.complete || (r->second.doc && r->second.doc == c->get(bk))))
              used.insert(r->second.markers.begin(), r->second.markers.end());
            else
              unread.push_back(bk);
          }
          // The new readings go into the report's own map, where get_usfms can find them through
          // reading(). The markers are copied out first, because the move on the last line empties
          // `r`.
          for (auto& [bk, r] : c->markersByBook(unread)) {
            used.insert(r.markers.begin(), r.markers.end());
            known[bk] = std::move(r);
          }
        }
      }
  } catch (const std::exception& e) {
    // A partly filled set would show some used markers in bold and others not. After a failure all
    // markers are therefore treated as unused, and the report goes on.
    used.clear();
    MW_DEBUG(markweft::getLogger("report"), std::string("Markers of the books not read: ") + e.what());
  }
  std::map<std::string, std::vector<std::string>> changed;  // marker to its changed attributes
  std::map<std::string, std::set<std::string>> fonts;       // font name to its markers
  if (view.styleEditor) {
    // Changed attributes can be asked only of a StyleEditor. With another kind of style source the
    // cast gives null, `changed` stays empty, and the fonts are still gathered.
    auto* editor = dynamic_cast<StyleEditor*>(view.styleEditor.get());
    for (const std::string& m : view.styleEditor->allStyles()) {
      if (editor) {
        std::vector<std::string> c = editor->haschanged(m, true);
        if (!c.empty()) {
          std::sort(c.begin(), c.end());
          changed[m] = c;
        }
      }
      // Each style that names a font is filed under that font, used or not. A style without a font
      // name adds nothing.
      SettingValue f = view.styleEditor->getval(m, "fontname");
      std::string name = f.isNone() ? std::string() : settingText(f);
      if (!name.empty()) fonts[name].insert(m);
    }
  }
  std::vector<std::string> order;
  for (const auto& [m, c] : changed) order.push_back(m);
  // Splits a marker at "|" and reverses the parts, so that the last part is compared first. "s|b"
  // becomes {"b", "s"} and sorts before "p|c", which becomes {"c", "p"}, although "p" precedes
  // "s".
  auto revparts = [](const std::string& m) {
    std::vector<std::string> parts = markweft::split(m, "|");
    std::reverse(parts.begin(), parts.end());
    return parts;
  };
  // Markers used in the books come first, and within each group the reversed parts decide.
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    bool ua = used.contains(a), ub = used.contains(b);
    if (ua != ub) return ua;
    return revparts(a) < revparts(b);
  });
  std::vector<std::string> table{"<table width=\"100%\">"};
  for (const std::string& m : order) {
    std::string name = used.contains(m) ? "<b>" + esc(m) + "</b>" : esc(m);
    table.push_back("<tr><td></td><td width=\"15%\">" + name + "</td><td>" + esc(joined(changed[m], " ")) +
                    "</td></tr>");
  }
  table.push_back("</table>");
  add("3. USFM/Markers", "Modified markers: " + joined(table, " "));

  std::set<std::string> mainFonts;
  for (const char* w : {"bl_fontR", "bl_fontB", "bl_fontI", "bl_fontBI"}) {
    std::string name = text(view, w);
    if (!name.empty()) {
      mainFonts.insert(name);
      // Not a stray expression: indexing the map creates an entry with no markers, so a main font
      // is listed even when no style names it.
      fonts[name];
    }
  }
  for (const auto& [name, mkrs] : fonts) {
    // A font name is bold when it is one of the four main fonts or when at least one of its
    // markers occurs in the books.
    bool any = mainFonts.contains(name) ||
               std::any_of(mkrs.begin(), mkrs.end(), [&](const std::string& m) { return used.contains(m); });
    std::vector<std::string> shown;
    for (const std::string& m : mkrs) shown.push_back(used.contains(m) ? "<b>" + esc(m) + "</b>" : esc(m));
    add("4. Fonts/Usage", (any ? "<b>" + esc(name) + "</b>" : esc(name)) + ": " + joined(shown, " "));
  }
  std::string fallback = text(view, "bl_fontExtraR");
  if (!fallback.empty())
    add("4. Fonts/Usage", on(view, "c_useFallbackFont") ? "<b>" + esc(fallback) + "</b>: Active Fallback Font"
                                                        : esc(fallback) + ": <b>Inactive</b> Fallback Font");
  add("3. USFM/Markers", "Markers used: " + joined({used.begin(), used.end()}, " "), lv::DEBUG, 0, EntryKind::Text);
}

void Report::get_files(ViewModel& view) {
  if (!view.project || !view.cfgid) return;
  const fs::path cfgdir = view.project->srcPath(view.cfgid);
  if (cfgdir.empty()) return;
  static const markweft::Regex include(R"(^\s*include\s*(["'])(.*?)\1)");
  // The flag is false for vellumix-mods.tex, whose text is shown but not searched for include
  // lines.
  std::vector<std::pair<std::string, bool>> todo;  // name, follow its includes
  if (on(view, "c_useFolioproofChanges")) todo.emplace_back("changes.txt", true);
  if (on(view, "c_useModsTex")) todo.emplace_back("vellumix-mods.tex", false);
  std::set<std::string> seen;
  while (!todo.empty()) {
    std::vector<std::pair<std::string, bool>> next;
    for (const auto& [name, follow] : todo) {
      // A name is marked as seen before its file is looked for, so each name is tried once. This
      // also ends include cycles: if a.txt includes b.txt and b.txt includes a.txt, the second
      // a.txt is skipped here.
      if (!seen.insert(name).second) continue;
      fs::path p = cfgdir / name;
      std::error_code ec;
      if (!fs::is_regular_file(p, ec)) continue;
      std::string content;
      try {
        // Undecodable bytes are replaced, not dropped as in jobLog, so a reader of the listing can
        // see where they were.
        content = markweft::decodeUtf8(markweft::readFileBytes(p.string()), markweft::DecodeErrorMode::Replace);
      } catch (const std::exception&) {
        continue;
      }
      add("9. Files/" + p.filename().string(), content, lv::NOTSET, 0, EntryKind::Pretext);
      if (!follow) continue;
      std::size_t pos = 0;
      while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        // A view into `content`, without the newline. It is valid only while `content` is
        // unchanged, which holds until the end of this pass of the loop.
        std::string_view line(content.data() + pos, (nl == std::string::npos ? content.size() : nl) - pos);
        pos = nl == std::string::npos ? content.size() : nl + 1;
        // The closing quote must match the opening one: include "extra.txt" yields extra.txt,
        // while include "extra.txt' is ignored. Names found here go to the next round and are
        // again looked up from cfgdir.
        if (auto m = include.match(line)) {
          std::string inc = markweft::strip(m->group(2));
          if (!inc.empty() && !seen.contains(inc)) next.emplace_back(inc, true);
        }
      }
    }
    todo = std::move(next);
  }
}

// Runs in three phases: find or parse each book on this thread, check the parsed ones in parallel,
// then add entries in book order on this thread. The vectors share one index per book, so results
// land beside their book whichever thread finishes first.
void Report::get_usfms(ViewModel& view) {
  auto bks = view.getBooks();
  const std::vector<std::string> books = bks.value_or(std::vector<std::string>{});
  // The books first, on this thread (the view model's); then the checks of
  // those that parsed cleanly, on the machine's cores.
  std::vector<std::shared_ptr<Usfm>> parsed(books.size());
  std::vector<std::optional<std::string>> readFailures(books.size());
  std::vector<std::optional<std::vector<BookProblem>>> checks(books.size());
  std::vector<std::size_t> toCheck;
  // The findings an earlier run kept for books that have not changed.
  std::map<std::string, KeptBook>& kept = keptBooks(view);
  std::vector<const std::vector<std::string>*> keptProblems(books.size(), nullptr);
  // What was read ahead of the others: those are not parsed again.
  std::vector<const BookReading*> ahead(books.size(), nullptr);
  bool known = false;  // the books read ahead are taken
  for (std::size_t i = 0; i < books.size(); ++i) {
    // A book with both facts kept is neither parsed nor checked again. The pointer refers into the
    // kept map, so that map must not be rebuilt before the reporting loop is done.
    if (auto k = kept.find(books[i]); k != kept.end() && k->second.facts.problems && k->second.facts.markers) {
      keptProblems[i] = &*k->second.facts.problems;
      continue;
    }
    // The call to readings sits inside the try, and `known` is set only after it returns. If it
    // throws, the failure is recorded against this book and the next book tries again.
    try {
      // Taken before the first book is asked for, so that a book read ahead is not parsed.
      if (!known) readings(view);
      known = true;
      // The assignment is intended: a complete reading is remembered and the parse skipped, while
      // null falls through to parsing.
      if ((ahead[i] = readAheadOf(books[i]))) continue;
      parsed[i] = cachedUsfm(view.get_usfm(books[i], true));
    } catch (const std::exception& e) {
      readFailures[i] = e.what();
      continue;
    }
    // Books with parse errors are left out of the checks, since the reporting loop lists those
    // errors instead.
    if (parsed[i] && !(parsed[i]->xml.errors && !parsed[i]->xml.errors->empty())) toCheck.push_back(i);
  }
  {
    // The shared counter gives each index to one thread only, and each thread writes only the slot
    // of its own book, so no lock is needed. The vectors were sized beforehand and are not resized
    // while threads run.
    std::atomic<std::size_t> next{0};
    auto work = [&] {
      for (std::size_t k; (k = next++) < toCheck.size();) {
        try {
          checks[toCheck[k]] = parsed[toCheck[k]]->runchecks();
        } catch (...) {
          // Left for this thread, which runs the checks again and reports.
        }
      }
    };
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. There are
    // never more threads than books; with nothing to check the count is 0 and work() returns at
    // once.
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), toCheck.size());
    // Declared after `next` and `work`, so it is destroyed first. A jthread joins on destruction,
    // so all checks are finished when this block ends and the loop below can read them.
    std::vector<std::jthread> pool;
    // Starts at 1 because this thread takes part through work(): for a count of 4, three threads
    // are started.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
  }
  std::vector<std::string> passed;
  for (std::size_t i = 0; i < books.size(); ++i) {
    const std::string& bk = books[i];
    std::shared_ptr<Usfm> book = parsed[i];
    const BookReading* read = ahead[i];
    std::vector<std::string> failures;
    if (readFailures[i]) failures.push_back(*readFailures[i]);
    if (keptProblems[i]) {
      failures = *keptProblems[i];
    } else if (!book && !read && failures.empty()) {
      add("3. USFM/Checks", "No USFM for " + esc(bk), lv::WARNING);
      continue;
    }
    // Parse errors come from the reading made ahead if there is one, otherwise from the parsed
    // document. Null means neither has a list of errors.
    const std::vector<markweft::ErrorEntry>* errors =
        read ? &read->errors : book && book->xml.errors ? &*book->xml.errors : nullptr;
    // Errors exclude check findings: a book that did not parse cleanly reports only its errors.
    if (errors && !errors->empty()) {
      for (const auto& e : *errors) {
        if (e.pos)
          failures.push_back(e.ref.value_or("") + " " + e.message + " at line " + std::to_string(e.pos->l + 1) +
                             ", char " + std::to_string(e.pos->c + 1));
        else
          failures.push_back(e.message);
      }
    } else if (book || read) {
      if (read) checks[i] = read->checks;
      // Still empty when a worker's run threw. Running the checks again here lets the exception
      // surface on this thread. A reading without checks has no document to run them on and counts
      // as having no findings.
      if (!checks[i]) checks[i] = book ? book->runchecks() : std::vector<BookProblem>{};
      for (const BookProblem& p : *checks[i])
        failures.push_back(bk + " " + (p.ref ? p.ref->str() : std::string()) + " - " + p.message);
    }
    // Facts are stored only for a book that was read in this run and has an entry in the kept map,
    // which supplies the file and key to store under. This comes before the typesetting counts, so
    // those never enter the kept facts.
    if ((book || read) && !readFailures[i])
      if (auto k = kept.find(bk); k != kept.end()) {
        // When `r` is null, or is not complete, `book` is set: readAheadOf returns only complete
        // readings, so a missing or partial one means the book was parsed above. The fallbacks to
        // `book` below rely on this.
        const BookReading* r = read ? read : reading(bk, book);
        storeBookFacts(k->second.file, k->second.key,
                       {.problems = failures,
                        .markers = r ? r->markers : book->getmarkers(),
                        .script = r && r->complete ? r->script : book->findScript()});
      }
    for (const std::string& f : failures) add("3. USFM/Checks/" + bk, f, lv::ERROR, 0, EntryKind::Text);
    // A book that typesets with problems has not passed, however clean its text.
    auto typeset = typesetProblems_.find(bk);
    // One summary entry per book, naming only the counts above zero. Two overfull boxes and
    // nothing else read "Typesetting reported 2 overfull box(es)" as a warning; any TeX error
    // makes it an error.
    if (typeset != typesetProblems_.end() && typeset->second.any()) {
      const FileProblems& p = typeset->second;
      std::vector<std::string> parts;
      auto count = [&](int n, const char* what) {
        if (n > 0) parts.push_back(std::to_string(n) + " " + what);
      };
      count(p.errors, "TeX error(s)");
      count(p.missingImages, "missing image(s)");
      count(p.overfull, "overfull box(es)");
      count(p.underfull, "underfull box(es)");
      add("3. USFM/Checks/" + bk, "Typesetting reported " + joined(parts, ", ") + " (see Log File Analysis)",
          p.errors > 0 ? lv::ERROR : lv::WARNING, 0, EntryKind::Text);
    } else if (failures.empty()) {
      passed.push_back(bk);
    }
  }
  if (!passed.empty()) add("3. USFM/Checks", "Books passed: " + esc(joined(passed, " ")), lv::INFO);
  if (bks && std::find(bks->begin(), bks->end(), "GLO") != bks->end())
    add("7. Peripheral Components", std::string("Glossary: ") +
                                        (on(view, "c_filterGlossary") ? "Filtered" : "Unfiltered") + " " +
                                        (on(view, "c_glossaryFootnotes") ? "As Footnotes" : ""));
  // Declared outside the condition below because `log` may point into it. The log is read from
  // disk only when the report was not handed its text.
  std::optional<std::string> read;
  if (!logText_) read = jobLog(view);
  if (const std::string* log = logText_ ? logText_ : read ? &*read : nullptr) {
    // Markers collected beforehand are used only together with the log text handed over. A log
    // read from disk is always scanned afresh.
    const std::vector<std::string> mkrs = logText_ && logTocMarkers_ ? *logTocMarkers_ : logTocMarkers(*log);
    if (!mkrs.empty()) add("3. USFM/Markers", "Markers for Table of Contents: " + esc(joined(mkrs, ", ")));
  }
}

// Picks the marker at the end of each table-of-contents line: "TOC[x] col 2 toc1" gives "toc1".
// Markers are returned in log order, and repeated ones are kept.
std::vector<std::string> logTocMarkers(std::string_view log) {
  static const markweft::Regex toc(R"(^TOC\[[^\]]*\]\s+col\s+\d+\s+(\S+)\s*$)");
  std::vector<std::string> mkrs;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t nl = log.find('\n', pos);
    std::string_view line = log.substr(pos, (nl == std::string_view::npos ? log.size() : nl) - pos);
    pos = nl == std::string_view::npos ? log.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A cheap test before the regex. It loses nothing, as the pattern itself requires this prefix.
    if (!line.starts_with("TOC[")) continue;
    if (auto m = toc.match(line)) mkrs.push_back(m->group(1));
  }
  return mkrs;
}

// During a gathering the first call takes the readings from the collection, and later calls return
// the same map, including what get_styles added. Outside a gathering each call starts over.
// Starting over clears the map, which invalidates pointers got earlier from reading or
// readAheadOf.
std::map<std::string, BookReading>& Report::readings(ViewModel& view) {
  if (readingsTaken_ && gathering_) return readings_;
  readings_.clear();
  // Set before the collection is looked up, so that having no collection also counts as an answer
  // and the empty map serves the rest of the gathering.
  readingsTaken_ = true;
  if (UsfmCollection* c = cachedCollection(view.get_usfms())) readings_ = c->takeReadAhead();
  return readings_;
}

// Finds a reading only if it was made from this same document object. A null document finds
// nothing, and the name of the book alone is not enough.
const BookReading* Report::reading(const std::string& bk, const std::shared_ptr<Usfm>& doc) const {
  auto r = readings_.find(bk);
  return r != readings_.end() && doc && r->second.doc == doc ? &r->second : nullptr;
}

// Finds a reading that is complete and so can stand in for the parsed book. Partial ones are left
// to reading(), which needs the document.
const BookReading* Report::readAheadOf(const std::string& bk) const {
  auto r = readings_.find(bk);
  return r != readings_.end() && r->second.complete ? &r->second : nullptr;
}

// Holds one map for a whole gathering, so get_styles and get_usfms decide from the same facts.
// Outside a gathering it is built again at each call, and references into the earlier map then no
// longer hold.
std::map<std::string, Report::KeptBook>& Report::keptBooks(ViewModel& view) {
  if (keptBooks_ && gathering_) return *keptBooks_;
  // The exchange empties keptAhead_, so facts looked up ahead serve at most once. They are used
  // only if they were looked up for the same state of the view; otherwise the lookup is made now.
  std::shared_ptr<KeptBooks> ahead = gathering_ ? std::exchange(keptAhead_, nullptr) : nullptr;
  keptBooks_.emplace(ahead && ahead->sameLookup(view) ? std::move(ahead->byBook) : keptBookFacts(view).byBook);
  return *keptBooks_;
}

// Driven by a table: a row is reported when its setting is on, and the optional function adds text
// after the title. To report another simple setting, add a row.
void Report::get_general_info(ViewModel& view) {
  struct Row {
    const char* title;
    const char* section;
    const char* setting;
    int order;
    // The extra text (already escaped HTML) and its severity; none for no extra.
    std::function<std::pair<std::string, int>()> extra;
    // Ignored when the row has an `extra` function, whose own severity replaces it even if its
    // text is empty.
    int severity = lv::DEBUG;  // without extra text
  };
  // These helpers build functions that read the setting only when called, so settings of rows that
  // are off are not read. They capture the view by reference, which holds because they are called
  // before this method returns.
  auto value = [&](const char* wid) { return [&view, wid] { return std::pair{esc(text(view, wid)), lv::DEBUG}; }; };
  auto label = [&](const char* wid) {
    return [&view, wid] { return std::pair{esc(stripDots(text(view, wid))), lv::DEBUG}; };
  };
  // Front Matter and Colophon each test the other's setting, so both become warnings when the two
  // are on together.
  const Row rows[] = {
      {"Project Name", "1. Project/Overview", "l_projectFullName", 1100, value("l_projectFullName")},
      {"Copyright", "1. Project/Overview", "txbf_copyright", 1080, value("txbf_copyright")},
      {"License", "1. Project/Overview", "ecb_licenseText", 1060, value("ecb_licenseText")},
      {"Diglot Configuration", "2. Layout/Diglot", "c_diglot", 0, {}},
      {"Two Column Layout", "2. Layout", "c_doublecolumn", 0, {}},
      {"Mirrored Headers", "2. Layout", "c_mirrorpages", 0, {}},
      {"Decorative Border", "6. Features", "c_inclPageBorder", 0,
       [&view] {
         // A border needs the ornaments as well; with them off, the row turns into a warning
         // instead of naming the border.
         if (on(view, "c_useOrnaments")) return std::pair{esc(markweft::upper(text(view, "r_border"))), lv::DEBUG};
         return std::pair{std::string("ON, but Ornamental Decorations are <b>Off</b>"), lv::WARNING};
       }},
      {"Ornamental Features", "6. Features", "c_useOrnaments", 0, {}},
      {"Thumb Tabs", "6. Features", "c_thumbtabs", 0, {}},
      {"Interlinear", "6. Features", "c_interlinear", 0,
       [&view] {
         std::string lang = text(view, "t_interlinearLang");
         // Exactly two code points are expected. An empty code has length 0, so it is both called
         // missing and given the warning.
         int sev = markweft::cpLength(lang) == 2 ? lv::DEBUG : lv::WARNING;
         return std::pair{lang.empty() ? std::string("Language Code: <b>Missing!</b>") : "Language Code: " + esc(lang),
                          sev};
       }},
      {"Study Bible/Extended Notes", "2. Layout/Notes and Refs", "c_extendedFnotes", 0, {}},
      {"Footnotes", "2. Layout/Notes and Refs", "c_includeFootnotes", 0, {}},
      {"Cross-References", "2. Layout/Notes and Refs", "c_includeXrefs", 0, {}},
      {"Cross-Refs (other)", "2. Layout/Notes and Refs", "c_useXrefList", 0,
       [&view] {
         std::string src = text(view, "fcb_xRefExtListSource");
         return std::pair{src.empty() ? std::string("External List: <b>Unknown!</b>") : "External List: " + esc(src),
                          lv::DEBUG};
       }},
      {"Pictures Enabled", "2. Layout/Illustrations", "c_includeillustrations", 0, {}},
      {"Only Placeholders", "2. Layout/Illustrations", "c_figplaceholders", 0, {}, lv::WARNING},
      {"PDF Version PDF/X-1a", "8. Output Format", "c_printArchive", 100, {}},
      {"Crop Marks", "8. Output Format", "c_cropmarks", 200, {}},
      {"Watermark", "8. Output Format", "c_applyWatermark", 50, label("lb_applyWatermark")},
      {"Pagination", "8. Output Format", "fcb_pagesPerSpread", 30,
       [&view] { return std::pair{esc(text(view, "fcb_pagesPerSpread")) + "-up", lv::DEBUG}; }},
      {"Front Matter PDF(s)", "7. Peripheral Components", "c_inclFrontMatter", 0, label("lb_inclFrontMatter")},
      {"Table of Contents", "7. Peripheral Components", "c_autoToC", 0, {}},
      {"Front Matter", "7. Peripheral Components", "c_frontmatter", 0, {},
       on(view, "c_colophon") ? lv::WARNING : lv::DEBUG},
      {"Colophon", "7. Peripheral Components", "c_colophon", 0, {},
       on(view, "c_frontmatter") ? lv::WARNING : lv::DEBUG},
      {"Back Matter PDF(s)", "7. Peripheral Components", "c_inclBackMatter", 0, label("lb_inclBackMatter")},
  };
  for (const Row& r : rows) {
    if (!on(view, r.setting)) continue;
    std::string msg = r.title;
    int sev = r.severity;
    if (r.extra) {
      auto [extra, s] = r.extra();
      // An empty extra leaves the title alone, without a dangling colon.
      if (!extra.empty()) msg += ": " + extra;
      sev = s;
    }
    add(r.section, msg, sev, r.order);
  }
  // From the print's own list of sources, never cut out of a (translated) label.
  if (!view.missingPictures.empty())
    add("2. Layout/Illustrations", "Missing Images: " + esc(joined(view.missingPictures, ", ")), lv::WARNING);
}

void Report::get_writingSystems(ViewModel& view) {
  const std::string sec = "5. Writing System";
  std::string script = text(view, "fcb_script");
  // An unset script is handled as Zyyy, so the tests below always have a code to compare.
  if (script.empty()) script = "Zyyy";
  std::string shown = script == "Zyyy" ? "Default/Unknown" : script;
  // More than four characters gives a warning. "Default/Unknown" has 15, so an unset script is
  // flagged by the same test, while a code such as "Latn" passes.
  add(sec, "Script Code: " + esc(shown), markweft::cpLength(shown) > 4 ? lv::WARNING : lv::DEBUG, 100);
  std::string dir = markweft::upper(text(view, "fcb_textDirection"));
  if (dir.empty()) dir = "LTR";
  const bool rtlScript = std::find(rtlScripts.begin(), rtlScripts.end(), script) != rtlScripts.end();
  const std::string unexpected = " - <b>unexpected!</b>";
  // Direction and script should agree: RTL with a script not listed as right-to-left, LTR with one
  // that is, and TTB with anything but Mong are marked as unexpected.
  bool odd = (dir == "RTL" && !rtlScript) || (dir == "LTR" && rtlScript) || (dir == "TTB" && script != "Mong");
  add(sec, "Text Direction: " + esc(dir) + (odd ? unexpected : ""), odd ? lv::WARNING : lv::DEBUG);
  bool binding = on(view, "c_RTLbookBinding");
  // With the binding on, it is odd if neither the direction nor the script is right-to-left; with
  // it off, it is odd if either one is.
  bool bodd = binding ? (dir != "RTL" && !rtlScript) : (dir == "RTL" || rtlScript);
  // Nothing is added in the ordinary case, where the binding is off and nothing calls for it.
  if (binding || bodd)
    add(sec, std::string("RTL Book Binding: ") + (binding ? "True" : "False") + (bodd ? unexpected : ""),
        bodd ? lv::WARNING : lv::DEBUG);
}

void Report::get_layout_preview(ViewModel& view) {
  SpreadData d;
  PageSize page = view.calcPageSize();
  // Unless both sides are positive, the page size that SpreadData starts with is kept.
  if (page.width > 0 && page.height > 0) {
    d.pageWidth = page.width;
    d.pageHeight = page.height;
  }
  Margins m = view.getMargins();
  d.side = m.side;
  d.top = m.top;
  d.bottom = m.bottom;
  d.gutter = on(view, "c_pagegutter") ? number(view, "s_pagegutter", 0) : 0;
  d.columns = on(view, "c_doublecolumn") ? 2 : 1;
  d.rtl = on(view, "c_RTLbookBinding");
  d.outerGutter = on(view, "c_outerGutter");
  std::tie(d.fontsize, d.linespacing) = sizeSpacing(view);
  // The gutter widens the inner margin unless it is set on the outer side. Side 15 with gutter 5
  // gives inner 20 and outer 15, and the swap turns that into 15 and 20.
  double inner = d.side + d.gutter, outer = d.side;
  if (d.outerGutter) std::swap(inner, outer);
  std::string msg = "<b>Page Size (per page):</b> " + markweft::fixedRepr(d.pageWidth, 2) + "mm x " +
                    markweft::fixedRepr(d.pageHeight, 2) + "mm<br/><b>Margins (mm):</b> Top: " +
                    markweft::fixedRepr(d.top, 1) + ", Bottom: " + markweft::floatRepr(d.bottom) +
                    ", Side: " + markweft::floatRepr(d.side) + ", Gutter: " + markweft::floatRepr(d.gutter) +
                    " (Effective Inner: " + markweft::fixedRepr(inner, 1) +
                    ", Effective Outer: " + markweft::fixedRepr(outer, 1) + ")";
  // The figures are already in `msg`, so if the drawing fails they are still reported, followed by
  // the error text.
  try {
    msg += generatePageSpreadVisualization(d, 300);
  } catch (const std::exception& e) {
    MW_ERROR(markweft::getLogger("report"),
             std::string("Error during page spread visualization generation: ") + e.what());
    msg += "<p style=\"color: red;\"><em>Error generating page layout visualization: " + esc(e.what()) +
           "</em></p>";
  }
  add("2. Layout/ Page Spread Preview", msg, lv::DEBUG, 100);
}

namespace {

// A line's reference ("RUT.1:5") as a reference, or none.
std::optional<markweft::Ref> lineRef(std::string ref) {
  // The reference parser is given a blank where the line has a dot: "RUT.1:5" becomes "RUT 1:5".
  // Empty or unparsable text gives no reference, and callers skip it.
  std::replace(ref.begin(), ref.end(), '.', ' ');
  if (ref.empty()) return std::nullopt;
  try {
    return markweft::Ref(ref);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The widest rivers of the document: at most `Most`, compared by width,
// then by reference.
class WidestRivers {
 public:
  static constexpr std::size_t Most = 20;
  void add(double width, markweft::Ref ref) {
    if (held_.size() < Most) {
      held_.emplace_back(width, std::move(ref));
      return;
    }
    // Once full, the new river replaces the smallest held one if it ranks above it; otherwise it
    // is dropped. With equal widths the later reference ranks higher, so the choice does not
    // depend on the order of arrival.
    auto smallest = std::min_element(held_.begin(), held_.end(), less);
    if (less(*smallest, {width, ref})) *smallest = {width, std::move(ref)};
  }
  bool empty() const { return held_.empty(); }
  // Must not be called while nothing is held, as there is then no element to read; get_layoutinfo
  // asks empty() first.
  double smallest() const { return std::min_element(held_.begin(), held_.end(), less)->first; }
  std::string refs() const {
    std::vector<markweft::ItemPtr> items;
    for (const auto& [w, r] : held_) items.push_back(std::make_shared<markweft::Ref>(r));
    markweft::RefList list(std::move(items));
    // Puts the list into its simplified form before printing, since the rivers are held in no
    // particular order.
    list.simplify();
    return list.str();
  }

 private:
  using Held = std::pair<double, markweft::Ref>;
  static bool less(const Held& a, const Held& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  }
  std::vector<Held> held_;
};

}  // namespace

void Report::get_layoutinfo(ViewModel& view) {
  // The layout analysis of the page model the window's preview shows; a
  // view model without a window has none, and nothing is added.
  PreviewFindings* window = previewFindings(view);
  Paragraphs* model = window ? window->previewModel() : nullptr;
  if (!model) return;
  const std::string sec = "2. Layout";
  double threshold = number(view, "s_spaceEms", 3.0);
  const double padding = number(view, "s_paddingwidth", 0.5);
  const double gap = number(view, "s_rivergap", 0.4), minWidth = number(view, "s_riverminwidth", 1),
               minMax = number(view, "s_riverminmaxwidth", 1), total = number(view, "s_riverthreshold", 3);
  // The model belongs to the window and outlives this call. Without clearing the tallies, a second
  // report would add its sums to those of the first.
  for (const EntryPtr& e : model->entries)
    for (const RectPtr& r : e->rects) {
      r->tspace = 0;
      r->nspace = 0;
      r->nlines = 0;
    }
  std::vector<BadSpace> bad;
  std::vector<std::string> collided;
  WidestRivers rivers;
  std::optional<Rivers> tracker;
  // Closes the current page's tracker and keeps its rivers that have a usable reference. Before
  // the first page there is no tracker, and it does nothing.
  auto collect = [&] {
    if (!tracker) return;
    tracker->finish();
    for (const River& r : tracker->all_rivers())
      if (std::optional<markweft::Ref> ref = lineRef(r.ref)) rivers.add(r.width, std::move(*ref));
  };
  int lines = 0, page = -1;
  for (const auto& [line, entry, rect] : model->allxdvlines()) {
    ++lines;
    // A threshold of 0 turns off measuring here; the tallies stay at 0 and the model's own list of
    // spaces is used further down.
    if (threshold != 0) {
      BadSpaceResult b = line->has_badspace(threshold);
      for (const Gap& g : b.gaps) bad.push_back(BadSpace{rect->pagenum, line, g.pos, g.width, g.widthem});
      rect->nspace += b.count;
      rect->tspace += b.sqexcess;
      ++rect->nlines;
    }
    // The reference is added once per collision, so a line with two collisions counts twice in the
    // total. Repeats are removed only from the printed list.
    for (std::size_t i = 0; i < line->has_collisions().size(); ++i) collided.push_back(line->ref);
    // Rivers do not run across pages, so a change of page closes one tracker and starts the next.
    // `page` starts at -1 so that the first line creates a tracker before add_line uses it; page
    // numbers must therefore not be -1.
    if (rect->pagenum != page) {
      collect();
      tracker.emplace(gap, minWidth, 0, minMax, total);
      page = rect->pagenum;
    }
    tracker->add_line(*line);
  }
  // The last page has no following page to close it, so its rivers are gathered here.
  collect();
  std::vector<std::pair<double, std::string>> badness;  // (badness, reference) of every paragraph
  double sum = 0;
  for (const EntryPtr& e : model->entries) {
    double t = 0;
    int n = 0;
    for (const RectPtr& r : e->rects) {
      t += r->tspace;
      n += r->nspace;
    }
    // The mean squared excess per bad space, over all rectangles of the paragraph: an excess of 6
    // over 3 spaces gives 2. Without bad spaces the sum is used as it is, avoiding a division by
    // zero.
    const double b = n ? t / n : t;
    sum += b;
    // Also writes the rounded value back into the window's model, so this report changes the
    // paragraphs as well as reading them.
    if (auto* p = dynamic_cast<ParInfo*>(e.get())) p->badness = static_cast<int>(std::lround(b));
    badness.emplace_back(b, e->ref);
  }
  // The list now comes from the model, and `lines` becomes its length, so 12 spaces read "12/12".
  // The width of the first one stands in as the threshold shown.
  if (threshold == 0) {
    bad = model->getnbadspaces();
    lines = static_cast<int>(bad.size());
    if (!bad.empty()) threshold = bad.front().widthem;
  }
  if (!bad.empty()) {
    std::vector<markweft::Ref> refs;
    for (const BadSpace& b : bad)
      if (b.line)
        if (std::optional<markweft::Ref> r = lineRef(b.line->ref)) refs.push_back(std::move(*r));
    std::sort(refs.begin(), refs.end(), [](const markweft::Ref& a, const markweft::Ref& b) { return a < b; });
    std::vector<std::string> shown;
    // Comparing with the last entry is enough to drop repeats, because the references are sorted.
    for (const markweft::Ref& r : refs)
      if (shown.empty() || shown.back() != r.str()) shown.push_back(r.str());
    add(sec,
        "Bad spaces [" + markweft::floatRepr(threshold) + " em] " + std::to_string(bad.size()) + "/" +
            std::to_string(lines) + "\n" + joined(shown, " "),
        lv::WARNING, 0, EntryKind::Text);
  }
  if (!collided.empty()) {
    std::vector<std::string> shown;
    // Copied by value, as the dots are replaced in the copy. Repeats are searched for in the whole
    // list, which keeps the references in page order without sorting.
    for (std::string r : collided) {
      std::replace(r.begin(), r.end(), '.', ' ');
      if (!r.empty() && std::find(shown.begin(), shown.end(), r) == shown.end()) shown.push_back(r);
    }
    add(sec,
        "Line collisions [padding= " + markweft::floatRepr(padding) + " em]\n " + std::to_string(collided.size()) +
            "/" + std::to_string(lines) + ":" + joined(shown, " "),
        lv::WARNING, 0, EntryKind::Text);
  }
  std::string river = "Whitespace rivers [min_verticalgap= " + markweft::floatRepr(gap) +
                      ", min_spacewidth= " + markweft::floatRepr(minWidth) +
                      ", min_maxspacewidth= " + markweft::floatRepr(minMax) +
                      ", min_totalwidth=" + markweft::floatRepr(total) + "] ";
  // With no rivers the entry is still added, with the limits alone, so a reader can see what was
  // looked for.
  if (rivers.empty()) {
    add(sec, river, lv::INFO, 0, EntryKind::Text);
  } else {
    // The figure in brackets is the narrowest of the rivers held, at most 20, not the narrowest
    // found in the document.
    add(sec, river + "Rivers (" + markweft::fixedRepr(rivers.smallest(), 2) + "): " + rivers.refs(), lv::WARNING,
        0, EntryKind::Text);
  }
  const double average = badness.empty() ? 0 : sum / static_cast<double>(badness.size());
  // Skips the entry when there is practically no excess, which includes a threshold setting of 0,
  // where nothing was tallied.
  if (average > 0.0001) {
    std::sort(badness.begin(), badness.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> worst;
    // At most the ten worst are named. The values are squares, so the root is taken for display:
    // 0.04 is shown as 0.2000.
    for (std::size_t i = 0; i < badness.size() && i < 10; ++i)
      worst.push_back(badness[i].second + "=" + markweft::fixedRepr(std::sqrt(badness[i].first), 4));
    add(sec,
        "Paragraph Badness (standard deviation around the width of a space): " +
            markweft::fixedRepr(std::sqrt(average), 4) + "\nPargraphs that are bad: " + joined(worst, ", "),
        lv::WARNING, 0, EntryKind::Text);
  }
}

}  // namespace vellumix
