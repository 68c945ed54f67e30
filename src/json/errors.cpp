// Every description a reading failure can carry, in the player's language. The faults of
// the text come from nlohmann's reader as English sentences built from a small fixed set
// of parts; they are taken apart here and said again in Russian, so that no English and
// no raw input byte reaches a message. Names and values of the text are quoted «so», and
// a record is named by what it is to the player, not by its type.
#include "json/errors.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/builder.h"
#include "json/fast_reader.h"
#include "json/place.h"

namespace vexa::json {

namespace {

using detail::printable;

ReadError make(ReadError::Kind kind, std::string what, std::string field = {}) {
  ReadError e;
  e.what = std::move(what);
  e.kind = kind;
  e.field = std::move(field);
  return e;
}

std::string joined(std::string_view path, std::string_view key) {
  if (path.empty()) return std::string(key);
  return fmt::format("{}.{}", path, key);
}

std::string outer_path(std::string step, const std::string& path) {
  if (path.empty()) return step;
  if (path.front() == '[') return step + path;
  return step + "." + path;
}

std::string_view expected_text(Expected expected) {
  switch (expected) {
    case Expected::boolean:
      return "логическое значение («true» или «false»)";
    case Expected::string:
      return "строка";
    case Expected::number:
      return "число";
    case Expected::sequence:
      return "массив";
    case Expected::map:
      return "объект";
  }
  return "значение";
}

std::string names_list(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ", ";
    list += fmt::format("«{}»", names[i]);
  }
  return list;
}

// What each record is to the player, by the type name its reader gives. A type without
// words here is called an object, or not named. The words are set in brackets after the
// noun the sentence speaks of ("ожидается объект (настройки сборки)"), where nothing has
// to agree with their number or gender.
constexpr detail::RecordWords kRecordWords[] = {
    // Packs, the catalogue and news.
    {"struct PackInfoJson", "описание сборки"},
    {"internally tagged enum Loader", "описание загрузчика"},
    {"unit variant Loader::Vanilla", "загрузчик Vanilla"},
    {"struct variant Loader::Fabric", "загрузчик Fabric"},
    {"struct variant Loader::Forge", "загрузчик Forge"},
    {"struct variant Loader::Neoforge", "загрузчик NeoForge"},
    {"struct ServerRef", "адрес сервера"},
    {"struct PackSourceRef", "источник сборки"},
    {"struct PackSourceView", "источник сборки"},
    {"struct CatalogJson", "каталог сборок"},
    {"struct CatalogEntryJson", "запись каталога сборок"},
    {"struct LegacyLauncherIndex", "индекс сборок"},
    {"struct LegacyModpackItem", "сборка в индексе"},
    {"struct LegacyNewsItem", "новость в индексе"},
    {"struct NewsJson", "файл новостей"},
    {"struct NewsItemJson", "новость"},
    {"struct RawManifestJson", "манифест сборки"},
    {"struct RawManifestFile", "файл в манифесте"},
    {"struct ManifestArchive", "архив в манифесте"},
    {"struct ManifestJava", "требование к Java"},
    {"untagged enum ManifestFileSource", "источник файла"},
    {"struct CatalogCacheFile", "сохранённый каталог"},
    {"struct CatalogCacheEntry", "сборка в сохранённом каталоге"},
    {"struct CoverCacheFile", "сохранённая обложка"},
    {"struct LocalPackMeta", "сведения об установленной сборке"},
    {"struct StateVersionPeek", "состояние сборки"},
    {"struct PackInstanceState", "состояние сборки"},
    {"struct ManagedFileRecord", "запись о файле сборки"},
    {"struct ConflictView", "конфликт файла"},
    {"struct UserError", "ошибка"},
    {"struct PlayOptions", "параметры запуска"},
    // Settings, profiles and accounts.
    {"struct Settings", "настройки"},
    {"struct SettingsPatch", "изменение настроек"},
    {"struct CustomRepo", "репозиторий"},
    {"struct PackOverride", "настройки сборки"},
    {"struct Resolution", "размер окна игры"},
    {"struct ResolutionPatch", "размер окна игры"},
    {"struct Profile", "профиль"},
    {"struct ProfilesState", "список профилей"},
    {"struct AuthConfig", "настройки сервера авторизации"},
    {"struct AuthState", "список аккаунтов"},
    {"struct AuthSession", "сохранённый вход"},
    {"struct YggdrasilAuthResponse", "ответ сервера авторизации"},
    {"struct YggdrasilErrorResponse", "ошибка сервера авторизации"},
    {"struct YggdrasilProfile", "профиль игрока"},
    {"struct SiteInjectorMeta", "сведения об authlib-injector"},
    {"struct UpstreamInjectorMeta", "сведения об authlib-injector"},
    {"struct UpstreamInjectorChecksums", "контрольные суммы authlib-injector"},
    // Minecraft's versions, libraries and installers.
    {"struct VersionManifestV2", "список версий Minecraft"},
    {"struct VersionManifestEntry", "версия в списке версий Minecraft"},
    {"struct AssetIndexJson", "индекс ресурсов игры"},
    {"struct AssetObject", "ресурс игры"},
    {"struct AssetIndexRef", "ссылка на индекс ресурсов"},
    {"struct RawVersionJson", "файл версии Minecraft"},
    {"struct RawArguments", "аргументы запуска"},
    {"struct RawLibrary", "библиотека"},
    {"struct RawLibraryDownloads", "загрузки библиотеки"},
    {"struct RawExtract", "правило распаковки"},
    {"struct DownloadArtifact", "файл для загрузки"},
    {"struct LibraryRule", "правило библиотеки"},
    {"struct LibraryRuleOs", "условие по системе"},
    {"struct JavaVersionRef", "версия Java"},
    {"struct LoggingSection", "настройки журнала"},
    {"struct LoggingClient", "настройки журнала игры"},
    {"struct LoggingClientFile", "файл настроек журнала"},
    {"struct NativesCacheManifest", "список нативных библиотек"},
    {"struct RuntimeMarker", "сведения о среде запуска сборки"},
    {"struct ModernInstallProfile", "профиль установки"},
    {"struct LegacyInstallProfile", "профиль установки"},
    {"struct LegacyInstallMeta", "сведения об установке"},
    {"struct InstallProfileDataEntry", "значение профиля установки"},
    {"struct InstallProfileProcessor", "шаг установки"},
    // Java runtimes and the launcher's own releases.
    {"struct MojangRuntimeEntry", "сборка Java"},
    {"struct MojangRuntimeVersion", "версия Java"},
    {"struct MojangRuntimeManifestRef", "ссылка на список файлов Java"},
    {"struct MojangFilesManifest", "список файлов Java"},
    {"struct MojangRuntimeFile", "файл Java"},
    {"struct MojangRuntimeDownloads", "загрузки файла Java"},
    {"struct MojangRawDownload", "загрузка файла Java"},
    {"struct AdoptiumAsset", "сборка Java от Adoptium"},
    {"struct AdoptiumBinary", "файл сборки Java от Adoptium"},
    {"struct AdoptiumPackage", "архив Java от Adoptium"},
    {"struct GitHubLatestRelease", "выпуск лаунчера"},
    {"struct GitHubReleaseAsset", "файл выпуска лаунчера"},
};

// The player's words for a record's type, or none.
std::optional<std::string_view> record_words(std::string_view type) {
  for (const auto& r : kRecordWords)
    if (r.type == type) return r.words;
  return std::nullopt;
}

std::mutex& report_mutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& report_receiver() {
  static std::function<void(const std::string&)> receiver;
  return receiver;
}

// A failure that speaks of a type in other words than its name (a record by what it is,
// an integer by its range): the log gets the name with the sentence once, as the read
// fails, however often the failure is described later and under whatever lock.
ReadError reported(ReadError e, std::string_view type) {
  std::function<void(const std::string&)> receiver;
  {
    std::lock_guard lock(report_mutex());
    receiver = report_receiver();
  }
  if (receiver) receiver(fmt::format("Ошибка чтения JSON ({}): {}", type, e.what));
  return e;
}

// " (настройки сборки)" after the noun that stands for a record, or nothing.
std::string record_named(std::string_view type) {
  const auto words = record_words(type);
  return words ? fmt::format(" ({})", *words) : std::string();
}

}  // namespace

std::span<const detail::RecordWords> detail::record_words() { return kRecordWords; }

void set_record_report(std::function<void(const std::string& line)> receiver) {
  std::lock_guard lock(report_mutex());
  report_receiver() = std::move(receiver);
}

std::string ReadError::text() const {
  std::string description;
  switch (kind) {
    case Kind::missing_field:
      description = fmt::format("нет обязательного поля «{}»", joined(path, field));
      break;
    case Kind::duplicate_field:
      description = fmt::format("поле «{}» указано дважды", joined(path, field));
      break;
    default:
      description =
          path.empty() ? what : fmt::format("{} «{}»: {}", path.back() == ']' ? "элемент" : "поле", path, what);
  }
  return description;
}

ReadError ReadError::under(std::string_view key) const {
  ReadError e = *this;
  e.path = outer_path(printable(key, 80), path);
  return e;
}

ReadError ReadError::at_index(std::size_t index) const {
  ReadError e = *this;
  e.path = outer_path(fmt::format("[{}]", index), path);
  return e;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("логическое значение «{}»", v.get<bool>());
    case Value::value_t::number_unsigned:
      return fmt::format("целое число «{}»", v.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("целое число «{}»", v.get<std::int64_t>());
    case Value::value_t::number_float: {
      std::string s = v.dump();
      if (s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("дробное число «{}»", s);
    }
    case Value::value_t::string:
      return fmt::format("строка «{}»", printable(v.get_ref<const std::string&>(), 80));
    case Value::value_t::array:
      return "массив";
    case Value::value_t::object:
      return "объект";
    default:
      return "значение";
  }
}

namespace detail {

ReadError wrong_type(const Value& got, std::string_view expected) {
  return make(got.is_null() ? ReadError::Kind::null_value : ReadError::Kind::invalid_type,
              fmt::format("ожидается {}, а не {}", expected, describe(got)));
}

ReadError not_an_integer(const Value& got, bool is_signed, int bits, std::int64_t min, std::uint64_t max) {
  const std::string width = fmt::format("{}{}", is_signed ? 'i' : 'u', bits);
  // The limits of a narrow width are numbers a person types (a port's 65535). Those of 32
  // bits and more are not: the text names the kind of number, and a limit only where the
  // value went past it.
  const bool limits_typed = bits < 32;
  const std::string_view kind = is_signed ? "целое число" : "неотрицательное целое число";
  const std::string expected = limits_typed ? fmt::format("целое число от {} до {}", min, max) : std::string(kind);
  if (!got.is_number_integer()) return reported(wrong_type(got, expected), width);
  // Negative or too large for the width.
  std::string within = expected;
  if (!limits_typed && got.is_number_unsigned()) within = fmt::format("{} не больше {}", kind, max);
  else if (!limits_typed && is_signed) within = fmt::format("{} не меньше {}", kind, min);
  return reported(make(ReadError::Kind::invalid_value,
                       fmt::format("{} вне допустимого диапазона, ожидается {}", describe(got), within)),
                  width);
}

ReadError not_a_variant(const Value& got, const std::vector<std::string_view>& names) {
  return wrong_type(got, fmt::format("одно из значений {}", names_list(names)));
}

}  // namespace detail

ReadError invalid_type(const Value& got, Expected expected) { return detail::wrong_type(got, expected_text(expected)); }

ReadError not_a_record(const Value& got, std::string_view record) {
  return reported(detail::wrong_type(got, "объект" + record_named(record)), record);
}

ReadError missing_field(std::string_view key) {
  std::string field = printable(key, 80);
  std::string what = fmt::format("нет обязательного поля «{}»", field);
  return make(ReadError::Kind::missing_field, std::move(what), std::move(field));
}

ReadError duplicate_field(std::string_view key) {
  std::string field = printable(key, 80);
  std::string what = fmt::format("поле «{}» указано дважды", field);
  return make(ReadError::Kind::duplicate_field, std::move(what), std::move(field));
}

ReadError unknown_variant(std::string_view got, const std::vector<std::string_view>& accepted) {
  return make(ReadError::Kind::unknown_variant,
              fmt::format("неизвестное значение «{}», допустимы: {}", printable(got, 80), names_list(accepted)));
}

ReadError too_many_values(std::size_t got, std::size_t most, std::string_view record) {
  return reported(
      make(ReadError::Kind::invalid_length,
           fmt::format("значений в массиве{}: {}, а допустимо не больше {}", record_named(record), got, most)),
      record);
}

ReadError no_variant_matched(std::string_view record, const std::vector<std::vector<std::string_view>>& forms) {
  std::string alternatives;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    if (i) alternatives += " или ";
    const auto& keys = forms[i];
    std::string list;
    for (std::size_t k = 0; k < keys.size(); ++k) {
      if (k) list += k + 1 == keys.size() ? " и " : ", ";
      list += fmt::format("«{}»", keys[k]);
    }
    alternatives += fmt::format("{} {}", keys.size() == 1 ? "со строковым полем" : "со строковыми полями", list);
  }
  return reported(
      make(ReadError::Kind::invalid_type, fmt::format("ожидается объект{} {}", record_named(record), alternatives)),
      record);
}

// ---- faults of the text ----

namespace detail {

namespace {

// nlohmann's names of the parts of a text, how a fault names them, and their gender
// (the words around them agree with it).
enum class Gender { masculine, feminine, neuter };
struct Token {
  std::string_view reader_name;
  std::string_view noun;
  Gender gender;
};
constexpr std::array<Token, 17> kTokens = {{
    {"'[', '{', or a literal", "значение", Gender::neuter},
    {"true literal", "слово «true»", Gender::neuter},
    {"false literal", "слово «false»", Gender::neuter},
    {"null literal", "слово «null»", Gender::neuter},
    {"string literal", "строка", Gender::feminine},
    {"number literal", "число", Gender::neuter},
    {"'['", "символ «[»", Gender::masculine},
    {"'{'", "символ «{»", Gender::masculine},
    {"']'", "символ «]»", Gender::masculine},
    {"'}'", "символ «}»", Gender::masculine},
    {"':'", "символ «:»", Gender::masculine},
    {"','", "символ «,»", Gender::masculine},
    {"end of input", "конец текста", Gender::masculine},
    {"unknown token", "символ", Gender::masculine},
    {"<parse error>", "символ", Gender::masculine},
    {"<uninitialized>", "символ", Gender::masculine},
    {"", "символ", Gender::masculine},  // anything else
}};

const Token& token_named(std::string_view name) {
  for (const auto& t : kTokens)
    if (t.reader_name == name) return t;
  return kTokens.back();
}

std::string found_phrase(std::string_view name) {
  const Token& t = token_named(name);
  constexpr std::array<std::string_view, 3> adjective = {"неожиданный", "неожиданная", "неожиданное"};
  return fmt::format("{} {}", adjective[static_cast<std::size_t>(t.gender)], t.noun);
}

std::string expected_phrase(std::string_view context, std::string_view name) {
  if (context == "object key" && name == "string literal") return "ожидалось имя поля в кавычках";
  if (context == "object separator" && name == "':'") return "ожидалось двоеточие после имени поля";
  if (context == "object" && name == "'}'") return "ожидалась запятая или «}»";
  if (context == "array" && name == "']'") return "ожидалась запятая или «]»";
  const Token& t = token_named(name);
  constexpr std::array<std::string_view, 3> verb = {"ожидался", "ожидалась", "ожидалось"};
  return fmt::format("{} {}", verb[static_cast<std::size_t>(t.gender)], t.noun);
}

bool consume(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

bool consume_number(std::string_view& s, std::size_t& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

// The character where the reader met something that begins no value: the whole word
// when it is one ("name" given without quotes), else the character (by its code when it
// is not printable ASCII, so that no raw input byte reaches the message) or the byte.
std::string stray_text(std::string_view text, std::optional<std::size_t> position) {
  if (!position) return "недопустимый символ";
  if (*position == 0 || *position > text.size()) return "неожиданный конец текста";
  const std::size_t at = *position - 1;
  const auto c = static_cast<unsigned char>(text[at]);
  const auto word_char = [](char ch) {
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
  };
  if (word_char(text[at])) {
    std::size_t first = at, last = at + 1;
    while (first > 0 && word_char(text[first - 1])) --first;
    while (last < text.size() && word_char(text[last])) ++last;
    return fmt::format("недопустимый текст «{}»", printable(text.substr(first, last - first), 40));
  }
  if (c >= 0x20 && c < 0x7f) return fmt::format("недопустимый символ «{}»", text[at]);
  if (c < 0x80) return fmt::format("недопустимый символ U+{:04X}", c);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t n = utf8_length(p, reinterpret_cast<const unsigned char*>(text.data()) + text.size());
  if (n == 0) return fmt::format("недопустимый байт 0x{:02X}", c);
  std::uint32_t code = c & (0xFFu >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) code = (code << 6) | (p[i] & 0x3Fu);
  return fmt::format("недопустимый символ U+{:04X}", code);
}

// "invalid string: control character U+0009 (HT) must be escaped to \u0009 or \t"
std::string control_character(std::string_view message) {
  std::string_view code = message.substr(0, 6);  // U+XXXX
  std::string escapes = "\\u" + std::string(code.substr(2));
  if (auto or_pos = message.rfind(" or \\"); or_pos != std::string_view::npos && message.size() - or_pos == 6)
    escapes += fmt::format(" или {}", message.substr(or_pos + 4));
  return fmt::format("управляющий символ {} в строке: запишите его как {}", code, escapes);
}

// What nlohmann's lexer said of the token it could not read.
std::string lexer_fault(std::string_view message, std::string_view text, std::optional<std::size_t> position) {
  struct Known {
    std::string_view reader;
    std::string_view said;
  };
  static constexpr Known kKnown[] = {
      {"invalid string: missing closing quote", "строка не закрыта кавычкой"},
      {"invalid string: forbidden character after backslash", "в строке недопустимый символ после «\\»"},
      {"invalid string: '\\u' must be followed by 4 hex digits",
       "в строке после «\\u» должны идти 4 шестнадцатеричные цифры"},
      {"invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF",
       "в строке за суррогатом U+D800..U+DBFF должен идти U+DC00..U+DFFF"},
      {"invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF",
       "в строке суррогат U+DC00..U+DFFF без парного U+D800..U+DBFF перед ним"},
      {"invalid string: ill-formed UTF-8 byte", "в строке байт, недопустимый в UTF-8"},
      {"invalid number; expected digit after '-'", "в числе после «-» должна идти цифра"},
      {"invalid number; expected digit after '.'", "в числе после «.» должна идти цифра"},
      {"invalid number; expected '+', '-', or digit after exponent", "в числе после «e» должна идти цифра или знак"},
      {"invalid number; expected digit after exponent sign", "в числе после знака степени должна идти цифра"},
      {"invalid BOM; must be 0xEF 0xBB 0xBF if given", "неполная метка порядка байтов (BOM) в начале текста"},
  };
  for (const auto& k : kKnown)
    if (message == k.reader) return std::string(k.said);
  if (message == "invalid literal") return stray_text(text, position);
  if (std::string_view rest = message; consume(rest, "invalid string: control character ") && rest.size() >= 6)
    return control_character(rest);
  if (message.starts_with("invalid comment")) return "комментарии в JSON не допускаются";
  return "ошибка в записи JSON";
}

// The body of a syntax error: "syntax error while parsing {context} - {fault}[; expected
// {token}]", where the fault is "unexpected {token}" or "{lexer message}; last read:
// '{token text}'". `token` is that token text when the reader handed it over; without
// it the expected part is looked for at the end.
std::string syntax_problem(std::string_view body, std::optional<std::string_view> token, std::string_view text,
                           std::optional<std::size_t> position) {
  if (!consume(body, "syntax error ")) return "ошибка в записи JSON";
  std::string_view context;
  if (consume(body, "while parsing ")) {
    const auto dash = body.find(" - ");
    if (dash == std::string_view::npos) return "ошибка в записи JSON";
    context = body.substr(0, dash);
    body.remove_prefix(dash + 3);
  } else if (!consume(body, "- ")) {
    return "ошибка в записи JSON";
  }
  std::string fault;
  std::string_view tail;  // "" or "; expected {token}"
  if (consume(body, "unexpected ")) {
    std::string_view name = body;
    if (const auto semi = body.find("; expected "); semi != std::string_view::npos) {
      name = body.substr(0, semi);
      tail = body.substr(semi);
    }
    fault = found_phrase(name);
  } else {
    constexpr std::string_view kLastRead = "; last read: '";
    const auto read = body.find(kLastRead);
    if (read == std::string_view::npos) return "ошибка в записи JSON";
    fault = lexer_fault(body.substr(0, read), text, position);
    std::string_view after = body.substr(read + kLastRead.size());
    if (token && after.size() > token->size() && after.substr(0, token->size()) == *token) {
      tail = after.substr(token->size() + 1);
    } else if (const auto semi = after.rfind("'; expected "); semi != std::string_view::npos) {
      tail = after.substr(semi + 1);
    }
  }
  if (consume(tail, "; expected ")) fault += ", " + expected_phrase(context, tail);
  return fault;
}

// Takes "[json.exception.parse_error.101] parse error at line 1, column 2: {body}" apart.
struct ReaderText {
  std::optional<std::pair<std::size_t, std::size_t>> place;
  std::string_view body;
};

ReaderText split_reader_text(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  ReaderText out{std::nullopt, what};
  std::string_view rest = what;
  std::size_t line = 0, column = 0;
  if (consume(rest, "parse error at line ") && consume_number(rest, line) && consume(rest, ", column ") &&
      consume_number(rest, column) && consume(rest, ": ")) {
    out.place = std::pair{line, column};
    out.body = rest;
  } else if (rest = what; consume(rest, "parse error: ")) {
    out.body = rest;
  }
  return out;
}

// The byte at `column` (counted in bytes from 1, as nlohmann's reader counts) of line
// `line` (from 1).
std::size_t index_of(std::string_view text, std::size_t line, std::size_t column) {
  std::size_t start = 0;
  for (std::size_t l = 1; l < line && start < text.size(); ++l) {
    const auto feed = text.find('\n', start);
    if (feed == std::string_view::npos) return text.size();
    start = feed + 1;
  }
  return std::min(start + column - 1, text.size());
}

}  // namespace

ReadError syntax_fault(std::string_view reader_text, std::string_view token, std::string_view text,
                       std::size_t position) {
  const ReaderText split = split_reader_text(reader_text);
  std::string_view body = split.body;
  if (consume(body, "number overflow parsing '")) {
    // No place in the reader's text: the number's own first character is the place.
    const std::string_view number = body.substr(0, body.size() - (body.ends_with('\'') ? 1 : 0));
    return make(ReadError::Kind::syntax, placed_at(text, position >= number.size() ? position - number.size() : 0,
                                                   fmt::format("число «{}» слишком велико", printable(number, 40))));
  }
  // nlohmann's reader puts a line feed it stopped at in column 0 of the next line: the
  // place of that byte itself is clearer. Its columns count bytes; the player's count
  // characters.
  const std::size_t index = split.place && split.place->second != 0
                                ? index_of(text, split.place->first, split.place->second)
                                : (position == 0 ? 0 : position - 1);
  return make(ReadError::Kind::syntax, placed_at(text, index, syntax_problem(body, token, text, position)));
}

ReadError nul_fault(std::string_view text, std::size_t index) {
  return make(ReadError::Kind::syntax,
              placed_at(text, index, "недопустимый нулевой байт (NUL); внутри строки запишите его как \\u0000"));
}

ReadError too_deep_fault(std::string_view text, std::size_t index) {
  return make(ReadError::Kind::syntax,
              placed_at(text, index, fmt::format("вложенность глубже {} уровней", kMaxNesting)));
}

}  // namespace detail

std::string describe_exception(const nlohmann::json::exception& e) {
  const detail::ReaderText split = detail::split_reader_text(e.what());
  if (split.place) {
    const auto [line, column] = *split.place;
    return placed(line, column, detail::syntax_problem(split.body, std::nullopt, {}, std::nullopt));
  }
  // Writing refuses a text that is not UTF-8 (type_error.316), naming the byte.
  if (split.body.starts_with("invalid UTF-8 byte")) return "в тексте байт, недопустимый в UTF-8";
  if (std::string_view number = split.body; detail::consume(number, "number overflow parsing '"))
    return fmt::format("число «{}» слишком велико", printable(number.substr(0, number.size() - 1), 40));
  return "не удалось обработать JSON";
}

}  // namespace vexa::json
