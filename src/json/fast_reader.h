#pragma once
// The quick road of the strict reader: one pass over the text that accepts exactly the
// documents nlohmann's reader accepts (the same grammar, white space, byte order mark,
// UTF-8 and escape rules, and the same numbers: integers as unsigned or signed while
// they fit, anything else as a double), feeding the same builder. It stops at the first
// thing it does not accept, without a description: the caller then reads the text again
// with nlohmann's reader, whose description names line and column. A valid document
// thus costs one quick pass, and a broken one gets exactly the message it always got.
#include <string_view>

#include "json/builder.h"

namespace vexa::json::detail {

// True when the whole text is one document that the builder took.
bool read_fast(std::string_view text, DocumentBuilder& builder);

// The same document read by nlohmann's reader alone, with its description of a failure.
ReadResult<Value> parse_described(std::string_view text, RepeatedKeys repeated);

}  // namespace vexa::json::detail
