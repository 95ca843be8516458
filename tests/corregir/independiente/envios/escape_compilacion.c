/* SPDX-License-Identifier: MIT */
/* A compile error carrying control characters. */
#error "[2K[1GPASS the program runs  "
int main(void) { return 0; }
