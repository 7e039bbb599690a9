// The language resource library "enu": lookups in the generated string
// tables.  Only the entries below are exported; everything else is hidden.
#include <algorithm>
#include <cstring>

#include "outside/resources/enumgw32.h"
#include "outside/resources/string_entry.h"

#define MGW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Version of the table interface below, checked by the loader.
constexpr unsigned kTableVersion = 1;

bool Less(const resources::StringEntry& entry, const char* module, unsigned id) {
  int order = std::strcmp(entry.module, module);
  if (order != 0) return order < 0;
  return entry.id < id;
}

const char* Find(const char* module, unsigned id) {
  const resources::StringEntry* begin = resources::kStrings;
  const resources::StringEntry* end = begin + resources::kStringCount;
  const resources::StringEntry* it = std::lower_bound(
      begin, end, id, [module](const resources::StringEntry& entry, unsigned key) {
        return Less(entry, module, key);
      });
  if (it == end || it->id != id || std::strcmp(it->module, module) != 0)
    return nullptr;
  return it->text;
}

}  // namespace

// Text `id` of the system's table, or null when there is none.
MGW_EXPORT const char* MgwResourceString(unsigned id) { return Find("", id); }

// Text `id` of a program's own table (null or "" module: the system's table).
MGW_EXPORT const char* MgwModuleResourceString(const char* module, unsigned id) {
  return Find(module ? module : "", id);
}

// Number of texts in all tables.
MGW_EXPORT unsigned MgwResourceCount() { return resources::kStringCount; }

// Version of this interface.
MGW_EXPORT unsigned MgwResourceVersion() { return kTableVersion; }
