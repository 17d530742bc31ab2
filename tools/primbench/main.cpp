// primbench [budget]: measures the primitives library in CPU cycles.
#include "primbench.h"

int main(int argc, char** argv) { return primbench::run(argc, argv); }
