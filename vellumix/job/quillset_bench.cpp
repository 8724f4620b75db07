// One XeTeX pass of a job over Genesis, Psalms, Matthew, Romans and
// Revelation with the macro package in data/quillset, against the floor: a
// plain XeTeX document of the same text (verses, headings and notes as plain
// paragraphs in the same font and page) without the package.  Each reports
// its pages and the time per page.  Aim: the package at most 1.2 times the
// time per page of the floor set at the width of one column (a plain
// two-column job), and never slower than the package was before a change.
// The machine's load moves the figures by 10% and more: compare runs made
// one after the other.
//
// The review jobs are four jobs of their own (Jonah and Ruth, Matthew,
// Psalms, Romans), each with its start-up, against the same four books as
// column-width floors: the figure per page of jobs a few dozen pages long.
//
// The package's jobs load its format, made beside them as the print job
// makes it.
//
// Run by hand: build/bench/job_quillset_bench
#include <benchmark/benchmark.h>

#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/quillsetjob.h"
#include "support/testsupport.h"
#include "vellumix/job/convertbook.h"
#include "vellumix/job/texformat.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> books = {"02-GENeng-web.usfm", "20-PSAeng-web.usfm", "70-MATeng-web.usfm",
                                        "75-ROMeng-web.usfm", "96-REVeng-web.usfm"};

fs::path benchDir(const std::string& name) {
  auto dir = testsupport::binaryDir() / "bench-artefacts" / "quillset" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The text of a USFM book as plain TeX paragraphs: markers and attributes
// dropped, a paragraph at every marker that begins a line, TeX's special
// characters left out.
std::string plainText(const std::string& usfm) {
  std::string out;
  bool lineStart = true;
  for (std::size_t i = 0; i < usfm.size();) {
    char c = usfm[i];
    if (c == '\\') {
      std::size_t s = ++i;
      while (i < usfm.size() && (std::isalnum(static_cast<unsigned char>(usfm[i])) || usfm[i] == '+' ||
                                 usfm[i] == '-'))
        ++i;
      std::string m = usfm.substr(s, i - s);
      if (i < usfm.size() && usfm[i] == '*') ++i;
      if (lineStart && m != "v" && m != "c") out += "\n\n";
      if (m == "id" || m == "rem" || m == "ide" || m.rfind("toc", 0) == 0) {
        while (i < usfm.size() && usfm[i] != '\n') ++i;
      }
      lineStart = false;
      continue;
    }
    if (c == '|') {
      while (i < usfm.size() && usfm[i] != '\\') ++i;
      continue;
    }
    lineStart = c == '\n';
    if (std::string("{}$&#^_%~").find(c) == std::string::npos) out += c;
    ++i;
  }
  return out;
}

int pagesOf(const fs::path& log) {
  auto text = testsupport::readFile(log);
  auto at = text.find(".xdv (");
  return at == std::string::npos ? 0 : std::stoi(text.substr(at + 6));
}

void reportPages(benchmark::State& state, int pages) {
  state.counters["pages"] = pages;
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void report(benchmark::State& state, const fs::path& log) { reportPages(state, pagesOf(log)); }

// The paragraph and note markers of the package's two stylesheets (in
// which the style "w" changes nothing).
vellumix::PlainWordMarkers packageMarkers() {
  vellumix::PlainWordMarkers m;
  for (const char* sheet : {"usfm_sb.sty", "quillset.sty"}) {
    std::istringstream in(testsupport::readFile(quillsetjob::macrosDir() / sheet));
    std::string line, marker;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string key, value;
      words >> key >> value;
      for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == "\\Marker")
        marker = words.str().substr(8), marker = marker.substr(0, marker.find_first_of(" \t\r"));
      else if (key == "\\StyleType" && value == "paragraph")
        m.paragraphs.insert(marker);
      else if (key == "\\StyleType" && value == "note")
        m.notes.insert(marker);
    }
  }
  m.dropOwnWayMarkers();
  return m;
}

// Writes the job file of the package for the books into dir, with the
// package's format beside it, as the print job makes them (the books
// without the attributes of their \w spans and without the markers of the
// spans that change nothing, as the job writes them).
void writePackageJob(const fs::path& dir, const std::vector<std::string>& bookFiles, const std::string& stem) {
  std::vector<std::string> names = quillsetjob::copyWebBooks(dir, bookFiles);
  const vellumix::PlainWordMarkers markers = packageMarkers();
  for (const auto& n : names)
    testsupport::writeFile(
        dir / n, vellumix::dropPlainWordMarkers(vellumix::dropWordAttributes(testsupport::readFile(dir / n)), markers));
  std::string first;
  if (vellumix::ensureFormat(dir, quillsetjob::macrosDir(), quillsetjob::passOptions(dir).env))
    first = vellumix::formatLine() + "\n";
  testsupport::writeFile(dir / (stem + ".tex"),
                         first + quillsetjob::jobText(quillsetjob::defaultKeys(),
                                                      {{"%\\lmoxfile", quillsetjob::bookList(names)},
                                                       {"%\\horiznotespacing", {"\\internoteskip=16pt plus 11pt minus 9pt"}}}));
}

// Writes the plain document of the books into dir: same font and page,
// the text block of the given size.
void writeFloorJob(const fs::path& dir, const std::vector<std::string>& bookFiles, const std::string& size,
                   const std::string& stem) {
  std::string doc =
      "\\pdfpagewidth=148mm \\pdfpageheight=210mm \\hoffset=-13.4mm \\voffset=-9.4mm\n" + size +
      " \\parindent=4.5pt \\parskip=0pt\n"
      "\\font\\body=\"TeX Gyre Pagella\" at 10pt \\body \\baselineskip=12pt\n"
      "\\tolerance=3000 \\emergencystretch=1em\n";
  for (auto& b : bookFiles)
    doc += plainText(testsupport::readFile(testsupport::testdataDir() / "web-ebible" / b));
  doc += "\n\\bye\n";
  testsupport::writeFile(dir / (stem + ".tex"), doc);
}

const char* const columnSize = "\\hsize=59.8mm \\vsize=336mm";

void BM_QuillsetPass(benchmark::State& state) {
  auto dir = benchDir("package");
  writePackageJob(dir, books, "bench");
  for (auto _ : state)
    if (quillsetjob::runXetex(dir, "bench") != 0) state.SkipWithError("XeTeX failed; see bench.log");
  report(state, dir / "bench.log");
}
BENCHMARK(BM_QuillsetPass)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor in two forms: the text block's width, one column; and the
// width of one of the package's two columns, a page as high as two columns,
// so that both break lines as narrow as the package does.
void plainFloor(benchmark::State& state, const std::string& name, const std::string& size) {
  auto dir = benchDir(name);
  writeFloorJob(dir, books, size, "floor");
  for (auto _ : state)
    if (quillsetjob::runXetex(dir, "floor") != 0) state.SkipWithError("XeTeX failed; see floor.log");
  report(state, dir / "floor.log");
}

void BM_PlainXetexFloor(benchmark::State& state) { plainFloor(state, "floor", "\\hsize=124mm \\vsize=168mm"); }
BENCHMARK(BM_PlainXetexFloor)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainXetexFloorColumnWidth(benchmark::State& state) { plainFloor(state, "floor-column", columnSize); }
BENCHMARK(BM_PlainXetexFloorColumnWidth)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<std::vector<std::string>> reviewJobs = {
    {"33-JONeng-web.usfm", "09-RUTeng-web.usfm"},
    {"70-MATeng-web.usfm"},
    {"20-PSAeng-web.usfm"},
    {"75-ROMeng-web.usfm"}};

// The review jobs one after the other, in folders review-package/N (job
// file "bench.tex") or review-floor/N ("floor.tex").
void reviewRuns(benchmark::State& state, bool package) {
  auto root = benchDir(package ? "review-package" : "review-floor");
  std::vector<fs::path> dirs;
  for (std::size_t i = 0; i < reviewJobs.size(); ++i) {
    auto dir = root / std::to_string(i + 1);
    fs::create_directories(dir);
    if (package)
      writePackageJob(dir, reviewJobs[i], "bench");
    else
      writeFloorJob(dir, reviewJobs[i], columnSize, "floor");
    dirs.push_back(dir);
  }
  const std::string stem = package ? "bench" : "floor";
  for (auto _ : state)
    for (auto& dir : dirs)
      if (quillsetjob::runXetex(dir, stem) != 0) state.SkipWithError(("XeTeX failed in " + dir.string()).c_str());
  int pages = 0;
  for (auto& dir : dirs) pages += pagesOf(dir / (stem + ".log"));
  reportPages(state, pages);
}

void BM_QuillsetReviewJobs(benchmark::State& state) { reviewRuns(state, true); }
BENCHMARK(BM_QuillsetReviewJobs)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainReviewJobsColumnWidth(benchmark::State& state) { reviewRuns(state, false); }
BENCHMARK(BM_PlainReviewJobsColumnWidth)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
