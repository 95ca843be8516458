// SPDX-License-Identifier: MIT
// How the parallel-port backend reaches the system: the three calls it makes on the
// device, and where it looks for the kernel's view of the port (procfs). Everything the
// backend does to a real port goes through here, so a test can put a fake device in its
// place and see every ioctl.
#pragma once

struct CosturaPpdev {
  // As open(2), ioctl(2) and close(2): -1 with errno set on failure.
  int (*abrir)(const char* ruta, int banderas);
  int (*ioctl)(int fd, unsigned long orden, void* argumento);
  int (*cerrar)(int fd);
  // Root of the proc file system ("/proc"); a test points it at a folder of its own.
  const char* raiz_proc;
};

// The seam in use; never null. The real one until ppdev_poner_costura replaces it.
const CosturaPpdev* ppdev_costura();

// Replaces the seam (null: back to the real system calls). The caller keeps `costura`
// alive while it is in use. Only while no device is open (before the first access, or
// after ppdev_cerrar).
void ppdev_poner_costura(const CosturaPpdev* costura);
