#pragma once
// Archives built at test time by tests/archive/make_archive.py (python3's zipfile and
// tarfile), hostile entries included.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/reader.h"

namespace vexa::test {

struct Item {
  std::string name;
  std::string type = "file";  // file, dir, symlink, hardlink, fifo
  std::string data;
  std::uint64_t repeat = 1;
  std::optional<int> mode;
  std::string target;                  // of a link
  bool unix_mode = true;               // zip: Unix mode bits stored
  std::optional<std::uint64_t> claim;  // zip: a false uncompressed size in the headers
  bool deflate = false;                // zip
  std::uint64_t random = 0;            // this many pseudo-random bytes after the data
};

inline Item dir(std::string name) {
  Item i;
  i.name = std::move(name);
  i.type = "dir";
  return i;
}
inline Item file(std::string name, std::string data, std::optional<int> mode = std::nullopt) {
  Item i;
  i.name = std::move(name);
  i.data = std::move(data);
  i.mode = mode;
  return i;
}
inline Item link(std::string type, std::string name, std::string target) {
  Item i;
  i.name = std::move(name);
  i.type = std::move(type);
  i.target = std::move(target);
  return i;
}
inline Item random_file(std::string name, std::uint64_t bytes) {
  Item i;
  i.name = std::move(name);
  i.random = bytes;
  return i;
}
// `data` repeated `times` times.
inline Item repeated(std::string name, std::string data, std::uint64_t times, bool deflate = false) {
  Item i;
  i.name = std::move(name);
  i.data = std::move(data);
  i.repeat = times;
  i.deflate = deflate;
  return i;
}

struct ArchiveJob {
  std::filesystem::path out;
  archive::Format format;
  std::vector<Item> items;
};

// Writes the archives in one run of the interpreter; aborts the test on failure.
void make_archives(const std::vector<ArchiveJob>& jobs);
// Writes one archive and returns its path.
std::filesystem::path make_archive(const std::filesystem::path& out, archive::Format format,
                                   const std::vector<Item>& items);

// The same entries as a zip file and as a tar.gz file ("{stem}.zip", "{stem}.tar.gz" in
// `dir`), written in one run.
std::map<archive::Format, std::filesystem::path> make_both(const std::filesystem::path& dir, const std::string& stem,
                                                           const std::vector<Item>& items);

// Every file, folder and link below `dir`, as paths relative to it ("/"-separated).
std::vector<std::string> tree(const std::filesystem::path& dir);

}  // namespace vexa::test
