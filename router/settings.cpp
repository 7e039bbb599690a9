/*
 * Reads and writes the gateway's profile settings and derives the system language from the
 * environment. Most readers take a file name in which an empty string stands for Driver.ini; the
 * named getters below are thin calls on them with fixed sections and keys. Language detection runs
 * in two steps, locale text to numeric id, then id to a three-letter code. The short-date format
 * is the one value cached here, under its own mutex, until it is reset.
 */
#include "router/settings.h"

#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/profile.h"
#include "router/context.h"

namespace {

std::string DriverIniOr(const std::string& file) {
  return file.empty() ? router::DriverIniPath() : file;
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// plain char can give for bytes above 127.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Primary language ids (the low 10 bits of a language id) and, for a few
// languages, the sub-language ids of their countries.
struct LocaleLanguage {
  const char* language;  // ISO 639-1
  int primary;
};
constexpr LocaleLanguage kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05},
    {"da", 0x06}, {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A},
    {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F},
    {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"nb", 0x14},
    {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18}, {"ru", 0x19},
    {"hr", 0x1A}, {"sk", 0x1B}, {"sv", 0x1D}, {"tr", 0x1F},
};

struct LocaleCountry {
  const char* language;
  const char* country;
  int sub;  // sub-language id (shifted left by 10 in the language id)
};
// Only pairs whose sub-language matters are listed; another country gets sub-language 1, so
// "en_NZ" ends up with the same id as "en_US".
constexpr LocaleCountry kCountries[] = {
    {"de", "DE", 1}, {"de", "CH", 2}, {"de", "AT", 3}, {"de", "LU", 4},
    {"en", "US", 1}, {"en", "GB", 2}, {"en", "AU", 3}, {"en", "CA", 4},
    {"es", "ES", 1}, {"es", "MX", 2}, {"fr", "FR", 1}, {"fr", "BE", 2},
    {"fr", "CA", 3}, {"fr", "CH", 4}, {"it", "IT", 1}, {"it", "CH", 2},
    {"nl", "NL", 1}, {"nl", "BE", 2},
};

// Guards g_shortDate, which is empty until the first read and again after a reset.
std::mutex g_shortDateMutex;
std::optional<std::string> g_shortDate;

}  // namespace

std::string GetIniString(const std::string& section, const std::string& key,
                         const std::string& file) {
  return platform::ReadProfileString(DriverIniOr(file), section, key, "");
}

std::string GetDriverIniString(const std::string& section, const std::string& key,
                               const std::string& defaultValue,
                               const std::string& file) {
  std::string value =
      platform::ReadProfileString(DriverIniOr(file), section, key, defaultValue);
  // An empty result also yields the default, which GetIniString does not offer: there an empty
  // value and a missing key look alike.
  return value.empty() ? defaultValue : value;
}

bool SetIniString(const std::string& section, const std::string& key,
                  const std::string& value, const std::string& file) {
  // Unlike SetIniInt, an empty file name is refused here instead of meaning Driver.ini.
  if (file.empty()) return false;
  return platform::WriteProfileString(file, section, key, value);
}

int GetIniInt(const std::string& section, const std::string& key, int defaultValue,
              const std::string& file) {
  return platform::ReadProfileInt(DriverIniOr(file), section, key, defaultValue);
}

bool SetIniInt(const std::string& section, const std::string& key, int value,
               const std::string& file) {
  // Values above 31999 are stored as 0: 31999 is written as it is, 32000 becomes "0". Negative
  // values pass unchanged.
  if (value > 31999) value = 0;
  return platform::WriteProfileString(DriverIniOr(file), section, key,
                                      std::to_string(value));
}

std::string GetSystemLanguage() {
  return router::LanguageForId(router::SystemDefaultLanguageId());
}

std::string GetIniLanguage() {
  return platform::ReadProfileString(router::DriverIniPath(), "intl", "sLanguage", "");
}

bool SetIniLanguage(const std::string& language) {
  return platform::WriteProfileString(router::DriverIniPath(), "intl", "sLanguage",
                                      language);
}

std::string GetFaxInDirectory() {
  return GetDriverIniString("Corvane", "PathFaxin", "", "");
}

std::string GetFaxOutDirectory() {
  return GetDriverIniString("Corvane", "PathFaxout", "", "");
}

std::string GetTrafficDirectory() {
  return GetCorvaneFaxOutPath(router::DriverIniPath());
}

std::string GetCorvaneFaxOutPath(const std::string& iniFile) {
  return GetIniString("Corvane", "PathFaxout", iniFile);
}

std::string GetFaxServerPath() {
  if (router::FaxServerCode() == 23) return GetFaxOutDirectory();
  return GetTrafficDirectory();
}

bool SetFaxServerDirectory(const std::string& directory) {
  // Under any other server code nothing is written and the caller gets false.
  if (router::FaxServerCode() != 23) return false;
  return platform::WriteProfileString(router::DriverIniPath(), "Corvane", "Directory",
                                      directory);
}

namespace router {

int SystemDefaultLanguageId() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so the next name in the order is tried.
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return 0x0409;
  std::string locale = value;
  // language[_COUNTRY][.codeset][@modifier]
  std::string::size_type end = locale.find_first_of(".@");
  // Cutting the suffix first turns "fr_CA.UTF-8" into "fr_CA", so the country compares equal to
  // the table, and "C.UTF-8" into "C", which the next test catches.
  if (end != std::string::npos) locale.resize(end);
  if (locale == "C" || locale == "POSIX" || locale.empty()) return 0x0409;
  std::string language = Lower(locale.substr(0, locale.find('_')));
  std::string country;
  if (std::string::size_type us = locale.find('_'); us != std::string::npos) {
    country = locale.substr(us + 1);
    for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // Stays 0 for a language not in the table; LanguageForId then takes its default branch.
  int primary = 0;
  for (const auto& entry : kLanguages) {
    if (language == entry.language) {
      primary = entry.primary;
      break;
    }
  }
  int sub = 1;
  for (const auto& entry : kCountries) {
    if (language == entry.language && country == entry.country) {
      sub = entry.sub;
      break;
    }
  }
  // For "fr_CA" this is (3 << 10) | 0x0C = 0x0C0C.
  return (sub << 10) | primary;
}

std::string LanguageForId(int languageId) {
  // The mask drops the sub-language, so 0x040C and 0x0C0C both give 12 and "fra".
  switch (languageId & 0x3FF) {
    case 7: return "deu";
    case 9: return "enu";
    case 10: return "esp";
    case 12: return "fra";
    case 16: return "ita";
    default:
      return platform::ReadProfileString(platform::WinIniPath(), "intl", "sLanguage",
                                         "enu");
  }
}

std::string GetShortDateFormat() {
  std::lock_guard<std::mutex> lock(g_shortDateMutex);
  // The lock is held across the read, so simultaneous first callers read the profile once. Later
  // edits of the file stay unseen until ResetShortDateFormat.
  if (!g_shortDate) {
    g_shortDate = platform::ReadProfileString(platform::WinIniPath(), "Intl",
                                              "sShortDate", "M/d/yy", 20);
  }
  // The copy is made before the lock is released, so a reset in another thread cannot touch the
  // caller's string.
  return *g_shortDate;
}

void ResetShortDateFormat() {
  std::lock_guard<std::mutex> lock(g_shortDateMutex);
  g_shortDate.reset();
}

}  // namespace router
