// The settings of one column of a diglot or polyglot publication.
//
// Column "L" is the configuration's own text; "R", then "A" to "G" are the
// texts of further projects.  Each column's settings live in the
// configuration file's section "diglot_" and the code ([diglot_R]), one
// option per field; an option whose field has no value is left out.  The
// view model keeps one PolyglotConfig per column code in `polyglots`; a
// secondary column's job settings take the column's values over their own
// (`updateTM`).
//
// A PolyglotConfig is a plain record owned by the view model; not
// synchronised.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vellumix/model/setting.h"

namespace vellumix {

class IniDocument;
class ViewModel;
struct JobSettings;

// The share of the page width (per cent) a new column of the table takes,
// and the primary text's share when the configuration has no column for it.
inline constexpr double NewColumnWidth = 50.0;

class PolyglotConfig {
 public:
  // Every field starts without a value.
  std::optional<std::string> code;     // "L", "R", "A" .. "G"
  std::optional<std::string> prj;      // the host project id of the column's text
  std::optional<std::string> prjguid;  // that project's GUID
  std::optional<std::string> cfg;      // the configuration of that project
  std::optional<std::string> pg;       // the page: "1" left, "2" right
  std::optional<double> fraction;      // share of the page width, per cent
  std::optional<double> weight;        // relative weight when merging, per cent
  std::optional<double> fontsize;      // font size, pt
  std::optional<double> baseline;      // line spacing, pt
  std::optional<bool> captions;        // whether the column's picture captions show
  std::optional<std::string> color;    // background: "#RRGGBB" or "rgb(...)"

  // The kind of a field's value.
  enum class FieldType { Text, Number, Boolean };

  // How a column value reaches one job setting.
  enum class Feed {
    AsIs,     // the key map's conversion of the key gets the value itself
    Negated,  // it gets the opposite boolean: the key's conversion is
              // written for the hide-captions setting
  };
  struct TeXKey {
    std::string_view key;
    Feed feed = Feed::AsIs;
  };

  // The field of a row: a member of one of the three kinds.
  using Field = std::variant<std::optional<std::string> PolyglotConfig::*, std::optional<double> PolyglotConfig::*,
                             std::optional<bool> PolyglotConfig::*>;

  // One row of `configmap`: the configuration option, the field and the job
  // settings it overrides (up to two; an empty key is unused).
  struct Row {
    std::string_view option;
    Field field;
    std::array<TeXKey, 2> texkeys{};

    FieldType type() const { return static_cast<FieldType>(field.index()); }
  };
  static const std::array<Row, 11> configmap;

  // The field of a row as a setting value (no value when empty).
  SettingValue value(const Row& row) const;

  // Fills the fields from section `sect` of a parsed configuration; nothing
  // happens when the section is missing.  A text or number option that is
  // absent leaves its field as it was; a captions option that is absent
  // reads as false.  A boolean is true when its text, stripped and in lower
  // case, is "true", "1", "yes" or "on", and false otherwise.  A number
  // option whose text is no (finite) number is reported in the log as a
  // warning "[<sect>] <option>: "<text>" is not a number; left without a
  // value" and its field is left without a value.
  void readConfig(const IniDocument& config, std::string_view sect);
  // Writes every field that has a value into section `sect`, adding the
  // section when needed: a number as its f2s text, a boolean as "true" or
  // "false", a text unchanged.  With a difference base, a value whose text
  // equals the base's text for that option is passed over.
  void writeConfig(IniDocument& config, std::string_view sect, const IniDocument* diff = nullptr) const;
  // Overrides the job settings of a secondary column with the column's
  // values: for each row with job settings and a value, each key takes the
  // key map's conversion of the value (without a view model).  So a column
  // whose captions are on sets document/iffigshowcaptions to "true".
  void updateTM(JobSettings& texmodel) const;
  // Sets "poly", the option and "_" (polycode_ .. polybackcolor_) in the
  // view model to each field's text, missing ids allowed: an empty fraction
  // gives "0", any other empty field "None".
  void updateView(ViewModel& view) const;

  // "polyglot config (" the eleven field texts in row order ("None" for an
  // empty field) separated by ", " and ")": for logs.
  std::string str() const;
};

}  // namespace vellumix
