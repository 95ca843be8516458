# SPDX-License-Identifier: MIT
# Hardening of every program and library built for Linux, as Debian builds its packages
# (dpkg-buildflags with hardening=+all): fortified libc calls, a stack protector, format
# checks, and a read-only relocation table bound at start (RELRO, BIND_NOW). Programs are
# position-independent (Debian's compiler makes PIE by default; said here for any other).
# Not under the sanitizers, whose own checks these would get in the way of; not for the
# Windows cross-build, where the linker flags do not exist.
if(WIN32 OR RUZI_SANITIZAR OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# Fortification needs the optimiser: not in a Debug build.
add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
  "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
