// The Notes connector's tests against the Notes library stand-in: a server
// Hub/Acme (directory hub) with the gateway's mail file fax.nsf, the address
// book names.nsf, the router mailbox mail.box and Jane Doe's mail file
// mail/jane.nsf; the service reads fax.nsf and writes into mail.box.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "connectors/ntslink/vianot.h"
#include "msgkit/alarme.h"
#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "outside/notes/notestore.h"
#include "platform/dirs.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "testsupport/testsupport.h"

class NotesFixture : public ::testing::Test {
 protected:
  NotesFixture() : windows_("WINDIR", tmp_.file("windows")), alerts_(&sink_) {}

  void SetUp() override {
    platform::SetProgramDirectory(MGW_BIN_DIR);
    for (const char* dir : {"MG", "DATA", "windows", "hub/mail", "local", "files"})
      std::filesystem::create_directories(tmp_.file(dir));
    WriteNotesIni("TCPIP, LAN0");
    Standin({"create", tmp_.file("hub/fax.nsf"), "Fax gateway"});
    Standin({"create", tmp_.file("hub/names.nsf"), "Acme's Address Book"});
    Standin({"create", tmp_.file("hub/mail.box"), "Mail router mailbox"});
    Standin({"create", tmp_.file("hub/mail/jane.nsf"), "Jane Doe"});
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), "[Notes]\r\n");
    platform::FlushProfileCache();
    service.ServiceName = "reception";
    service.ViaOut = MVIA_FAXSERVER;
    service.SvcText25 = "CN=Hub/O=Acme";
    service.SvcText24 = "FAX.NSF";
    service.MailDomain = "FAX";
    service.SvcText10 = "Standard";
    service.SvcText38 = "sender cover";
    service.OutPath = tmp_.file("MG") + "/";
    service.ServiceDir = tmp_.file("DATA") + "/";
    msgkit::SetWorkDirectories({tmp_.file("MG")});
  }
  void TearDown() override {
    msgkit::SetWorkDirectories({});
    platform::SetProgramDirectory("");
  }

  void WriteNotesIni(const std::string& ports, const std::string& more = "") {
    testsupport::WriteFile(tmp_.file("windows/NOTES.INI"),
                           "[Notes]\nDirectory=" + tmp_.file("local") + "\nPorts=" + ports +
                               "\nDomain=Acme\nMailServer=CN=Hub/O=Acme\n" + more +
                               "[Servers]\nhub/acme=" + tmp_.file("hub") + "\n");
  }
  // Adds [Faults] lines to NOTES.INI.
  void Faults(const std::string& lines) { WriteNotesIni("TCPIP", "[Faults]\n" + lines + "\n"); }

  void Standin(std::vector<std::string> args) {
    args.insert(args.begin(), MGW_NOTES_STANDIN);
    int code = -1;
    std::string error;
    const auto status = platform::RunHidden(args, platform::ProcessOptions{}, 10000, &code, &error);
    ASSERT_TRUE(status == platform::WaitStatus::Exited && code == 0) << args[1] << error;
  }

  void SetDriverIni(const std::string& text) {
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), text);
    platform::FlushProfileCache();
  }

  // The notes of a database of the hub.
  std::vector<notesstandin::Note> Notes(const std::string& database) {
    return notesstandin::LoadNotes(tmp_.file("hub/" + database));
  }

  // Handles the stand-in holds open (the library the connector loaded).
  int OpenHandles() {
    platform::Library library;
    if (!library.Open(platform::JoinPath(MGW_BIN_DIR, "libnnotes.so"))) return -1;
    auto count = library.Function<int (*)()>("NotesOpenHandles");
    return count ? count() : -1;
  }

  // A work file of the service's directory holding `text`.
  std::string WorkFile(const std::string& name, const std::string& text) {
    const std::string path = tmp_.file("MG/" + name);
    testsupport::WriteFile(path, text);
    return path;
  }

  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
  msgkit::RecordingAlertSink sink_;
  msgkit::ScopedAlertSink alerts_;
  CService service;
};
