// The per-user cache of parsed data files: a parse result kept as gzip CBOR
// beside the other caches of the program, served again while the data file
// is unchanged.  Any thread; two processes may share a cache folder (a cache
// file is written aside and renamed into place).
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

namespace vellumix {

// ---- per-user cache of parsed data files ----

// Part of every cache file name; raising it retires every older cache.
inline constexpr int DataVersion = 7;

// The result of `fn` applied to the data file's UTF-8 text (read as a
// stream), served from the per-user cache when the cache was made from this
// very file (its whole path, size and modification time) under this
// DataVersion.  The cache file lies in `cacheDir` (created when missing) and
// is named "<base name>.<key>.pickle_<DataVersion>.gz", the key standing for
// the whole source path.  A cache that cannot be read is rebuilt silently;
// rebuilding deletes the older caches of the same source.  MissingFileError
// when the data file does not exist.  The result must be storable as CBOR.
nlohmann::json cachedData(const std::filesystem::path& filepath,
                          const std::function<nlohmann::json(std::istream&)>& fn,
                          const std::filesystem::path& cacheDir);
nlohmann::json cachedData(const std::filesystem::path& filepath,
                          const std::function<nlohmann::json(std::istream&)>& fn);

}  // namespace vellumix
