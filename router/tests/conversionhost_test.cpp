// The real conversion host: the "FaxConvert" verb found through the HKCR
// hive, its start results, and a real program closed and killed with its
// process group.
#include "router/convertwnd.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/registry.h"
#include "router/tests/routertest.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

class ConversionHostTest : public routertest::RouterTest {
 protected:
  void Register(const std::string& ext, const std::string& cls, const std::string& command) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, ext, &key), RegResult::Ok);
    ASSERT_EQ(key.SetString("", cls), RegResult::Ok);
    if (command.empty()) return;
    ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, cls + "\\shell\\FaxConvert\\command", &key),
              RegResult::Ok);
    ASSERT_EQ(key.SetString("", command), RegResult::Ok);
  }
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = install_.path() + "/" + name;
    testsupport::WriteFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
  }
};

TEST_F(ConversionHostTest, StartResults) {
  router::SystemConversionHost host;
  const std::string doc = install_.path() + "/a.odt";
  testsupport::WriteFile(doc, "x");
  // No verb registered.
  EXPECT_EQ(host.StartVerb(doc), 31);
  Register(".odt", "Test.Document", "");
  EXPECT_EQ(host.StartVerb(doc), 31);
  // A verb whose program is missing, then a missing document.
  Register(".odt", "Test.Document", "\"" + install_.path() + "/none\" \"%1\"");
  EXPECT_EQ(host.StartVerb(doc), 2);
  Register(".odt", "Test.Document", "\"" + Script("ok", "exit 0\n") + "\" \"%1\"");
  EXPECT_EQ(host.StartVerb(install_.path() + "/missing.odt"), 2);
  EXPECT_EQ(host.StartVerb(doc), router::kStartedResult);
  EXPECT_TRUE(host.ProcessKnown());
  std::string command;
  EXPECT_TRUE(router::FaxConvertCommand("/x/y.odt", &command));
  EXPECT_FALSE(router::FaxConvertCommand("/x/y", &command));
}

TEST_F(ConversionHostTest, CloseAndKillEndTheGroup) {
  // The program starts a child in its group and sleeps; SIGTERM ends it.
  Register(".odt", "Test.Document",
           "\"" + Script("sleeper", "sleep 30 &\nwait\n") + "\" \"%1\"");
  const std::string doc = install_.path() + "/a.odt";
  testsupport::WriteFile(doc, "x");
  {
    router::SystemConversionHost host;
    ASSERT_EQ(host.StartVerb(doc), router::kStartedResult);
    EXPECT_TRUE(host.IsAlive());
    host.Close();
    for (int i = 0; i < 200 && host.IsAlive(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(host.IsAlive());
  }
  {
    // Ignoring SIGTERM: only the kill ends it, once, and the group is gone.
    Register(".odt", "Test.Document",
             "\"" + Script("stubborn", "trap '' TERM\nsleep 30 &\nwait\n") + "\" \"%1\"");
    router::SystemConversionHost host;
    ASSERT_EQ(host.StartVerb(doc), router::kStartedResult);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Close();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(host.IsAlive());
    host.Kill();
    EXPECT_FALSE(host.ProcessKnown());
    host.Kill();  // a second kill finds nothing
    EXPECT_FALSE(host.IsAlive());
  }
}

}  // namespace
