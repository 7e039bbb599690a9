// viamsm: CViamsm, the driver of the MS Mail connector (libmsmlink.so,
// mail-system code 2, driver tag "MSM").
//
// The connector never touches the post office files: every exchange goes
// through the MS Mail gateway programs, named by PIF files in the program
// directory (connectors::RunGatewayProgram), and the text files they read
// and write in the service's work directory (OutPath):
//   MSGET.PIF / MSGETF.PIF  export the next message for the gateway into
//                           <name>.out, errors into <name>.err
//   MSCRE.PIF / MSCREF.PIF  create (-c) or remove (-e) the gateway's
//                           network/post office, or add a list of fax
//                           addresses (-li, a .ade list file)
//   MSPUT.PIF               deliver an import file (<8 capitals>.MSM),
//                           errors into errput.msm
//   IMPORT.PIF, IMPPROFS.PIF, IMPMHS.PIF
//                           export an address list into <work file>.out
// The programs get their files by the relative work directory ("rel": the
// work directory after the current directory as ".<rest>", else the work
// directory upper-cased) and the post office by its drive letter.
//
// Command lines.  Every line is built as the gateway programs' command
// line and measured: a line of 128 characters or more is not started (DOS
// would cut it).  The password never stands in an argument: "*" takes its
// place and the program finds the value in its environment,
// MSMAIL_PASSWORD.  The line is measured with the real password.
//
// Fetching.  A fetch reserves a new exchange name (<name>.out created
// empty, so that no other driver draws it), runs the fetch program and
// reads <name>.out (GetTheMessage).  A message read is made durable in the
// pass journal with its export as source, and only then is the export
// removed; an export that cannot be read or handed over is kept as
// <name>.RTY and read first by the next fetch.
//
// Delivering.  PutTheMessage writes the import file in memory (every
// length counted over the bytes written, the TEXT count included), then
// converts and writes it whole, runs MSPUT and judges errput.msm.  The
// delivery is noted in the pass journal before MSPUT and committed after
// it, so a replayed message is never put twice.
//
// Address lists.  The readers always run their program (a stale .out is
// removed first) and read its lines; the writer puts 42-byte records in
// <work file>.ade, rejects over-long addresses into adelog.err and runs
// MSCRE -li.
//
// A driver is used by one thread; it borrows its service and message.
#pragma once

#include <string>
#include <vector>

#include "msgkit/movdriver.h"

class CViamsm : public CMovDriver {
 public:
  CViamsm(CService* service, CMessage* message);
  ~CViamsm() override;

  int RemoveMessage() override { return 0; }
  int MarkMessageAsRead() override { return 0; }
  int DoPutResult() override { return 0; }
  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;
  int TestInstall() override;
  int CreeBp() override;
  int DetruitBp(std::string name) override;
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;
  int ADERecipientInAdressBook(CCorrespondent*) override { return 1; }
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;
  // String 5002.
  std::string GetDriverName() override;

  // ---- gateway programs ----
  // One program start: the command line as the programs get it (password
  // shown as "*"), its length with the real password, and the arguments.
  struct Command {
    std::string pif;
    std::string text;
    std::size_t length = 0;
    std::vector<std::string> arguments;
  };
  enum class CommandKind {
    kFetch, kCreate, kRemove, kPut, kListLocal, kListGlobal, kListProfs, kListMhs, kAddList
  };
  // The command line of `kind`; `name` is the exchange name of a fetch,
  // the name to remove, the import path of a put, or the "<network>/<post
  // office>" of an address list to add.
  Command BuildCommand(CommandKind kind, const std::string& name) const;
  // Starts the command: 0 (line of 128 or more, nothing started), -1 (the
  // program could not be started: beep), 1 (it ended).
  int RunCommand(const Command& command, bool limited);
  // The relative work directory of the process ("" before the first
  // driver with a service).
  static const std::string& RelativeWorkDirectory();
  // Computes rel from the current directory and a work directory.
  static std::string MakeRelative(const std::string& currentDirectory,
                                  const std::string& workDirectory);
  // A name handed to a program inside an argument: not empty, not an
  // option, no blank or control byte.
  static bool SafeName(const std::string& name);
  // Forgets the process's rel (tests).
  static void ResetProcessState();

  // ---- reading ----
  // Reads the exported message file into Message: 1, or 0 when it or the
  // text file cannot be opened.
  using CMovDriver::GetTheMessage;
  int GetTheMessage(const std::string& path);
  void SetHeaderLineList(const std::string& text);
  int IsHeaderLine(int k) const;
  using CMovDriver::SetDateTime;
  void SetDateTime(const std::string& date, const std::string& time);
  void ReadPriority(const std::string& value);
  void SetFileItem(const std::string& group);
  // The value of `key` in a group text (see the .cpp); "" when missing.
  static std::string GroupValue(const std::string& group, const std::string& key,
                                bool* found = nullptr);

  // ---- writing ----
  // Writes the import file of `message`, runs MSPUT and judges its error
  // file: 1 delivered, else 0.
  using CMovDriver::PutTheMessage;
  int PutTheMessage(CMessage* message);
  // The import file's text (before the code-page conversion).
  std::string MakeImportFile(CMessage* message);
  static std::string GetAddressType(const std::string& network);
  static std::string GetTypeCode(const std::string& word);
  static std::string StripAddressType(const std::string& network);
  std::string GetRecipientName(const std::string& text, CCorrespondent* recipient);
  // Item 8: the P1 and P2 groups of the recipients with their EXT lines.
  std::string PutRecipientGroups(CMessage* message);
  static std::string MakeShortName(const std::string& name, const std::string& path);
  // The header block (before the text) and its number of lines; sets the
  // message's date and time texts.
  int MakeHeaderBlock(CMessage* message, std::string* block);
  static void AppendRecipientLines(CMessage* message, int copyType, const std::string& label,
                                   std::string* block);
  static std::string WritePriority(const CMessage& message);
  // The sender's short name (at most 10 characters) of its text 3.
  static std::string SenderShortName(const std::string& text3);
  // Forgets the short date format read from WIN.INI (tests).
  static void ResetShortDate();

  // ---- address lists ----
  // Reads <work file>.out (the global form takes the PROFS and MHS
  // markers and sleeps 5 ms every twenty lines); null when it cannot be
  // opened.
  CorrespondentList* DoGetCorrList(CorrespondentList* list, bool global);

  // ---- address forms ----
  int SetCorrespondent(CCorrespondent* address, const std::string& group, int length,
                       int copyType);
  void SplitFaxLines(CCorrespondent* address);
  void SplitName(CCorrespondent* address);
  void FormatAliasName(CCorrespondent* address);

  // Members in declaration order.
  int AliasFlag;
  int MicrosoftFax;
  int LastNameFirst;
  int HeaderLines[50];
  int HeaderLast;
  int HeaderAll;

 private:
  std::string DriverIni() const;
  int MsMail(const char* key, int fallback) const;
  int NoRemove() const;
  std::string WorkDirectory() const;
  // Reads <work file>.err after a program: 1 empty, 0 missing or not
  // empty (or holding "102" in its first 258 bytes when accept102).
  int JudgeErrorFile(bool accept102);
  bool HandOver(const std::string& exportPath);
  // Runs the list program(s) and reads <work file>.out.
  CorrespondentList* RunList(CorrespondentList* list, bool global);

  bool releaseDrive_ = false;
  // Text kept between a span's first and last lines.
  std::string spanPrefix_;
  bool spanOpen_ = false;
  bool CutSpans(std::string& line);
};
