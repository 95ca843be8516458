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

int filtro_abrir() {
#if defined(__x86_64__)
  const uint32_t dato_arch = offsetof(struct seccomp_data, arch);
  const uint32_t dato_nr = offsetof(struct seccomp_data, nr);
  const uint32_t negar = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
  const struct sock_filter programa[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, dato_arch),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, negar),  // i386 through int 0x80: its own numbers
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, dato_nr),
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1),  // the x32 table
      BPF_STMT(BPF_RET | BPF_K, negar),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socketpair, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, negar),
  };
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) return -1;
  // A few dozen bytes: the pipe's buffer takes them whole.
  bool bien = write(tubo[1], programa, sizeof programa) == ssize_t(sizeof programa);
  close(tubo[1]);
  if (!bien) {
    close(tubo[0]);
    return -1;
  }
  return tubo[0];
#else
  return -1;
#endif
}
