// Books of the text-preparation tests: a USFM text read as a `Usfm` book,
// and a book written back on one line for short expectations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "markweft/utils.h"
#include "vellumix/textprep/usxutils.h"

namespace booktesting {

inline vellumix::Usfm parse(const std::string& text) {
  auto doc = vellumix::Usfm::readfile(markweft::Source::text(text), {.informat = "usfm"});
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// The book's USFM without the \id line, its line ends as single blanks and
// no blanks at either end.
inline std::string body(const vellumix::Usfm& doc) {
  std::string out = doc.asUsfm();
  out = out.substr(out.find('\n') + 1);
  std::string flat;
  for (char c : out) {
    if (c == '\n') {
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      flat += c;
    }
  }
  while (!flat.empty() && flat.back() == ' ') flat.pop_back();
  while (!flat.empty() && flat.front() == ' ') flat.erase(0, 1);
  return flat;
}

}  // namespace booktesting
