// SPDX-License-Identifier: MIT
#include "filtro.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

// Assembles a seccomp filter and returns the read end of a pipe that already holds it; the caller
// owns that descriptor and must close it.
int filtro_abrir(bool sin_sockets) {
#if defined(__x86_64__)
  constexpr uint32_t ARQUITECTURA = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr uint32_t ARQUITECTURA = AUDIT_ARCH_AARCH64;
#else
  return -1;
#endif
  constexpr uint32_t X32 = 0x40000000u;  // __X32_SYSCALL_BIT
  constexpr uint32_t NO_HAY = SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA);
  constexpr uint32_t NEGADO = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
  // With the network, socket and socketpair are no call number at all (0xffffffff).
  const uint32_t socket_nr = sin_sockets ? uint32_t(SYS_socket) : 0xffffffffu;
  const uint32_t pareja_nr = sin_sockets ? uint32_t(SYS_socketpair) : 0xffffffffu;
  // Jump offsets count from the next instruction, so adding or removing a line means recounting
  // them. The memfd_create test is at index 5 and skips 3, landing on index 9, the ENOSYS return.
  // The placeholder 0xffffffff never matches, since the X32 test has already caught it.
  const sock_filter programa[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARQUITECTURA, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, NO_HAY),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, X32, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(SYS_memfd_create), 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(SYS_shmget), 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, socket_nr, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, pareja_nr, 2, 1),
      BPF_STMT(BPF_RET | BPF_K, NO_HAY),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, NEGADO),
  };
  int tubo[2];
  // Both ends close on exec, so the read end must be passed on deliberately.
  if (pipe2(tubo, O_CLOEXEC) != 0) return -2;
  // A few dozen bytes: the pipe's buffer takes them whole, and bwrap reads to the end.
  bool bien = write(tubo[1], programa, sizeof programa) == ssize_t(sizeof programa);
  // Saved because close may overwrite errno.
  int e = errno;
  // The reader sees end of file only once the write end is closed.
  close(tubo[1]);
  if (!bien) {
    close(tubo[0]);
    errno = e;
    return -2;
  }
  return tubo[0];
}
