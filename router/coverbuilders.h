// coverbuilders: the helpers shared by the processor's header, CPTEXT and
// RTF cover-sheet builders (CMessageProcessor::GetHeader, PutListRecipient,
// MakeCptextFormat, FormatCptextMessage, RajouteQuelquechoseDansFichier*,
// MakeRtfCoverPage, declared in router/processor.h).
//
//   std::string cover;
//   if (router::FindCoverName(GetIniString("VirudEru", "PathMaillist", ""),
//                             message.Sender.Address, &cover)) ...
//   line.replace(pos, 11, router::RtfEscape(message.Subject));
//
// RtfEscape(text): the text as RTF body text: "\", "{" and "}" are escaped
// with a backslash, a byte from 0x80 up becomes \'hh (Windows-1252, as the
// templates declare \ansi), a tab becomes \tab followed by a blank, and every
// other control byte is dropped.  Text from mail can therefore neither end a
// group nor start a control word (field codes such as INCLUDETEXT).
//
// CoverAddressText(address): the display text of an address on a cover
// sheet: Ext2 + " " + Ext1 when both are set; otherwise Extra1 when set;
// else Address.
//
// FindCoverName(listPath, senderAddress, &name): reads the mail-user list
// (lines of at most 512 bytes, compared in upper case); the sender's entry
// starts at the first line in which the sender's address occurs after the
// line's first character, as a whole address (the characters around it are
// no part of an address: not a letter, digit, ".", "_", "-", "@" or "+"), and
// the first later line that starts with "COVER" ends the search: the name is
// the upper-cased text after its first "=", reduced to its last path
// component.  1 with *name set; 0 when the list cannot be read, the address
// is empty, or there is no entry, no COVER line, no "=" or no usable name.
//
// FaxFileReference(fileName): "@/" + the fax server's out directory
// (Driver.ini [Corvane] PathFaxout, with a trailing separator) + "INI/" +
// fileName + "@/" when that file exists, else "".
//
// CoverDateTexts(message, &date, &time): the message's DateTime as
// "dd-mm-yyyy" (short-date format starting with "d") or "yyyy-mm-dd", and
// "hh:mm".
//
// Threads: every function may be called from any thread; nothing is kept.
// Nothing here throws.
#pragma once

#include <string>
#include <string_view>

class CCorrespondent;
class CMessage;

namespace router {

std::string RtfEscape(std::string_view text);
std::string CoverAddressText(const CCorrespondent& address);
int FindCoverName(const std::string& listPath, const std::string& senderAddress,
                  std::string* name);
std::string FaxFileReference(const std::string& fileName);
void CoverDateTexts(const CMessage& message, std::string* date,
                    std::string* time);

}  // namespace router
