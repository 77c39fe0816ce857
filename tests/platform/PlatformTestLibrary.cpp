// A library with two exports and one hidden function, for the loader tests.
extern "C" __attribute__((visibility("default"))) int Alpha() { return 1; }
extern "C" __attribute__((visibility("default"))) int Beta() { return 2; }
extern "C" int Hidden() { return 3; }
