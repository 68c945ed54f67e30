#pragma once
// Records with every member set, found member by member from the record's own type (not
// from a list of its keys), and written as JSON by the records' field tables. A member
// that its record's table does not name, or that the sample leaves at its default, is a
// test failure: so a member added to a record and read by one reader only cannot hide
// from a test that reads these samples with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_service/manifest.h"
#include "json/fields.h"

namespace vexa::catalog::test {

namespace sample_detail {

struct AnyValue {
  template <class U>
  operator U() const;  // only ever named in unevaluated code
};

template <class T, std::size_t... I>
constexpr bool brace_init(std::index_sequence<I...>) {
  return requires { T{(void(I), AnyValue{})...}; };
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

}  // namespace sample_detail

// How many members an aggregate has: the most values it can be brace-initialised with.
template <class T, std::size_t N = 0>
constexpr std::size_t member_count() {
  if constexpr (sample_detail::brace_init<T>(std::make_index_sequence<N + 1>())) return member_count<T, N + 1>();
  else return N;
}

// The members of an aggregate as a tuple of references, in declaration order.
template <class T>
auto members_of(T& r) {
  constexpr std::size_t n = member_count<std::remove_const_t<T>>();
  static_assert(n >= 1 && n <= 12, "members_of takes aggregates of 1 to 12 members: add a case");
  if constexpr (n == 1) {
    auto& [a] = r;
    return std::tie(a);
  } else if constexpr (n == 2) {
    auto& [a, b] = r;
    return std::tie(a, b);
  } else if constexpr (n == 3) {
    auto& [a, b, c] = r;
    return std::tie(a, b, c);
  } else if constexpr (n == 4) {
    auto& [a, b, c, d] = r;
    return std::tie(a, b, c, d);
  } else if constexpr (n == 5) {
    auto& [a, b, c, d, e] = r;
    return std::tie(a, b, c, d, e);
  } else if constexpr (n == 6) {
    auto& [a, b, c, d, e, f] = r;
    return std::tie(a, b, c, d, e, f);
  } else if constexpr (n == 7) {
    auto& [a, b, c, d, e, f, g] = r;
    return std::tie(a, b, c, d, e, f, g);
  } else if constexpr (n == 8) {
    auto& [a, b, c, d, e, f, g, h] = r;
    return std::tie(a, b, c, d, e, f, g, h);
  } else if constexpr (n == 9) {
    auto& [a, b, c, d, e, f, g, h, i] = r;
    return std::tie(a, b, c, d, e, f, g, h, i);
  } else if constexpr (n == 10) {
    auto& [a, b, c, d, e, f, g, h, i, j] = r;
    return std::tie(a, b, c, d, e, f, g, h, i, j);
  } else if constexpr (n == 11) {
    auto& [a, b, c, d, e, f, g, h, i, j, k] = r;
    return std::tie(a, b, c, d, e, f, g, h, i, j, k);
  } else {
    auto& [a, b, c, d, e, f, g, h, i, j, k, l] = r;
    return std::tie(a, b, c, d, e, f, g, h, i, j, k, l);
  }
}

// Fills values so that none keeps its default: texts and numbers all different, flags
// flipped, an enumeration's other value, optionals present, two elements in each list,
// each alternative of a union in turn.
class Sampler {
 public:
  template <class T>
  T make() {
    T v{};
    fill(v);
    return v;
  }

  template <class T>
  void fill(T& v) {
    using namespace sample_detail;
    if constexpr (std::is_same_v<T, std::string>) {
      v = "v" + std::to_string(next_++);
    } else if constexpr (std::is_same_v<T, bool>) {
      v = !v;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
      v = static_cast<T>(next_++ % 200 + 1);
    } else if constexpr (std::is_same_v<T, FileMode>) {
      v = v == FileMode::managed ? FileMode::initial : FileMode::managed;
    } else if constexpr (std::is_same_v<T, LoaderKind>) {
      v = v == LoaderKind::forge ? LoaderKind::fabric : LoaderKind::forge;
    } else if constexpr (is_optional<T>::value) {
      fill(v.emplace());
    } else if constexpr (is_vector<T>::value) {
      v.resize(2);
      for (auto& e : v) fill(e);
    } else if constexpr (is_variant<T>::value) {
      fill_alternative(v, std::make_index_sequence<std::variant_size_v<T>>());
    } else if constexpr (std::is_aggregate_v<T>) {
      std::apply([&](auto&... m) { (fill(m), ...); }, members_of(v));
    } else {
      static_assert(!sizeof(T), "the sampler does not know this type: teach it");
    }
  }

 private:
  template <class V, std::size_t... I>
  void fill_alternative(V& v, std::index_sequence<I...>) {
    const std::size_t pick = turn_++ % sizeof...(I);
    (void)((pick == I ? (fill(v.template emplace<I>()), true) : false) || ...);
  }

  unsigned next_ = 1;
  unsigned turn_ = 0;
};

// Every member of `sample`, and of the records within it, differs from the member of a
// default record; `where` names the place in failures.
template <class T>
void expect_every_member_set(const T& sample, const T& fresh, const std::string& where);

template <class A, class B, std::size_t... I>
void expect_members_set(const A& sample, const B& fresh, const std::string& where, std::index_sequence<I...>) {
  (expect_every_member_set(std::get<I>(sample), std::get<I>(fresh), where + ".#" + std::to_string(I)), ...);
}

template <class T>
void expect_every_member_set(const T& sample, const T& fresh, const std::string& where) {
  using namespace sample_detail;
  if constexpr (is_optional<T>::value) {
    ASSERT_TRUE(sample.has_value()) << where;
    expect_every_member_set(*sample, typename T::value_type{}, where);
  } else if constexpr (is_vector<T>::value) {
    ASSERT_FALSE(sample.empty()) << where;
    for (std::size_t i = 0; i < sample.size(); ++i)
      expect_every_member_set(sample[i], typename T::value_type{}, where + "[" + std::to_string(i) + "]");
  } else if constexpr (is_variant<T>::value) {
    std::visit(
        [&](const auto& alternative) {
          using A = std::remove_cvref_t<decltype(alternative)>;
          expect_every_member_set(alternative, A{}, where);
        },
        sample);
  } else if constexpr (std::is_aggregate_v<T> && !std::is_same_v<T, std::string>) {
    const auto a = members_of(sample);
    expect_members_set(a, members_of(fresh), where, std::make_index_sequence<std::tuple_size_v<decltype(a)>>());
  } else {
    EXPECT_FALSE(sample == fresh) << where << " keeps its default";
  }
}

// How a sample is written.
struct Layout {
  bool only_required = false;  // leave out every member that is not required
};

// A record written by its field table, the members within it too. A member that the
// record's table does not name is a test failure.
template <class T>
nlohmann::ordered_json write_by_table(const T& v, const Layout& layout = {}) {
  using namespace sample_detail;
  using Json = nlohmann::ordered_json;
  if constexpr (json::Tabled<T>) {
    Json j = Json::object();
    std::vector<const void*> named;
    json::for_each_field<T>([&](const auto& field) {
      named.push_back(&(v.*field.member));
      if (layout.only_required && field.presence != json::Presence::required) return;
      j[std::string(field.key)] = write_by_table(v.*field.member, layout);
    });
    std::vector<const void*> members;
    std::apply([&](const auto&... m) { (members.push_back(&m), ...); }, members_of(v));
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (std::find(named.begin(), named.end(), members[i]) == named.end())
        ADD_FAILURE() << "member #" << i << " of " << json::FieldTable<T>::name
                      << " is named by no entry of its field table";
    }
    return j;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_integral_v<T>) {
    return Json(v);
  } else if constexpr (std::is_same_v<T, FileMode>) {
    return Json(file_mode_text(v));
  } else if constexpr (std::is_same_v<T, Loader>) {
    // Member by member: a member added to the loader no longer binds here.
    const auto& [kind, version] = v;
    return Json{{"type", loader_kind_text(kind)}, {"version", version}};
  } else if constexpr (std::is_same_v<T, UrlSource>) {
    const auto& [url] = v;
    return Json{{kSourceUrlKey, url}};
  } else if constexpr (std::is_same_v<T, ArchiveSource>) {
    const auto& [archive, entry] = v;
    return Json{{kSourceArchiveKey, archive}, {kSourceEntryKey, entry}};
  } else if constexpr (is_variant<T>::value) {
    return std::visit([&](const auto& alternative) { return write_by_table(alternative, layout); }, v);
  } else if constexpr (is_optional<T>::value) {
    return v ? write_by_table(*v, layout) : Json(nullptr);
  } else if constexpr (is_vector<T>::value) {
    Json a = Json::array();
    for (const auto& e : v) a.push_back(write_by_table(e, layout));
    return a;
  } else {
    static_assert(!sizeof(T), "the writer does not know this type: teach it");
  }
}

// The record as a reader gives back what write_by_table wrote with only_required: every
// member that is not required at its default, in the records within it too.
template <class T>
T with_only_required(T v) {
  using namespace sample_detail;
  if constexpr (json::Tabled<T>) {
    const T fresh{};
    json::for_each_field<T>([&](const auto& field) {
      if (field.presence == json::Presence::required) v.*field.member = with_only_required(v.*field.member);
      else v.*field.member = fresh.*field.member;
    });
  } else if constexpr (is_optional<T>::value) {
    if (v) *v = with_only_required(*v);
  } else if constexpr (is_vector<T>::value) {
    for (auto& e : v) e = with_only_required(e);
  }
  return v;
}

}  // namespace vexa::catalog::test
