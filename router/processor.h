// processor: CMessageProcessor, the object through which the mail side of
// the router handles one message of one service: it prepares the service,
// builds the connector drivers that fetch and deliver (the connector
// factory), chooses and runs the message's treatment, and carries the
// treatments and the recipient, address, file and report helpers they
// share.
//
//   CMessageProcessor processor;
//   processor.PrepareService(filter.FileTypeFilter, &service);
//   CMovDriver* in = nullptr;
//   if (!processor.GetDriverIn(&in, &service, &message)) ...  // no driver
//   int got = in->GetNextMessage();
//   delete in;                                   // before message, service
//   if (got && processor.TraitementMessage(list, &service, &message, 0)) {
//     CMovDriver* out = nullptr;
//     if (processor.GetDriverOut(&out, &service, &message)) { ...; delete out; }
//   }
//
// Connector factory.  A mail-system code picks one connector library of the
// program directory, opened through msgkit's one connector loader
// (msgkit/connectorloader.h):
//   1 libccmlink.so   2 libmsmlink.so   3 libntslink.so   4 libgwlink.so
//   10 libexclink.so  14 libapilink.so  15 libmsglink.so  23 libsrvlink.so
//   27 libsmtplink.so
// Every other code (MHS 5, the cleared-address code 7, ...) has none.
// Before the driver is built the service's ServiceDir becomes the data
// directory and its OemMode the connector's: 2 (OEM to Windows) when the
// MS Mail, Notes or GroupWise connector fetches, 1 (Windows to OEM) when
// one of them delivers, 0 otherwise; for MS Mail the service's MailVersion
// becomes the version that PrepareService read.  After construction
// TypeExtension becomes "TRO" (code 14 fetching), "$CP" (code 15 fetching)
// or "$CV" (code 15 delivering), so the connector's constructor still sees
// the old text and its GetNextMessage / PutMessage the new one.
// GetDriverIn / GetDriverOut return 1 with the new driver in *driverOut, or
// 0 when the code has no connector, its library is missing or holds no
// creation entry, or the entry builds no driver; *driverOut is then left
// as it was, and for a code without connector OemMode and TypeExtension
// too.  A missing library is written to the mail trace.
//
// Ownership.  The caller owns the driver and deletes it (virtual
// destructor) before the message and the service; the factory keeps no
// reference to either.  The connector library stays loaded for the rest
// of the process (drivers may outlive any one processor).
//
// TraitementMessage (list, service, message, mode) -> 1 the message goes
// on to the delivering driver, 0 its treatment failed (the pass drops it).
// A service whose ViaOut is 14 passes every message on untreated (1); mode
// -1 does too.  Mode 0 is chosen from the service: 1 when ViaOut is the fax
// server type, then 5 for the name "reception", 6 for "cptrendu", 7 for
// "cptrenduconversion" (exact names, case counts; later tests win).  Modes
// 1 to 7 run ProcessEmissionFax, ProcessEmissionDti, ProcessEmissionPag,
// ProcessEmissionAslerDti, ProcessReceptionFax, ProcessStatusBack and
// ProcessStatusBackForTFax and return their result; any other mode gives
// 0 and is written to the mail trace.
//
// Members that take an activity list accept null (no activity lines then).
// Texts pass by value or const reference; a pointer argument names a text
// the member writes.  Results are ints as the callers test them; nothing
// here throws.
//
// Threads: a processor belongs to the thread that made it (the mail pass's
// worker).  The MS Mail version that PrepareService sets is process-wide
// and written only by the mail pass.  The configuration interface's user
// import may build its own processor in the main thread for
// FormatAdressCorr, which touches no shared state.
#pragma once

#include <string>

class CService;
class CMessage;
class CMovDriver;
class CCorrespondent;
class CFileItem;
class CListBoxActivity;

namespace platform {
class File;
}

class CMessageProcessor {
 public:
  CMessageProcessor();
  virtual ~CMessageProcessor();
  CMessageProcessor(const CMessageProcessor&) = delete;
  CMessageProcessor& operator=(const CMessageProcessor&) = delete;

  // The fax server type: router::FaxServerCode() once start-up has set it,
  // 23 before that.
  static int FaxServerType();

  // ---- Service preparation, connector factory, dispatch ----

  // OutPath := install directory + "MG/", ServiceDir := data directory;
  // the process-wide MS Mail version := "3.00", or, for a service whose
  // ViaIn is 2, Driver.ini [MsMail] Version when it is not empty.  The
  // file-type filter setting is not used.
  void PrepareService(int fileTypeFilter, CService* service);
  // Builds the fetching driver for the service's ViaIn (see the top).
  int GetDriverIn(CMovDriver** driverOut, CService* service, CMessage* message);
  // Builds the delivering driver for the service's ViaOut (see the top).
  int GetDriverOut(CMovDriver** driverOut, CService* service,
                   CMessage* message);
  // Chooses and runs the message's treatment (see the top).
  int TraitementMessage(CListBoxActivity* list, CService* service,
                        CMessage* message, int mode);

  // ---- Treatments ----

  // A mail message to be faxed: checks files and recipients, rejects or
  // marks it for the fax server (Status 0) or for rendering (Status 3,
  // ViaOut 15); applies deferred sending and the cover settings.  1 the
  // message goes on (a rejection goes back to its origin, ViaOut = ViaIn,
  // Status 2); 0 FILTRE.DAT cannot be read or a rejection's notice could
  // not be built (the pass drops the message).  Extensions are the whole
  // last extension of the file name, compared as whole words.
  int ProcessEmissionFax(CListBoxActivity* list, CService* service,
                         CMessage* message);
  // Trace "ProcessEmissionDti : Begin"; 1.
  int ProcessEmissionDti(CListBoxActivity* list, CService* service,
                         CMessage* message);
  // Trace "ProcessEmissionPag : Begin"; 1.
  int ProcessEmissionPag(CListBoxActivity* list, CService* service,
                         CMessage* message);
  // Trace "ProcessEmissionAslerDti : Begin"; 1.
  int ProcessEmissionAslerDti(CListBoxActivity* list, CService* service,
                              CMessage* message);
  // A received fax turned into a mail message for its recipients; 1 ready,
  // 0 failed.
  int ProcessReceptionFax(CListBoxActivity* list, CService* service,
                          CMessage* message);
  // A fax result (or a failed rendering, "$...") turned into a mail message
  // for its sender; 1 processed, 0 failed.
  int ProcessStatusBack(CListBoxActivity* list, CService* service,
                        CMessage* message);
  // A message returned by the fax side: takes over the first mail service
  // of the sender's mail system with its codes exchanged, then runs
  // ProcessStatusBack; 0 when no mail service matches or a step failed.
  // The pass's copy keeps its own SvcText33 across the take-over: it names
  // the conversion queue's claimed record of this message, which the pass
  // deletes at the end of the cycle (otherwise the record would be handed
  // out once more after the next start).
  int ProcessStatusBackForTFax(CListBoxActivity* list, CService* service,
                               CMessage* message);
  // Builds a delivery receipt inside a rejected message; 1 built, 0 the
  // report file could not be added.
  int ProcessAccuseReception(CListBoxActivity* list, CService* service,
                             CMessage* message);
  // After a failed delivery to the fax server: builds the receipt and
  // delivers it at once through the connector of the message's origin;
  // 1 nothing to do or delivered, 0 failed.
  int ProcessAccuseRecept(CListBoxActivity* list, CService* service,
                          CMessage* message);
  // Sets the message's Priority from [AR] DisplayPriority (incoming 0) or
  // [Incoming] DisplayPriority (incoming 1); default 1, outside 0..5 is 1.
  void DisplayPriority(CMessage* message, int incoming);

  // ---- Deferred sending ----

  // Turns "keyword date-time" in the Subject into the message's DateTime
  // and removes it from the Subject.
  void MessageDiffer(CService* service, CMessage* message);

  // ---- Recipient, address and message-item helpers ----

  // Replaces every occurrence of `search` in *target by `replacement`
  // ("???" when empty).
  void RemplacePar(std::string* target, const std::string& search,
                   const std::string& replacement);
  // Gives each file the Name under which mail shows it ("Fax1.txt", ...); 1.
  int RenomePage(CMessage* message);
  // Builds the correspondent's Address from Name, Domain, Network,
  // PostOffice.
  void FormatAdressCorr(CCorrespondent* address);
  // Activity lines for the fax recipients; changes nothing.
  void CheckRecipientRout(CListBoxActivity* list, CService* service,
                          CMessage* message);
  // Removes the recipients that are not fax recipients.
  void EpureRecipientNotViaFax(CMessage* message);
  // Rejects a message without recipient ("0290") or whose only recipient
  // has no digit ("0291"); normalises dial numbers.  1 checked, 0 rejected.
  int VerifPhoneNumber(CListBoxActivity* list, CService* service,
                       CMessage* message);
  // Adds the service's default recipients for received faxes; 1.
  int PutDefaultRecipient(CListBoxActivity* list, CService* service,
                          CMessage* message);
  // Splits the Address into the parts of the service's outgoing mail
  // system; 1, or 0 for an unusable GroupWise address.
  int FormatRecipient(CService* service, CCorrespondent* address);
  // Default recipient `number` (1 to 3) into *out when switched on, else
  // empty; another number leaves *out unchanged.
  void GetDefaultRecipient(CService* service, int number, std::string* out);
  // Writes the receipt report into a new text file at the head of Files;
  // 1 written, 0 failed.
  int PutNewItemMessage(CService* service, CMessage* message,
                        const std::string& text1, const std::string& text2);
  // Writes the report of `kind` (0 sent, 1 rejected, 2 received,
  // 3 preview) into a new text file at the head of Files; 1 written,
  // 0 failed.
  int PutNewItemExtendedMessage(CService* service, CMessage* message,
                                const std::string& text, int kind);
  // Empties the sender's address texts; Via 7, AddressType 1, CopyType 0.
  void ClearSender(CMessage* message);
  // Makes a copy of the sender the only recipient; 1.
  int PutSenderMessage(CListBoxActivity* list, CMessage* message);
  // Deletes every recipient.
  void ClearRecipient(CMessage* message);
  // EffaceItem, then deletes every file item; 1.
  int ClearFileItems(CMessage* message);
  // Deletes every file of the message from disk (the items stay); 1 all
  // deleted, 0 one could not be.
  int EffaceItem(CMessage* message);
  // Deletes the record file named by the service's SvcText33.
  void EffaceFichierSauvagarde(CService* service);
  // The mail name of a file item by its type; 1 named, 0 failed.  No path
  // of the system calls it.
  int PutFileNameItem(CFileItem* item);
  // The address prefix text of a mail-system code ("Fax:" for 23).  No
  // path of the system calls it.
  std::string CatchVia(int via);

  // ---- First text line to cover page, names, activity lines ----

  // Removes a cover-page reference (".cas", ".ocp") from the first line of
  // the first text file, and a trailing footer line.
  void KillFistLine(CService* service, CMessage* message);
  // *out := directory + eight random capitals + "." + extension, a name
  // not yet present.
  void MakeFileName(const std::string& directory, std::string* out,
                    const std::string& extension);
  // Plain activity line (string id + text); nothing when the list is null
  // or its last line was a logged one.
  void ShowLineIdText(CListBoxActivity* list, int id, const std::string& text,
                      int withTime, const std::string& icon);
  // Plain activity line (string id); same rule as ShowLineIdText.
  void ShowLineId(CListBoxActivity* list, int id, int withTime,
                  const std::string& icon);
  // Logged activity line (string id + text); nothing when the list is null.
  void LogLineIdText(CListBoxActivity* list, int id, const std::string& text,
                     int withTime, const std::string& icon);
  // Logged activity line (string id); nothing when the list is null.
  void LogLineId(CListBoxActivity* list, int id, int withTime,
                 const std::string& icon);

  // ---- Delivery reports (each leaves its text in ReportText) ----

  // Sent report (kind 0) with the message table entry's item text.
  void BuildSentReport(CService* service, CMessage* message,
                       const std::string& itemText);
  // Rejected report (kind 1) with the item text.
  void BuildRejectedReport(CService* service, CMessage* message,
                           const std::string& itemText);
  // Received report (kind 2) with the item text.
  void BuildReceivedReport(CService* service, CMessage* message,
                           const std::string& itemText);
  // Preview report (kind 3).
  void BuildPreviewReport(CService* service, CMessage* message);
  // Receipt report (kind 1) with the status and extra texts.
  void BuildReceiptReport(CService* service, CMessage* message,
                          const std::string& statusText,
                          const std::string& extraText);

  // ---- Header, CPTEXT and RTF cover-sheet builders (no caller) ----

  // Appends the mail header text to *out; the header builder's result.
  int GetHeader(std::string* out, CService* service, CMessage* message);
  // Builds the recipient list text and traces it.
  void PutListRecipient(CService* service, CMessage* message);
  // 1 for a rejected message (Status 2), else FormatCptextMessage.
  int MakeCptextFormat(CService* service, CMessage* message);
  // Cuts the text body into CPTEXT pages with footers; 1 done or nothing
  // to do, 0 failed.
  int FormatCptextMessage(CService* service, CMessage* message);
  // Footer of a CPTEXT page ([Pelmor] Footer image; for ViaOut 23 it is
  // RajouteQuelquechoseDansFichier2), after `lines` empty lines.
  void RajouteQuelquechoseDansFichier(CService* service, platform::File* file,
                                      int lines);
  // The [Corvane] Signature line; `lines` is not used.
  void RajouteQuelquechoseDansFichier2(CService* service,
                                       platform::File* file, int lines);
  // The [VirudEru] Footer line (SvcText31 first), after `lines` empty lines.
  void RajouteQuelquechoseDansFichier3(CService* service,
                                       platform::File* file, int lines);
  // One RTF cover sheet per recipient from the sender's template; 1 made,
  // 0 otherwise.
  int MakeRtfCoverPage(CMessage* message);

  // The text of the last report built; empty at construction.
  std::string ReportText;

 private:
  // The message-table entry found for a result's status text: `code` is
  // the first four characters when they are in the table, else the whole
  // text; with the subject template and item text of that entry, or of the
  // "StatusNonOk" entry (its item then followed by a blank and the whole
  // status text) when neither is.  `who` names the caller in the traces.
  struct StatusEntry {
    std::string code;
    std::string subject;
    std::string item;
  };
  StatusEntry LookupStatusEntry(const std::string& statusText,
                                const std::string& who);
  // The fax server becomes the message's sender (only its Address for an
  // MS Mail service), with CoverSheet "specify".
  void SetFaxServerSender(CService* service, CMessage* message,
                          const std::string& who);

  // What the last rejection by VerifPhoneNumber got from
  // ProcessAccuseReception (1 the notice was built, 0 it was not), so that
  // ProcessEmissionFax drops a message whose notice could not be built
  // instead of passing it on.
  int recipientNoticeResult_ = 1;
};
