// A tiny library that the library tests open.
extern "C" __attribute__((visibility("default"))) int LibraryHelperAnswer() { return 42; }
