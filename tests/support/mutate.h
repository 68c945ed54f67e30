#pragma once
// Texts made from a valid one by a few random one-byte edits (replace, insert, delete),
// the way a fuzzer makes them, for tests that compare two readers on odd input.
#include <cstddef>
#include <random>
#include <string>
#include <string_view>

namespace vexa::test {

inline std::string mutate(std::string text, std::mt19937& random, std::string_view alphabet, int max_edits) {
  const int edits = 1 + static_cast<int>(random() % static_cast<unsigned>(max_edits));
  for (int e = 0; e < edits && !text.empty(); ++e) {
    const std::size_t at = random() % text.size();
    const char c = alphabet[random() % alphabet.size()];
    switch (random() % 3) {
      case 0:
        text[at] = c;
        break;
      case 1:
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
        break;
      default:
        text.erase(at, 1);
        break;
    }
  }
  return text;
}

}  // namespace vexa::test
