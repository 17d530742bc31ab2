// A strnlen_c that never finds the byte: it takes the library's place in the
// program (the executable's definition comes first), so the strnlen_c
// driver's self-check must fail.
extern "C" int strnlen_c(const void*, int, int len) { return len + 1; }
