// Stand-in libraries for the loader's refusal tests: built once with no
// string entries at all (any shared library that is not a resource library)
// and once with every entry but a table version the loader does not know.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int FakeLibraryMarker() { return 1; }

#ifdef FAKE_WITH_ENTRIES
FAKE_EXPORT const char* MgwResourceString(unsigned) { return "fake"; }
FAKE_EXPORT const char* MgwModuleResourceString(const char*, unsigned) { return "fake"; }
FAKE_EXPORT unsigned MgwResourceCount() { return 1; }
FAKE_EXPORT unsigned MgwResourceVersion() { return 99; }
#endif
