// The fax side end to end: mgw32 runs headless over an install laid out
// from the program directory, with the document classes registered as the
// applications' installers would (imaging-standin register-apps), the
// gateway's "FaxConvert" verbs registered from its installed applications,
// and the fax server stand-in running.  A mail whose attachments need
// rendering goes through the conversion queue, is printed by LibreOffice
// and Ghostscript through the rendering printer, and reaches the fax
// server as 1728-pixel G3 pages; a mail whose attachment no application
// converts comes back to its sender.
#include <gtest/gtest.h>
#include <signal.h>
#include <tiffio.h>

#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "msgkit/service.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/process.h"
#include "router/catalogue.h"
#include "router/context.h"
#include "router/filtre.h"
#include "router/installedapps.h"
#include "router/listservice.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct TiffPages {
  int pages = 0;
  std::vector<int> widths;
  std::vector<int> compressions;
};

TiffPages ReadTiff(const std::string& path) {
  TiffPages result;
  TIFF* tiff = TIFFOpen(path.c_str(), "r");
  if (!tiff) return result;
  do {
    uint32_t width = 0;
    uint16_t compression = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
    result.widths.push_back(static_cast<int>(width));
    result.compressions.push_back(compression);
    ++result.pages;
  } while (TIFFReadDirectory(tiff));
  TIFFClose(tiff);
  return result;
}

class FaxRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"windows", "smtp/OUT", "smtp/IN", "faxout", "faxin", "logs"})
      fs::create_directories(Out(dir));
    fs::create_directories(Out("runtime"));
    fs::permissions(Out("runtime"), fs::perms::owner_all);
    fs::copy(MGW_BIN_DIR, Out("bin"),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(Bin("DATA"));
    fs::create_directories(Bin("MG"));

    faxserver::TreeOptions tree;
    tree.root = Out("faxserver");
    tree.users = {"JANE"};
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;

    WriteFile(Out("MAILLIST.TXT"),
              "[USER]\r\nCorvName: JANE\r\nEmailname: smtp:jane@example.org\r\n");
    WriteFile(Bin("DATA/Driver.ini"),
              "[General]\r\nPollingSec=1\r\nFileLog=1\r\n"
              "[Corvane]\r\nDirectory=" + Out("faxserver") + "\r\nIniPath=" + layout_.iniPath +
                  "\r\nPathFaxout=" + Out("faxout") + "\r\nPathFaxin=" + Out("faxin") +
                  "\r\nPathMaillist=" + Out("MAILLIST.TXT") +
                  "\r\nApi=1\r\n[VidavadOza]\r\nViaOut=23\r\n");
    auto* smtp = new CService;
    smtp->ServiceName = "emission";
    smtp->Description = "SMTP gateway";
    smtp->ViaIn = MVIA_SMTP;
    smtp->ViaOut = MVIA_FAXSERVER;
    smtp->GatewayPath = Out("smtp/");
    smtp->InPath = Bin("MG/");
    smtp->OutPath = Bin("MG/");
    smtp->TypeExtension = "TMP";
    CListService services;
    services.AddServiceList(smtp);
    ASSERT_EQ(services.SaveService(Bin("DATA/SERVMAIL.DAT")), 1);
    ASSERT_EQ(CFiltre().SaveFiltre(Bin("DATA")), 1);
  }

  void TearDown() override {
    for (platform::Process* process : {&gateway_, &standIn_}) {
      if (!process->started()) continue;
      ::kill(process->pid(), SIGTERM);
      int code = -1;
      if (process->Wait(60000, &code) != platform::WaitStatus::Exited) process->Terminate(1000);
      process->Release();
    }
  }

  std::string Out(const std::string& name) const { return root_.file(name); }
  std::string Bin(const std::string& name) const { return Out("bin/" + name); }
  std::string JaneOut(const std::string& name = "") const {
    return layout_.UserArea("JANE") + "C-OUT/" + name;
  }

  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"WINDIR", Out("windows")},
            {"CRVXINIT", fs::path(layout_.iniPath).parent_path().string()},
            {"XDG_RUNTIME_DIR", Out("runtime")},
            {"QT_QPA_PLATFORM", "offscreen"}};
  }

  // The installed applications: every shipped definition in CFGAPP.DAT;
  // with `verbs`, the document classes of the applications on PATH and
  // the gateway's print verbs over them in the install's HKCR hive.
  void InstallApplications(bool verbs) {
    ::setenv("WINDIR", Out("windows").c_str(), 1);
    router::SetInstallDirectory(Bin(""));
    CListRegInstalles definitions;
    definitions.LoadCatalogue("");
    CListeAppli store;
    ASSERT_EQ(store.LoadApplications(), 1);
    for (std::size_t i = 0; i < definitions.Catalogue.size(); ++i)
      if (definitions.LoadDefinition(static_cast<int>(i)))
        store.AddApplication(definitions, static_cast<int>(i));
    ASSERT_GE(store.Applications().size(), 3u);
    ASSERT_EQ(store.SaveApplications(), 1);
    if (!verbs) return;
    int code = -1;
    std::string error;
    platform::ProcessOptions options;
    options.environment = Environment();
    ASSERT_EQ(platform::RunHidden({"/bin/sh", "-c", "exec \"$0\" register-apps \"$1\" > \"$2\" 2>&1",
                                   Bin("imaging-standin"), Bin(""), Out("logs/register.log")},
                                  options, 60000, &code, &error),
              platform::WaitStatus::Exited)
        << error;
    ASSERT_EQ(code, 0) << ReadFile(Out("logs/register.log"));
    ASSERT_EQ(store.RegisterPrintVerbs(), 1);
  }

  void Start(const std::vector<std::string>& argv, const std::string& log,
             platform::Process* process) {
    std::vector<std::string> shell = {"/bin/sh", "-c",
                                      "log=$1; shift; exec \"$0\" \"$@\" > \"$log\" 2>&1",
                                      argv[0], log};
    shell.insert(shell.end(), argv.begin() + 1, argv.end());
    platform::ProcessOptions options;
    options.environment = Environment();
    options.workingDirectory = Out("");
    std::string error;
    ASSERT_TRUE(platform::Process::Start(shell, options, process, &error)) << error;
  }

  // Waits up to `seconds` for `done`, while both programs run.
  bool Within(int seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      if ((gateway_.started() && !gateway_.IsRunning()) ||
          (standIn_.started() && !standIn_.IsRunning()))
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  }

  void StartPrograms() {
    Start({Bin("faxserver-standin"), "run", Out("faxserver"), "--poll", "200", "--results",
           Out("faxout")},
          Out("logs/faxserver.log"), &standIn_);
    ASSERT_TRUE(Within(60, [&] {
      return ReadFile(Out("logs/faxserver.log")).find("running") != std::string::npos;
    }));
    Start({Bin("mgw32")}, Out("logs/gateway.log"), &gateway_);
  }

  void DropMail(const std::string& name, const std::vector<std::string>& attachments) {
    std::string header =
        "FROM:jane@example.org\nTO:John Smith <0123456@fax.example.org>\nSUBJECT:Fax road\n"
        "BEGIN BODY\n<<" + name + ".txt>>\nEND BODY\n";
    if (!attachments.empty()) {
      header += "BEGIN ATTACH\n";
      for (const std::string& attachment : attachments) header += "<<Doc:" + attachment + ">>\n";
      header += "END ATTACH\n";
    }
    WriteFile(Out("smtp/OUT/" + name + ".txt"), "Dear John,\n\nthe documents follow.\n");
    WriteFile(Out("smtp/OUT/" + name + ".TMP"), header);
  }

  std::string Logs() const {
    return "-- gateway --\n" + ReadFile(Out("logs/gateway.log")) + "\n-- fax server --\n" +
           ReadFile(Out("logs/faxserver.log"));
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
  platform::Process standIn_;
  platform::Process gateway_;
};

// QPdfWriter and QTextDocumentWriter need a GUI application object.
void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "e2e_faxroad_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication application(argc, argv);
}

// A two-page PDF, drawn by Qt.
void WritePdf(const std::string& path) {
  EnsureGuiApplication();
  QPdfWriter pdf(QString::fromStdString(path));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setResolution(150);
  QPainter painter(&pdf);
  painter.setFont(QFont("Sans", 20));
  painter.drawText(200, 300, "First page of the price list");
  pdf.newPage();
  painter.drawText(200, 300, "Second page of the price list");
  painter.end();
}

// A one-page OpenDocument text.
void WriteOdt(const std::string& path) {
  EnsureGuiApplication();
  QTextDocument document;
  document.setPlainText("Dear John,\n\nplease find our offer below.\n\nJane");
  QTextDocumentWriter writer(QString::fromStdString(path), "odf");
  ASSERT_TRUE(writer.write(&document));
}

TEST_F(FaxRoad, DocumentsAreRenderedToFaxPages) {
  InstallApplications(true);
  WritePdf(Out("smtp/OUT/prices.pdf"));
  WriteOdt(Out("smtp/OUT/offer.odt"));
  StartPrograms();
  DropMail("render", {"offer.odt", "prices.pdf"});

  std::string message;
  ASSERT_TRUE(Within(240, [&] {
    const std::string list = ReadFile(JaneOut("MSGDIR.CTL"));
    const std::size_t at = list.find("\r\nFile: ");
    if (at == std::string::npos) return false;
    message = list.substr(at + 8, list.find_first_of(".\r", at + 8) - at - 8);
    const std::string control = ReadFile(JaneOut(message + ".CTL"));
    return control.find("SentOK:") != std::string::npos ||
           control.find("SentEr:") != std::string::npos;
  })) << Logs();
  // The fax server holds the message's page copies beside its control
  // file (~MAILnnn.001, ...): one page of the letter, two of the PDF.
  std::vector<std::string> pages;
  for (const auto& entry : fs::directory_iterator(JaneOut())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(message + ".", 0) == 0 && name.size() == message.size() + 4 &&
        std::isdigit(static_cast<unsigned char>(name.back())))
      pages.push_back(entry.path().string());
  }
  std::sort(pages.begin(), pages.end());
  ASSERT_EQ(pages.size(), 3u) << Logs();
  for (const std::string& page : pages) {
    const TiffPages tiff = ReadTiff(page);
    ASSERT_EQ(tiff.pages, 1) << page;
    EXPECT_EQ(tiff.widths[0], 1728) << page;
    EXPECT_EQ(tiff.compressions[0], COMPRESSION_CCITTFAX3) << page;
  }
  // The fax list's lines and every page's progress. Activity lines reach
  // the log a moment after they happen, so the log is read until they are
  // all there.
  const char* const expected[] = {"Conversion in progress for: offer.odt",
                                  "Conversion in progress for: prices.pdf",
                                  "Processing the Message OK .", "page 2, 100 %"};
  std::string lines;
  Within(10, [&] {
    lines = ReadFile(Out("logs/gateway.log"));
    for (const char* line : expected)
      if (lines.find(line) == std::string::npos) return false;
    return true;
  });
  for (const char* line : expected)
    EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
  // Nothing came back to the sender.
  EXPECT_TRUE(fs::is_empty(Out("smtp/IN"))) << Logs();
}

TEST_F(FaxRoad, AttachmentWithoutApplicationComesBackToTheSender) {
  // The applications are installed, but no document class or print verb
  // is registered: the document cannot be printed.
  InstallApplications(false);
  WriteOdt(Out("smtp/OUT/offer.odt"));
  StartPrograms();
  DropMail("unconvertible", {"offer.odt"});
  // The receipt's gateway file is renamed in last, complete.
  std::string receipt;
  ASSERT_TRUE(Within(240, [&] {
    for (const auto& entry : fs::directory_iterator(Out("smtp/IN")))
      if (entry.path().extension() == ".TMP") receipt = ReadFile(entry.path().string());
    return !receipt.empty();
  })) << Logs();
  for (const char* text : {"TO:<jane@example.org>", "rejected: conversion failed",
                           "The attachments could not be converted to fax pages.offer.odt",
                           "Original Fax Subject : Fax road", "<<offer.odt:"})
    EXPECT_NE(receipt.find(text), std::string::npos) << text << "\n" << receipt;
  EXPECT_TRUE(Within(10, [&] {
    return ReadFile(Out("logs/gateway.log")).find("Unable to convert.") != std::string::npos;
  })) << Logs();
  // Nothing reached the fax server.
  EXPECT_FALSE(fs::exists(JaneOut("MSGDIR.CTL")) &&
               ReadFile(JaneOut("MSGDIR.CTL")).find("File: ") != std::string::npos);
}

}  // namespace
