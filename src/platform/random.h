#pragma once
// The system's random source, for identifiers that must not be guessed.
#include <span>

namespace vexa::platform {

// Fills the buffer from the kernel's random source. Nothing can stand in for it, so a
// source that fails ends the process.
void random_bytes(std::span<unsigned char> out);

}  // namespace vexa::platform
