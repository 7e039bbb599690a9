// msgtable: CMsgCodeTable, the look-up of status codes in the per-language
// message table, an INI-form file installed in the program directory
// ("TABLEENU.MSG", "TABLEFRA.MSG", ...).
//
//   CMsgCodeTable table;
//   table.TableFile = MsgTablePath();      // fixed once at start
//   table.Code = "0290";
//   if (table.LookupCode()) { subject = table.Subject; item = table.Item; }
//
// The table holds one section per status code (named by the code as it
// stands: "0200" and "200" are different codes) with the keys Subject (a
// template for the result message's subject) and Item (its further text),
// and the section [key] with the labels of the delivery reports.  Section
// and key names match without regard to case; values are trimmed.
//
// LookupCode() -> 0 without reading anything when Code is empty; otherwise
// reads Subject and Item of section [Code] into Subject and Item (absent
// keys read as "") and returns 1 when at least one of them is not empty.
// LookupStatusText(statusText) -> the look-up that result treatments make:
// Code := the first four characters of the status text and LookupCode();
// when that finds nothing, Code := the whole text and LookupCode() again.
// Returns 1 when either found an entry (Code then names the key that
// matched), else 0 (Code holds the whole text).  The fall-back entry
// "StatusNonOk" is the caller's to look up.
//
// A table file that is not set finds nothing.  Readers never write the
// table.
//
// MsgTablePath(): router::InstallDirectory() + "table" + the language +
// ".msg", the language being Driver.ini [intl] sLanguage when it is one of
// deu, enu, esp, fra, ita, else "enu" (MsgTableFileName, msgkit/msgtablename.h), so no
// setting can make the name point anywhere else.  The file is found by its
// name without regard to case (TABLEENU.MSG).
//
// Ownership and threads: a plain value object used by one thread at a time;
// distinct objects may read the same table at once.  Nothing here throws.
#pragma once

#include <string>

class CMsgCodeTable {
 public:
  CMsgCodeTable() = default;

  int LookupCode();
  int LookupStatusText(const std::string& statusText);

  // Members in declaration order.
  std::string Code;
  std::string Subject;
  std::string Item;
  std::string TableFile;
};

std::string MsgTablePath();
