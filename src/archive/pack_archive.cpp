#include "archive/pack_archive.h"

namespace vexa::archive {

Result<std::vector<ExtractedFile>> extract_pack_archive(const fs::path&, const fs::path&, WantedEntries,
                                                        const CancelToken&) {
  return fail(ErrorCode::unknown, "Распаковка недоступна", "Чтение архивов ещё не подключено.");
}

}  // namespace vexa::archive
