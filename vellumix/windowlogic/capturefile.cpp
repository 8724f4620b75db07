// The GUI capture file: its events and its members.
#include "vellumix/windowlogic/capturefile.h"

#include <nlohmann/json.hpp>

#include "markweft/ustring.h"
#include "vellumix/services/utils_zip.h"

namespace vellumix {

namespace fs = std::filesystem;

namespace {

// Never returns, so the checks in parseEvents can go on below a call as if the condition were
// ruled out.
[[noreturn]] void refuse(std::string_view source, const std::string& why) {
  throw CaptureFileError(std::string(source) + ": " + why);
}

// Texts are taken without quotes and null becomes "None"; other values keep their JSON form, so 3
// becomes "3". Since writeEvents writes arguments as texts, a number read here is a text after
// being written again.
std::string argText(const nlohmann::json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_null()) return "None";
  return j.dump();
}

// One plain folder or file name.
bool plainPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  // The length 4 is given so that the closing NUL counts as one of the refused characters; a view
  // made from the bare literal would end before it.
  return part.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

// ---- events ----

nlohmann::json eventValue(const SettingValue& v) {
  // A font reference is written as its text, so settingOfEvent gives it back as a text and not as
  // a font.
  return std::visit(
      [&](const auto& x) -> nlohmann::json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          return nullptr;
        else if constexpr (std::is_same_v<T, FontRefPtr>)
          return settingText(v);
        else
          return x;
      },
      v.variant());
}

// A JSON null is a valid, empty setting; no value at all means that the JSON cannot be a setting,
// as with an object or a list holding anything but texts.
std::optional<SettingValue> settingOfEvent(const nlohmann::json& j) {
  if (j.is_null()) return SettingValue();
  if (j.is_boolean()) return SettingValue(j.get<bool>());
  // Has to come before the general number check, which is true for whole numbers too and would
  // turn 12 into a floating-point value.
  if (j.is_number_integer()) return SettingValue(j.get<long long>());
  if (j.is_number()) return SettingValue(j.get<double>());
  if (j.is_string()) return SettingValue(j.get<std::string>());
  if (j.is_array()) {
    SettingList items;
    for (const auto& e : j) {
      if (!e.is_string()) return std::nullopt;
      items.push_back(e.get<std::string>());
    }
    return SettingValue(std::move(items));
  }
  return std::nullopt;
}

std::vector<CaptureEvent> parseEvents(std::string_view text, std::string_view source) {
  // With exceptions switched off, a syntax error gives a discarded value, which is refused with
  // the source's name.
  nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) refuse(source, "not JSON");
  // The order matters: looking up "events" with [] is only done once the document is known to be
  // an object that has it.
  if (!doc.is_object() || !doc.contains("events") || !doc["events"].is_array())
    refuse(source, "no \"events\" list");
  std::vector<CaptureEvent> out;
  std::size_t n = 0;
  for (const auto& e : doc["events"]) {
    // Counted from 1, so messages name the first event "event 1".
    ++n;
    const std::string where = "event " + std::to_string(n);
    if (!e.is_array() || e.size() < 2) refuse(source, where + " is no list of a widget id and a kind");
    if (!e[0].is_null() && !e[0].is_string()) refuse(source, where + ": the widget id is no text");
    if (!e[1].is_string()) refuse(source, where + ": the kind is no text");
    CaptureEvent ev;
    // A null id leaves `id` unset, which writeEvents turns back into null.
    if (e[0].is_string()) ev.id = e[0].get<std::string>();
    ev.kind = e[1].get<std::string>();
    if (ev.kind == "set") {
      if (e.size() != 3) refuse(source, where + ": a \"set\" holds one value");
      auto v = settingOfEvent(e[2]);
      if (!v) refuse(source, where + ": the value is no setting value");
      ev.value = std::move(*v);
    } else {
      // Only these kinds have their arguments counted; a kind not named here passes with any
      // number of them.
      if (ev.kind == "signal" && e.size() < 3) refuse(source, where + ": a \"signal\" names its signal");
      if (ev.kind == "rowactivated" && e.size() != 4)
        refuse(source, where + ": a \"rowactivated\" holds a path and a column");
      for (std::size_t i = 2; i < e.size(); ++i) ev.args.push_back(argText(e[i]));
    }
    out.push_back(std::move(ev));
  }
  return out;
}

std::string writeEvents(const std::vector<CaptureEvent>& events) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& ev : events) {
    nlohmann::json e = nlohmann::json::array();
    e.push_back(ev.id ? nlohmann::json(*ev.id) : nlohmann::json(nullptr));
    e.push_back(ev.kind);
    // A "set" must carry no `args`: they would follow the value, and parseEvents takes exactly
    // three elements for this kind.
    if (ev.kind == "set") e.push_back(eventValue(ev.value));
    for (const auto& a : ev.args) e.push_back(a);
    list.push_back(std::move(e));
  }
  nlohmann::json doc = nlohmann::json::object();
  doc["events"] = std::move(list);
  // Texts that are not UTF-8 are written with the replacement character
  // rather than ending the recording.
  return doc.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- members ----

fs::path CaptureMember::inProject(std::string_view shareddir) const {
  // Without a configuration the file name stands alone and `shareddir` is not used. With one,
  // "after/P/Cfg/x.txt" gives "Cfg/x.txt" below `shareddir`; the project part is not in the path.
  if (!config) return fs::path(file);
  return fs::path(shareddir) / *config / file;
}

std::optional<CaptureMember> classifyMember(std::string_view name) {
  auto refused = [&]() -> CaptureFileError {
    return CaptureFileError("Refused member '" + std::string(name) + "'");
  };
  // No value means a known entry that is not a project file: the events or a folder. Anything that
  // fits neither this nor the member patterns throws.
  if (name == "events.json") return std::nullopt;
  std::vector<std::string> parts = markweft::split(std::string(name), "/");
  // A folder entry ends in "/": its last part is empty.
  const bool folder = !parts.empty() && parts.back().empty();
  if (folder) parts.pop_back();
  if (parts.empty() || (parts[0] != "before" && parts[0] != "after")) throw refused();
  // Each part is checked before it is stored, so inProject joins only plain names taken from the
  // archive.
  for (const auto& p : parts)
    if (!plainPart(p)) throw refused();
  const bool before = parts[0] == "before";
  if (folder) {
    // The deepest folder taken is "before/P/Cfg/"; one level more is refused.
    if (parts.size() > 3) throw refused();
    return std::nullopt;
  }
  CaptureMember m;
  m.name = std::string(name);
  m.before = before;
  // Three parts are a file without configuration and allowed under "before" only: "before/P/x.txt"
  // is taken, "after/P/x.txt" is refused.
  if (parts.size() == 3 && before) {
    m.project = parts[1];
    m.file = parts[2];
  } else if (parts.size() == 4) {
    m.project = parts[1];
    m.config = parts[2];
    m.file = parts[3];
  } else {
    throw refused();
  }
  return m;
}

// ---- the archive of a test run ----

CaptureArchive::CaptureArchive(const fs::path& file) : file_(file) {
  // The error code keeps this check from throwing; a path that cannot be examined is then opened
  // as a zip.
  std::error_code ec;
  if (fs::is_directory(file, ec)) {
    src_ = std::make_unique<UnzipDir>(file);
  } else {
    src_ = std::make_unique<ZipFile>(file);
  }
  const bool folder = dynamic_cast<UnzipDir*>(src_.get()) != nullptr;
  bool hasEvents = false;
  for (const std::string& listed : src_->namelist()) {
    // Folder listings are made relative to the root with "/" between parts, so both kinds of
    // source go through the same name check.
    std::string name = folder ? fs::path(listed).lexically_relative(src_->filename()).generic_string() : listed;
    try {
      if (auto m = classifyMember(name)) members_.push_back(std::move(*m));
    } catch (const CaptureFileError& e) {
      throw CaptureFileError(file.string() + ": " + e.what());
    }
    // classifyMember gives no member for the events, so their presence is noted by name and tested
    // before they are read.
    hasEvents = hasEvents || name == "events.json";
  }
  if (!hasEvents) throw CaptureFileError(file.string() + ": no events.json");
  events_ = parseEvents(src_->read("events.json"), file.string() + ": events.json");
}

CaptureArchive::~CaptureArchive() = default;
CaptureArchive::CaptureArchive(CaptureArchive&&) noexcept = default;
CaptureArchive& CaptureArchive::operator=(CaptureArchive&&) noexcept = default;

// `name` is the full name inside the archive, so `m` should be one of this archive's members.
std::string CaptureArchive::read(const CaptureMember& m) const { return src_->read(m.name); }

}  // namespace vellumix
