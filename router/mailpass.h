// mailpass: what one mail-side pass (CListBoxTMail::CaptureMessage,
// router/mailloop.h) asks of the message processor, as one small
// interface, so that the pass runs the real CMessageProcessor in the
// program and scripted connectors in tests.
//
//   list.SetProcessorFactory([] { return router::MakeMessageProcessor(); });
//
// PassProcessor has exactly the processor operations the pass calls, with
// CMessageProcessor's contracts (router/processor.h): PrepareService,
// GetDriverIn / GetDriverOut (1 with a new driver that the caller owns and
// deletes before the message and the service, 0 none), TraitementMessage
// (0 treatment failed), ProcessAccuseRecept (1 nothing to do or receipt
// delivered, 0 failed), EffaceItem, EffaceFichierSauvagarde.
// MakeMessageProcessor() returns one that forwards every call to a new
// CMessageProcessor; the pass makes one per service and cycle, in its
// worker thread, and destroys it on every path.
//
// Nothing here throws.
#pragma once

#include <functional>
#include <memory>

class CService;
class CMessage;
class CMovDriver;
class CListBoxActivity;

namespace router {

class PassProcessor {
 public:
  virtual ~PassProcessor() = default;
  virtual void PrepareService(int fileTypeFilter, CService* service) = 0;
  virtual int GetDriverIn(CMovDriver** driver, CService* service,
                          CMessage* message) = 0;
  virtual int GetDriverOut(CMovDriver** driver, CService* service,
                           CMessage* message) = 0;
  virtual int TraitementMessage(CListBoxActivity* list, CService* service,
                                CMessage* message, int mode) = 0;
  virtual int ProcessAccuseRecept(CListBoxActivity* list, CService* service,
                                  CMessage* message) = 0;
  virtual int EffaceItem(CMessage* message) = 0;
  virtual void EffaceFichierSauvagarde(CService* service) = 0;
};

using PassProcessorFactory = std::function<std::unique_ptr<PassProcessor>()>;

std::unique_ptr<PassProcessor> MakeMessageProcessor();

}  // namespace router
