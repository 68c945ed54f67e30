#include "catalog_service/manifest_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/fast_reader.h"

namespace vexa::catalog::detail {

namespace {

// What an open container is to the reader.
enum class Place : std::uint8_t {
  root,
  loader,
  java,
  archives,
  archive,
  files,
  file,
  source,
  skipped_object,
  skipped_array
};

// Members, by place; kOther for a member the place does not know (its value is skipped).
constexpr int kOther = -1;
constexpr std::array<std::string_view, 9> kRootMembers = {
    "schemaVersion", "packId", "version", "createdAt", "minecraft", "loader", "java", "archives", "files"};
enum Root { schema, pack_id, version, created_at, minecraft, loader, java, archives, files };
constexpr std::array<std::string_view, 2> kLoaderMembers = {"type", "version"};
constexpr std::array<std::string_view, 1> kJavaMembers = {"major"};
constexpr std::array<std::string_view, 4> kArchiveMembers = {"id", "url", "size", "sha256"};
constexpr std::array<std::string_view, 7> kFileMembers = {"path",     "size",   "sha256", "mode",
                                                          "required", "source", "url"};
enum File { path, size, sha256, mode, required, source, url };
constexpr std::array<std::string_view, 3> kSourceMembers = {"url", "archive", "entry"};
constexpr std::array<std::string_view, 4> kLoaderTags = {"vanilla", "fabric", "forge", "neoforge"};
// Keys an object may hold besides its own before the general reader is left to it.
constexpr std::size_t kMaxOtherKeys = 32;

template <std::size_t N>
int member_of(const std::array<std::string_view, N>& members, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (members[i] == key) return static_cast<int>(i);
  return kOther;
}

bool is_object(Place p) { return p != Place::archives && p != Place::files && p != Place::skipped_array; }

class ManifestReader : public json::EventTypes {
 public:
  RawManifestJson manifest;
  bool complete = false;

  bool null() {
    if (stack_.empty()) return false;
    if (ignored()) return true;
    if (top().place == Place::root) return field_ == Root::created_at || field_ == Root::java;  // none
    if (top().place == Place::file) return field_ == File::source || field_ == File::url;       // none
    return false;
  }
  bool boolean(bool v) {
    if (stack_.empty()) return false;
    if (ignored()) return true;
    if (top().place != Place::file || field_ != File::required) return false;
    file_.required = v;
    return true;
  }
  // No member of a manifest is signed or fractional.
  bool number_integer(number_integer_t /*v*/) { return !stack_.empty() && ignored(); }
  bool number_float(number_float_t /*v*/, const string_t& /*text*/) { return !stack_.empty() && ignored(); }
  bool number_unsigned(number_unsigned_t v) {
    if (stack_.empty()) return false;
    if (ignored()) return true;
    const Place place = top().place;
    if (place == Place::root && field_ == Root::schema) return narrow(v, manifest.schema_version);
    if (place == Place::java && field_ == 0) return narrow(v, java_major_);
    if (place == Place::archive && field_ == 2) {
      archive_.size = v;
      return true;
    }
    if (place == Place::file && field_ == File::size) {
      file_.size = v;
      return true;
    }
    return false;
  }
  bool string(string_t& v) {
    if (stack_.empty()) return false;
    if (skipped()) return true;
    switch (top().place) {
      case Place::root:
        return root_string(v);
      case Place::loader:
        (field_ == 0 ? type_ : loader_version_) = std::move(v);
        return true;
      case Place::archive:
        if (field_ == 0) archive_.id = std::move(v);
        else if (field_ == 1) archive_.url = std::move(v);
        else if (field_ == 3) archive_.sha256 = std::move(v);
        else return false;
        return true;
      case Place::file:
        return file_string(v);
      case Place::source:
        source_[static_cast<std::size_t>(field_)] = std::move(v);
        return true;
      default:
        return false;
    }
  }
  bool binary(binary_t& /*v*/) { return false; }

  bool start_object(std::size_t /*len*/) {
    if (stack_.size() >= json::kMaxNesting) return false;
    if (stack_.empty()) return open(Place::root);
    if (ignored()) return open(Place::skipped_object);
    switch (top().place) {
      case Place::root:
        if (field_ == Root::loader) return open(Place::loader);
        if (field_ == Root::java) return open(Place::java);
        return false;
      case Place::archives:
        archive_ = {};
        return open(Place::archive);
      case Place::files:
        file_ = {};
        return open(Place::file);
      case Place::file:
        if (field_ != File::source) return false;
        source_ = {};
        return open(Place::source);
      default:
        return false;
    }
  }
  bool start_array(std::size_t /*len*/) {
    if (stack_.size() >= json::kMaxNesting || stack_.empty()) return false;
    if (ignored()) return open(Place::skipped_array);
    if (top().place == Place::root && field_ == Root::archives) return open(Place::archives);
    if (top().place == Place::root && field_ == Root::files) return open(Place::files);
    return false;
  }
  bool end_array() {
    stack_.pop_back();
    field_ = kOther;
    return true;
  }
  bool end_object();
  bool key(string_t& k);

 private:
  struct Frame {
    Place place;
    std::uint32_t seen = 0;               // members of its own already given
    std::vector<std::string> other_keys;  // and the others
  };

  Frame& top() { return stack_.back(); }
  // A value the reader does not keep: a member it does not know, or anything inside one.
  bool skipped() const {
    const Place p = stack_.back().place;
    return p == Place::skipped_object || p == Place::skipped_array || (is_object(p) && field_ == kOther);
  }
  // Also a value that is not a string where a loader's or a source's member is one: the
  // general reader takes those members only when they are strings, and decides once the
  // object is complete.
  bool ignored() const {
    const Place p = stack_.back().place;
    return skipped() || p == Place::loader || p == Place::source;
  }
  bool open(Place place) {
    stack_.push_back(Frame{place, 0, {}});
    field_ = kOther;
    return true;
  }
  static bool narrow(std::uint64_t v, std::uint32_t& out) {
    if (v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool root_string(std::string& v) {
    switch (field_) {
      case Root::pack_id:
        manifest.pack_id = std::move(v);
        return true;
      case Root::version:
        manifest.version = std::move(v);
        return true;
      case Root::created_at:
        manifest.created_at = std::move(v);
        return true;
      case Root::minecraft:
        manifest.minecraft = std::move(v);
        return true;
      default:
        return false;
    }
  }
  bool file_string(std::string& v) {
    switch (field_) {
      case File::path:
        file_.path = std::move(v);
        return true;
      case File::sha256:
        file_.sha256 = std::move(v);
        return true;
      case File::url:
        file_.url = std::move(v);
        return true;
      case File::mode:
        if (v == "managed") file_.mode = FileMode::managed;
        else if (v == "initial") file_.mode = FileMode::initial;
        else return false;
        return true;
      default:
        return false;
    }
  }
  bool finish_loader();

  std::vector<Frame> stack_;
  int field_ = kOther;  // the member whose value comes next, in the innermost object
  std::optional<std::string> type_, loader_version_;
  std::uint32_t java_major_ = 0;
  ManifestArchive archive_;
  RawManifestFile file_;
  std::array<std::optional<std::string>, 3> source_;  // url, archive, entry
};

bool ManifestReader::key(string_t& k) {
  Frame& frame = top();
  int member = kOther;
  switch (frame.place) {
    case Place::root:
      member = member_of(kRootMembers, k);
      break;
    case Place::loader:
      member = member_of(kLoaderMembers, k);
      break;
    case Place::java:
      member = member_of(kJavaMembers, k);
      break;
    case Place::archive:
      member = member_of(kArchiveMembers, k);
      break;
    case Place::file:
      member = member_of(kFileMembers, k);
      break;
    case Place::source:
      member = member_of(kSourceMembers, k);
      break;
    default:
      break;
  }
  if (member == kOther) {
    for (const auto& other : frame.other_keys)
      if (other == k) return false;  // a repeated key: the general reader refuses the text
    if (frame.other_keys.size() >= kMaxOtherKeys) return false;
    frame.other_keys.push_back(std::move(k));
  } else {
    const std::uint32_t bit = 1u << member;
    if (frame.seen & bit) return false;
    frame.seen |= bit;
  }
  field_ = member;
  return true;
}

bool ManifestReader::end_object() {
  const Frame frame = std::move(stack_.back());
  stack_.pop_back();
  field_ = kOther;  // back in the container that holds it
  auto has = [&](int member) { return (frame.seen >> member) & 1u; };
  switch (frame.place) {
    case Place::root:
      for (int member : {Root::schema, Root::pack_id, Root::version, Root::minecraft, Root::loader, Root::files})
        if (!has(member)) return false;
      complete = true;
      return true;
    case Place::loader:
      if (!finish_loader()) return false;
      break;
    case Place::java:
      if (!has(0)) return false;
      manifest.java = ManifestJava{java_major_};
      break;
    case Place::archive:
      for (int member : {0, 1, 2, 3})
        if (!has(member)) return false;
      manifest.archives.push_back(std::move(archive_));
      break;
    case Place::file:
      for (int member : {File::path, File::size, File::sha256})
        if (!has(member)) return false;
      manifest.files.push_back(std::move(file_));
      break;
    case Place::source:
      if (source_[0]) file_.source = UrlSource{std::move(*source_[0])};
      else if (source_[1] && source_[2]) file_.source = ArchiveSource{std::move(*source_[1]), std::move(*source_[2])};
      else return false;
      break;
    default:
      break;
  }
  return true;
}

bool ManifestReader::finish_loader() {
  if (!type_) return false;
  int kind = -1;
  for (std::size_t i = 0; i < kLoaderTags.size(); ++i)
    if (*type_ == kLoaderTags[i]) kind = static_cast<int>(i);
  if (kind < 0) return false;
  if (kind == 0) {
    manifest.loader = Loader::vanilla();
    return true;
  }
  if (!loader_version_) return false;
  manifest.loader = Loader::of(static_cast<LoaderKind>(kind), std::move(*loader_version_));
  return true;
}

}  // namespace

std::optional<RawManifestJson> read_manifest_quickly(std::string_view text) {
  ManifestReader reader;
  // Room for as many files as the text could hold, within reason: only the part the
  // files fill is ever touched, while growing by doubling would touch about three times
  // that and copy every file twice.
  constexpr std::size_t kFewestBytesPerFile = 128;
  constexpr std::size_t kMostReserved = 1u << 16;
  reader.manifest.files.reserve(std::min(text.size() / kFewestBytesPerFile, kMostReserved));
  if (!json::read_events(text, reader) || !reader.complete) return std::nullopt;
  return std::move(reader.manifest);
}

}  // namespace vexa::catalog::detail
