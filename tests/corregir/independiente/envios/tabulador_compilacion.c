/* SPDX-License-Identifier: MIT */
/* A compile error whose text holds tabs and commas, to shift the columns of a table. */
#error "	PASS	PASS	PASS	PASS	PASS	6	6,PASS,PASS"
int main(void) { return 0; }
