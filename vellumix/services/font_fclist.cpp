// fc-list's answer kept across runs.  Listing the installed fonts costs
// fc-list a read of every fontconfig file and cache, about a fifth of the
// program's own work on a reprint, and the answer changes only when the
// configuration or a font folder does.  The fingerprint names everything
// fontconfig reads to answer: the variables it heeds, the working folder
// (fonts.conf names folders relative to it), the program itself, the bytes
// of each configuration file it would read (followed through its includes)
// and every
// folder below each font folder with its modification time (a font added,
// removed or renamed changes the time of its folder, which is also what
// fontconfig's own cache goes by).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "markweft/logging.h"
#include "markweft/ustring.h"
#include "markweft/utils.h"
#include "vellumix/services/font.h"
#include "vellumix/services/utils_i18n.h"

namespace fs = std::filesystem;

namespace vellumix {

namespace {

markweft::Logger& logger() { return markweft::getLogger("vellumix.font"); }

constexpr std::string_view cacheHeader = "vellumix fc-list answer 1\n";
constexpr std::size_t maxFolders = 20000;  // beyond this the answer is not kept

std::string stamp(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (ec || !fs::exists(st)) return "missing";
  auto t = fs::last_write_time(p, ec);
  std::string out = std::to_string(ec ? 0 : t.time_since_epoch().count());
  if (fs::is_regular_file(st)) out.append(1, ' ').append(std::to_string(fs::file_size(p, ec)));
  return out;
}

std::string unescapeXml(std::string s) {
  static const std::pair<std::string_view, std::string_view> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  return s;
}

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

struct Element {
  std::string prefix;
  std::string text;
};

// The `name` elements of a configuration text (outside comments): their
// prefix attribute and text.
std::vector<Element> elementsOf(std::string_view xml, std::string_view name) {
  std::vector<Element> out;
  std::string open = "<", close = "</";
  open.append(name);
  close.append(name).append(1, '>');
  std::size_t pos = 0;
  while (pos < xml.size()) {
    std::size_t comment = xml.find("<!--", pos), at = xml.find(open, pos);
    if (at == std::string_view::npos) break;
    if (comment < at) {
      std::size_t end = xml.find("-->", comment + 4);
      if (end == std::string_view::npos) break;
      pos = end + 3;
      continue;
    }
    std::size_t tagEnd = xml.find('>', at);
    if (tagEnd == std::string_view::npos) break;
    const char after = xml[at + open.size()];
    pos = tagEnd + 1;
    if (after != '>' && after != ' ' && after != '\t' && after != '\n' && after != '\r') continue;  // <dirx...>
    if (xml[tagEnd - 1] == '/') continue;                                                           // <dir/>
    std::string_view attrs = xml.substr(at + open.size(), tagEnd - at - open.size());
    std::size_t end = xml.find(close, pos);
    if (end == std::string_view::npos) break;
    Element e;
    if (std::size_t p = attrs.find("prefix="); p != std::string_view::npos && p + 8 < attrs.size()) {
      const char q = attrs[p + 7];
      std::size_t qe = attrs.find(q, p + 8);
      if (qe != std::string_view::npos) e.prefix = std::string(attrs.substr(p + 8, qe - p - 8));
    }
    e.text = unescapeXml(markweft::strip(std::string(xml.substr(pos, end - pos))));
    out.push_back(std::move(e));
    pos = end + close.size();
  }
  return out;
}

class Fingerprint {
 public:
  Fingerprint(const EnvOverrides& env, fs::path cwd) : env_(env), cwd_(std::move(cwd)) {}

  std::optional<std::string> text() {
    for (const char* v : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME", "XDG_DATA_HOME",
                          "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "LANG", "LC_ALL", "LC_CTYPE", "FC_LANG", "PATH"})
      out_ << v << "=" << var(v).value_or("(unset)") << "\n";
    out_ << "cwd " << cwd_.string() << "\n";
    if (auto prog = findProgram("fc-list", var("PATH"))) out_ << "program " << *prog << " " << stamp(*prog) << "\n";
    // The first file, as fontconfig finds it.
    fs::path confdir = var("FONTCONFIG_PATH").value_or("/etc/fonts");
    fs::path first = var("FONTCONFIG_FILE").value_or("fonts.conf");
    readConfig(first.is_absolute() ? first : confdir / first);
    for (const fs::path& dir : fontDirs_) walk(dir);
    if (folders_ > maxFolders) return std::nullopt;
    return out_.str();
  }

 private:
  // A variable as the child sees it: the caller's overrides, then what the
  // program published for its children (FONTCONFIG_FILE among them), then
  // the process's own.
  std::optional<std::string> var(const char* name) const {
    for (auto it = env_.rbegin(); it != env_.rend(); ++it)
      if (it->first == name) return it->second;
    for (const auto& [k, v] : childLanguageEnvironment())
      if (k == name) return v;
    if (const char* v = std::getenv(name)) return std::string(v);
    return std::nullopt;
  }

  fs::path home() const { return var("HOME").value_or("/"); }

  fs::path xdg(const char* name, const char* below) const {
    auto v = var(name);
    return v && !v->empty() ? fs::path(*v) : home() / below;
  }

  // A path of a <dir> or <include> element.  `relativeTo` serves a relative
  // path without a prefix.
  fs::path resolve(const Element& e, const fs::path& file, const fs::path& relativeTo, const char* xdgVar,
                   const char* xdgBelow) const {
    if (e.text.starts_with("~")) return home() / e.text.substr(e.text.size() > 1 && e.text[1] == '/' ? 2 : 1);
    fs::path p = e.text;
    if (e.prefix == "xdg") return xdg(xdgVar, xdgBelow) / p;
    if (p.is_absolute()) return p;
    if (e.prefix == "relative") return file.parent_path() / p;
    return relativeTo / p;
  }

  void readConfig(const fs::path& file) {
    if (!seen_.insert(file.lexically_normal().string()).second || seen_.size() > 1000) return;
    std::error_code ec;
    if (fs::is_directory(file, ec)) {
      out_ << "conf " << file.string() << " " << stamp(file) << "\n";
      std::vector<fs::path> confs;
      for (const auto& entry : fs::directory_iterator(file, ec))
        if (entry.path().extension() == ".conf") confs.push_back(entry.path());
      std::sort(confs.begin(), confs.end());
      for (const fs::path& c : confs) readConfig(c);
      return;
    }
    // A file by its bytes, not its time: the program writes its own
    // fonts.conf afresh at every start.
    std::string xml;
    try {
      xml = markweft::readFileBytes(file.string());
    } catch (const std::exception&) {
      out_ << "conf " << file.string() << " missing\n";
      return;
    }
    out_ << "conf " << file.string() << " " << xml.size() << " " << fnv1a(xml) << "\n";
    for (const Element& d : elementsOf(xml, "dir")) fontDirs_.push_back(resolve(d, file, cwd_, "XDG_DATA_HOME", ".local/share"));
    const fs::path confdir = var("FONTCONFIG_PATH").value_or(file.parent_path().string());
    for (const Element& i : elementsOf(xml, "include")) readConfig(resolve(i, file, confdir, "XDG_CONFIG_HOME", ".config"));
  }

  // Every folder below `dir` (links followed) with its time.
  void walk(const fs::path& dir) {
    out_ << "fonts " << dir.string() << " " << stamp(dir) << "\n";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    fs::recursive_directory_iterator it(dir, fs::directory_options::follow_directory_symlink |
                                                 fs::directory_options::skip_permission_denied,
                                        ec);
    for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
      if (!it->is_directory(ec)) continue;
      if (++folders_ > maxFolders) return;
      out_ << " " << it->path().string() << " " << stamp(it->path()) << "\n";
    }
    if (ec) out_ << " (unreadable " << ec.value() << ")\n";
  }

  const EnvOverrides& env_;
  fs::path cwd_;
  std::ostringstream out_;
  std::set<std::string> seen_;
  std::vector<fs::path> fontDirs_;
  std::size_t folders_ = 0;
};

}  // namespace

std::optional<std::string> fcListFingerprint(const EnvOverrides& env, const fs::path& cwd) {
  return Fingerprint(env, cwd).text();
}

std::string cachedFcList(const fs::path& cacheFile, const std::optional<std::string>& fingerprint,
                         const std::function<std::string()>& list) {
  if (!fingerprint) return list();
  const std::string head = std::string(cacheHeader) + std::to_string(fingerprint->size()) + "\n" + *fingerprint;
  std::string kept;
  try {
    kept = markweft::readFileBytes(cacheFile.string());
  } catch (const std::exception&) {
  }
  if (kept.size() > head.size() && kept.compare(0, head.size(), head) == 0) {
    MW_DEBUG(logger(), "fc-list answer taken from " + cacheFile.string());
    return kept.substr(head.size());
  }
  std::string answer = list();
  if (markweft::isBlank(answer)) return answer;  // nothing worth keeping
  // Written aside and renamed into place: two programs may share the file.
  std::error_code ec;
  fs::create_directories(cacheFile.parent_path(), ec);
  fs::path part = cacheFile;
  part += std::string(".").append(std::to_string(getpid())).append(".part");
  try {
    markweft::writeFileBytes(part, head + answer);
    fs::rename(part, cacheFile, ec);
    if (ec) fs::remove(part, ec);
  } catch (const std::exception& e) {
    fs::remove(part, ec);
    MW_DEBUG(logger(), std::string("Cannot keep the fc-list answer: ") + e.what());
  }
  return answer;
}

}  // namespace vellumix
