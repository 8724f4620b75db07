// The expert TeX options of a configuration as a table: each option's ident
// and default, saved to and loaded from the section [texpert] of a
// configuration file.  The typesetting job supplies the program's options;
// the algorithm is the same for any table.
//
// An option's kind follows its default: a boolean is a check box ("c_" and
// the ident), a number a number setting ("s_"), a text a choice ("fcb_"; the
// default is the first choice).  A configuration holds only the options
// whose values differ from their defaults.
//
// Besides ident and default, an option may carry what the window and the
// job need of it: its TeX macro name, group, range or choices, TeX form,
// value function, label and help.  The table of the program's options
// (vellumix/job/texpert.h) fills them all; a table made for a test may
// leave them empty.
//
// A table is immutable once made; any thread may read it.  saveConfig and
// loadConfig act on the view model they are given, on its thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vellumix/model/viewparts.h"

namespace vellumix {

// The range of a number option and how the window steps and shows it.
struct ExpertRange {
  double lower = 0;
  double upper = 0;
  double step = 1;
  double pagestep = 1;
  int decimals = 0;  // decimals shown
};

struct ExpertOption {
  std::string ident;
  std::variant<bool, double, std::string> dflt;
  // The TeX macro name without its backslash; also the option's key in the
  // table of the program's options.
  std::string key = {};
  // The group code ("LAY", "CVS", ...).
  std::string group = {};
  // A number option's range.
  std::optional<ExpertRange> range = {};
  // A choice option's choices in order, value and label; the first is the
  // default.
  std::vector<std::pair<std::string, std::string>> choices = {};
  // The TeX form: a pattern whose "{0}" takes a backslash and the key and
  // "{1}" the value ("{{" and "}}" are braces); the empty text writes no TeX
  // line; no value takes the kind's own form.
  std::optional<std::string> output = {};
  // The label and the help text, untranslated.
  std::string name = {};
  std::string descr = {};
  // Turns the view's value into the value the job holds and writes to TeX;
  // empty for none.
  std::function<SettingValue(const SettingValue&)> valfn = {};
  // The name of the window's handler called when the option changes in
  // place of the usual one; empty for the usual one.
  std::string method = {};

  // "c_", "s_" or "fcb_" and the ident.
  std::string widgetId() const;
};

class ExpertOptionTable : public ExpertOptions {
 public:
  explicit ExpertOptionTable(std::vector<ExpertOption> options) : options_(std::move(options)) {}

  const std::vector<ExpertOption>& options() const { return options_; }

  // For every option in table order, writes [texpert] <ident> when the
  // view's value differs from the default: a check box compared as a
  // boolean (no value counts as the default), a number compared as a number
  // (as text when either is no number), a choice as text.  No value is
  // never written.
  void saveConfig(IniDocument& config, ViewModel& view) const override;
  // For every option (or only those that [texpert] names), sets the widget
  // id from [texpert] <ident>, else from the default: a check box through
  // strtobool ("true", "1", "t" in any case are true), a number through
  // asfloat (the default when the text is no number), a choice as its text.
  void loadConfig(const IniDocument& config, ViewModel& view, ExpertLoad which) const override;
  bool hasOption(std::string_view ident) const override;
  std::vector<std::string> idents() const override;

 private:
  std::vector<ExpertOption> options_;
};

}  // namespace vellumix
