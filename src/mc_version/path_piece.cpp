/*
 * Checks one name taken from a downloaded file before it becomes a single path part, and turns
 * such names into printable text for messages.
 */
#include "mc_version/path_piece.h"

#include "paths/paths.h"

namespace vexa::mc_version {

std::optional<std::string> check_path_piece(std::string_view piece) {
  if (piece.find('/') != std::string_view::npos || piece.find('\\') != std::string_view::npos)
    return std::string("имя содержит разделитель пути");
  return paths::check_relative_path(piece);
}

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // Only bytes below 0x20 and 0x7F become '?'; bytes from 0x80 up are kept, so UTF-8 text is shown
  // unchanged.
  for (unsigned char c : name) out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  return out;
}

}  // namespace vexa::mc_version
