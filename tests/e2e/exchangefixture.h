// The Exchange road's end-to-end fixture: a temporary install tree with
// an Exchange service in SERVMAIL.DAT (codes 10 and 23), the Exchange
// stand-in (organisation ACME, site LONDON, mailbox JSMITH, its fax
// gateway service writing into the gateway path's OUT/), and the fax
// server stand-in's tree with the fax user JANE.  RunOnce runs the built
// mgw-mailpass for one pass (--once) with the built connectors of the
// program directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "msgkit/service.h"
#include "outside/exchange/exchsite.h"
#include "outside/faxserver/standin_tree.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace e2e {

class ExchangeRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char* dir : {"install/DATA", "install/MG", "windows", "faxserver", "faxout",
                            "faxin", "submit", "files"})
      fs::create_directories(root_.file(dir));
    faxserver::TreeOptions tree;
    tree.root = root_.file("faxserver");
    tree.users = {"JANE"};
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + table, Install(table));
    testsupport::WriteFile(Install("DATA/Driver.ini"),
                           "[General]\r\nPollingSec=1\r\nFileLog=0\r\n" +
                               FaxSideIni(root_, layout_.iniPath, "Api=0\r\n"));

    BuildSite("2000");
    fs::permissions(Gateway("OUT"), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);

    CListService list;
    auto* service = new CService;
    service->ServiceName = "emission";
    service->Description = "Exchange ACME";
    service->ViaIn = MVIA_EXCHANGE;
    service->ViaOut = MVIA_FAXSERVER;
    service->GatewayPath = Gateway();
    service->TypeExtension = "TMP";
    service->InPath = Install("MG/");
    service->OutPath = Install("MG/");
    service->Organisation = "ACME";
    service->Site = "LONDON";
    list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  // The Exchange organisation ACME with John Smith's mailbox in LONDON;
  // its gateway service is of the Exchange version given.
  void BuildSite(const std::string& version) {
    exchange::SiteOptions site;
    site.root = root_.file("exchange");
    site.gatewayPath = Gateway();
    site.mailboxes = {{"LONDON", "JSMITH", "John", "Smith"}};
    site.version = version;
    std::string error;
    ASSERT_TRUE(exchange::ExchangeSite::Build(site, &error)) << error;
    ASSERT_TRUE(site_.Load(&error)) << error;
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string Gateway(const std::string& name = "") const { return root_.file("gateway/" + name); }
  std::string JaneOut(const std::string& name = "") const {
    return layout_.UserArea("JANE") + "C-OUT/" + name;
  }
  // The gateway files waiting in OUT/ (Version.dat aside).
  std::vector<std::string> Waiting() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Gateway("OUT")))
      if (entry.path().filename() != "Version.dat") names.push_back(entry.path().filename());
    return names;
  }

  // John Smith's fax to Sales at `number`, with the given option lines and
  // attachments.
  void SendFax(const std::string& subject,
               const std::vector<std::pair<std::string, std::string>>& options,
               const std::vector<std::string>& files = {}, const std::string& number = "0123456") {
    exchange::FaxSubmission fax;
    fax.from = "JSMITH";
    fax.to = {"FAX:Sales~" + number + "/DN=Sales"};
    fax.subject = subject;
    fax.text = "Dear Sales\r\n";
    fax.files = files;
    fax.options = options;
    std::string error;
    ASSERT_TRUE(site_.Send(fax, nullptr, &error)) << error;
  }

  std::string RunOnce() {
    return RunMailPassOnce(
        Install(), root_.file("run.out"),
        {{"WINDIR", root_.file("windows")},
         {"CRVXINIT", std::filesystem::path(layout_.iniPath).parent_path().string()}});
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
  exchange::ExchangeSite site_{root_.file("exchange")};
};

}  // namespace e2e
