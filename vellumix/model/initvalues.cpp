/*
 * Turns a JSON table of widget ids and texts into typed initial values. Each id is looked up among
 * the key map's saved entries, and that entry's configValue converts the text, so the table
 * follows the same rules as a configuration file. A bad table throws an error that starts with its
 * source.
 */
#include "vellumix/model/initvalues.h"

#include <exception>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "markweft/datadir.h"
#include "markweft/utils.h"
#include "vellumix/model/modelmap.h"
#include "vellumix/services/datatable.h"
#include "vellumix/services/errors.h"
#include "markweft/errors.h"

namespace vellumix {

namespace {

[[noreturn]] void fault(std::string_view source, const std::string& problem) {
  throw InvalidValueError(std::string(source) + ": " + problem);
}

// The entry that reads the widget's values from a configuration file: the
// first saved one (an id shared by several keys reads the same way in each).
const ModelInfo* entryOf(std::string_view widget) {
  for (const auto& e : ModelMap::table())
    if (e.widget && *e.widget == widget && e.saved()) return &e;
  return nullptr;
}

}  // namespace

std::vector<InitialValue> parseInitialValues(std::string_view json, std::string_view source) {
  // ordered_json keeps the file's order, where plain json would sort the ids. With exceptions
  // switched off, a syntax error gives a discarded value instead.
  auto doc = nlohmann::ordered_json::parse(json, nullptr, false);
  if (doc.is_discarded()) fault(source, "not a JSON text");
  if (!doc.is_object()) fault(source, "not a JSON object");
  std::vector<InitialValue> res;
  for (const auto& [widget, text] : doc.items()) {
    if (!text.is_string()) fault(source, widget + ": the value must be a text");
    const ModelInfo* entry = entryOf(widget);
    if (!entry) fault(source, widget + ": no setting of the key map has this id");
    std::string t = text.get<std::string>();
    std::optional<SettingValue> value;
    try {
      value = entry->configValue(t);
    } catch (const Error& e) {
      fault(source, widget + ": " + e.what());
    }
    // configValue gives no value for the text "None" when the setting is neither a number nor a
    // switch.
    if (!value) fault(source, widget + ": \"" + t + "\" gives no value");
    res.push_back({widget, std::move(t), std::move(*value)});
  }
  return res;
}

const std::vector<InitialValue>& initialValues() {
  return dataTableOnce(markweft::dataPath("initialvalues.json"), [](const std::string& text, const std::string& path) {
    return parseInitialValues(text, path);
  });
}

}  // namespace vellumix
