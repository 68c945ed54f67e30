/*
 * Keeps one static lock table for the whole process, keyed by the file's absolute, lexically
 * normal path string.
 */
#include "minecraft_installer/install_lock.h"

namespace vexa::installer {

Result<KeyedLocks::Guard> lock_installation(const std::filesystem::path& file, const CancelToken& token) {
  static KeyedLocks locks;
  return locks.lock(std::filesystem::absolute(file).lexically_normal().string(), token);
}

}  // namespace vexa::installer
