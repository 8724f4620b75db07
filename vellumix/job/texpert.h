// The expert TeX options: low-level settings of the macro package and of the
// preview, read from the data file "texpert.json" in the program's data
// folder (its README describes the format).
//
// One table drives everything about them: the window builds its page from
// it, a configuration keeps in [texpert] the options that differ from their
// defaults (under their idents in lower case), the job settings hold every
// option as "texpert/<ident>" (its value after the option's value function,
// `TeXpert::jobValue`), and the job's TeX file gets one line for each option
// whose value differs from its default (`TeXpert::generateTeX`).
//
// The table is read once per process, on first use, and is read-only after;
// any thread may read it.  The operations that take a view model act on it,
// on its thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellumix/model/expertoptions.h"

namespace vellumix {

class IniDocument;
class ViewModel;

// One option.
using O = ExpertOption;

// A group of options and the title the window shows it under.
struct ExpertGroup {
  std::string code;
  std::string title;
};

// The program's options and groups.
struct TexpertTable {
  std::shared_ptr<const ExpertOptionTable> options;
  std::vector<ExpertGroup> groups;
};

// The options and groups of a data file's text; `source` names it in
// errors.  InvalidValueError "<source>: <problem>" when the text is no such
// table: every option has a key, an ident, a known group, exactly one kind
// ("check", "number" of six numbers, or "choices"), a TeX pattern with only
// the slots {0} and {1}, a known value function; keys and idents (ignoring
// case) are unique.
TexpertTable parseTexpertTable(std::string_view text, std::string_view source);

// The program's table, from "texpert.json" in the data folder; read once.
// MissingFileError when the file is missing, InvalidValueError when it is
// broken (every later call throws the same).
const TexpertTable& texpertTable();
// Its options in table order, which is the order of the window's page and of
// the TeX lines.
const std::vector<O>& texpertOptions();

// The operations on the program's options; a class of static operations
// only.
class TeXpert {
 public:
  static constexpr std::string_view section = "texpert";

  // A TeX form given as the default form of a kind: a pattern (see
  // ExpertOption::output), or the check form, written as a backslash, the
  // key and "true" or "false" by the value's truth.
  struct BoolForm {};
  using Form = std::variant<std::monostate, std::string, BoolForm>;

  struct Entry {
    const std::string& key;
    const O& option;
    std::string widget;
  };

  // In table order: table key, option and widget id.
  static std::vector<Entry> opts();
  // Whether `name` is a table key (a TeX macro name, not an ident).
  static bool hasopt(std::string_view name);

  // Writes into `config` [texpert] <ident> for every option whose value in
  // `view` differs from its default (ExpertOptionTable::saveConfig).
  static void saveConfig(IniDocument& config, ViewModel& view);
  // Sets every option in `view` from [texpert], its default when absent.
  static void loadConfig(const IniDocument& config, ViewModel& view);

  // The value the job holds for the option: the view's value after the
  // option's value function.
  static SettingValue jobValue(const O& option, ViewModel& view);

  // The TeX lines, joined with line feeds, of the options whose job value
  // differs from the default: a check option by truth (a value made by a
  // value function never equals the boolean default), a number option by
  // number, a choice option by text.  An option without a value writes
  // nothing; so do a number option whose value is no finite number and a
  // choice option whose value is none of its choices (no text from a
  // settings file reaches TeX unchecked).
  static std::string generateTeX(ViewModel& view);

  // The TeX line of one option: its own form, else `dflt`; the empty text
  // when neither is a form.
  static std::string generateOutput(const O& option, std::string_view key, const SettingValue& value,
                                    const Form& dflt = {});
};

}  // namespace vellumix
