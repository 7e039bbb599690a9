#include "router/mailpass.h"

#include <memory>
#include <string>

#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/mvia.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/profile.h"
#include "router/context.h"
#include "router/filtre.h"
#include "router/mailloop.h"
#include "router/mainhost.h"
#include "router/passhelpers.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"
#include "router/trafficlog.h"

namespace router {

namespace {

class MessageProcessorAdapter : public PassProcessor {
 public:
  void PrepareService(int fileTypeFilter, CService* service) override {
    processor_.PrepareService(fileTypeFilter, service);
  }
  int GetDriverIn(CMovDriver** driver, CService* service, CMessage* message) override {
    return processor_.GetDriverIn(driver, service, message);
  }
  int GetDriverOut(CMovDriver** driver, CService* service, CMessage* message) override {
    return processor_.GetDriverOut(driver, service, message);
  }
  int TraitementMessage(CListBoxActivity* list, CService* service, CMessage* message,
                        int mode) override {
    return processor_.TraitementMessage(list, service, message, mode);
  }
  int ProcessAccuseRecept(CListBoxActivity* list, CService* service,
                          CMessage* message) override {
    return processor_.ProcessAccuseRecept(list, service, message);
  }
  int EffaceItem(CMessage* message) override { return processor_.EffaceItem(message); }
  void EffaceFichierSauvagarde(CService* service) override {
    processor_.EffaceFichierSauvagarde(service);
  }

 private:
  CMessageProcessor processor_;
};

}  // namespace

std::unique_ptr<PassProcessor> MakeMessageProcessor() {
  return std::make_unique<MessageProcessorAdapter>();
}

}  // namespace router

namespace {

constexpr const char* kSeparator = "----------------------------------------";

}  // namespace

bool CListBoxTMail::HoldUndeliverable(CMessage* message, const std::string& why) {
  std::string held;
  std::string error;
  if (router::HoldMessage(message, &held, &error)) {
    TraceMailLine("CaptureMessage -> Message held : ", held);
    AddLogLine("Message held (" + why + "): " + held, 1, "");
    return true;
  } else {
    // The files stay where they are for the administrator: the message
    // that the pass destroys next must not delete its temporary ones.
    if (message)
      for (auto& file : message->Files)
        if (file) file->Temporary = 0;
    TraceMailLine("CaptureMessage -> Message not held : ", error);
    AddLogLine("Message could not be held (" + why + "), its files are kept: " + error,
               1, "");
    return false;
  }
}

void CListBoxTMail::ProcessService(CService& copy, CService* listed, int fileTypeFilter,
                                   int* cycleFlag, bool* reachedEnd) {
  *reachedEnd = false;
  AddLine(kSeparator, 1, "");
  TraceMailLine("CaptureMessage -> ---------------------New Service ---------------:");
  const std::string icon = ViaToStr(copy.ViaIn);

  if (copy.SvcValue10 == 0) {
    TraceMailLine("CaptureMessage -> service : ", copy.Description, " (Disable)");
    host_.ShowDriverBitmap(&copy, 1);
    AddLineIdText(33695, copy.Description, 1, icon);
    *reachedEnd = true;
    return;
  }
  copy.SvcText38.clear();
  host_.ShowDriverBitmap(&copy, 1);
  AddLineIdText(33691, copy.Description, 1, icon);
  TraceMailLine("CaptureMessage -> process service :", copy.ServiceName);
  TraceMailLine("CaptureMessage -> process service :", copy.Description);
  TraceMailLine("CaptureMessage -> Service In :", copy.InPath);
  TraceMailLine("CaptureMessage -> Service Out :", copy.OutPath);

  if (!CheckDatabase(listed)) {
    TraceMailLine("CaptureMessage -> dataBase1 not exists");
    AddLogLineId(61411, 1, "");
    return;
  }
  if (!CheckServiceDirectories(&copy)) {
    TraceMailLine("CaptureMessage -> Directory of service not exists");
    AddLineId(61502, 1, "");
    return;
  }

  auto message = std::make_unique<CMessage>();
  message->ClearMsg();
  std::unique_ptr<router::PassProcessor> processor;
  {
    std::lock_guard<std::mutex> lock(factoryMutex_);
    processor = factory_();
  }
  if (!processor) return;
  processor->PrepareService(fileTypeFilter, &copy);

  TraceMailValue("Capture Message -> ViaIn Service : ", copy.ViaIn);
  CMovDriver* rawIn = nullptr;
  if (!processor->GetDriverIn(&rawIn, &copy, message.get()) || !rawIn) {
    // No connector for this incoming code: skipped, message first.
    message.reset();
    return;
  }
  std::unique_ptr<CMovDriver> in(rawIn);

  if (in->TestLiaison() == 0) {
    TraceMailLine("CaptureMessage -> Service Test Liaison IN : FAILED");
    AddLogLineId(61525, 1, "");
    in.reset();
    message.reset();
    processor.reset();
    *reachedEnd = true;
    return;
  }
  // A mail that a killed pass had taken from its mail system but not
  // delivered comes first, exactly as if just fetched; it leaves the
  // journal only once delivered, held or returned.
  msgkit::PassJournal journal(copy);
  std::vector<std::string> journalProblems;
  int fetched = journal.TakeNext(message.get(), &journalProblems) ? 1 : 0;
  for (const std::string& problem : journalProblems) AddLogLine(problem, 1, "");
  if (fetched == 1) TraceMailLine("CaptureMessage -> Message taken up from the journal");
  if (fetched == 0) fetched = in->GetNextMessage();
  auto settled = [&journal, &message](bool done) {
    if (done) journal.Complete(message->JournalEntry);
  };
  if (fetched == 0) {
    TraceMailLine("CaptureMessage -> NO messages for this service");
    AddLineId(33692, 1, "");
    in.reset();
    message.reset();
    processor.reset();
    *reachedEnd = true;
    return;
  }
  TraceMailLine("CaptureMessage -> Message in process for this service");
  if (fetched != 1) AddLogLineId(static_cast<unsigned>(fetched), 1, "");
  TraceMailMessage(*message);
  in.reset();
  *cycleFlag = 1;

  if (!processor->TraitementMessage(this, &copy, message.get(), 0)) {
    TraceMailLine("CaptureMessage -> Message Treatment : FAILED");
    // The message is already taken from its mail system: keep it rather
    // than drop it without a word.
    settled(HoldUndeliverable(message.get(), "treatment failed"));
    processor->EffaceFichierSauvagarde(&copy);
    processor.reset();
    message.reset();
    return;
  }
  if (copy.ServiceName != "emission") AddLineId(61456, 1, "");

  TraceMailValue("Capture Message -> ViaOut Service : ", copy.ViaOut);
  CMovDriver* rawOut = nullptr;
  std::unique_ptr<CMovDriver> out;
  if (processor->GetDriverOut(&rawOut, &copy, message.get()) && rawOut) out.reset(rawOut);

  if (!out) {
    TraceMailLine("CaptureMessage -> Service Test Liaison OUT : FAILED");
    settled(HoldUndeliverable(message.get(),
                              "no connector for mail system " + ViaToStr(copy.ViaOut)));
    processor->EffaceFichierSauvagarde(&copy);
  } else if (out->TestLiaison() == 0) {
    TraceMailLine("CaptureMessage -> Service Test Liaison OUT : FAILED");
    // A delivering link that is down (a short outage) must not destroy
    // the message: it is kept whole for the administrator.
    settled(HoldUndeliverable(message.get(), "delivering link down"));
    processor->EffaceFichierSauvagarde(&copy);
  } else {
    TraceMailMessage(*message);
    if (message->Sender.CoverSheet.empty()) message->Sender.CoverSheet = "specify";
    const int put = out->PutMessage();
    if (put == 1) {
      TraceMailLine("CaptureMessage -> Service Put Message : OK");
      LogFaxStatus(message.get(), &copy);
      if (message->Status == 3) {
        TraceMailLine("CaptureMessage -> activation TFAX");
        WakeFaxSide();
      }
      // The fetched source first, then the journal entry: a kill between
      // them replays the entry, whose delivery finds its earlier result.
      processor->EffaceFichierSauvagarde(&copy);
      settled(true);
    } else {
      TraceMailLine("CaptureMessage -> Service Put Message : FAILED");
      if (message->Status == 0) message->Status = 2;
      if (put != 0) AddLogLineId(static_cast<unsigned>(put), 1, "");
      AddLogLineId(33693, 1, "");
      // Only a message for the fax server gets a receipt back to its
      // origin; any other, or one whose receipt could not go, is kept.
      const bool receiptFollows = copy.ViaOut == CMessageProcessor::FaxServerType();
      const int receipt = processor->ProcessAccuseRecept(this, &copy, message.get());
      TraceMailLine("CaptureMessage -> FileItem of Message destroy ");
      if (receiptFollows && receipt) {
        settled(true);
        processor->EffaceItem(message.get());
      } else {
        settled(HoldUndeliverable(message.get(), receiptFollows
                                                     ? "receipt could not be returned"
                                                     : "delivery failed"));
      }
      processor->EffaceFichierSauvagarde(&copy);
    }
    MiseAJourCompteur(copy.ServiceName, message.get());
  }
  out.reset();

  if (router::SharedState().trafficLog.load() == 1) {
    TraceMailLine("CaptureMessage -> Write Log File");
    WriteTrafficLog(copy, *message);
  }
  processor.reset();
  message.reset();
  *reachedEnd = true;
}

void CListBoxTMail::CaptureMessage() {
  router::SideState& mail = router::MailSideState();
  TraceMailLine("CaptureMessage -> Start message process");
  // The service directories found are looked at once in this pass.
  struct PassDirectories {
    CListBoxTMail& list;
    explicit PassDirectories(CListBoxTMail& owner) : list(owner) {
      list.passDirectories_.clear();
      list.inPass_ = true;
    }
    ~PassDirectories() {
      list.inPass_ = false;
      list.passDirectories_.clear();
    }
  } passDirectories(*this);
  // The pass journal is looked at for others' changes once in this pass.
  msgkit::PassJournal::LookScope journalScope;
  mail.offline = 0;
  host_.EnableClose(0);

  CFiltre filter;
  if (!filter.LoadFiltre("")) {
    TraceMailLine("CaptureMessage -> Load SYSTEM FAX File : FAILED");
    AddLogLineId(33607, 1, "");
    return;
  }
  const std::string banner =
      GetString(61511) + " starting - Version " + kProgramVersion;
  if (mail.environmentOk.load() == 0) {
    TraceMailLine("CaptureMessage -> Ini : NONOK");
    AddLogLine(banner, 1, "");
    AddLineId(33687, 1, "");
    KillTimers();
    return;
  }
  int first = 1;
  if (mail.firstPass.compare_exchange_strong(first, 0)) {
    AddLogLine(banner, 1, "");
    AddLineId(33688, 1, "");
    AddLine("", 0, "");
    AddLineId(33689, 1, "");
  }
  ReloadRequest = 1;
  TraceMailLine("CaptureMessage -> ValideDate");
  if (!ValideDate()) {
    AddLineId(61223, 1, "");
    return;
  }

  // Settings are read at every use; within one message each settings file
  // is checked for changes once.  The scope is renewed after each service
  // that handled a message, so the end-of-service checks and the next
  // message see the files as they are then, and at each cycle that does
  // not follow such a renewal directly (a cycle after one that handled no
  // message), so that cycling without messages still sees changes.
  platform::ProfileReadScope settingsScope;
  bool renewedAfterMessage = true;  // as good as renewed: the scope is new
  int cycleFlag = 1;
  while (cycleFlag == 1 && mail.offline.load() == 0) {
    cycleFlag = 0;
    int reload = 1;
    if (ReloadRequest.compare_exchange_strong(reload, 0)) {
      if (!ServiceList.LoadService(router::DataDirectory() + "SERVMAIL.DAT")) {
        TraceMailLine("CaptureMessage -> Load Service File : FAILED");
        AddLineId(33690, 1, "");
        return;
      }
      if (ServiceList.GetCount() == 0) {
        TraceMailLine("CaptureMessage -> Load Service File : EMPTY");
        AddLogLineId(61469, 1, "");
        AddLineId(61470, 1, "");
        router::SetEmailPageShown(true);
        return;
      }
      AddTwoServiceInList();
    }

    if (!renewedAfterMessage) settingsScope.Renew();
    renewedAfterMessage = false;
    CService copy;
    for (auto& listed : ServiceList.Services) {
      copy = listed.get();
      bool reachedEnd = false;
      int fetched = 0;
      ProcessService(copy, listed.get(), filter.FileTypeFilter, &fetched, &reachedEnd);
      if (fetched == 1) {
        cycleFlag = 1;
        settingsScope.Renew();
        renewedAfterMessage = true;
      }
      if (!reachedEnd) continue;
      if (GetIniInt("General", "ConfigChanged", 0, "") == 1) {
        SetIniString("General", "ConfigChanged", "0", router::DriverIniPath());
        ReloadRequest = 1;
        host_.RequestFaxConfigReload();
      }
      if (GetIniInt("General", "ComOnline", 1, "") == 0) mail.offline = 1;
      if (mail.offline.load() == 1 || ReloadRequest.load() == 1) {
        TraceMailLine("CaptureMessage -> Communication stopped OR Configuration modified");
        cycleFlag = 1;
        break;
      }
    }
    TraceMailLine("CaptureMessage -> Service Termined");
    if (router::SharedState().continuousCycling.load() == 1 && mail.offline.load() == 0)
      cycleFlag = 1;
  }
  AddLineId(33696, 1, "");
  host_.ShowDriverBitmap(nullptr, 0);
  TraceMailLine("CaptureMessage ->  End capture, wait for next call");
  TraceMailLine("CaptureMessage -> -------------------------------------:");
}
