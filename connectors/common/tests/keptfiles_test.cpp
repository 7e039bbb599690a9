// The record of kept gateway files: what one object saves the next one
// knows, within a pass without reading the record again, and a new pass
// reads it as it is then.
#include "connectors/common/keptfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgkit/passjournal.h"
#include "testsupport/testsupport.h"

namespace {

using connectors::KeptFiles;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

platform::FileEntry Entry(const std::string& name, std::int64_t size, std::int64_t modified) {
  platform::FileEntry entry;
  entry.name = name;
  entry.size = size;
  entry.modified = modified;
  return entry;
}

TEST(KeptFiles, WhatIsSavedIsKnownInThePassAndANewPassReadsTheRecordAgain) {
  TempDir tmp;
  const std::string record = tmp.file("SMTPKEPT.DAT");
  const std::string out = tmp.path() + "/OUT/";
  const platform::FileEntry a = Entry("a.TMP", 10, 1000);
  const platform::FileEntry b = Entry("b.TMP", 20, 2000);
  {
    msgkit::PassJournal::LookScope pass;
    KeptFiles first(record);
    EXPECT_FALSE(first.IsKept(out + "a.TMP", a));
    first.Remember(out + "a.TMP", a);
    ASSERT_TRUE(first.Save());
    EXPECT_EQ(ReadFile(record), "10|1000|" + out + "a.TMP\r\n");
    KeptFiles second(record);
    EXPECT_TRUE(second.IsKept(out + "a.TMP", a));
    EXPECT_FALSE(second.IsKept(out + "a.TMP", Entry("a.TMP", 11, 1000))) << "a changed file";
    second.Forget(out, {b});
    second.Remember(out + "b.TMP", b);
    ASSERT_TRUE(second.Save());
    KeptFiles third(record);
    EXPECT_FALSE(third.IsKept(out + "a.TMP", a));
    EXPECT_TRUE(third.IsKept(out + "b.TMP", b));
  }
  // Between passes the record changed (an administrator's edit): the next
  // pass, and any use outside a pass, read it as it is.
  WriteFile(record, "10|1000|" + out + "a.TMP\r\n");
  {
    msgkit::PassJournal::LookScope pass;
    KeptFiles next(record);
    EXPECT_TRUE(next.IsKept(out + "a.TMP", a));
    EXPECT_FALSE(next.IsKept(out + "b.TMP", b));
  }
  std::filesystem::remove(record);
  KeptFiles outside(record);
  EXPECT_FALSE(outside.IsKept(out + "a.TMP", a));
}

}  // namespace
