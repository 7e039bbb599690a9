/*
 * Finds the subject and item text for a status code in a table file whose path the caller sets
 * beforehand.
 */
#include "router/msgtable.h"

#include "router/context.h"
#include "msgkit/msgtablename.h"
#include "router/settings.h"

int CMsgCodeTable::LookupCode() {
  if (Code.empty()) return 0;
  if (TableFile.empty()) {
    // No table fixed: nothing is found (never the settings file instead).
    Subject.clear();
    Item.clear();
    return 0;
  }
  Subject = GetIniString(Code, "Subject", TableFile);
  Item = GetIniString(Code, "Item", TableFile);
  return (!Subject.empty() || !Item.empty()) ? 1 : 0;
}

int CMsgCodeTable::LookupStatusText(const std::string& statusText) {
  Code = statusText.substr(0, 4);
  if (LookupCode()) return 1;
  // A text of four characters or fewer was already tried whole, so a second read could find
  // nothing new.
  if (Code == statusText) return 0;
  Code = statusText;
  return LookupCode();
}

std::string MsgTablePath() {
  return router::InstallDirectory() + MsgTableFileName(GetIniLanguage());
}
