#include "catalog_service/manifest_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "json/fast_reader.h"
#include "json/fields.h"

namespace vexa::catalog::detail {

namespace {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// An optional record, or a list of records, read by a field table.
template <class T>
constexpr bool is_optional_record = false;
template <class R>
constexpr bool is_optional_record<std::optional<R>> = json::Tabled<R>;
template <class T>
constexpr bool is_record_list = false;
template <class R>
constexpr bool is_record_list<std::vector<R>> = json::Tabled<R>;

// A member takes a value (a string, an unsigned number or a boolean) only when the
// general reader would read that value into it the same way; every other pairing
// answers false, and the general reader decides.
template <class T, class V>
bool put(T& member, V& v) {
  if constexpr (is_optional<T>::value) {
    typename T::value_type inner{};
    if (!put(inner, v)) return false;
    member = std::move(inner);
    return true;
  } else if constexpr (std::is_same_v<V, std::string>) {
    if constexpr (std::is_same_v<T, std::string>) {
      member = std::move(v);
      return true;
    } else if constexpr (std::is_same_v<T, FileMode>) {
      const auto mode = file_mode_of(v);
      if (mode) member = *mode;
      return mode.has_value();
    } else {
      return false;
    }
  } else if constexpr (std::is_same_v<V, bool>) {
    if constexpr (std::is_same_v<T, bool>) {
      member = v;
      return true;
    } else {
      return false;
    }
  } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>) {
    if (v > std::numeric_limits<T>::max()) return false;
    member = static_cast<T>(v);
    return true;
  } else {
    return false;
  }
}

template <class T>
bool take_null(T& member) {
  if constexpr (is_optional<T>::value) {
    member.reset();
    return true;
  } else {
    return false;
  }
}

class ManifestReader;

// What the reader does with one kind of record read by its field table (the same table
// the general reader reads it by): which member a key names, which members must be
// there, how a value goes into a member, and what an object or an array given as a
// member's value opens.
struct RecordOps {
  int (*index)(std::string_view key);
  std::uint64_t required;
  bool (*string)(void* record, int field, std::string& v);
  bool (*number)(void* record, int field, std::uint64_t& v);
  bool (*boolean)(void* record, int field, bool& v);
  bool (*null)(void* record, int field);
  bool (*object)(ManifestReader& reader, void* record, int field);
  bool (*array)(ManifestReader& reader, void* record, int field);
  // An element of a list of these records: appended to the list, its place handed back.
  void* (*append)(void* list);
};

template <class R>
const RecordOps* ops_of();

// Members (kOther for a member the record does not know: its value is skipped).
constexpr int kOther = -1;
constexpr std::array<std::string_view, 2> kLoaderMembers = {"type", "version"};
constexpr std::array<std::string_view, 3> kSourceMembers = {kSourceUrlKey, kSourceArchiveKey, kSourceEntryKey};
// Keys an object may hold besides its own before the general reader is left to it.
constexpr std::size_t kMaxOtherKeys = 32;

template <std::size_t N>
int member_of(const std::array<std::string_view, N>& members, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i)
    if (members[i] == key) return static_cast<int>(i);
  return kOther;
}

class ManifestReader : public json::EventTypes {
 public:
  explicit ManifestReader(RawManifestJson& manifest) : manifest_(manifest) {}

  bool complete = false;

  bool null() {
    if (stack_.empty()) return false;
    if (ignored()) return true;
    return top().kind == Kind::record && top().ops->null(top().target, field_);
  }
  bool boolean(bool v) {
    if (stack_.empty()) return false;
    if (ignored()) return true;
    return top().kind == Kind::record && top().ops->boolean(top().target, field_, v);
  }
  bool number_unsigned(number_unsigned_t v) {
    if (stack_.empty()) return false;
    if (ignored()) return true;
    return top().kind == Kind::record && top().ops->number(top().target, field_, v);
  }
  // No member of a manifest is signed or fractional.
  bool number_integer(number_integer_t /*v*/) { return !stack_.empty() && ignored(); }
  bool number_float(number_float_t /*v*/, const string_t& /*text*/) { return !stack_.empty() && ignored(); }
  bool string(string_t& v) {
    if (stack_.empty()) return false;
    if (skipped()) return true;
    switch (top().kind) {
      case Kind::record:
        return top().ops->string(top().target, field_, v);
      case Kind::loader:
        (field_ == 0 ? type_ : loader_version_) = std::move(v);
        return true;
      case Kind::source:
        source_[static_cast<std::size_t>(field_)] = std::move(v);
        return true;
      default:
        return false;
    }
  }
  bool binary(binary_t& /*v*/) { return false; }

  bool start_object(std::size_t /*len*/) {
    if (stack_.size() >= json::kMaxNesting) return false;
    if (stack_.empty()) return open(Kind::record, ops_of<RawManifestJson>(), &manifest_);
    if (ignored()) return open(Kind::skipped_object);
    Frame& frame = top();
    if (frame.kind == Kind::list) return open(Kind::record, frame.ops, frame.ops->append(frame.target));
    return frame.kind == Kind::record && frame.ops->object(*this, frame.target, field_);
  }
  bool start_array(std::size_t /*len*/) {
    if (stack_.size() >= json::kMaxNesting || stack_.empty()) return false;
    if (ignored()) return open(Kind::skipped_array);
    return top().kind == Kind::record && top().ops->array(*this, top().target, field_);
  }
  bool end_array() {
    stack_.pop_back();
    field_ = kOther;
    return true;
  }
  bool end_object();
  bool key(string_t& k);

  // A member's value opens a record read by its table, a list of such records, a loader
  // or a file's source.
  template <class R>
  bool open_record(R& record) {
    return open(Kind::record, ops_of<R>(), &record);
  }
  template <class R>
  bool open_list(std::vector<R>& list) {
    return open(Kind::list, ops_of<R>(), &list);
  }
  bool open_loader(Loader& loader) {
    type_.reset();
    loader_version_.reset();
    return open(Kind::loader, nullptr, &loader);
  }
  bool open_source(std::optional<ManifestFileSource>& source) {
    source_ = {};
    return open(Kind::source, nullptr, &source);
  }

 private:
  enum class Kind : std::uint8_t { record, list, loader, source, skipped_object, skipped_array };
  struct Frame {
    Kind kind;
    const RecordOps* ops;                 // a record's, or a list's elements'
    void* target;                         // the record, list, loader or source being read
    std::uint64_t seen = 0;               // members of its own already given
    std::vector<std::string> other_keys;  // and the others
  };

  Frame& top() { return stack_.back(); }
  // A value the reader does not keep: a member it does not know, or anything inside one.
  bool skipped() const {
    const Kind k = stack_.back().kind;
    return k == Kind::skipped_object || k == Kind::skipped_array || (k != Kind::list && field_ == kOther);
  }
  // Also a value that is not a string where a loader's or a source's member is one: the
  // general reader takes those members only when they are strings, and decides once the
  // object is complete.
  bool ignored() const {
    const Kind k = stack_.back().kind;
    return skipped() || k == Kind::loader || k == Kind::source;
  }
  bool open(Kind kind, const RecordOps* ops = nullptr, void* target = nullptr) {
    stack_.push_back(Frame{kind, ops, target, 0, {}});
    field_ = kOther;
    return true;
  }
  bool finish_loader(Loader& loader);
  bool finish_source(std::optional<ManifestFileSource>& source);

  RawManifestJson& manifest_;
  std::vector<Frame> stack_;
  int field_ = kOther;  // the member whose value comes next, in the innermost object
  std::optional<std::string> type_, loader_version_;
  std::array<std::optional<std::string>, 3> source_;  // url, archive, entry
};

template <class T>
bool open_member_object(ManifestReader& reader, T& member) {
  if constexpr (json::Tabled<T>) {
    return reader.open_record(member);
  } else if constexpr (is_optional_record<T>) {
    return reader.open_record(member.emplace());
  } else if constexpr (std::is_same_v<T, Loader>) {
    return reader.open_loader(member);
  } else if constexpr (std::is_same_v<T, std::optional<ManifestFileSource>>) {
    return reader.open_source(member);
  } else {
    return false;
  }
}

template <class T>
bool open_member_array(ManifestReader& reader, T& member) {
  if constexpr (is_record_list<T>) {
    return reader.open_list(member);
  } else {
    return false;
  }
}

// The member at `field` of a record R, handed to f.
template <class R, class F>
bool on_member(void* record, int field, F&& f) {
  return json::with_field<R>(field, [&](const auto& entry) { return f(static_cast<R*>(record)->*entry.member); });
}

template <class R, class V>
bool put_member(void* record, int field, V& v) {
  return on_member<R>(record, field, [&](auto& member) { return put(member, v); });
}

template <class R>
const RecordOps* ops_of() {
  static constexpr RecordOps ops = {
      &json::field_index<R>,
      json::required_fields<R>(),
      &put_member<R, std::string>,
      &put_member<R, std::uint64_t>,
      &put_member<R, bool>,
      [](void* r, int field) { return on_member<R>(r, field, [&](auto& member) { return take_null(member); }); },
      [](ManifestReader& reader, void* r, int field) {
        return on_member<R>(r, field, [&](auto& member) { return open_member_object(reader, member); });
      },
      [](ManifestReader& reader, void* r, int field) {
        return on_member<R>(r, field, [&](auto& member) { return open_member_array(reader, member); });
      },
      [](void* list) -> void* { return &static_cast<std::vector<R>*>(list)->emplace_back(); },
  };
  return &ops;
}

bool ManifestReader::key(string_t& k) {
  Frame& frame = top();
  int member = kOther;
  switch (frame.kind) {
    case Kind::record:
      member = frame.ops->index(k);
      break;
    case Kind::loader:
      member = member_of(kLoaderMembers, k);
      break;
    case Kind::source:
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
    const std::uint64_t bit = std::uint64_t{1} << member;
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
  switch (frame.kind) {
    case Kind::record:
      if ((frame.seen & frame.ops->required) != frame.ops->required) return false;
      if (stack_.empty()) complete = true;
      return true;
    case Kind::loader:
      return finish_loader(*static_cast<Loader*>(frame.target));
    case Kind::source:
      return finish_source(*static_cast<std::optional<ManifestFileSource>*>(frame.target));
    default:
      return true;
  }
}

bool ManifestReader::finish_loader(Loader& loader) {
  if (!type_) return false;
  const auto kind = loader_kind_of(*type_);
  if (!kind) return false;
  if (*kind == LoaderKind::vanilla) {
    loader = Loader::vanilla();
    return true;
  }
  if (!loader_version_) return false;
  loader = Loader::of(*kind, std::move(*loader_version_));
  return true;
}

bool ManifestReader::finish_source(std::optional<ManifestFileSource>& source) {
  if (source_[0]) source = UrlSource{std::move(*source_[0])};
  else if (source_[1] && source_[2]) source = ArchiveSource{std::move(*source_[1]), std::move(*source_[2])};
  else return false;
  return true;
}

}  // namespace

std::optional<RawManifestJson> read_manifest_quickly(std::string_view text) {
  RawManifestJson manifest;
  // Room for as many files as the text could hold, within reason: only the part the
  // files fill is ever touched, while growing by doubling would touch about three times
  // that and copy every file twice.
  constexpr std::size_t kFewestBytesPerFile = 128;
  constexpr std::size_t kMostReserved = 1u << 16;
  manifest.files.reserve(std::min(text.size() / kFewestBytesPerFile, kMostReserved));
  ManifestReader reader(manifest);
  if (!json::read_events(text, reader) || !reader.complete) return std::nullopt;
  return manifest;
}

}  // namespace vexa::catalog::detail
