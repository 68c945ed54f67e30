#pragma once
// A manifest read straight from its text into its records, without building the
// document first: large manifests are read often (every check and every update), and
// the document would hold the text several times over. It takes the form manifests are
// written in (objects, in any member order, with members it does not know skipped) and
// gives up on anything else (a record written as an array, a repeated key, a value of
// another type, a syntax error): parse_pack_manifest then reads the text by the general
// rules, which decide and describe what is wrong. So it never takes a text the general
// reader refuses, and what it takes reads exactly as the general reader reads it. Both
// find a record's members in the record's one field table (manifest.h): a member added
// there is read by both, and skipping what it does not know stays safe for this reader.
#include <optional>
#include <string_view>

#include "catalog_service/manifest.h"

namespace vexa::catalog::detail {

std::optional<RawManifestJson> read_manifest_quickly(std::string_view text);

}  // namespace vexa::catalog::detail
