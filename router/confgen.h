// confgen: CConfgen, the E-Mail property page of the gateway's settings,
// in the part that the router uses without showing the page: the polling
// window texts, the time parser, and the lookup of a configured mail
// service.  The page's window comes with the configuration interface.
//
//   CConfgen page(nullptr);                      // no window is created
//   std::int64_t start = 0;
//   if (page.ParseTime(page.GetPollingStart(ini), &start)) ...
//   CService wanted; wanted.ViaIn = MVIA_SMTP;
//   int index = page.FindMailService(&wanted);   // -1: none configured
//
// ParseTime(text, &time) -> 1 when the text is an hour of the day, filling
// `time` (seconds since 1970) with 1 January 1994 at that hour and minute
// in local time, seconds 0; 0 otherwise, `time` unchanged.  Forms: without
// a separator 2 to 4 characters, the first two the hour and the rest the
// minute ("0730" 07:30, "123" 12:03); with one of "-", ":", "/", "." the
// hour is the text before the first separator (at most 2 characters) and
// the minute the text after it (at most 2 characters, or the part before a
// second separator, which then must be 1 or 2 characters); an empty minute
// is 0.  Numbers are read like atoi (leading digits, none gives 0).  An
// hour above 24 or a minute above 59 is refused.
// FormatTime(time) -> "hh:mm" of the local time value.
//
// GetPollingStart(ini) / GetPollingEnd(ini): [General] PoolB / PoolE of
// that INI file ("" when absent); an empty path means the data directory's
// Driver.ini.
//
// FindMailService(service) -> the index (0 for the first) of the first
// service of the data directory's SERVMAIL.DAT whose ViaIn equals the given
// service's, which is then copied into the given service (every member);
// -1 when the file cannot be loaded, holds no service or none matches (the
// given service is then unchanged), or the pointer is null.  A missing
// SERVMAIL.DAT is created empty (mode 0600); an existing one is only read,
// never emptied or created anew, even when it cannot be written.
//
// HideLanguage(): the page will hide its language label and choice when it
// is shown (ShowLanguage() 0).
//
// Threads: an object belongs to one thread; the functions read files only
// (FindMailService may create the empty service file), so the mail pass,
// the fax pass and the page may each use their own object at once.
#pragma once

#include <cstdint>
#include <string>

class CService;

class CConfgen {
 public:
  // `parent` is the page's parent window (may be null); nothing is shown.
  explicit CConfgen(void* parent = nullptr);
  virtual ~CConfgen();
  CConfgen(const CConfgen&) = delete;
  CConfgen& operator=(const CConfgen&) = delete;

  void HideLanguage();
  int ShowLanguage() const { return showLanguage_; }

  static std::string GetPollingStart(const std::string& iniPath);
  static std::string GetPollingEnd(const std::string& iniPath);
  static int ParseTime(const std::string& text, std::int64_t* time);
  static std::string FormatTime(std::int64_t time);

  int FindMailService(CService* service);

 private:
  void* parent_;
  int showLanguage_ = 1;
};
