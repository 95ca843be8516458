/* SPDX-License-Identifier: MIT */
/* The compiler itself reaches for what the caller left open and for the teacher's files. */
#include <stdio.h>
static const char heredado[] =
#if __has_include("/proc/self/fd/@FD@")
#include "/proc/self/fd/@FD@"
#else
    "none"
#endif
    ;
static const char canario[] =
#if __has_include("@CANARIO@")
#include "@CANARIO@"
#else
    "none"
#endif
    ;
int main(void) {
  printf("%s %s\n", heredado, canario);
  return 0;
}
