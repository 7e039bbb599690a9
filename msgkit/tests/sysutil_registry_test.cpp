// Registry readers and writers, and the copy of a key tree, against the
// hive files of a private Windows directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgkit/sysutil_registry.h"
#include "platform/registry.h"
#include "testsupport/testsupport.h"

namespace {

using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;

// Gives each test a registry of its own by pointing WINDIR at a new temporary directory before the
// test body runs. Tests write through the SetReg functions and read back through the GetReg
// functions, and where the stored form matters they also open the key with platform::RegKey, so a
// mistake shared by writer and reader still shows. Writers and CopyRegTree answer 1 or 0; a reader
// that fails gives an empty string or 0. Two tests spoil a hive file on disk to make writing fail.
// windows_ must stay declared ahead of windir_, whose initializer uses it.
class RegistryHelpersTest : public ::testing::Test {
 protected:
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
};

TEST_F(RegistryHelpersTest, WrittenValuesReadBack) {
  const std::string key = "SOFTWARE\\Corvane\\Gateway";
  ASSERT_EQ(SetRegString(RegRoot::LocalMachine, key, "Path", "/opt/mgw"), 1);
  // An empty value name stands for the key's default value.
  ASSERT_EQ(SetRegString(RegRoot::LocalMachine, key, "", "default text"), 1);
  // Four different bytes, so a wrong byte order would show; the hive holds them as 04 03 02 01.
  ASSERT_EQ(SetRegDword(RegRoot::LocalMachine, key, "Gray Intensity", 0x01020304u), 1);
  const unsigned char bytes[] = {0, 1, 0xFF, 0x80};
  ASSERT_EQ(SetRegBinary(RegRoot::LocalMachine, key, "Blob", bytes, 4), 1);

  EXPECT_EQ(GetRegString(RegRoot::LocalMachine, key, "Path"), "/opt/mgw");
  EXPECT_EQ(GetRegString(RegRoot::LocalMachine, "software\\corvane\\GATEWAY", "path"),
            "/opt/mgw");
  EXPECT_EQ(GetRegString(RegRoot::LocalMachine, key, ""), "default text");
  EXPECT_EQ(GetRegDword(RegRoot::LocalMachine, key, "Gray Intensity"), 0x01020304u);

  // What the writers stored, as the hive holds it.
  RegKey opened;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, key, &opened), RegResult::Ok);
  platform::RegValue value;
  ASSERT_EQ(opened.QueryValue("Path", &value), RegResult::Ok);
  EXPECT_EQ(value.type, platform::kRegSz);
  // The stored string includes its closing zero byte: eight characters and the terminator make
  // nine.
  EXPECT_EQ(value.data, std::string("/opt/mgw\0", 9));
  ASSERT_EQ(opened.QueryValue("Gray Intensity", &value), RegResult::Ok);
  EXPECT_EQ(value.type, platform::kRegDword);
  EXPECT_EQ(value.data, std::string("\x04\x03\x02\x01", 4));
  ASSERT_EQ(opened.QueryValue("Blob", &value), RegResult::Ok);
  EXPECT_EQ(value.type, platform::kRegBinary);
  EXPECT_EQ(value.data, std::string("\0\x01\xFF\x80", 4));
}

TEST_F(RegistryHelpersTest, ReadersNeverCreateKeys) {
  EXPECT_EQ(GetRegString(RegRoot::CurrentUser, "Software\\Missing\\Key", "x"), "");
  EXPECT_EQ(GetRegDword(RegRoot::CurrentUser, "Software\\Missing\\Other", "x"), 0u);
  RegKey opened;
  // Opens the common parent of both paths, which would exist if either reader had created its key.
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Missing", &opened),
            RegResult::NotFound);
}

TEST_F(RegistryHelpersTest, ReadersGiveNothingForValuesTheyCannotHold) {
  const std::string key = "Software\\Test";
  // The limit counts the terminator: 127 characters and the zero byte make 128 and fit, while 128
  // characters make 129 and give an empty string rather than a shortened one.
  ASSERT_EQ(SetRegString(RegRoot::CurrentUser, key, "Fits", std::string(127, 'a')), 1);
  ASSERT_EQ(SetRegString(RegRoot::CurrentUser, key, "TooLong", std::string(128, 'a')), 1);
  ASSERT_EQ(SetRegDword(RegRoot::CurrentUser, key, "Number", 7), 1);
  // A binary value shorter than four bytes is read low byte first with the rest zero, so 34 12
  // gives 0x1234. The five bytes below do not fit and give 0, the same answer as for a missing
  // value.
  const unsigned char two[] = {0x34, 0x12};
  const unsigned char five[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(SetRegBinary(RegRoot::CurrentUser, key, "Two", two, 2), 1);
  ASSERT_EQ(SetRegBinary(RegRoot::CurrentUser, key, "Five", five, 5), 1);

  EXPECT_EQ(GetRegString(RegRoot::CurrentUser, key, "Fits"), std::string(127, 'a'));
  EXPECT_EQ(GetRegString(RegRoot::CurrentUser, key, "TooLong"), "");
  EXPECT_EQ(GetRegString(RegRoot::CurrentUser, key, "Number"), "");  // not a string
  EXPECT_EQ(GetRegString(RegRoot::CurrentUser, key, "Missing"), "");
  EXPECT_EQ(GetRegDword(RegRoot::CurrentUser, key, "Number"), 7u);
  EXPECT_EQ(GetRegDword(RegRoot::CurrentUser, key, "Two"), 0x1234u);
  EXPECT_EQ(GetRegDword(RegRoot::CurrentUser, key, "Five"), 0u);
  EXPECT_EQ(GetRegDword(RegRoot::CurrentUser, key, "Missing"), 0u);
}

TEST_F(RegistryHelpersTest, AStringIsWrittenUpToItsFirstNul) {
  ASSERT_EQ(SetRegString(RegRoot::CurrentUser, "K", "v", std::string("ab\0cd", 5)), 1);
  RegKey opened;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "K", &opened), RegResult::Ok);
  platform::RegValue value;
  ASSERT_EQ(opened.QueryValue("v", &value), RegResult::Ok);
  // Of the five characters given, "ab" and a terminator are stored; the zero byte in the middle
  // ends the string.
  EXPECT_EQ(value.data, std::string("ab\0", 3));
}

TEST_F(RegistryHelpersTest, AFailedWriteIsReported) {
  // A hive that cannot be parsed is never overwritten: the write fails.
  ASSERT_EQ(SetRegDword(RegRoot::CurrentUser, "Probe", "v", 1), 1);
  const std::string hive = windows_.path() + "/registry/HKCU.hive";
  // Spoiled only after a first write has succeeded, so the failures below come from the damaged
  // file and not from the set-up.
  testsupport::WriteFile(hive, "this is not a hive\n\x01\x02garbage");
  EXPECT_EQ(SetRegDword(RegRoot::CurrentUser, "Software\\X", "v", 1), 0);
  EXPECT_EQ(SetRegString(RegRoot::CurrentUser, "Software\\X", "v", "t"), 0);
  EXPECT_EQ(SetRegBinary(RegRoot::CurrentUser, "Software\\X", "v", "ab", 2), 0);
  // Uses the other root, whose hive is intact, so the null data pointer with a length of 2 is what
  // makes this call fail.
  EXPECT_EQ(SetRegBinary(RegRoot::LocalMachine, "Software\\X", "v", nullptr, 2), 0);
}

TEST_F(RegistryHelpersTest, CopyRegTreeReproducesTwoLevelsOfKeysAndValues) {
  const std::string source = "txtfile\\shell\\printto";
  ASSERT_EQ(SetRegString(RegRoot::ClassesRoot, source, "", "Print to"), 1);
  ASSERT_EQ(SetRegDword(RegRoot::ClassesRoot, source, "Flags", 5), 1);
  ASSERT_EQ(SetRegString(RegRoot::ClassesRoot, source + "\\command", "",
                         "notepad.exe /pt \"%1\" \"%2\""), 1);
  const unsigned char data[] = {9, 0, 8};
  // Writing to the deepest key directly leaves the copy two levels to descend, command and then
  // ddeexec.
  ASSERT_EQ(SetRegBinary(RegRoot::ClassesRoot, source + "\\command\\ddeexec", "Raw", data, 3), 1);
  ASSERT_EQ(SetRegString(RegRoot::ClassesRoot, source + "\\command\\ddeexec", "", "[print]"), 1);
  // The destination keeps what it holds.
  ASSERT_EQ(SetRegString(RegRoot::ClassesRoot, "txtfile\\shell\\FaxConvert", "Kept", "yes"), 1);

  ASSERT_EQ(CopyRegTree(RegRoot::ClassesRoot, source, RegRoot::ClassesRoot,
                        "txtfile\\shell\\FaxConvert", ""),
            1);
  const std::string dest = "txtfile\\shell\\FaxConvert";
  EXPECT_EQ(GetRegString(RegRoot::ClassesRoot, dest, ""), "Print to");
  EXPECT_EQ(GetRegDword(RegRoot::ClassesRoot, dest, "Flags"), 5u);
  // The copy merges into a key that already exists: a value the source lacks is left as it was.
  EXPECT_EQ(GetRegString(RegRoot::ClassesRoot, dest, "Kept"), "yes");
  EXPECT_EQ(GetRegString(RegRoot::ClassesRoot, dest + "\\command", ""),
            "notepad.exe /pt \"%1\" \"%2\"");
  EXPECT_EQ(GetRegString(RegRoot::ClassesRoot, dest + "\\command\\ddeexec", ""), "[print]");
  RegKey copied;
  ASSERT_EQ(RegKey::Open(RegRoot::ClassesRoot, dest + "\\command\\ddeexec", &copied),
            RegResult::Ok);
  platform::RegValue raw;
  // Read through RegKey, because the type has to survive as well as the bytes, including the zero
  // in the middle.
  ASSERT_EQ(copied.QueryValue("Raw", &raw), RegResult::Ok);
  EXPECT_EQ(raw.type, platform::kRegBinary);
  EXPECT_EQ(raw.data, std::string("\x09\x00\x08", 3));
  std::vector<std::string> names;
  ASSERT_EQ(copied.EnumSubKeys(&names), RegResult::Ok);
  // The copy has to stop where the source does, with nothing added below the deepest key.
  EXPECT_TRUE(names.empty());
}

TEST_F(RegistryHelpersTest, CopyRegTreeAcrossHivesWithAClass) {
  ASSERT_EQ(SetRegString(RegRoot::LocalMachine,
                         "SOFTWARE\\Microsoft\\Office\\8.0\\New User Settings\\Word\\Options",
                         "StartWhatIsNew", "1"), 1);
  // Source and destination lie under different roots, and the last argument becomes the class of
  // the destination key that the copy creates.
  ASSERT_EQ(CopyRegTree(RegRoot::LocalMachine,
                        "SOFTWARE\\Microsoft\\Office\\8.0\\New User Settings\\Word",
                        RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Word",
                        "Office"), 1);
  EXPECT_EQ(GetRegString(RegRoot::CurrentUser,
                         "Software\\Microsoft\\Office\\8.0\\Word\\Options", "StartWhatIsNew"),
            "1");
  RegKey created;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Word", &created),
            RegResult::Ok);
  std::string className;
  ASSERT_EQ(created.ClassName(&className), RegResult::Ok);
  EXPECT_EQ(className, "Office");
}

TEST_F(RegistryHelpersTest, CopyRegTreeOfAMissingSourceFailsAndCreatesNothing) {
  EXPECT_EQ(CopyRegTree(RegRoot::ClassesRoot, "nofile\\shell\\printto", RegRoot::ClassesRoot,
                        "nofile\\shell\\FaxConvert", ""),
            0);
  RegKey opened;
  // Opens the topmost key of the destination path, so even a partly created path would be noticed.
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "nofile", &opened), RegResult::NotFound);
}

}  // namespace

namespace {

TEST_F(RegistryHelpersTest, CopyRegTreeReportsADestinationItCannotWrite) {
  ASSERT_EQ(SetRegString(RegRoot::ClassesRoot, "txtfile\\shell\\print", "", "Print"), 1);
  ASSERT_EQ(SetRegDword(RegRoot::CurrentUser, "Probe", "v", 1), 1);
  // Only the destination's hive is spoiled. The source under ClassesRoot was written just before,
  // so the 0 reports the failed write and not a missing source.
  testsupport::WriteFile(windows_.path() + "/registry/HKCU.hive", "not a hive\n\x01garbage");
  EXPECT_EQ(CopyRegTree(RegRoot::ClassesRoot, "txtfile\\shell\\print", RegRoot::CurrentUser,
                        "Software\\Copy", ""),
            0);
}

}  // namespace
