// SPDX-License-Identifier: MIT
// The system calls a run may not make, as a classic BPF program for bwrap's --seccomp:
// the ways of holding memory that no resource limit counts (a memfd's pages written and
// never mapped, a System V segment touched, detached and kept: ENOSYS, so programs fall
// back to /dev/shm, a tmpfs of `tmp` MiB), sockets of its own unless it has the network
// (EACCES: its board comes as a descriptor, and what a socket's buffers hold is kernel
// memory too), and every call of another architecture's table (x32, i386), whose numbers
// mean something else.
#pragma once

// A descriptor to read the program from (a pipe, written whole and closed); -1 where no
// filter is built for this architecture, -2 when the pipe could not be made (errno set).
int filtro_abrir(bool sin_sockets);
