// settings: the accessors through which the router, its configuration
// pages and the setup program read and write their settings: the gateway
// language, the fax server's directories, and string and integer values of
// Driver.ini or of any other INI file.
//
//   std::string app = GetDriverIniString("General", "AppName",
//                                        "E-Mail Gateway", "");
//   std::string faxout = GetFaxOutDirectory();
//
// Nothing is cached (except the short-date format, see below): every call
// reads the file through platform/profile.h, so a value written by one
// thread or program is seen by the next read.  Section and key names match
// without regard to case.  "Driver.ini" is router::DriverIniPath()
// (router/context.h); "DRIVER.INI" names the same file.
//
// Values are returned whole: a value longer than the old 255-character
// buffers is not cut (a cut path would silently name another directory).
//
// Rules:
//   GetIniString(section, key, file)     the value; "" when absent or empty.
//                                        An empty file means Driver.ini.
//   GetDriverIniString(s, k, def, file)  the value; the default when the key
//                                        is absent or its value empty.  An
//                                        empty file means Driver.ini.
//   SetIniString(s, k, value, file)      writes the value ("" writes an empty
//                                        value); false when the file is empty
//                                        or cannot be written.
//   GetIniInt(s, k, def, file)           the leading decimal number of the
//                                        value; the default when absent or
//                                        empty.  Empty file: Driver.ini.
//   SetIniInt(s, k, value, file)         writes the number in decimal, except
//                                        that a value above 31999 is written
//                                        as 0.  Empty file: Driver.ini.
//   GetIniLanguage / SetIniLanguage      Driver.ini [intl] sLanguage ("" when
//                                        absent).
//   GetSystemLanguage                    "deu", "enu", "esp", "fra" or "ita"
//                                        for the primary language of the
//                                        system's default language id; for
//                                        any other language WIN.INI [intl]
//                                        sLanguage (default "enu"), as it
//                                        stands.
//   GetFaxInDirectory / GetFaxOutDirectory   Driver.ini [Corvane] PathFaxin
//                                        / PathFaxout ("" when absent).
//   GetTrafficDirectory                  the same PathFaxout value, read
//                                        through GetCorvaneFaxOutPath.
//   GetCorvaneFaxOutPath(file)           [Corvane] PathFaxout of that file.
//   GetFaxServerPath                     the fax server's path as the gateway
//                                        resolves it: [Corvane] PathFaxout
//                                        for fax server type 23 (the only
//                                        server this gateway drives), else
//                                        the traffic directory.
//   SetFaxServerDirectory(dir)           writes Driver.ini [Corvane]
//                                        Directory when FaxServerCode() is
//                                        23; otherwise writes nothing and
//                                        returns false.
//
// The system's default language id is taken from the locale variables
// (LC_ALL, then LC_MESSAGES, then LANG: "de_AT.UTF-8" is 0x0C07); without
// any, or for "C" and "POSIX", it is 0x0409 (English, United States).
//
// GetShortDateFormat(): WIN.INI [Intl] sShortDate (default "M/d/yy", at
// most 19 characters), read once per process and kept;
// ResetShortDateFormat() drops the kept value (tests).
//
// The language codes that may reach a file name: msgkit/msgtablename.h.
//
// Thread safety: all functions may be called from any thread.  Nothing here
// throws.
#pragma once

#include <string>

std::string GetIniString(const std::string& section, const std::string& key,
                         const std::string& file);
std::string GetDriverIniString(const std::string& section, const std::string& key,
                               const std::string& defaultValue,
                               const std::string& file);
bool SetIniString(const std::string& section, const std::string& key,
                  const std::string& value, const std::string& file);
int GetIniInt(const std::string& section, const std::string& key, int defaultValue,
              const std::string& file);
bool SetIniInt(const std::string& section, const std::string& key, int value,
               const std::string& file);

std::string GetSystemLanguage();
std::string GetIniLanguage();
bool SetIniLanguage(const std::string& language);

std::string GetFaxInDirectory();
std::string GetFaxOutDirectory();
std::string GetTrafficDirectory();
std::string GetCorvaneFaxOutPath(const std::string& iniFile);
std::string GetFaxServerPath();
bool SetFaxServerDirectory(const std::string& directory);

namespace router {

// The system default language id from the locale variables (see the top).
int SystemDefaultLanguageId();
// The three-letter code for a language id: the five known primary
// languages, else WIN.INI [intl] sLanguage with the default "enu".
std::string LanguageForId(int languageId);

std::string GetShortDateFormat();
void ResetShortDateFormat();

}  // namespace router
