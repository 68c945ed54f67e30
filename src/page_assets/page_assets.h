#pragma once
// The page's three files, compressed with brotli at build time and compiled in.
#include <span>

#include "lib/page_server.h"

namespace vexa::page_assets {

std::span<const EmbeddedFile> files();

}  // namespace vexa::page_assets
