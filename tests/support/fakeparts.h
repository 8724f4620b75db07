// Small working parts for view-model tests, in place of the subsystems that
// are built later: styles read from stylesheets into two sheets; a
// picture list of lines; picture checks, adjustment lists and a book cache
// that record what they are asked.  Every part reports to one shared
// `PartsLog`, so a test can see what the model did, in order.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/fakestyles.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "support/testsupport.h"
#include "vellumix/model/view.h"

namespace testsupport {

// What the parts were asked, in order ("styles.reset <path>", ...).
struct PartsLog {
  std::vector<std::string> calls;
  bool saw(const std::string& prefix) const {
    for (const auto& c : calls)
      if (c.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// The style model of fixtures/fakestyles.h that also reads stylesheets:
// "\Marker m" lines open records and "\Key value" lines fill them.
class FakeStyles : public fixtures::FakeStyleModel {
 public:
  FakeStyles(std::shared_ptr<PartsLog> log, std::optional<std::filesystem::path> basesheet) : log_(std::move(log)) {
    if (basesheet) read(*basesheet, base);
  }

  void reset(const std::optional<std::filesystem::path>& basepath) override {
    log_->calls.push_back("styles.reset " + (basepath ? basepath->string() : ""));
    base.clear();
    own.clear();
    ownOrder.clear();
    if (basepath) read(*basepath, base);
  }
  void load(const std::vector<std::filesystem::path>& files) override {
    std::string names;
    for (const auto& f : files) {
      names += ' ';
      names += f.filename().string();
    }
    log_->calls.push_back("styles.load" + names);
    if (files.empty()) return;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) read(files[i], base);
    own.clear();
    ownOrder.clear();
    Sheet last;
    read(files.back(), last);
    for (const auto& [m, rec] : last)
      for (const auto& [k, v] : rec) setOwn(m, k, v);
  }

 private:
  using Sheet = std::map<std::string, Record>;
  static void read(const std::filesystem::path& p, Sheet& into) {
    std::ifstream in(p);
    std::string line, marker;
    while (std::getline(in, line)) {
      line = markweft::strip(line);
      if (line.size() < 2 || line[0] != '\\') continue;
      auto words = markweft::split(line.substr(1), 1);
      std::string key = markweft::lowerAscii(words[0]);
      std::string val = words.size() > 1 ? words[1] : "";
      if (key == "marker")
        marker = val;
      else if (!marker.empty())
        into[marker][key] = val;
    }
  }
  std::shared_ptr<PartsLog> log_;
};

// A picture list of lines "<anchor> <picture>".  Its file is read and
// written as those lines; "reading the books" gives one picture per book.
class FakePictures : public vellumix::PictureList {
 public:
  FakePictures(std::shared_ptr<PartsLog> log, bool diglot) : log_(std::move(log)), diglot_(diglot) {}
  std::vector<std::string> pics;
  bool isLoaded = false;

  bool loaded() const override { return isLoaded; }
  void clear(vellumix::ViewModel&) override {
    pics.clear();
    isLoaded = false;
  }
  bool load_files(vellumix::ViewModel& parent, bool force, const vellumix::PictureList*) override {
    if (isLoaded && !force) return true;
    if (!parent.project || !parent.cfgid) return false;
    const std::string& cfg = *parent.cfgid;
    std::filesystem::path file = std::filesystem::path(parent.project->srcPath(cfg)) /
                                 (parent.project->prjid + "-" + cfg + (diglot_ ? "-diglot" : "") + ".piclist");
    log_->calls.push_back("pics.load_files " + parent.project->prjid + ":" + cfg);
    isLoaded = true;
    if (markweft::isFile(file)) {
      std::istringstream in(readFile(file));
      for (std::string l; std::getline(in, l);) pics.push_back(l);
      return true;
    }
    pics = {"RUT 1.1 " + parent.project->prjid + "-from-books"};
    return false;
  }
  void out(const std::filesystem::path& fpath) override {
    log_->calls.push_back("pics.out " + fpath.filename().string());
    if (pics.empty()) {
      std::filesystem::remove(fpath);
      return;
    }
    std::string text;
    for (const auto& p : pics) text += p + "\n";
    writeFile(fpath, text);
  }
  bool empty() const override { return pics.empty(); }
  // Each line of the text is a picture.
  void read_piclist_text(std::string_view text) override {
    std::istringstream in{std::string(text)};
    for (std::string l; std::getline(in, l);) pics.push_back(l);
  }
  void read_books(const std::vector<std::string>& bks,
                  const markweft::OrderedMap<std::string, std::filesystem::path>&,
                  const ReadBooksOptions& opts) override {
    std::string names;
    for (const auto& b : bks) {
      names += ' ';
      names += b;
    }
    log_->calls.push_back("pics.read_books" + names + " cols=" + std::to_string(opts.cols) +
                          (opts.random ? " random" : "") + (opts.sync ? " sync" : ""));
    isLoaded = true;
  }
  void merge(const vellumix::PictureList& other, const std::string& suffix,
             const std::function<bool(const std::string&)>& mergeCaptions) override {
    unmerge(suffix);
    for (const auto& p : dynamic_cast<const FakePictures&>(other).pics) {
      std::string bk = p.substr(0, 3);
      pics.push_back(bk + suffix + p.substr(3) + (mergeCaptions(bk) ? " captions" : ""));
    }
  }
  void unmerge(const std::string& suffix) override {
    std::erase_if(pics, [&](const std::string& p) { return p.size() > 3 && p.substr(3, suffix.size() + 1) == suffix + " "; });
  }

 private:
  std::shared_ptr<PartsLog> log_;
  bool diglot_;
};

class FakeChecks : public vellumix::PictureChecks {
 public:
  explicit FakeChecks(std::shared_ptr<PartsLog> log) : log_(std::move(log)) {}
  void init(const std::optional<std::filesystem::path>& basepath) override {
    log_->calls.push_back("checks.init " + (basepath ? basepath->string() : ""));
  }
  bool writeCfg(const std::filesystem::path& basepath, const std::optional<std::string>& configid) override {
    log_->calls.push_back("checks.writeCfg " + basepath.string() + " " + configid.value_or(""));
    return false;
  }
  void loadpic(std::string_view fname) override { log_->calls.push_back("checks.loadpic " + std::string(fname)); }
  bool savepic() override {
    log_->calls.push_back("checks.savepic");
    return false;
  }
  bool filter(std::string_view, int) const override { return true; }
  void onReverseRadioChanged(bool) override {}
  vellumix::CreditInfo getCreditInfo(std::string_view) const override { return {}; }
  void setMultiCreditOverlays(const std::vector<std::optional<std::string>>&, const std::string&, const std::string&,
                              std::string_view) override {
    log_->calls.push_back("checks.setMultiCreditOverlays");
  }

 private:
  std::shared_ptr<PartsLog> log_;
};

// An adjustment list that writes "changed" into its file when `changed`.
class FakeAdjList : public vellumix::AdjustmentList {
 public:
  FakeAdjList(std::shared_ptr<PartsLog> log, vellumix::AdjListSpec spec) : spec(std::move(spec)), log_(std::move(log)) {}
  vellumix::AdjListSpec spec;
  bool changed = false;
  void readAdjlist(const std::filesystem::path& fname) override {
    log_->calls.push_back("adj.read " + fname.filename().string());
  }
  bool save() override {
    if (!spec.file || !changed) return false;
    log_->calls.push_back("adj.save " + spec.file->filename().string());
    writeFile(*spec.file, "changed\n");
    changed = false;
    return true;
  }

 private:
  std::shared_ptr<PartsLog> log_;
};

class FakeBook : public vellumix::CachedBook {
 public:
  explicit FakeBook(std::optional<std::string> script) : script_(std::move(script)) {}
  std::optional<std::string> findScript() const override { return script_; }

 private:
  std::optional<std::string> script_;
};

// Every book with a file has the script "Latn".
class FakeBooks : public vellumix::BookCache {
 public:
  FakeBooks(std::shared_ptr<PartsLog> log, vellumix::BookCacheSpec spec) : log_(std::move(log)), spec_(std::move(spec)) {
    log_->calls.push_back("books.new " + spec_.basedir.filename().string());
  }
  std::shared_ptr<const vellumix::CachedBook> get(const std::string& bk) override {
    if (!spec_.bookPath || !spec_.bookPath(bk)) return nullptr;
    return std::make_shared<FakeBook>("Latn");
  }
  void clear(const std::string&) override {}
  std::vector<std::filesystem::path> sheetFiles() const override { return spec_.stylesheets; }
  // A module names no books.
  std::set<std::string> moduleBookRefs(const std::filesystem::path&) override { return {}; }

 private:
  std::shared_ptr<PartsLog> log_;
  vellumix::BookCacheSpec spec_;
};

// The stand-ins with the fakes above in place of styles, pictures, picture
// checks, adjustment lists and the book cache; all report to `log`.
inline vellumix::ViewParts fakeParts(const std::shared_ptr<PartsLog>& log) {
  vellumix::ViewParts parts = vellumix::ViewParts::standIns();
  parts.styleModel = [log](vellumix::ViewModel&, const std::optional<std::filesystem::path>& basesheet) {
    return std::make_unique<FakeStyles>(log, basesheet);
  };
  parts.pictureList = [log](vellumix::ViewModel&, bool diglot) { return std::make_unique<FakePictures>(log, diglot); };
  parts.pictureChecks = [log](vellumix::ViewModel&) { return std::make_unique<FakeChecks>(log); };
  parts.adjustmentList = [log](const vellumix::AdjListSpec& spec) { return std::make_unique<FakeAdjList>(log, spec); };
  parts.bookCache = [log](const vellumix::BookCacheSpec& spec) { return std::make_unique<FakeBooks>(log, spec); };
  return parts;
}

}  // namespace testsupport
