// The stand-in's consumer of the connector's submit directory.
#include "outside/faxserver/submitconsumer.h"

#include "crmail/crmail.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "platform/fs.h"

namespace faxserver {

std::string SubmitUser(const std::string& submit) {
  // The fax-server connector writes "USER:" among the first message's
  // option lines, right after "%%[MESSAGE]"; a line before it is taken too.
  // The search ends at the first addressee or the next section.
  crmail::MemoryReader in(submit);
  std::string line;
  bool inMessage = false;
  while (crmail::ReadTextLine(in, &line)) {
    if (crmail::BeginsNoCase(line, "%%[")) {
      if (inMessage || !crmail::BeginsNoCase(line, "%%[MESSAGE]")) break;
      inMessage = true;
      continue;
    }
    if (inMessage && crmail::BeginsNoCase(line, "TO:")) break;
    if (crmail::BeginsNoCase(line, "USER:")) {
      auto value = crmail::ValueOf(line);
      return value ? crmail::UpperCase(crmail::NextWord(*value).text) : std::string();
    }
  }
  return std::string();
}

SubmitConsumer::SubmitConsumer(std::string directory)
    : directory_(crmail::WithTrailingSlash(std::move(directory))) {}

int SubmitConsumer::Step() {
  int taken = 0;
  for (const std::string& name : crmail::ScanFiles(directory_, "*.SUB")) {
    const std::string path = directory_ + name;
    std::string submit;
    {
      // The writer holds the file exclusively until it is complete.
      auto file = crmail::OpenShared(0, path, "r+b");
      if (!file || !file->ReadAll(&submit)) continue;
      file->Close();
    }
    SubmitRecord record;
    record.file = name;
    record.user = SubmitUser(submit);
    record.result = crmail::UNKNOWN_USER;
    if (crmail::CheckUserName(record.user.c_str()) == crmail::UserNameCheck::ok) {
      CrxSession* session = nullptr;
      record.result = CrxAPIInit(&session, record.user.c_str(), 0, nullptr);
      if (record.result == 0) {
        char message[16] = {};
        record.result = CrxSendSubmitFile(session, path.c_str(), "MAIL", message);
        if (record.result == 0) record.message = message;
        CrxAPIClosedown(session);
      }
    }
    if (record.result == 0) {
      platform::DeleteFile(path);
    } else {
      std::string failed = path.substr(0, path.size() - 4) + ".ERR";
      platform::DeleteFile(failed);
      platform::RenameFile(path, failed);
    }
    log_.push_back(record);
    ++taken;
  }
  return taken;
}

}  // namespace faxserver
