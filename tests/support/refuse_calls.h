#pragma once
// System calls that a process refuses itself from then on, with the answer a system or a
// sandbox that does not allow them gives: a seccomp filter. It holds for the calling
// process and what it starts, so tests install it in a child process of their own.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa::test {

// The call `call` is answered with `error` when the bits `mask` of its argument number
// `argument` (the low half of it) are `value`; a mask of 0 refuses every such call.
struct Refusal {
  int call = -1;
  unsigned argument = 0;
  std::uint32_t mask = 0;
  std::uint32_t value = 0;
  int error = 0;
};

// What a system that makes no file in memory answers (an old kernel, a sandbox).
inline Refusal no_memory_files() { return {.call = __NR_memfd_create, .error = ENOSYS}; }

// What a folder answers whose file system holds no unnamed file (NFS, FAT32, exFAT, NTFS
// through FUSE), or one that cannot take it for another `error`.
inline Refusal no_unnamed_files(int error = EOPNOTSUPP) {
  constexpr auto unnamed = static_cast<std::uint32_t>(O_TMPFILE & ~O_DIRECTORY);
  return {.call = __NR_openat, .argument = 2, .mask = unnamed, .value = unnamed, .error = error};
}

// Refuses the calls from now on in this process. False where the system lets no filter
// be installed (some containers).
inline bool refuse_calls(const std::vector<Refusal>& refusals) {
  static_assert(std::endian::native == std::endian::little, "the low half of an argument comes first");
  std::vector<sock_filter> filter;
  for (const auto& r : refusals) {
    const auto low_half = static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * r.argument);
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(r.call), 0, 4));
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_half));
    filter.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, r.mask));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, r.value, 0, 1));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(r.error) & 0xffff)));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Whether this system lets a process refuse itself calls, asked in a child that does
// nothing else: no allocation, safe beside the test's threads.
inline bool calls_can_be_refused() {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    sock_filter allow[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
    sock_fprog program{1, allow};
    const bool installed =
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    ::_exit(installed ? 0 : 2);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vexa::test
