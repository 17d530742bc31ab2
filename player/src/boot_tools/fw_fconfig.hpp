// What the box keeps under /fconfig: its hardware version (hwv.txt) and
// the rct value (rct.txt), one decimal number each.
#pragma once

extern "C" {
// The box's hardware version: 1 without /fconfig/hwv.txt.
int hw_version_get(void);
// The number in /fconfig/rct.txt, read once; 1002 without it.
int rct_value_get(void);
// Stores the file's first decimal number in *value when there is one;
// leaves *value as it was otherwise.
void fconfig_read_int(const char* path, int* value);
}
