// A page of a PDF rendered by poppler (pdftoppm) and read back into memory:
// its size and its samples, one byte per channel, rows from the top.
//
// Header only; include it in executables that link vellumix_core.
#pragma once

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "vellumix/services/runner.h"

namespace pagepixels {

struct Page {
  int width = 0, height = 0;
  std::string pixels;  // grey: one byte a pixel; colour: three
};

// Renders `page` of `pdf` at `dpi` into `stem`.pgm (grey) or `stem`.ppm and
// reads it.  A page that does not render gives an empty Page.
inline Page render(const std::filesystem::path& pdf, int page, int dpi, bool grey, const std::filesystem::path& stem) {
  vellumix::RunOptions o;
  o.out = vellumix::Stream::Null;
  o.err = vellumix::Stream::Null;
  std::vector<std::string> cmd = {"pdftoppm", "-r", std::to_string(dpi)};
  if (grey) cmd.push_back("-gray");
  for (std::string arg : {std::string("-singlefile"), std::string("-f"), std::to_string(page), std::string("-l"),
                          std::to_string(page), pdf.string(), stem.string()})
    cmd.push_back(std::move(arg));
  vellumix::call(cmd, o);
  std::string data = testsupport::readFile(stem.string() + (grey ? ".pgm" : ".ppm"));
  Page g;
  // "P5" or "P6", width, height, maximum, one white-space byte, then the pixels.
  std::size_t pos = 2;
  auto number = [&] {
    while (pos < data.size() && std::isspace(static_cast<unsigned char>(data[pos]))) ++pos;
    int v = 0;
    while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos]))) v = v * 10 + (data[pos++] - '0');
    return v;
  };
  g.width = number();
  g.height = number();
  number();
  if (pos + 1 <= data.size()) g.pixels = data.substr(pos + 1);
  return g;
}

}  // namespace pagepixels
