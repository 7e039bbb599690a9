// CMovDriver: the base bodies of the driver contract and the code-page
// helpers every connector uses on its files.

#include "msgkit/movdriver.h"

#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/codepage.h"
#include "platform/fs.h"

namespace {

enum class OemDirection { kNone, kAnsiToOem, kOemToAnsi };

// Picks the conversion from the service's OemMode: 1 and 2 select a direction, while a null
// service or any other mode leaves bytes unchanged.
OemDirection DirectionOf(const CService* service) {
  if (service == nullptr) return OemDirection::kNone;
  switch (service->OemMode) {
    case 1: return OemDirection::kAnsiToOem;
    case 2: return OemDirection::kOemToAnsi;
    default: return OemDirection::kNone;
  }
}

std::string Convert(OemDirection direction, std::string_view bytes) {
  switch (direction) {
    case OemDirection::kAnsiToOem: return platform::AnsiToOem(bytes);
    case OemDirection::kOemToAnsi: return platform::OemToAnsi(bytes);
    case OemDirection::kNone: break;
  }
  return std::string(bytes);
}

// Reads one line into *text: up to LF (not stored) or the end of the file;
// CR is dropped, and with dropControls every byte below 32.  Reads in
// blocks and gives back what the line did not use.
int ReadLine(platform::File* file, std::string* text, bool dropControls) {
  if (text == nullptr) return -1;
  text->clear();
  if (file == nullptr || !file->IsOpen()) return -1;
  bool lineEnded = false;
  char buffer[512];
  // A line longer than one block goes on into the next read, so its length has no limit here.
  while (!lineEnded) {
    long long got = file->Read(buffer, sizeof buffer);
    // After a read error the text gathered so far is still returned as a line, just as at the end
    // of the file.
    if (got <= 0) break;  // end of file, or a read error
    long long used = 0;
    while (used < got) {
      // The byte is made unsigned before the comparison with 32; as a signed char, accented
      // letters above 127 would be negative and be dropped as controls.
      unsigned char c = static_cast<unsigned char>(buffer[used++]);
      if (c == '\n') {
        lineEnded = true;
        break;
      }
      if (c == '\r' || (dropControls && c < 32)) continue;
      text->push_back(static_cast<char>(c));
    }
    // Moves the file back to just after the LF. If 512 bytes were read and the LF was the 20th,
    // the offset is 20 - 512 = -492, and the next call starts at byte 21.
    if (used < got) file->Seek(used - got, platform::File::From::current);
  }
  // An empty line that ends in LF gives 0, and a last line without LF gives its length. So -1
  // means that nothing was left to return, and a caller's loop must test for a negative value, not
  // for 0.
  if (!lineEnded && text->empty()) return -1;
  return static_cast<int>(text->size());
}

}  // namespace

CMovDriver::CMovDriver(CService* service, CMessage* message)
    : WorkValue(0), LinkOk(0), TagChar(48), Service(service), Message(message) {}

CMovDriver::~CMovDriver() = default;

// ---------------------------------------------------------------- base bodies

int CMovDriver::RemoveMessage() { return 0; }
int CMovDriver::MarkMessageAsRead() { return 0; }
int CMovDriver::DoPutResult() { return 0; }
int CMovDriver::GetNextMessage() { return 0; }
int CMovDriver::PutMessage() { return 0; }
int CMovDriver::TestLiaison() { return 0; }
int CMovDriver::TestInstall() { return 0; }
int CMovDriver::CreeBp() { return 0; }
int CMovDriver::DetruitBp(std::string) { return 0; }
// The base ignores the list it is given and answers null, so callers must test the result before
// using it.
CorrespondentList* CMovDriver::DoGetCorrListGlobale(CorrespondentList*) { return nullptr; }
CorrespondentList* CMovDriver::DoGetCorrListLocale(CorrespondentList*) { return nullptr; }
int CMovDriver::ADERecipientInAdressBook(CCorrespondent*) { return 0; }
int CMovDriver::ADEListRecipientInAdressBook(CorrespondentList*) { return 0; }
std::string CMovDriver::GetDriverName() { return std::string(); }
int CMovDriver::FrwdTheMessage() { return 0; }
int CMovDriver::GetTheMessage() { return 0; }
int CMovDriver::GetMsgList() { return 0; }
int CMovDriver::PutTheMessage() { return 0; }
int CMovDriver::SetMsgField(int, const char*) { return 0; }
// Neither text is touched, so a caller sees its own earlier values unless a driver overrides this.
void CMovDriver::GetDateTime(std::string*, std::string*) {}
void CMovDriver::SetDateTime(std::string&, std::string&) {}
char CMovDriver::GetPriority() { return 0; }
void CMovDriver::SetPriority(char) {}
char CMovDriver::GetStatus() { return 0; }
void CMovDriver::SetStatus(char) {}

// ---------------------------------------------------------------- helpers

std::string* CMovDriver::GetOutPath() {
  return Service != nullptr ? Service->GetOutPath() : nullptr;
}

// The name is cleared first, so without a service the caller gets false and an empty name, not a
// stale one.
bool CMovDriver::MakeFileName(std::string& out, const std::string& ext) {
  out.clear();
  if (Service == nullptr) return false;
  // The leading :: is needed: inside the class the member functions of the same name hide the free
  // one.
  return ::MakeFileName(Service->OutPath, out, ext);
}

bool CMovDriver::MakeFileName(std::string& out, const std::string& ext, platform::File* file) {
  out.clear();
  if (Service == nullptr) return false;
  return ::MakeFileName(Service->OutPath, out, ext, file);
}

void CMovDriver::OemAnsiConvert(std::string* text) {
  if (text == nullptr) return;
  const OemDirection direction = DirectionOf(Service);
  if (direction != OemDirection::kNone) *text = Convert(direction, *text);
}

// Copies src to dst in blocks, converting each by the service's direction. The result is the
// number of source bytes read, which need not equal the size written if a conversion changes the
// length. Failure gives 0, and so does an empty source.
long CMovDriver::OemAnsiCopyFile(const std::string& src, const std::string& dst) {
  platform::File in;
  if (OpenRead(&in, src) != 0) return 0;
  platform::File out;
  if (OpenWrite(&out, dst) != 0) {
    in.Close();
    return 0;
  }
  // Kept for the deletion below, which happens after the file has been closed.
  const std::string written = out.Path();
  const OemDirection direction = DirectionOf(Service);
  char block[512];
  long total = 0;
  bool failed = false;
  for (;;) {
    long long got = in.Read(block, sizeof block);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got > 0 &&
        !out.Write(Convert(direction, std::string_view(block, static_cast<std::size_t>(got))))) {
      failed = true;
      break;
    }
    total += static_cast<long>(got);
    // A short block ends the copy: 1300 bytes arrive as 512, 512 and 276. A file of exactly 1024
    // bytes needs a third read that returns 0, which the got > 0 test keeps from being written.
    if (got < static_cast<long long>(sizeof block)) break;
  }
  in.Close();
  // A failing close counts as a failed copy too, so the total is returned only once the output has
  // closed without error.
  if (out.Close() != platform::FileCause::none) failed = true;
  if (failed) {
    platform::DeleteFile(written);
    return 0;
  }
  return total;
}

std::string CMovDriver::OemLineBytes(std::string_view line) {
  // The text is converted before CR LF is added, so the line end itself never goes through the
  // code-page conversion.
  std::string bytes = Convert(DirectionOf(Service), line);
  bytes.append("\r\n");
  return bytes;
}

bool CMovDriver::OemPutaline(std::string_view line, platform::File* file) {
  if (file == nullptr) return false;
  return file->Write(OemLineBytes(line));
}

int CMovDriver::OemReadaLine(platform::File* file, std::string* text) {
  // The returned length is counted before conversion. Empty lines and the -1 result skip the
  // conversion.
  int length = ReadLine(file, text, false);
  if (length > 0) OemAnsiConvert(text);
  return length;
}

int CMovDriver::CSReadaLine(platform::File* file, std::string* text) {
  // Unlike OemReadaLine, this converts nothing and drops control bytes, tabs (9) included, so
  // columns separated by tabs run together.
  return ReadLine(file, text, true);
}
