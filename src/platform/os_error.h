#pragma once
// Operating-system errors sorted by what they mean to the player.
#include <system_error>

#include "error/user_error.h"

namespace vexa::platform {

enum class IoErrorKind { storage_full, permission_denied, not_found, other };

// Judges an error by its meaning on this host (ENOSPC and EDQUOT are a full disk;
// EACCES, EPERM, EROFS and ETXTBSY refuse access), never by another system's numbers.
IoErrorKind classify_io_error(const std::error_code& ec);

// The same judgement for a Windows error number, kept for tests of pure logic
// (112 and 39 a full disk, 5 and 32 access refused, 2 and 3 not found).
IoErrorKind classify_windows_error(int code);

}  // namespace vexa::platform

namespace vexa {

// A system input/output error in the player's words: a full disk, refused access,
// or the system's own text.
UserError user_error_from_io(const std::error_code& ec);

}  // namespace vexa
