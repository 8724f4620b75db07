#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "markweft/regex.h"
#include "support/testsupport.h"
#include "vellumix/services/errors.h"
#include "vellumix/textprep/changes.h"
#include "vellumix/textprep/stylesheet.h"
#include "vellumix/textprep/usfmerge.h"
#include "vellumix/textprep/usxutils.h"

namespace vellumix {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

const fs::path& baseSheet() {
  static const fs::path p = testsupport::sourceDir() / "data/quillset/usfm_sb.sty";
  return p;
}

// A project folder with a print folder of the configuration "Default".
struct Project {
  testsupport::TempDir tmp;
  fs::path prj = tmp / "prj";
  fs::path print = prj / "local/vellumix/Default";
  fs::path cfg = prj / "shared/vellumix/Default";
  fs::path out = print / "RUT-diglot.usfm";

  Project() { fs::create_directories(print); }

  // Writes the columns' texts into the print folder; their paths.
  std::vector<fs::path> columns(const std::vector<std::string>& texts) {
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      files.push_back(print / ("col" + std::to_string(i) + ".usfm"));
      writeFile(files.back(), texts[i]);
    }
    return files;
  }
};

MergeOptions options(MergeMode mode, const std::vector<std::string>& keys, const fs::path& out) {
  MergeOptions o;
  o.mode = mode;
  o.keys = keys;
  o.outpath = out;
  for (const auto& k : keys) o.stylesheets[k] = {baseSheet()};
  return o;
}

// Each column's texts in the merged file, joined, by column code.
std::map<std::string, std::string> columnTexts(const std::string& merged) {
  std::map<std::string, std::string> out;
  std::string current;
  std::istringstream in(merged);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("\\polyglotcolumn ")) {
      current = line.substr(16);
      continue;
    }
    if (line == "\\polyglotendcols") {
      current.clear();
      continue;
    }
    if (!current.empty()) out[current] += line + "\n";
  }
  return out;
}

// The chapter and verse markers of a text, in order.
std::vector<std::string> versesOf(const std::string& usfm) {
  std::vector<std::string> out;
  static const std::regex re(R"(\\([cv]) ([0-9]+[a-z]?(-[0-9]+)?))");
  for (auto it = std::sregex_iterator(usfm.begin(), usfm.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str() + (*it)[2].str());
  return out;
}

// All the text of a book, white space left out, the \usfm line dropped.
std::string plainText(std::string usfm) {
  static const std::regex usfmLine(R"(\\usfm [0-9.]+)");
  usfm = std::regex_replace(usfm, usfmLine, "");
  UsfmReadOptions ro;
  ro.informat = "usfm";
  auto book = Usfm::readfile(markweft::Source::text(usfm), ro);
  std::string out;
  iterText(book->getroot(), [&](const std::string& t, const markweft::ElementPtr&, bool) {
    for (char c : t)
      if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  });
  return out;
}

TEST(UsfmergeDriver, RealTextsKeepEveryVerseOnce) {
  const std::string web = readFile(testsupport::testdataDir() / "web-ebible/09-RUTeng-web.usfm");
  const std::string ult = readFile(testsupport::testdataDir() / "ult/08-RUT.usfm");
  ASSERT_EQ(versesOf(web).size(), 89u);  // 4 chapters, 85 verses
  const struct {
    MergeMode mode;
    std::string sync;
  } cases[] = {
      {MergeMode::Doc, "normal"},   {MergeMode::Simple, "normal"}, {MergeMode::Scores, "normal"},
      {MergeMode::Scores, "verse"}, {MergeMode::Doc, "verse"},     {MergeMode::Scores, "chapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " " + c.sync);
    Project p;
    auto opts = options(c.mode, {"L", "R"}, p.out);
    opts.synchronise = c.sync;
    usfmerge2(p.columns({web, ult}), opts);
    const std::string merged = readFile(p.out);
    if (getenv("PEEK")) writeFile(fs::path("/tmp/peek-") += std::to_string(static_cast<int>(c.mode)) + c.sync, merged);
    auto cols = columnTexts(merged);
    EXPECT_EQ(versesOf(cols["L"]), versesOf(web));
    EXPECT_EQ(versesOf(cols["R"]), versesOf(ult));
    EXPECT_EQ(plainText(cols["L"]), plainText(web));
    EXPECT_EQ(plainText(cols["R"]), plainText(ult));
  }
}

}  // namespace
}  // namespace vellumix
