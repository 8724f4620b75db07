// USJ, the JSON form of a USX book: conversion of a USX element tree into a
// USJ object and back.
//
// Every element becomes an object with "type" (the tag; "table:row" and
// "table:cell" for rows and cells), "marker" (the style, when not empty), its
// other attributes under their own names, and "content" (its text, its
// children's objects and their tails).  Keys keep their order.
//
// Three attributes could clash with those keys: one named "type", "marker" or
// "content" is written under its name with "@" in front ("@type"), a name no
// XML attribute can have, and read back under its own name.
//
// White space that only lays out blocks (a tail of blanks and line ends next
// to a paragraph, chapter, book, table, row, sidebar or periph, or at the end
// of one) is left out; any other tail is content, blanks between two
// character styles included.  The attributes `vid`, `closed` and `status`
// and chapter and verse end milestones are left out as well.
//
// The conversions read their input and build new objects; they are not
// synchronised.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "markweft/xmlutils.h"

namespace markweft {

inline constexpr std::string_view SPEC_NAME = "USJ";
inline constexpr std::string_view VERSION_NUM = "3.1";

// The USJ object of the tree under the `usx` root: "type" "USJ", the root's
// attributes, "content", and "version" "3.1" last when the root has none.
nlohmann::ordered_json usxtousj(const ParentElement& input_usx);

// What a parent does with the object of a child element.
enum class UsjAction { Append, Ignore };

// The object of one element, and what its parent does with it: Append, or
// Ignore for a chapter or verse end milestone.
std::pair<nlohmann::ordered_json, UsjAction> convert_usx(const ParentElement& element);

// A new `usx` tree built from a USJ object.  The root takes the object's keys
// other than "type" and "content" as attributes (so the USJ "version" is
// kept).  `elfactory` makes every element (plain ParentElements when empty).
// MissingKeyError when the object or an element lacks a needed key ("content",
// "type"); WrongTypeError when a value has the wrong kind.
ElementPtr usjtousx(const nlohmann::ordered_json& adict, const ElementFactory& elfactory = nullptr);

// Builds the element of one USJ object, appends it to `usx_head` and returns
// it.
ElementPtr convert_usj(const nlohmann::ordered_json& json_node, const ElementPtr& usx_head,
                       const ElementFactory& elfactory = nullptr);

}  // namespace markweft
