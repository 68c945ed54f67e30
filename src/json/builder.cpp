/*
 * Turns reading events into a document: open pushes a frame recording where its container starts
 * in the shared key and value stacks, key checks each name against the open object, put stores
 * values, and the end methods move a frame's range into a new container handed to the parent.
 * printable makes failure text showable.
 */
#include "json/builder.h"

#include "json/fast_reader.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <limits>

namespace vexa::json::detail {

namespace {

// A key no parsed document can have: both readers accept only well-formed UTF-8, where a
// 0xFF byte never occurs. Notes kept under it can therefore never be forged or confused
// with a document's own keys, and it sorts after every key a document can hold.
constexpr char kRepeatNoteText[] = "\xFFrepeated-keys";
// Means both that no slot is pending and that a key was not found; as the largest size_t it equals
// no real index.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Objects up to this many keys are searched one key after another.
constexpr std::size_t kIndexFrom = 16;

}  // namespace

std::string_view repeat_note_key() { return {kRepeatNoteText, sizeof kRepeatNoteText - 1}; }

namespace {

// Characters that show nothing or change how the text around them is shown: controls,
// format characters (direction marks, zero-width ones), line and paragraph separators,
// private and unassigned code points.
bool is_invisible(std::uint32_t code_point) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string printable(std::string_view text, std::size_t limit) {
  std::string out;
  // Room for limit ASCII characters and the three UTF-8 bytes of the ellipsis.
  out.reserve(std::min(text.size(), limit) + 3);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (std::size_t count = 0; p < end; ++count) {
    if (count >= limit) {
      out += "…";
      break;
    }
    const unsigned char c = *p;
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    // ASCII controls and DEL, and bytes where utf8_length finds no valid sequence (n of 0), are
    // written as \xNN.
    const std::size_t n = c < 0x80 ? 0 : utf8_length(p, end);
    if (n == 0) {
      out += fmt::format("\\x{:02x}", c);
      ++p;
      continue;
    }
    std::uint32_t code_point = c & (0xFFu >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) code_point = (code_point << 6) | (p[i] & 0x3Fu);
    if (!is_invisible(code_point)) {
      out.append(reinterpret_cast<const char*>(p), n);
    } else if (code_point < 0x10000) {
      out += fmt::format("\\u{:04x}", code_point);
    } else {  // as JSON writes it: a surrogate pair
      const std::uint32_t v = code_point - 0x10000;
      out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
    }
    p += n;
  }
  return out;
}

bool DocumentBuilder::put(Value&& v) {
  if (open_.empty()) {
    root_ = std::move(v);
    return true;
  }
  Frame& frame = open_.back();
  // In an object this fills the slot a repeated key left, so the key keeps its first place but
  // takes the later value; otherwise the value is appended.
  if (frame.slot != kNone) {
    values_[frame.slot] = std::move(v);
    frame.slot = kNone;
  } else {
    values_.push_back(std::move(v));
  }
  return true;
}

bool DocumentBuilder::open(bool object) {
  // Refused before pushing; too_deep_ lets the caller report the depth rather than a syntax fault.
  if (open_.size() >= kMaxNesting) {
    too_deep_ = true;
    return false;
  }
  open_.push_back(Frame{object, values_.size(), keys_.size(), kNone, {}, nullptr});
  return true;
}

std::size_t DocumentBuilder::find_key(Frame& frame, const std::string& k) {
  const std::size_t count = keys_.size() - frame.keys_begin;
  if (frame.index) {
    auto it = frame.index->find(k);
    return it == frame.index->end() ? kNone : *it;
  }
  for (std::size_t i = frame.keys_begin; i < keys_.size(); ++i)
    if (keys_[i] == k) return i;
  // An unfound key that would be the 16th (count 15) indexes the existing keys, and key then adds
  // the new one. The set holds a pointer to keys_ itself, so the vector's growth does not upset
  // it.
  if (count + 1 >= kIndexFrom) {
    frame.index = std::make_unique<std::set<std::size_t, KeyOrder>>(KeyOrder{&keys_});
    for (std::size_t i = frame.keys_begin; i < keys_.size(); ++i) frame.index->insert(i);
  }
  return kNone;
}

bool DocumentBuilder::key(string_t& k) {
  Frame& frame = open_.back();
  const std::size_t found = find_key(frame, k);
  if (found != kNone) {
    if (!keep_last_) {
      error_ = duplicate_field(k);
      return false;
    }
    // The earlier value is dropped now and the next put fills its slot; keys_ gains nothing, which
    // keeps keys and values one to one.
    frame.repeated.push_back(std::move(k));
    frame.slot = frame.values_begin + (found - frame.keys_begin);
    values_[frame.slot] = Value();
    return true;
  }
  keys_.push_back(std::move(k));
  if (frame.index) frame.index->insert(keys_.size() - 1);
  return true;
}

bool DocumentBuilder::end_object() {
  Frame& frame = open_.back();
  const std::size_t kb = frame.keys_begin, vb = frame.values_begin, n = keys_.size() - kb;
  auto& order = order_;
  order.clear();
  // Members are appended in ascending key order, whatever their order in the text.
  if (frame.index) {
    order.assign(frame.index->begin(), frame.index->end());
  } else {
    for (std::size_t i = kb; i < keys_.size(); ++i) order.push_back(i);
    std::sort(order.begin(), order.end(), KeyOrder{&keys_});
  }
  Value object(Value::value_t::object);
  auto& members = object.get_ref<Value::object_t&>();
  members.reserve(n + (frame.repeated.empty() ? 0 : 1));
  for (std::size_t i : order) members.append_sorted(std::move(keys_[i]), std::move(values_[vb + (i - kb)]));
  if (!frame.repeated.empty()) {
    auto& names = frame.repeated;
    // A key given three times is noted once: {"a":1,"a":2,"a":3} gives a = 3 and the note ["a"].
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    Value note = Value::array();
    for (auto& name : names) note.push_back(std::move(name));
    members.append_sorted(std::string(repeat_note_key()), std::move(note));
  }
  // Drops this container's range, then pops the frame so that put stores the object in the parent
  // or as the root.
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(kb), keys_.end());
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(vb), values_.end());
  open_.pop_back();
  return put(std::move(object));
}

bool DocumentBuilder::end_array() {
  const std::size_t vb = open_.back().values_begin;
  Value array(Value::value_t::array);
  auto& elements = array.get_ref<Value::array_t&>();
  elements.reserve(values_.size() - vb);
  std::move(values_.begin() + static_cast<std::ptrdiff_t>(vb), values_.end(), std::back_inserter(elements));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(vb), values_.end());
  open_.pop_back();
  return put(std::move(array));
}

}  // namespace vexa::json::detail
