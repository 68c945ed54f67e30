#include "storage/jvm_args.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "paths/paths.h"

namespace vexa::storage {

namespace {

// The options of the Java launcher that take their value as the next word.
constexpr std::array<std::string_view, 13> kOptionsWithSeparateValue = {
    "-cp",
    "-classpath",
    "--class-path",
    "-p",
    "--module-path",
    "--upgrade-module-path",
    "--add-modules",
    "--enable-native-access",
    "--add-reads",
    "--add-exports",
    "--add-opens",
    "--limit-modules",
    "--patch-module",
};

// A word as the refusal quotes it: long ones cut, so that the text stays readable.
std::string quoted_word(std::string_view word) {
  constexpr std::size_t kShown = 60;
  if (paths::code_point_count(word) <= kShown) return std::string(word);
  std::string out;
  std::size_t n = 0;
  paths::for_each_char(word, [&](std::int32_t, std::string_view bytes) {
    if (n++ < kShown - 1) out += bytes;
  });
  return out + "…";
}

UserError refusal(std::string message) {
  return user_error(ErrorCode::unknown, "Некорректные JVM-аргументы", std::move(message));
}

}  // namespace

std::vector<std::string> split_jvm_args(std::string_view text) {
  std::vector<std::string> tokens;
  text = paths::trim_white_space(text);
  if (text.empty()) return tokens;

  // Characters with their bytes, so that the rules see whole code points.
  std::vector<std::pair<std::int32_t, std::string_view>> chars;
  paths::for_each_char(text, [&](std::int32_t cp, std::string_view bytes) { chars.emplace_back(cp, bytes); });

  std::string token;
  bool has_token = false;
  char quote = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const auto [cp, bytes] = chars[i];
    const std::int32_t next = i + 1 < chars.size() ? chars[i + 1].first : -2;
    if (quote != 0) {
      if (cp == quote) {
        quote = 0;
      } else if (quote == '"' && cp == '\\' && (next == '\\' || next == '"')) {
        token += static_cast<char>(next);
        ++i;
      } else {
        token += bytes;
      }
      continue;
    }
    if (cp >= 0 && paths::is_unicode_space(cp)) {
      if (has_token) tokens.push_back(token);
      token.clear();
      has_token = false;
      continue;
    }
    has_token = true;
    if (cp == '"' || cp == '\'') {
      quote = static_cast<char>(cp);
    } else if (cp == '\\' && (next == '"' || next == '\'' || next == ' ')) {
      token += static_cast<char>(next);
      ++i;
    } else {
      token += bytes;
    }
  }
  if (has_token || !token.empty()) tokens.push_back(std::move(token));
  return tokens;
}

Status check_jvm_options(std::string_view text) {
  const auto tokens = split_jvm_args(text);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    if (token.empty()) return fail(refusal("Пустой аргумент (\"\") не может быть JVM-аргументом."));
    if (token.size() < 2 || token.front() != '-') {
      return fail(
          refusal(fmt::format("«{}» — не JVM-аргумент: каждый JVM-аргумент начинается с «-». Значение с пробелом "
                              "возьмите в кавычки, например -Dимя=\"a b\".",
                              quoted_word(token))));
    }
    if (std::find(kOptionsWithSeparateValue.begin(), kOptionsWithSeparateValue.end(), token) ==
        kOptionsWithSeparateValue.end()) {
      continue;
    }
    if (i + 1 == tokens.size())
      return fail(refusal(fmt::format("После «{}» должно идти его значение.", quoted_word(token))));
    ++i;
  }
  return {};
}

}  // namespace vexa::storage
