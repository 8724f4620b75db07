/*
 * Turns the inputs of two request forms into ordered pairs of key and value. Both builders list
 * their values by position and pass them to one helper, which gives each value the key at the same
 * position. Adding, dropping or moving a value therefore shifts the keys of those after it.
 */
#include "vellumix/windowlogic/requestforms.h"

#include "markweft/ustring.h"
#include "vellumix/services/utils_i18n.h"

namespace vellumix {

namespace {

std::string joined(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? std::string(sep) : std::string()) + v[i];
  return out;
}

FormFields keyed(const std::vector<std::string>& values, const std::vector<std::string>& keys) {
  FormFields out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::string key = "f";
    key += std::to_string(i + 1);
    // Values past the end of `keys` are named by their position counted from 1, so with no keys
    // the third is "f3"; surplus keys are ignored.
    out.emplace_back(i < keys.size() ? keys[i] : key, values[i]);
  }
  return out;
}

}  // namespace

std::string userNameFromList(std::string_view text) {
  const auto nl = text.find('\n');
  // Without a line break `nl` is npos, and substr then takes the whole text.
  return markweft::strip(text.substr(0, nl));
}

FormFields illustrationRequestFields(const IllustrationRequest& in, const std::vector<std::string>& keys) {
  const std::string access =
      "1. I am requesting access to a specific set of illustrations to be used in one translation project.";
  return keyed({in.projectName, in.userName, in.pubEntity, joined(in.pictures, ",+"), access, access,
                "2. Typesetting for print publications using Vellumix.", "Yes, I agree.", "Yes, I agree.", "Yes"},
               keys);
}

FormFields permissionRequestFields(const PermissionRequest& in, const std::function<std::string(std::string_view)>& vars,
                                   const std::vector<std::string>& keys) {
  // Every field the form has, in order; the registry page is left out for a
  // project that is not registered.
  std::vector<std::string> v{in.userName, in.registryPage.empty() ? "No" : "Yes", in.registryPage};
  for (const char* k : {"pubentity", "country", "languagename", "langiso", "maintitle", "englishtitle", "copiesprinted"})
    v.push_back(vars(k));
  v.push_back(in.sensitive ? "Yes" : "No");
  v.push_back("Scripture,+including+Study+Bible");
  v.push_back(vars("pubtype") + " (" + joined(in.books, " ") + ")");
  v.push_back(joined(in.pictures, ",+"));
  v.push_back("print");
  v.push_back("No");
  FormFields out = keyed(v, keys);
  // The erase comes after the keys are given out, so later fields keep theirs: "f2" is then
  // followed by "f4".
  if (in.registryPage.empty()) out.erase(out.begin() + 2);
  return out;
}

}  // namespace vellumix
