// A Notes installation for the upgrade's tests: a Windows directory with
// NOTES.INI, a Notes data directory with the organisation's two templates
// (built by the stand-in from listings), a working directory holding the
// gateway's templates and help file as the build made them, and the built
// libnnotes.so loaded by absolute path.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "testsupport/testsupport.h"
#include "tools/nmigrat/notesdesign.h"

class UpgradeFixture : public ::testing::Test {
 protected:
  UpgradeFixture() : windows_("WINDIR", tmp_.file("windows")) {}

  void SetUp() override {
    for (const char* dir : {"windows", "data", "work"})
      std::filesystem::create_directories(tmp_.file(dir));
    WriteNotesIni("");
    ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
    std::filesystem::copy(std::string(MGW_BIN_DIR) + "/enu", tmp_.file("work/enu"),
                          std::filesystem::copy_options::recursive);
    Standin({"template", tmp_.file("data/pubnames.ntf"),
             std::string(MGW_TEST_DATA_DIR) + "/pubnames.txt"});
    Standin({"template", tmp_.file("data/mail46.ntf"),
             std::string(MGW_TEST_DATA_DIR) + "/mail46.txt"});
    std::string error;
    ASSERT_TRUE(notes_.LoadFrom(std::string(MGW_BIN_DIR) + "/libnnotes.so", &error)) << error;
  }
  void TearDown() override { platform::SetCurrentClock(nullptr); }

  void WriteNotesIni(const std::string& more) {
    testsupport::WriteFile(tmp_.file("windows/NOTES.INI"),
                           "[Notes]\nDirectory=" + tmp_.file("data") +
                               "\nUserName=CN=Admin/O=Acme\n" + more);
  }
  void Standin(std::vector<std::string> args) {
    args.insert(args.begin(), MGW_NOTES_STANDIN);
    // The child is waited for in real time.
    platform::SetCurrentClock(nullptr);
    int code = -1;
    std::string error;
    const auto status = platform::RunHidden(args, platform::ProcessOptions{}, 10000, &code, &error);
    platform::SetCurrentClock(&clock_);
    ASSERT_TRUE(status == platform::WaitStatus::Exited && code == 0) << args[1] << " " << error;
  }
  // Open handles of the library (every database closed again: 0).
  int OpenHandles() {
    auto fn = library_.IsOpen() ? library_.Function<int (*)()>("NotesOpenHandles") : nullptr;
    if (!fn) {
      library_.Open(std::string(MGW_BIN_DIR) + "/libnnotes.so");
      fn = library_.Function<int (*)()>("NotesOpenHandles");
    }
    return fn ? fn() : -1;
  }
  // The design notes of a database titled `name`, counted by listing it.
  int CountNamed(const std::string& database, const std::string& name) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(database)) {
      if (entry.path().extension() != ".NOTE") continue;
      const std::string text = testsupport::ReadFile(entry.path().string());
      if (text.find("Item=$Title|" + name + "\n") != std::string::npos) ++count;
    }
    return count;
  }
  int CountNotes(const std::string& database) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(database))
      if (entry.path().extension() == ".NOTE") ++count;
    return count;
  }

  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
  platform::FakeClock clock_;
  nmigrat::CNotesDesign notes_;
  platform::Library library_;
};
