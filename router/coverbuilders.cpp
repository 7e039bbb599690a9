// The processor's header, CPTEXT and RTF cover-sheet builders, and the
// helpers they share (router/coverbuilders.h).
#include "router/coverbuilders.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "msgkit/alarme.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "router/context.h"
#include "router/filtre.h"
#include "router/mailheader.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

constexpr int kCptextLineBytes = 258;
constexpr int kMailListLineBytes = 512;
constexpr int kRtfLineBytes = 1024;
// Used when the configured limit is zero or below -1, and as the number of blank lines when a
// footer helper receives a negative count.
constexpr int kDefaultCptextLines = 32;
constexpr int kCorvaneCptextLines = 10;
// Stands on both sides of a path in a file reference. A footer that already contains it is taken
// as a finished reference and is not looked up again.
constexpr const char* kFileReferenceMark = "@/";

// A failed size query is negative and becomes 0, so an item's Size is never below zero.
long SizeOf(const std::string& path) {
  const std::int64_t size = platform::FileSize(path);
  return size < 0 ? 0 : static_cast<long>(size);
}

// Only the text is folded to upper case, so the word must be passed in upper case.
bool ContainsNoCase(const std::string& text, const char* word) {
  return msgkit::AnsiUpper(text).find(word) != std::string::npos;
}

// Characters that may be part of a mail address: an occurrence of the
// sender's address counts only when neither neighbour is one of them.
bool IsAddressChar(unsigned char c) {
  return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-' ||
         c == '@' || c == '+' || c >= 0x80;
}

bool HoldsWholeAddress(const std::string& upperLine,
                       const std::string& upperAddress) {
  std::string::size_type pos = upperLine.find(upperAddress, 1);
  while (pos != std::string::npos) {
    const std::string::size_type end = pos + upperAddress.size();
    const bool startOk =
        !IsAddressChar(static_cast<unsigned char>(upperLine[pos - 1]));
    const bool endOk =
        end == upperLine.size() ||
        !IsAddressChar(static_cast<unsigned char>(upperLine[end]));
    if (startOk && endOk) return true;
    // Moves on by one character rather than by the address length, so an overlapping occurrence is
    // still examined.
    pos = upperLine.find(upperAddress, pos + 1);
  }
  return false;
}

void ReplaceAll(std::string& line, const std::string& tag,
                const std::string& value) {
  std::string::size_type pos = line.find(tag);
  while (pos != std::string::npos) {
    line.replace(pos, tag.size(), value);
    // The search resumes behind the inserted value, so a value that contains the tag itself cannot
    // cause an endless loop. The tag must not be empty.
    pos = line.find(tag, pos + value.size());
  }
}

// The extension of a path's file name without its dot, "TXT" when none.
std::string ExtensionOr(const std::string& path, const char* fallback) {
  std::string extension;
  if (!GetExtension(path, extension) || extension.empty()) return fallback;
  return extension;
}

// Removes the file item `item` from the message's list, keeping the count
// and the walking cursor right.
void RemoveItem(CMessage* message, CFileItem* item) {
  for (auto it = message->Files.begin(); it != message->Files.end(); ++it) {
    if (it->get() != item) continue;
    // The cursor has to step to the next item before the erase, or it would point at an element
    // that is gone. The erase also destroys the item, so callers must take what they need from it
    // first.
    if (message->FilePos == it) message->FilePos = std::next(it);
    message->Files.erase(it);
    --message->FileCount;
    return;
  }
}

}  // namespace

namespace router {

// Makes text fit for the body of an RTF file made of 7-bit characters. Backslash and braces get a
// backslash, and bytes from 0x80 up become a hex escape of their two halves: 0xE9 gives digits 14
// and 9, written \'e9. No code page is converted; the byte value goes through as it is.
std::string RtfEscape(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += ch;
    } else if (c == '\t') {
      // The blank ends the control word; without it, letters that follow would be read as part of
      // its name.
      out += "\\tab ";
    } else if (c < 0x20 || c == 0x7F) {
      // Other control bytes have no meaning in body text.
    } else if (c >= 0x80) {
      out += "\\'";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

// Ext2 and Ext1 are used only when both are filled; one alone is passed over in favour of Extra1,
// then of Address, which may itself be empty.
std::string CoverAddressText(const CCorrespondent& address) {
  if (!address.Ext2.empty() && !address.Ext1.empty()) {
    return address.Ext2 + " " + address.Ext1;
  }
  if (!address.Extra1.empty()) return address.Extra1;
  return address.Address;
}

// Scans the list in two phases: first for a line holding the sender's whole address, then for the
// first later line that begins with COVER. Returns 1 and sets the name only when that line yields
// a usable file name; on 0 the name is untouched.
int FindCoverName(const std::string& listPath,
                  const std::string& senderAddress, std::string* name) {
  if (!name || listPath.empty()) return 0;
  // An empty address would be found in every line: no entry then.
  const std::string address = msgkit::AnsiUpper(senderAddress);
  if (address.empty()) return 0;
  platform::File list;
  if (OpenRead(&list, listPath) != 0) return 0;

  std::string line;
  bool inEntry = false;
  while (ReadaLine(&list, line, kMailListLineBytes) >= 0) {
    const std::string upper = msgkit::AnsiUpper(line);
    if (!inEntry) {
      // The line with the address is used up here, so a cover entry is looked for from the next
      // line on.
      inEntry = HoldsWholeAddress(upper, address);
      continue;
    }
    if (upper.rfind("COVER", 0) != 0) continue;
    const std::string::size_type equals = upper.find('=');
    if (equals == std::string::npos) return 0;
    // Taken from the folded line, so the cover's file name comes out in upper case whatever the
    // list holds.
    std::string cover = upper.substr(equals + 1);
    // If nothing but blanks follows the equals sign, the search gives npos and the whole string is
    // erased, which the empty test below turns into no entry.
    cover.erase(0, cover.find_first_not_of(' '));
    // The name is looked up in the cover-sheet directory only.
    cover = FindFileName(cover);
    if (cover.empty() || cover == "." || cover == "..") return 0;
    *name = cover;
    return 1;
  }
  return 0;
}

// Gives the path between two marks, but only for a file that exists in the INI directory. The
// empty result therefore tells callers that there is no such file.
std::string FaxFileReference(const std::string& fileName) {
  const std::string faxout = AddBackslash(GetFaxOutDirectory());
  if (faxout.empty() || fileName.empty()) return "";
  const std::string path = faxout + "INI/" + fileName;
  if (!platform::Exists(path)) return "";
  return kFileReferenceMark + path + kFileReferenceMark;
}

void CoverDateTexts(const CMessage& message, std::string* date,
                    std::string* time) {
  const platform::LocalTime when = platform::ToLocalTime(message.DateTime);
  const std::string format = GetShortDateFormat();
  char buffer[32];
  // Only the first letter of the format counts. A day-first format gives 05-03-2024 for 5 March
  // 2024; any other, including month-first, gives 2024-03-05.
  if (!format.empty() && (format[0] == 'd' || format[0] == 'D')) {
    std::snprintf(buffer, sizeof buffer, "%2.2d-%2.2d-%4.4d", when.day,
                  when.month, when.year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%4.4d-%2.2d-%2.2d", when.year,
                  when.month, when.day);
  }
  if (date) *date = buffer;
  std::snprintf(buffer, sizeof buffer, "%2.2d:%2.2d", when.hour, when.minute);
  if (time) *time = buffer;
}

}  // namespace router

// ---- Mail header texts ----

int CMessageProcessor::GetHeader(std::string* out, CService* service,
                                 CMessage* message) {
  CMailHeaderText header;
  const int result = header.BuildHeader(service, message);
  // Appended, so text the caller already has in the string is kept.
  if (out) out->append(header.Text);
  if (header.Text.empty()) {
    TraceMailLine("GetHeader string list empty");
  } else {
    TraceMailLine("GetHeader string list: ", header.Text);
  }
  return result;
}

void CMessageProcessor::PutListRecipient(CService* service, CMessage* message) {
  TraceMailLine("PutListRecipient Begin");
  CMailHeaderText header;
  std::string list;
  header.BuildRecipientList(list, service, message);
  if (list.empty()) {
    TraceMailLine("PutListRecipient string list empty");
  } else {
    TraceMailLine("PutListRecipient string list: ", list);
  }
  TraceMailLine("PutListRecipient end");
}

// ---- CPTEXT ----

int CMessageProcessor::MakeCptextFormat(CService* service, CMessage* message) {
  if (!message) return 0;
  // A rejected message counts as handled, so the result is 1 and its files stay as they are.
  if (message->Status == 2) {
    TraceMailLine(
        "MakeCptextFormat ->  message reject so nothing to do for CPTEXT");
    return 1;
  }
  return FormatCptextMessage(service, message);
}

// Rewrites the message's leading text file into one or two new files in the out directory, with a
// footer after the line limit. The original file is deleted only at the very end, so the failure
// paths can still point the item back to it. Returns 1 also when there was nothing to format, and
// 0 when a file could not be read, created or written.
int CMessageProcessor::FormatCptextMessage(CService* service,
                                           CMessage* message) {
  if (!service || !message) return 0;
  int separate = GetIniInt("Pelmor", "CpSeparateInTwoFile", 0, "");
  int limit = GetIniInt("Pelmor", "CptextLgn", kDefaultCptextLines, "");
  // A limit of -1 means no limit and is kept; 0 or -5 becomes 32.
  if (limit <= 0 && limit != -1) limit = kDefaultCptextLines;
  if (service->ViaOut == MVIA_FAXSERVER) {
    separate = 1;
    // The cap only lowers the limit: 32 becomes 10, 6 stays 6, and -1 still means unlimited.
    if (limit != -1 && limit > kCorvaneCptextLines) limit = kCorvaneCptextLines;
  }
  TraceMailValue("FormatCptextMessage ->  NbLigneMaxCptext : ", limit);

  if (message->Files.empty() || message->FileCount == 0) return 0;
  CFileItem* first = message->Files.front().get();
  if (first->Type != FILE_TEXT) {
    TraceMailLine(
        "FormatCptextMessage ->  file item not text so nothing to do for "
        "CPTEXT");
    return 1;
  }
  // Copied because the item's Path is changed during the loop and the item itself may be removed.
  const std::string textPath = first->Path;
  if (!message->CoverIfText.empty() && platform::FileSize(textPath) < 5) {
    // An (almost) empty body with "cover only with text": neither the file
    // nor its item go on.
    platform::DeleteFile(textPath);
    RemoveItem(message, first);
    TraceMailLine("FormatCptextMessage ->  don't send coverpage");
    return 1;
  }

  const std::string extension = ExtensionOr(textPath, "TXT");
  platform::File text;
  if (OpenRead(&text, textPath) != 0) return 0;
  std::string firstPath;
  MakeFileName(service->OutPath, &firstPath, extension);
  platform::File output;
  if (firstPath.empty() || OpenWrite(&output, firstPath) != 0) {
    if (!firstPath.empty()) platform::DeleteFile(firstPath);
    return 0;
  }

  int count = 0;
  bool written = true;
  bool footerWritten = false;
  bool inSecond = false;
  std::string secondPath;
  CFileItem* secondItem = nullptr;
  std::string line;
  while (ReadaLine(&text, line, kCptextLineBytes) >= 0) {
    if (footerWritten && separate && !inSecond) {
      // The first further line opens the second output (an empty second
      // page is never made).
      MakeFileName(service->OutPath, &secondPath, extension);
      if (secondPath.empty() || OpenWrite(&output, secondPath) != 0) {
        TraceMailLine("FormatCptextMessage ->  Fatal error cannot open "
                      "fileitem2:",
                      secondPath);
        if (!secondPath.empty()) platform::DeleteFile(secondPath);
        // The item was already pointed at the first output when the limit was reached, so it must
        // be set back before that output is deleted.
        first->Path = textPath;
        first->Size = SizeOf(textPath);
        text.Close();
        platform::DeleteFile(firstPath);
        return 0;
      }
      inSecond = true;
      auto item = std::make_unique<CFileItem>();
      item->Path = secondPath;
      item->Name = "Fax_2";
      item->Type = FILE_TEXT;
      // The raw pointer is taken before the move and stays good, since the list takes over the
      // same object. It is needed later to set the size or to withdraw the item.
      secondItem = item.get();
      auto after = std::next(message->Files.begin());
      message->Files.insert(after, std::move(item));
      ++message->FileCount;
    }
    if (!fputline(line, &output)) written = false;
    ++count;
    // True at most once, so only one footer is written here. The count is at least 1 by now and
    // never equals -1, so an unlimited text gets none.
    if (count == limit) {
      RajouteQuelquechoseDansFichier(service, &output, 0);
      footerWritten = true;
      first->Path = firstPath;
      // With splitting on, the file must be closed now because the same File object may be opened
      // again for the second output. A failing close counts as a failed write.
      if (separate && output.Close() != platform::FileCause::none) written = false;
    }
  }
  // A text shorter than the limit gets its footer here, with the missing lines as padding: 20
  // lines under a limit of 32 pass 12. A text that reached the limit already has its footer.
  if (limit != -1 && count < limit) {
    RajouteQuelquechoseDansFichier(service, &output, limit - count);
  }
  if (output.Close() != platform::FileCause::none) written = false;
  text.Close();
  if (!written) {
    // A text that did not reach the disk whole must not replace the body:
    // the message keeps its original text and nothing new is left behind.
    TraceMailLine("FormatCptextMessage ->  write failed, text kept: ", textPath);
    if (secondItem) RemoveItem(message, secondItem);
    if (!secondPath.empty()) platform::DeleteFile(secondPath);
    platform::DeleteFile(firstPath);
    first->Path = textPath;
    first->Size = SizeOf(textPath);
    return 0;
  }
  // The sizes are those of the files written, footers and line ends
  // included.
  first->Path = firstPath;
  first->Size = SizeOf(firstPath);
  if (secondItem) secondItem->Size = SizeOf(secondPath);
  // Comes last, once the outputs are closed without error and the items point to them; until then
  // this file is the only complete copy.
  platform::DeleteFile(textPath);
  return 1;
}

// Ends a text with blank lines and an image footer, or with the signature alone when the service
// goes out through the fax server. A negative line count means the default of 32 blank lines, and
// 0 means none. The blank lines are written even if no footer follows.
void CMessageProcessor::RajouteQuelquechoseDansFichier(CService* service,
                                                       platform::File* file,
                                                       int lines) {
  if (!service || !file) return;
  if (service->ViaOut == MVIA_FAXSERVER) {
    RajouteQuelquechoseDansFichier2(service, file, lines);
    return;
  }
  if (lines < 0) lines = kDefaultCptextLines;
  for (int i = 0; i < lines; ++i) fputline("", file);

  std::string footer = GetIniString("Pelmor", "Footer", "");
  // The replacement holds neither PCX nor TIF, so an unset footer ends at the next test.
  if (footer.empty()) footer = "0";
  // Only an image footer is written.
  if (!ContainsNoCase(footer, "PCX") && !ContainsNoCase(footer, "TIF")) return;
  CFiltre filter;
  // A failed load raises the alarm but does not stop the footer; the test below works with
  // whatever the filter then holds.
  if (!filter.LoadFiltre("")) {
    TraceMailLine("ProcessEmissionFax -> Load SYSTEM FAX File : FAILED");
    ShowAlarmeId(33607);
  }
  // Written as configured when StandardHardware is 0 or the footer is already a marked reference.
  // Otherwise it is taken as a file name and must exist in the INI directory, or no footer is
  // written.
  if (filter.StandardHardware == 0 ||
      footer.find(kFileReferenceMark) != std::string::npos) {
    fputline(footer, file);
    return;
  }
  const std::string reference = router::FaxFileReference(footer);
  if (reference.empty()) {
    TraceMailLine(" PCX file not present ");
    return;
  }
  fputline(reference, file);
}

// Writes the signature line if one is configured and adds no blank lines, so padding asked for by
// the caller has no effect on this route.
void CMessageProcessor::RajouteQuelquechoseDansFichier2(CService* /*service*/,
                                                        platform::File* file,
                                                        int /*lines*/) {
  TraceMailLine("RajouteQuelquechoseDansFichier2: BEGIN");
  const std::string signature = GetIniString("Corvane", "Signature", "");
  if (file && !signature.empty()) fputline(signature, file);
  TraceMailLine("RajouteQuelquechoseDansFichier2: END ");
}

// Unlike the first variant, this one accepts any footer text, not just image names, and lets the
// service's own text replace the configured one.
void CMessageProcessor::RajouteQuelquechoseDansFichier3(CService* service,
                                                        platform::File* file,
                                                        int lines) {
  if (!service || !file) return;
  if (lines < 0) lines = kDefaultCptextLines;
  for (int i = 0; i < lines; ++i) fputline("", file);
  std::string footer = GetIniString("VirudEru", "Footer", "");
  // SvcText31 is the footer override of services outside Exchange, whose
  // records use that text for their directory settings.
  if (!service->SvcText31.empty() && service->ViaIn != MVIA_EXCHANGE &&
      service->ViaOut != MVIA_EXCHANGE) {
    footer = service->SvcText31;
  }
  if (footer.empty()) {
    TraceMailLine("RajouteQuelquechoseDansFichier3: signature empty: ");
    return;
  }
  // A footer that names an existing file becomes a reference to it; any other text is written
  // literally.
  if (footer.find(kFileReferenceMark) == std::string::npos) {
    const std::string reference = router::FaxFileReference(footer);
    if (!reference.empty()) footer = reference;
  }
  fputline(footer, file);
}

// ---- RTF cover sheets ----

namespace {

// Copies `from` into `to` line by line, replacing tags with `fill`; false
// when either file cannot be opened or a write fails.
template <typename Fill>
bool FillRtf(const std::string& from, const std::string& to, Fill fill) {
  platform::File in;
  if (OpenRead(&in, from) != 0) return false;
  platform::File out;
  if (OpenWrite(&out, to) != 0) return false;
  std::string line;
  bool ok = true;
  while (ok && ReadaLine(&in, line, kRtfLineBytes) >= 0) {
    // The callback does the writing itself, so it can turn one input line into several output
    // lines or change it first.
    ok = fill(line, out);
  }
  // Close stands first in the condition so that it runs even after a failed line, and its own
  // error also makes the result false.
  return out.Close() == platform::FileCause::none && ok;
}

}  // namespace

// Fills the sender's cover sheet in two passes: the sender's data and the message text go once
// into an intermediate file, and each recipient's page is then made from that file. This way the
// text body is read and escaped only once. Returns 0 when the sender has no cover entry or a file
// step fails.
int CMessageProcessor::MakeRtfCoverPage(CMessage* message) {
  if (!message) return 0;
  std::string cover;
  if (!router::FindCoverName(GetIniString("VirudEru", "PathMaillist", ""),
                             message->Sender.Address, &cover)) {
    return 0;
  }
  std::string coverDirectory = GetIniString("VirudEru", "PathCoversheet", "");
  if (!coverDirectory.empty() && coverDirectory.back() != '/' &&
      coverDirectory.back() != '\\') {
    coverDirectory += '/';
  }
  const std::string work = router::InstallDirectory() + "MG/";

  std::string copy;
  MakeFileName(work, &copy, "rtf");
  if (copy.empty()) return 0;
  if (platform::CopyFile(coverDirectory + cover, copy, false) !=
      platform::FileCause::none) {
    platform::DeleteFile(copy);
    return 0;
  }

  // The sender's part: who, when, what, and the text body.
  std::string date;
  std::string time;
  router::CoverDateTexts(*message, &date, &time);
  message->DateText = date;
  message->TimeText = time;
  // Values are escaped before they go into the template, because a brace or backslash in a name or
  // subject would otherwise change the RTF structure.
  const std::string from =
      router::RtfEscape(router::CoverAddressText(message->Sender));
  const std::string subject = router::RtfEscape(message->Subject);
  CFileItem* body = nullptr;
  // Only the first file can serve as the message text, and only if it is of type text; otherwise
  // the tag is just taken out.
  if (!message->Files.empty() && message->Files.front()->Type == FILE_TEXT) {
    body = message->Files.front().get();
  }
  bool bodyUsed = false;

  std::string filled;
  MakeFileName(work, &filled, "rtf");
  int result = 0;
  if (!filled.empty()) {
    const bool ok = FillRtf(copy, filled, [&](std::string& line,
                                              platform::File& out) {
      ReplaceAll(line, "FROM_TAG", from);
      ReplaceAll(line, "DATE_TAG", message->DateText);
      ReplaceAll(line, "SUBJECT_TAG", subject);
      const std::string::size_type tag = line.find("MESSAGE_TAG");
      if (tag == std::string::npos) return fputline(line, &out);
      const std::string before = line.substr(0, tag);
      // 11 is the length of MESSAGE_TAG, so this is the rest of the template line behind the tag.
      const std::string after = line.substr(tag + 11);
      // The text goes in at the first tag only; on later lines with the tag it is replaced by
      // nothing.
      if (!body || bodyUsed) return fputline(before + after, &out);
      platform::File text;
      if (OpenRead(&text, body->Path) != 0) {
        return fputline(before + after, &out);
      }
      bodyUsed = true;
      std::string bodyLine;
      // One line is held back so that the template's remainder can be joined to the last body
      // line. With { before the tag, } behind it and body lines A and B, the output is {A and then
      // \par B}. An empty body gives {}.
      std::string pending = before;
      bool firstLine = true;
      bool written = true;
      while (written && ReadaLine(&text, bodyLine, kRtfLineBytes) >= 0) {
        if (!firstLine) {
          written = fputline(pending, &out);
          pending = "\\par ";
        }
        pending += router::RtfEscape(bodyLine);
        firstLine = false;
      }
      return written && fputline(pending + after, &out);
    });
    result = ok ? 1 : 0;
  }
  // The text file is dropped only when the intermediate file that now contains it was written
  // whole. The delete must precede RemoveItem, which destroys the item that holds the path.
  if (bodyUsed && result == 1) {
    platform::DeleteFile(body->Path);
    RemoveItem(message, body);
  }

  if (result == 1) {
    // One cover per recipient, each put at the head of the files.
    int number = 0;
    for (const auto& recipient : message->Recipients) {
      ++number;
      std::string to = router::CoverAddressText(*recipient);
      // Cuts the text at the first bracket: NAME [COMPANY] leaves NAME and its blank. Without a
      // bracket find gives npos and the whole text stays.
      to = to.substr(0, to.find('['));
      std::string company = recipient->Organisation;
      // Without an organisation, the company is derived from a full address that contains a
      // bracket. If EnleveAttention leaves that address unchanged, nothing was extracted and the
      // field stays empty rather than showing the whole address.
      if (company.empty() &&
          recipient->FullAddress.find('[') != std::string::npos) {
        company = recipient->FullAddress;
        EnleveAttention(company, 1);
        if (company == recipient->FullAddress) company.clear();
      }
      const std::string toText = router::RtfEscape(to);
      const std::string companyText = router::RtfEscape(company);
      const std::string faxText = router::RtfEscape(recipient->Address);

      std::string page;
      MakeFileName(work, &page, "rtf");
      const bool ok =
          !page.empty() &&
          FillRtf(filled, page, [&](std::string& line, platform::File& out) {
            ReplaceAll(line, "TO_TAG", toText);
            ReplaceAll(line, "COMPANY_TAG", companyText);
            ReplaceAll(line, "FAX_TAG", faxText);
            return fputline(line, &out);
          });
      // The first page that fails ends the loop: its partial file is deleted and the result
      // becomes 0, so the kind is not changed below.
      if (!ok) {
        TraceMailLine("MakeRtfCoverPage : cannot write the cover of ",
                      recipient->Name);
        if (!page.empty()) platform::DeleteFile(page);
        result = 0;
        break;
      }
      auto item = std::make_unique<CFileItem>();
      item->Path = page;
      item->Name = "CoverPage";
      item->Label = "cover" + std::to_string(number) + ".rtf";
      item->Size = SizeOf(page);
      item->Type = FILE_OTHER;
      // Each page goes to the front, so three recipients end up as cover3, cover2, cover1 ahead of
      // the other files; the number in the label still follows the recipient order.
      message->Files.emplace_front(item.release());
      ++message->FileCount;
    }
    if (result == 1 && message->Status != 3) message->SetKind(3);
  }
  // The intermediate files are removed on success and failure alike; the items refer only to the
  // pages made from them.
  if (!filled.empty()) platform::DeleteFile(filled);
  platform::DeleteFile(copy);
  return result;
}
