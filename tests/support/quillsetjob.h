// Job files for the tests and the benchmark of the macro package in
// data/quillset: data/template.tex filled the way the print job fills it
// ("{key}" from a key map, "{{" and "}}" for braces, trailing white space
// removed, the directive lines replaced by generated lines), and XeTeX and
// xdvipdfmx run in a print folder with the job's environment.
//
// Header only; include it in executables that link vellumix_core.  Every
// function may be called from any thread; none keeps state.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "markweft/regex.h"
#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace quillsetjob {

namespace fs = std::filesystem;
using Keys = std::map<std::string, std::string>;

inline fs::path dataDir() { return testsupport::sourceDir() / "data"; }
inline fs::path macrosDir() { return dataDir() / "quillset"; }

// The settings of a plain job: A5 pages, two columns, 10 point TeX Gyre
// Pagella on 12 point lines, paragraphed notes, references in the head.
inline Keys defaultKeys() {
  return {
      {"project/ifusepremodstex", "%"}, {"/premodspath", "vellumix-premods.tex"}, {"/hooksdigest", "-"},
      {"paper/width", "148mm"}, {"paper/height", "210mm"}, {"paper/margins", "12"},
      {"paper/topmarginfactor", "1.33"}, {"paper/bottommarginfactor", "1.25"},
      {"paper/headerposition", "0.52"}, {"paper/footerposition", "0.82"}, {"paper/ruleposition", "5.7"},
      {"paper/ifaddgutter", "false"}, {"paper/ifoutergutter", "false"}, {"paper/gutter", "0"},
      {"paper/columns", "2"}, {"document/nogrid", "%"}, {"document/varlinespacing", "%"},
      {"paper/allowunbalanced", "%"}, {"texpert/bottomrag", "3"}, {"document/colgutterfactor", "12"}, {"paper/ifverticalrule", "false"},
      {"paper/fontfactor", "0.83333333"}, {"paragraph/linespacingfactor", "1.2"},
      {"texpert/linespacebase", "12"}, {"document/indentunit", "1.0"},
      {"document/fontregular", "TeX Gyre Pagella"}, {"document/fontbold", "TeX Gyre Pagella/B"},
      {"document/fontitalic", "TeX Gyre Pagella/I"}, {"document/fontbolditalic", "TeX Gyre Pagella/BI"},
      {"document/script", ""}, {"paragraph/ifjustify", "true"}, {"paragraph/ifnothyphenate", "%"}, {"paragraph/ifomithyphen", "%"}, {"document/firstparaindent", "true"}, {"document/ch1pagebreak", "false"}, {"document/hangpoetry", ""}, {"document/ifcolorfonts", "%"},
      {"document/ifspacing", "%"}, {"document/spacestretch", "0.5"}, {"document/spaceshrink", "0.34"},
      {"document/letterspace", "0"}, {"document/letterstretch", "0.05"}, {"document/lettershrink", "0.01"},
      {"document/ifrtl", "false"}, {"document/ifshowchapternums", "%"}, {"document/ifshowversenums", ""},
      {"document/ifomitverseone", "false"},
      {"document/iffigshowcaptions", "true"},
      {"document/iffigplaceholders", "false"},
      {"studynotes/ifverticalrule", "false"}, {"studynotes/colgutterfactor", "12"},
      {"studynotes/colgutteroffset", "0.0"}, {"studynotes/internote", "0.0"},
      {"notes/internotespace", "3"},
      {"document/preventwidows", "false"}, {"document/preventorphans", "false"}, {"document/hyphenlang_", "en"}, {"chvssep_", ":"}, {"rangesep_", "\u2013"},
      {"chaprangesep_", "\u2013"}, {"bksep_", "\\ "}, {"config/name", "Default"},
      {"notes/fncallers", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s,t,u,v,w,x,y,z"},
      {"notes/xrcallers", "*,\u2020,\u2021"}, {"notes/includefootnotes", "%"}, {"notes/includexrefs", "%"},
      {"notes/fneachnewline", ""}, {"notes/xreachnewline", ""}, {"notes/fnresetcallers", ""},
      {"notes/xrresetcallers", ""},
      {"noterules/foot",
       "\\def\\FootNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\FootNoteRuleRightIndent{\\hss}\n"
       "\\def\\FootNoteRuleThickness{0.4 pt}\n\\def\\FootNoteRuleWidth{0.20}\n"
       "\\def\\BelowFootNoteRuleSpace{3.0 pt}\n\\AboveNoteSpace=9.0 pt"},
      {"notes/iffootnoterule", "%"}, {"noterules/end", ""}, {"noterules/study", ""}, {"noterules/endnotemarkers", ""},
      {"header/oddleft", "\\firstref"}, {"header/oddcenter", "\\empty"}, {"header/oddright", "\\lastref"},
      {"header/evenleft", "\\firstref"}, {"header/evencenter", "\\empty"}, {"header/evenright", "\\lastref"},
      {"header/noVoddleft", "\\empty"}, {"header/noVoddcenter", "\\empty"}, {"header/noVoddright", "\\empty"},
      {"header/noVevenleft", "\\empty"}, {"header/noVevencenter", "\\empty"}, {"header/noVevenright", "\\empty"},
      {"footer/oddcenter", "\\pagenumber"}, {"footer/evencenter", "\\pagenumber"},
      {"footer/titleoddcenter", "\\pagenumber"}, {"footer/titleevencenter", "\\pagenumber"},
      {"header/ifrhrule", "%"}, {"project/adjlists", "AdjLists/"}, {"document/piclistfile", ""},
      {"project/triggers", "triggers/"}, {"project/ifusecustomsty", "%"},
      {"/lmoxrpath", "../../.."}, {"/cfgrpath", "."}, {"project/ifusemodssty", "%"},
      {"paragraph/ifhavehyphenate", "%"}, {"paragraph/ifhyphenate", ""}, {"project/id", "WEB"},
      {"/hyphenfile", "hyphen-WEB.tex"},
      {"document/imageCopyrights", ""}, {"paper/ifwatermark", "%"}, {"paper/watermarkpdf", ""},
      {"project/ifusemodstex", "%"}, {"/modspath", "vellumix-mods.tex"}, {"frontincludes_", ""},
      {"paper/notelines", ""}, {"majornlcolor_", "0.8 0.8 0.8"}, {"grid/gridlines", ""}, {"grid/gridgraph", ""},
      {"project/iffrontmatter", "%"}, {"project/frontfile", ""}, {"project/intfile", ""}, {"backincludes_", ""},
      {"cover/ifmakecover_", "false"}, {"cover/spinewidth_", "-0.1"}, {"cover/bleed_", "0"},
      {"cover/rotatespine_", "0"}, {"cover/rtlbookbinding", "false"}, {"cover/cropmarks_", "false"},
      {"document/columnshift", "16"}, {"paper/colgutteroffset", "0.0"}, {"document/rulethickness", "0.4"}, {"header/ifshowverse", "true"}, {"header/ifshowbook", "false"}, {"header/ifshowchapter", "false"}, {"document/marginalverses", "%"}, {"document/marginalposn", "left"}, {"notes/xrpos", "normal"},
      {"notes/xrlocation", "%"}, {"notes/xrcolside", "3"}, {"notes/xrcentrecolwidth", "60"}, {"notes/xrguttermargin", "2.0"},
      {"notes/xrcolrule", "false"}, {"notes/xrcolbottom", "false"}, {"notes/xrcolalign", "false"},
      {"cover/artbleed_", "0"}, {"cover/spineoverlapback_", "0"}, {"cover/spineoverlapfront_", "0"},
  };
}

// The sample project's rule above the footnotes: the full width, 0.4pt,
// with no space above the notes or under the rule.
inline std::string sampleFootNoteRule() {
  return "\\def\\FootNoteRuleLeftIndent{\\hskip 0.00 mm}\n\\def\\FootNoteRuleRightIndent{\\hss}\n"
         "\\def\\FootNoteRuleThickness{0.4 pt}\n\\def\\FootNoteRuleWidth{1.00}\n"
         "\\def\\BelowFootNoteRuleSpace{0.0 pt}\n\\AboveNoteSpace=0.0 pt";
}

// The plain job with the sample project's layout as the job computes it
// (12mm side margins; top 16mm, bottom 14mm on 12pt lines of 10pt type;
// head 0.5pt above the top margin, its rule 4pt below the head's baseline;
// folio 0.5pt below the bottom margin).
inline Keys sampleLayoutKeys() {
  Keys keys = defaultKeys();
  keys["paper/topmarginfactor"] = "1.392";
  keys["paper/bottommarginfactor"] = "1.167";
  keys["paper/headerposition"] = "1.114";
  keys["paper/footerposition"] = "0.015";
  keys["paper/ruleposition"] = "-3.5";
  keys["header/ifrhrule"] = "";
  return keys;
}

// The generated lines of the directives (a directive without an entry
// gives no lines; "%\extrafont" without an entry is copied as it stands).
using Directives = std::map<std::string, std::vector<std::string>>;

// One template line with its placeholders filled.  Throws std::runtime_error
// for a key the map lacks or a lone brace, as the job stops on them.
inline std::string fillLine(const std::string& line, const Keys& keys) {
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    char c = line[i];
    if ((c == '{' || c == '}') && i + 1 < line.size() && line[i + 1] == c) {
      out += c;
      i += 2;
    } else if (c == '{') {
      auto end = line.find('}', i);
      if (end == std::string::npos) throw std::runtime_error("lone brace in: " + line);
      auto key = line.substr(i + 1, end - i - 1);
      auto it = keys.find(key);
      if (it == keys.end()) throw std::runtime_error("missing key " + key);
      out += it->second;
      i = end + 1;
    } else if (c == '}') {
      throw std::runtime_error("lone brace in: " + line);
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

inline std::string rstrip(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// The whole job file from data/template.tex.
inline std::string jobText(const Keys& keys, const Directives& directives) {
  static const std::vector<std::string> names = {"%\\lmoxfile",    "%\\extrafont", "%\\horiznotespacing",
                                                 "%\\optimizepoetry", "%\\snippets", "%\\defzvar",
                                                 "%\\diglot "};
  std::string tmpl = testsupport::readFile(dataDir() / "template.tex");
  std::string out;
  std::size_t pos = 0;
  while (pos < tmpl.size()) {
    auto nl = tmpl.find('\n', pos);
    std::string line = tmpl.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? tmpl.size() : nl + 1;
    const std::string* directive = nullptr;
    for (auto& n : names)
      if (line.rfind(n, 0) == 0) directive = &n;
    if (directive && !(*directive == "%\\extrafont" && !directives.count(*directive))) {
      auto it = directives.find(*directive);
      if (it != directives.end())
        for (auto& l : it->second) out += l + "\n";
      continue;
    }
    out += rstrip(fillLine(line, keys)) + "\n";
  }
  return out;
}

// The book list of a job of scripture books, in the job's form.
inline std::vector<std::string> bookList(const std::vector<std::string>& files) {
  std::vector<std::string> lines = {"\\LmoxFilePath={./}", "\\scripturebooktrue",
                                    "\\par\\ifdim\\pagetotal>0pt \\pagebreak\\fi",
                                    "\\catcode`\\@=11 \\need@oddpage{\\emptyoutput}\\catcode`\\@=12",
                                    "\\edef\\oldpageno{\\the\\pageno}% Just in case the user wants it",
                                    "\\ifnum\\pageno<1 \\pageno=1\\fi"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i + 1 == files.size()) lines.push_back("\\lastlmoxfiletrue");
    lines.push_back("\\lmoxfile{" + files[i] + "}");
  }
  return lines;
}

// The environment of a pass: the print folder and the macros folder on
// TEXINPUTS after the default path, and long log lines.
inline vellumix::RunOptions passOptions(const fs::path& dir) {
  vellumix::RunOptions o;
  o.cwd = dir.string();
  std::string texinputs = ":";
  texinputs += fs::absolute(dir).string();
  texinputs += "//:";
  texinputs += macrosDir().string();
  texinputs += "//";
  o.env = {{"TEXINPUTS", texinputs}, {"max_print_line", "32767"}};
  o.out = vellumix::Stream::Null;
  o.err = vellumix::Stream::Null;
  return o;
}

// One XeTeX pass over "<stem>.tex" in dir; the exit status.
inline int runXetex(const fs::path& dir, const std::string& stem) {
  return vellumix::call({"xetex", "-halt-on-error", "-interaction=nonstopmode", "-no-pdf", stem + ".tex"},
                        passOptions(dir));
}

// xdvipdfmx from "<stem>.xdv" to "<stem>.pdf" in dir; the exit status.
inline int runXdvipdfmx(const fs::path& dir, const std::string& stem) {
  return vellumix::call({"xdvipdfmx", "-E", "-V", "1.4", "-C", "16", "-o", stem + ".pdf", stem + ".xdv"},
                        passOptions(dir));
}

// A XeTeX pass over "<stem>.tex" in dir and xdvipdfmx after it, both of
// which must succeed (the log when XeTeX fails).
inline void passOk(const fs::path& dir, const std::string& stem) {
  ASSERT_EQ(runXetex(dir, stem), 0) << testsupport::readFile(dir / (stem + ".log"));
  ASSERT_EQ(runXdvipdfmx(dir, stem), 0);
}

// The directives of a job over the books `files` (names in dir), with the
// sample configuration's space between notes.
inline Directives bookDirectives(const std::vector<std::string>& files) {
  return {{"%\\lmoxfile", bookList(files)}, {"%\\horiznotespacing", {"\\internoteskip=16pt plus 11pt minus 9pt"}}};
}

// "job.tex" in dir made from `keys` and `directives`, and one pass of XeTeX
// and xdvipdfmx over it, both of which must succeed; gives "job.pdf".
inline fs::path printJob(const fs::path& dir, const Keys& keys, const Directives& directives) {
  testsupport::writeFile(dir / "job.tex", jobText(keys, directives));
  passOk(dir, "job");
  return dir / "job.pdf";
}

// "job.tex" in dir made from `keys` and `directives`, and XeTeX passes over
// it until the file it writes beside itself, "job.<settles>", reads as it
// did in the pass before (at most `passes`), then xdvipdfmx; gives "job.pdf".
inline fs::path printUntilSettled(const fs::path& dir, const Keys& keys, const Directives& directives,
                                  const std::string& settles, int passes = 4) {
  testsupport::writeFile(dir / "job.tex", jobText(keys, directives));
  std::string last;
  for (int pass = 0; pass < passes; ++pass) {
    EXPECT_EQ(runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    std::string now = testsupport::readFile(dir / ("job." + settles));
    if (now == last) break;
    last = now;
  }
  EXPECT_EQ(runXdvipdfmx(dir, "job"), 0);
  return dir / "job.pdf";
}

// A blank page of the given size, printed by XeTeX as "blank.pdf" in dir
// (fails the test when it cannot be made): what a print is compared with
// where a drawing is placed the same way.
inline void writeBlankPage(const fs::path& dir, const std::string& width, const std::string& height) {
  testsupport::writeFile(dir / "blank.tex", "\\pdfpagewidth=" + width + " \\pdfpageheight=" + height +
                                                " \\shipout\\hbox{}\\end\n");
  ASSERT_EQ(vellumix::call({"xetex", "-interaction=nonstopmode", "blank.tex"}, passOptions(dir)), 0);
}

// XeTeX passes over "job.tex" in dir until its callers settle (a pass
// that writes no ".delayed" asks for no other; at most `passes`), then
// xdvipdfmx to "job.pdf".
inline void settledPasses(const fs::path& dir, int passes = 4) {
  for (int pass = 0; pass < passes; ++pass) {
    EXPECT_EQ(runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
    if (!fs::exists(dir / "job.delayed") || testsupport::readFile(dir / "job.delayed").empty()) break;
  }
  EXPECT_EQ(runXdvipdfmx(dir, "job"), 0);
}

// A picture for picture tests: "tmpPics/pic.pdf" in dir, a black block
// 4in wide and `heightIn` inches high, made by XeTeX (fails the test when
// it cannot be made).
inline void writeBlockPicture(const fs::path& dir, int heightIn = 3) {
  fs::create_directories(dir / "tmpPics");
  std::string h = std::to_string(heightIn) + "in";
  testsupport::writeFile(dir / "pic.tex", "\\pdfpagewidth=4in \\pdfpageheight=" + h +
                                              " \\hoffset=-1in \\voffset=-1in\n"
                                              "\\shipout\\vbox{\\hrule height" + h + " width4in}\\end\n");
  ASSERT_EQ(vellumix::call({"xetex", "-interaction=nonstopmode", "pic.tex"}, passOptions(dir)), 0);
  fs::copy_file(dir / "pic.pdf", dir / "tmpPics" / "pic.pdf", fs::copy_options::overwrite_existing);
}

// Copies WEB books of tests/data (file names in tests/data/web-ebible) into
// dir as the job names its converted books ("<name>-Default.usfm"); gives
// those names in the order of `books`.
inline std::vector<std::string> copyWebBooks(const fs::path& dir, const std::vector<std::string>& books) {
  std::vector<std::string> names;
  for (const auto& b : books) {
    auto name = fs::path(b).stem().string() + "-Default.usfm";
    fs::copy_file(testsupport::testdataDir() / "web-ebible" / b, dir / name, fs::copy_options::overwrite_existing);
    names.push_back(name);
  }
  return names;
}

// The WEB books `books` of tests/data (copyWebBooks) printed afresh in the
// artefact folder `name`: each book's text first changed by `edit` when
// given, the files `files` (name: text) written beside them, two XeTeX
// passes over the job of `keys` and the books, then xdvipdfmx; gives the folder.
inline fs::path printWebBooks(const std::string& name, const std::vector<std::string>& books, const Keys& keys,
                              const std::function<std::string(std::string)>& edit = {},
                              const std::map<std::string, std::string>& files = {}) {
  fs::path dir = testsupport::artefactDir("quillset", name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [file, text] : files) testsupport::writeFile(dir / file, text);
  std::vector<std::string> names = copyWebBooks(dir, books);
  if (edit)
    for (const auto& n : names) testsupport::writeFile(dir / n, edit(testsupport::readFile(dir / n)));
  testsupport::writeFile(dir / "job.tex", jobText(keys, {{"%\\lmoxfile", bookList(names)}}));
  for (int pass = 0; pass < 2; ++pass)
    EXPECT_EQ(runXetex(dir, "job"), 0) << testsupport::readFile(dir / "job.log").substr(0, 3000);
  EXPECT_EQ(runXdvipdfmx(dir, "job"), 0);
  return dir;
}

// A book's text with `note(n, chapter, verse)` added at the end of the
// line of each verse `verses` names ("chapter:verse"), n counting from 1.
inline std::string withNotesAt(const std::string& book, const std::vector<std::string>& verses,
                               const std::function<std::string(int, const std::string&, const std::string&)>& note) {
  std::string out, chapter;
  std::size_t from = 0;
  int n = 0;
  while (from < book.size()) {
    std::size_t nl = book.find('\n', from);
    std::string line = book.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    from = nl == std::string::npos ? book.size() : nl + 1;
    if (line.starts_with("\\c ")) chapter = line.substr(3, line.find_first_of(" \r", 3) - 3);
    if (line.starts_with("\\v ")) {
      std::string v = line.substr(3, line.find(' ', 3) - 3);
      if (std::find(verses.begin(), verses.end(), chapter + ":" + v) != verses.end()) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        line += note(++n, chapter, v);
      }
    }
    out += line + "\n";
  }
  return out;
}

// One XeTeX pass of the default job over WEB books of tests/data (file
// names in tests/data/web-ebible, copied as "<name>-Default.usfm"), made
// afresh in `dir` as "<stem>.tex"; gives the folder.  Throws when XeTeX fails.
inline fs::path webPrint(const fs::path& dir, const std::string& stem, std::vector<std::string> books) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::string> names = copyWebBooks(dir, books);
  std::sort(names.begin(), names.end());
  testsupport::writeFile(dir / (stem + ".tex"),
                         jobText(defaultKeys(), {{"%\\lmoxfile", bookList(names)},
                                                 {"%\\horiznotespacing", {"\\internoteskip=16pt plus 11pt minus 9pt"}}}));
  if (runXetex(dir, stem) != 0) throw std::runtime_error("XeTeX failed; see " + (dir / (stem + ".log")).string());
  return dir;
}

// The print of all nine WEB books of tests/data (webPrint), kept: made only
// when `dir` lacks its XDV and paragraph-location files.
inline fs::path webBooksPrint(const fs::path& dir, const std::string& stem) {
  if (fs::exists(dir / (stem + ".xdv")) && fs::exists(dir / (stem + ".parlocs"))) return dir;
  std::vector<std::string> books;
  for (const auto& e : fs::directory_iterator(testsupport::testdataDir() / "web-ebible"))
    if (e.path().extension() == ".usfm") books.push_back(e.path().filename().string());
  return webPrint(dir, stem, books);
}

// A book's text cut before every verse, with the chapter and paragraph
// markers that open it: a diglot's blocks, one per verse.
inline std::vector<std::string> versePieces(const std::string& book) {
  static const markweft::Regex verseStart(R"((?:\\c \d+[ \t]*\n)?(?:\\p[ \t]*\n)?\\v \d+ )");
  std::vector<std::string> pieces;
  std::size_t from = 0, pos = 0;
  while (auto m = verseStart.search(book, pos)) {
    pieces.push_back(book.substr(from, m->bstart() - from));
    from = m->bstart();
    pos = m->bend();
  }
  pieces.push_back(book.substr(from));
  return pieces;
}

}  // namespace quillsetjob
