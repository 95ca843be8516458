// SPDX-License-Identifier: MIT
// The system calls a run may not make, as a classic BPF program for bwrap's --seccomp: no
// socket of its own (its board comes as a descriptor), since what a socket's buffers hold
// is kernel memory that no resource limit counts; and no system call of another
// architecture's table, where these numbers mean something else.
#pragma once

// A descriptor to read the program from (a pipe, written whole and closed), or -1 where no
// filter is built for this architecture.
int filtro_abrir();
