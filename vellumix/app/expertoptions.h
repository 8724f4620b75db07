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
// A table is immutable once made; any thread may read it.  saveConfig and
// loadConfig act on the view model they are given, on its thread.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellumix/app/viewparts.h"

namespace vellumix {

struct ExpertOption {
  std::string ident;
  std::variant<bool, double, std::string> dflt;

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

 private:
  std::vector<ExpertOption> options_;
};

}  // namespace vellumix
