// Runs the built output tools (vellumix-pdf, vellumix-xdv, vellumix-layout;
// they sit beside this test in the build's bin folder): whatever a library
// throws on a damaged file ends a tool with a message and a status, never an
// abort; an output file is replaced only by a complete one; finishing reads a
// project and never writes into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixtures/hostprojects.h"
#include "markweft/datadir.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "support/xdvtesting.h"
#include "vellumix/pdf/pdfdoc.h"
#include "vellumix/pdf/pdftesting.h"
#include "vellumix/services/runner.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

struct ToolRun {
  int code = 0;
  std::string out, err;
};

// A PDF written by hand, without a cross-reference table (the PDF library
// rebuilds one): `objects` are numbered from 1.
std::string handWrittenPdf(const std::vector<std::string>& objects, const std::string& trailer) {
  std::string s = "%PDF-1.4\n";
  for (std::size_t i = 0; i < objects.size(); ++i)
    s += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  return s + "trailer\n" + trailer + "\n%%EOF\n";
}

// PDFs that the library opens but refuses once their pages are used.
const struct {
  const char* note;
  std::string bytes;
} damagedPdfs[] = {
    {"no /Root",
     handWrittenPdf({"<< /Type /Pages /Kids [2 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 1 0 R /MediaBox [0 0 200 200] >>"},
                    "<< /Size 3 >>")},
    {"a page tree that lists itself",
     handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"},
                    "<< /Size 3 /Root 1 0 R >>")},
    {"a kid that lists its parent",
     handWrittenPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"},
                    "<< /Size 4 /Root 1 0 R >>")},
};

// A one-page PDF that paints a red square.
void redSquarePdf(const fs::path& path) {
  auto doc = vellumix::PdfDocument::empty();
  pdftesting::addPage(doc, "1 0 0 rg 10 10 100 100 re f");
  vellumix::outpdf(doc, path);
}

// A one-page XDV file.
std::string smallXdv() {
  xdvtesting::XdvBytes x;
  x.pre("test");
  auto bop = static_cast<std::int64_t>(x.s.size());
  x.bop(1).op(140);
  return x.end(bop).s;
}

// The operators of the first page's content stream.
std::vector<std::string> contentOperators(const vellumix::PdfDocument& doc) {
  QPDFObjectHandle page = doc.qpdf().getAllPages().front();
  return pdftesting::operators(page.getKey("/Contents"));
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? readFile(e.path()) : "<folder>";
  return out;
}

// The temporary files left in `dir` (a replaced file's are named after it
// with ".tmp").
std::vector<std::string> temporaryFiles(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().find(".tmp") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

// The paths whose file is new, gone or changed between two listings.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : after)
    if (auto it = before.find(name); it == before.end() || it->second != bytes) out.push_back(name);
  for (const auto& [name, bytes] : before)
    if (!after.contains(name)) out.push_back(name + " (gone)");
  return out;
}

class OutputTools : public ::testing::Test {
 protected:
  // Runs a tool with a home, configuration and cache folder of the test's own.
  ToolRun tool(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> cmd{(markweft::executableDir() / name).string()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    vellumix::RunOptions opts;
    opts.out = vellumix::Stream::Capture;
    opts.err = vellumix::Stream::File;
    opts.errFile = (tmp_ / "stderr.txt").string();
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
      fs::create_directories(tmp_ / "home" / var);
      opts.env.emplace_back(var, (tmp_ / "home" / var).string());
    }
    opts.env.emplace_back("VELLUMIX_OPTS", std::nullopt);
    opts.env.emplace_back("VELLUMIX_PROJECTSDIR", std::nullopt);
    vellumix::RunResult r = vellumix::run(cmd, opts);
    return {r.returncode, r.output, readFile(tmp_ / "stderr.txt")};
  }
  std::string path(const std::string& name) const { return (tmp_ / name).string(); }

  TempDir tmp_;
};

TEST_F(OutputTools, ADamagedPdfEndsEveryToolWithAMessage) {
  writeFile(tmp_ / "empty.parlocs", "");
  const struct {
    std::string tool;
    std::vector<std::string> args;  // IN is the damaged PDF, OUT an existing file
  } commands[] = {
      {"vellumix-pdf", {"colour", "--mode", "gray", "IN", "OUT"}},
      {"vellumix-pdf", {"colour", "--mode", "cmyk", "IN", "OUT"}},
      {"vellumix-pdf", {"sanitise", "IN", "OUT"}},
      {"vellumix-pdf", {"impose", "--per-side", "2", "IN", "OUT"}},
      {"vellumix-layout", {path("empty.parlocs"), "--pdf", "IN"}},
  };
  for (const auto& pdf : damagedPdfs) {
    writeFile(tmp_ / "in.pdf", pdf.bytes);
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(pdf.note) + ": " + c.tool + " " + c.args.front());
      writeFile(tmp_ / "out.pdf", "kept");
      std::vector<std::string> args = c.args;
      for (auto& a : args) a = a == "IN" ? path("in.pdf") : a == "OUT" ? path("out.pdf") : a;
      ToolRun r = tool(c.tool, args);
      EXPECT_EQ(r.code, 1) << r.err;
      EXPECT_TRUE(r.err.starts_with(c.tool + ": ")) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(readFile(tmp_ / "out.pdf"), "kept");
    }
  }
}

TEST_F(OutputTools, PdfCommandsWorkInPlace) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"colour", "--mode", "gray"}, std::vector<std::string>{"sanitise"}}) {
    SCOPED_TRACE(command.front());
    redSquarePdf(tmp_ / "a.pdf");
    std::vector<std::string> args = command;
    args.insert(args.end(), {path("a.pdf"), path("a.pdf")});
    ToolRun r = tool("vellumix-pdf", args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto doc = vellumix::PdfDocument::open(tmp_ / "a.pdf");
    ASSERT_EQ(doc.pageCount(), 1);
    auto ops = contentOperators(doc);
    const bool grey = command.front() == "colour";
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "g"), grey ? 1 : 0);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "rg"), grey ? 0 : 1);
  }
  EXPECT_EQ(temporaryFiles(tmp_.path()), std::vector<std::string>{});
}

TEST_F(OutputTools, XdvOutputIsReplacedOnlyByACompleteFile) {
  const std::string good = smallXdv();
  writeFile(tmp_ / "bad.xdv", good.substr(0, 30));  // ends inside the first page
  writeFile(tmp_ / "good.xdv", good);
  ASSERT_EQ(tool("vellumix-xdv", {"copy", path("good.xdv"), path("copied.xdv")}).code, 0);
  const std::string copied = readFile(tmp_ / "copied.xdv");
  ASSERT_FALSE(copied.empty());
  for (const char* command : {"copy", "colour"}) {
    SCOPED_TRACE(command);
    // A bad input leaves the existing output as it was.
    writeFile(tmp_ / "out.xdv", "kept");
    ToolRun bad = tool("vellumix-xdv", {command, path("bad.xdv"), path("out.xdv")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.err.starts_with("vellumix-xdv: ")) << bad.err;
    EXPECT_EQ(readFile(tmp_ / "out.xdv"), "kept");
    // The output may be the input.
    writeFile(tmp_ / "same.xdv", good);
    ToolRun same = tool("vellumix-xdv", {command, path("same.xdv"), path("same.xdv")});
    EXPECT_EQ(same.code, 0) << same.err;
    EXPECT_EQ(readFile(tmp_ / "same.xdv"), copied);
  }
  EXPECT_EQ(temporaryFiles(tmp_.path()), std::vector<std::string>{});
}

TEST_F(OutputTools, FinishingNeverWritesIntoTheProject) {
  fs::path tree = fixtures::copyHostProjects(tmp_ / "T");
  fixtures::writeBook(tree / "Bare/41MATBare.SFM", "MAT");  // found without a GUID of its own
  fs::create_directories(tree / "WEBT/shared/vellumix/Grey");
  writeFile(tree / "WEBT/shared/vellumix/Grey/vellumix.cfg", "[config]\nversion = 3.01\n\n[snippets]\npdfoutput = Gray\n");
  // A diglot whose second column is a configuration only local to WEBL, in
  // an older format.
  fs::create_directories(tree / "WEBT/shared/vellumix/Diglot");
  fs::copy_file(testsupport::fixturesDir() / "configs/v2.2.cfg", tree / "WEBT/shared/vellumix/Diglot/vellumix.cfg");
  redSquarePdf(tmp_ / "in.pdf");
  const auto before = filesBelow(tree);
  const struct {
    const char* note;
    std::vector<std::string> args;  // after "finish -p TREE"
    int code;
    std::string err;
  } cases[] = {
      {"a configuration the project lacks",
       {"-c", "Proof", "WEBT"},
       1,
       "vellumix-pdf: project WEBT has no configuration Proof (its configurations: Default, Diglot, Grey)\n"},
      {"a project with a local configuration only",
       {"-c", "Proof", "WEBL"},
       1,
       "vellumix-pdf: project WEBL has no configuration Proof (its configurations: Draft)\n"},
      {"a project without configurations", {"-c", "Proof", "Bare"}, 1,
       "vellumix-pdf: project Bare has no configuration Proof (it has none)\n"},
      {"no such project", {"NONE"}, 1, "vellumix-pdf: cannot open the project NONE\n"},
      {"a configuration in an older format", {"WEBT"}, 0, ""},
      {"a diglot", {"-c", "Diglot", "WEBT"}, 0, ""},
      {"a configuration that converts colours", {"-c", "Grey", "WEBT"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    std::vector<std::string> args{"finish", "-p", tree.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {path("in.pdf"), path("out.pdf")});
    ToolRun r = tool("vellumix-pdf", args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code != 0) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(changed(before, filesBelow(tree)), std::vector<std::string>{});
  }
  // The finished PDF is grey.
  auto doc = vellumix::PdfDocument::open(tmp_ / "out.pdf");
  auto ops = contentOperators(doc);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "g"), 1);
}

// A configuration that asks for no finishing still has the shaded
// stretches that the TeX run recorded beside the PDF painted: the finished
// PDF has the shape under the page and no pieces left.
TEST_F(OutputTools, FinishingPaintsRecordedShadesWhateverTheConfigurationAsks) {
  fs::path tree = fixtures::copyHostProjects(tmp_ / "T");
  auto doc = vellumix::PdfDocument::empty();
  auto page = pdftesting::addPage(doc, "0 g BT ET");
  page.replaceKey("/Annots", QPDFObjectHandle::parse(
                                 "[<< /Type /Annot /Subtype /Background /Rect [100 700 300 712] /Ref (dgR1) "
                                 "/C [1 0.85 0.7] /Margin 2 >>]"));
  vellumix::outpdf(doc, tmp_ / "in.pdf");
  writeFile(tmp_ / "in.parlocs", "\\startannot{dgR1}{6553600}{46137344}{1}\n");
  ToolRun r = tool("vellumix-pdf", {"finish", "-p", tree.string(), "WEBT", path("in.pdf"), path("out.pdf")});
  ASSERT_EQ(r.code, 0) << r.err;
  auto out = vellumix::PdfDocument::open(tmp_ / "out.pdf");
  QPDFObjectHandle first = out.qpdf().getAllPages().front();
  EXPECT_FALSE(first.hasKey("/Annots"));
  auto ops = pdftesting::operators(first.getKey("/Contents"));
  EXPECT_EQ(ops.front(), "q");
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "f"), 1);
}

}  // namespace
