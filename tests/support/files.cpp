/*
 * Test helpers for bytes and files: repeatable pseudo-random content, whole-file reads and writes,
 * checks of the file system a folder lies on, lookups in this process's memory map and of the
 * Debian package that owns a mapped library, and names a test can predict for temporary files and
 * ended processes.
 */
#include "support/files.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "hash/digest.h"
#include "platform/process.h"

namespace vexa::test {

std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string out(size, '\0');
  // The added constant keeps seed 0 from starting at a zero state, which the shift-and-xor steps
  // below could never leave; each byte then takes bits 24 to 31 of the state.
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 0x2545F4914F6CDD1DULL;
  for (std::size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    out[i] = static_cast<char>(x >> 24);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) { return hash::sha256_hex(bytes); }
std::string sha1_hex(std::string_view bytes) { return hash::sha1_hex(bytes); }

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open or a short write leaves the stream failed, and the process ends instead of going
  // on with a partial file.
  if (!out) std::abort();
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives an empty iterator range, so the result is the empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool lies_in_memory(const std::filesystem::path& dir) {
  struct statfs st {};
  return ::statfs(dir.c_str(), &st) == 0 && (st.f_type == TMPFS_MAGIC || st.f_type == RAMFS_MAGIC);
}

std::optional<std::filesystem::path> memory_folder() {
  const std::filesystem::path shm = "/dev/shm";
  if (lies_in_memory(shm)) return shm;
  return std::nullopt;
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

bool library_mapped(std::string_view file_name) {
  const std::string maps = read_file("/proc/self/maps");
  // The leading slash matches only where a path component begins with the name: "libcurl.so"
  // matches ".../libcurl.so.4.8.0".
  return maps.find("/" + std::string(file_name)) != std::string::npos;
}

std::optional<std::string> package_of_mapped_library(std::string_view soname) {
  // A line of the maps ends with the mapped file's path: the soname's real file
  // ("libcurl.so.4.8.0"), with the soname as its name's beginning.
  std::istringstream maps(read_file("/proc/self/maps"));
  std::optional<std::string> mapped;
  for (std::string line; std::getline(maps, line);) {
    // The path runs from the line's first slash onward; anonymous mappings have no slash and are
    // skipped.
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::filesystem::path file = line.substr(slash);
    if (file.filename().string().starts_with(soname)) {
      mapped = file.string();
      break;
    }
  }
  if (!mapped) return std::nullopt;
  platform::ProcessSpec spec;
  spec.program = "/usr/bin/dpkg-query";
  spec.args = {"-S", *mapped};
  auto ran = platform::run_process(spec, std::chrono::seconds(30), CancelToken(), 1 << 16);
  if (!ran || ran->status.exit_code != 0) return std::nullopt;
  // "libcurl4:amd64: /usr/lib/x86_64-linux-gnu/libcurl.so.4.8.0"
  const std::string& out = ran->out;
  // The text up to the first colon or comma is one package's name, "libcurl4" in the example
  // above.
  const auto end = out.find_first_of(":,");
  if (end == std::string::npos) return std::nullopt;
  return out.substr(0, end);
}

std::filesystem::path temp_file_of(const std::filesystem::path& target, long pid, std::uint64_t nanos) {
  // Target /a/s.json with pid 42 and nanos 1 gives /a/s.json.42.1.tmp.
  return target.parent_path() /
         (target.filename().string() + "." + std::to_string(pid) + "." + std::to_string(nanos) + ".tmp");
}

long ended_process_id() {
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) ::_exit(0);
  int status = 0;
  // The child is reaped before returning, so no process holds that identifier until the system
  // hands it out again.
  if (::waitpid(pid, &status, 0) != pid) std::abort();
  return static_cast<long>(pid);
}

}  // namespace vexa::test
