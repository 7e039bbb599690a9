/*
 * Checks the registry functions, which keep each root key in a hive file of its own below the
 * Windows directory. The fixture points WINDIR at a temporary directory, and the tests build keys
 * there with MustCreate and work on them through RegKey handles. Results are checked by return
 * code, by the bytes of the hive file, or with a child program that opens the same hives in
 * another process. A handle shows the present state of its key, not the state when it was opened,
 * so a change by another handle, thread or process is seen at the next call.
 */
#include "platform/registry.h"

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "testsupport/testsupport.h"

namespace {

using platform::CopyKeyTree;
using platform::RegKey;
using platform::RegResult;
using platform::RegRoot;
using platform::RegValue;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The child program. With regget it writes the type and data of one value to a file; with regset
// it stores a series of numbered values.
const std::string kChild = MGW_TEST_CHILD;

// googletest builds a new fixture object for each test, so each one starts with its own directory
// and no hives.
class Registry : public ::testing::Test {
 protected:
  // Must stay ahead of windir_: members are initialised in the order of declaration, and windir_
  // takes its path from this one.
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};

  std::string HiveFile(const char* name) const { return windows_.file("registry/") + name; }

  // Records a failure but lets the test go on. ASSERT cannot be used here, because it returns
  // without a value and this function must return a RegKey.
  RegKey MustCreate(RegRoot root, const std::string& path) {
    RegKey key;
    EXPECT_EQ(RegKey::Create(root, path, &key), RegResult::Ok) << path;
    return key;
  }

  // Runs the child program and returns its exit code.
  int RunChild(std::vector<std::string> args) {
    args.insert(args.begin(), kChild);
    // Starts at -1, so that a run which sets no exit code is not taken for success.
    int code = -1;
    std::string error;
    EXPECT_EQ(platform::RunHidden(args, {}, 30000, &code, &error), platform::WaitStatus::Exited)
        << error;
    return code;
  }
};

// Each byte value once, so whatever the hive format has to escape, such as NUL, line ends and
// quotes, is covered. The counter is an int because an unsigned char could never reach 256 and the
// loop would not end.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes;
}

// Nine values are checked in three ways: as raw type and bytes here, as a fresh process sees them,
// and through the typed readers. The results are matched by index, so the table must keep the
// order of the writes below.
TEST_F(Registry, ValuesOfEveryTypeRoundTripThroughTheHiveFileIntoAnotherProcess) {
  const std::string awkward = "line1\r\nline2 %41 \"q\" [x] \\ \t\x80\x9F\xFF end";
  // The data column holds the stored form: strings end with a NUL, and 0xDEADBEEF lies lowest byte
  // first as EF BE AD DE. A list has a NUL after each item and one more at the end, so List takes
  // 4 + 10 + 4 + 1 = 19 bytes. Lengths are given because the literals contain NULs.
  struct Case {
    std::string name;
    std::uint32_t type;
    std::string data;
  } cases[] = {
      {"", platform::kRegSz, std::string("default text\0", 13)},
      {"Text", platform::kRegSz, awkward + '\0'},
      {"Expand", platform::kRegExpandSz, std::string("%WINDIR%\\x\0", 11)},
      {"Number", platform::kRegDword, std::string("\xEF\xBE\xAD\xDE", 4)},
      {"List", platform::kRegMultiSz, std::string("one\0two words\0\xE9t\xE9\0\0", 19)},
      {"UserInitials", platform::kRegBinary, std::string("M\0G\0W\0" "3\0" "2\0\0\0", 12)},
      {"Every byte", platform::kRegBinary, AllBytes()},
      {"Empty", platform::kRegBinary, ""},
      {"odd \"name\" [with] \\ % =", 11, "raw"},
  };
  {
    // The block ends the writing handle, so everything after it is read through a newly opened
    // one.
    RegKey key = MustCreate(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Common");
    ASSERT_EQ(key.SetString("", "default text"), RegResult::Ok);
    ASSERT_EQ(key.SetString("Text", awkward), RegResult::Ok);
    ASSERT_EQ(key.SetString("Expand", "%WINDIR%\\x", platform::kRegExpandSz), RegResult::Ok);
    ASSERT_EQ(key.SetDword("Number", 0xDEADBEEFu), RegResult::Ok);
    ASSERT_EQ(key.SetMultiString("List", {"one", "two words", "\xE9t\xE9"}), RegResult::Ok);
    // The literal is split before each digit, since \0 followed directly by 3 would be read as the
    // single octal escape \03.
    ASSERT_EQ(key.SetBinary("UserInitials", std::string("M\0G\0W\0" "3\0" "2\0\0\0", 12)),
              RegResult::Ok);
    ASSERT_EQ(key.SetBinary("Every byte", AllBytes()), RegResult::Ok);
    ASSERT_EQ(key.SetBinary("Empty", ""), RegResult::Ok);
    // SetValue stores type and bytes as given: no NUL is added to "raw", and 11 is kept although
    // no typed setter is used for it.
    ASSERT_EQ(key.SetValue("odd \"name\" [with] \\ % =", 11, "raw"), RegResult::Ok);
  }
  // The stored bytes, in this process and in a fresh one.
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Common", &key),
            RegResult::Ok);
  std::vector<RegValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegResult::Ok);
  ASSERT_EQ(values.size(), std::size(cases));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(values[i].name, c.name);
    EXPECT_EQ(values[i].type, c.type) << c.name;
    EXPECT_EQ(values[i].data, c.data) << c.name;
    std::string out = windows_.file("value" + std::to_string(i));
    ASSERT_EQ(RunChild({"regget", "HKCU", "Software\\Microsoft\\Office\\8.0\\Common", c.name, out}), 0)
        << c.name;
    // The child writes the type as a decimal number, a newline and then the raw data, including
    // any closing NUL.
    EXPECT_EQ(ReadFile(out), std::to_string(c.type) + "\n" + c.data) << c.name;
  }
  // The typed readers give the values back as they were given.
  std::string text;
  // Stored as Text and asked for as text. The string comes back without its closing NUL.
  EXPECT_EQ(key.GetString("text", &text), RegResult::Ok);
  EXPECT_EQ(text, awkward);
  // GetString does not expand: %WINDIR% comes back as written, although the fixture has set that
  // variable.
  EXPECT_EQ(key.GetString("EXPAND", &text), RegResult::Ok);
  EXPECT_EQ(text, "%WINDIR%\\x");
  std::uint32_t number = 0;
  EXPECT_EQ(key.GetDword("Number", &number), RegResult::Ok);
  EXPECT_EQ(number, 0xDEADBEEFu);
  std::vector<std::string> list;
  EXPECT_EQ(key.GetMultiString("List", &list), RegResult::Ok);
  EXPECT_EQ(list, (std::vector<std::string>{"one", "two words", "\xE9t\xE9"}));
  std::string bytes;
  EXPECT_EQ(key.GetBinary("Every byte", &bytes), RegResult::Ok);
  EXPECT_EQ(bytes, AllBytes());
}

// A refused read must leave its output alone, which is why number and text start with values
// stored nowhere here. The right type is not enough for a number: Short is marked as a dword but
// holds two bytes instead of four, and is refused as well.
TEST_F(Registry, TypedReadersRefuseOtherTypes) {
  RegKey key = MustCreate(RegRoot::LocalMachine, "SYSTEM\\Test");
  ASSERT_EQ(key.SetString("Text", "12"), RegResult::Ok);
  ASSERT_EQ(key.SetDword("Number", 12), RegResult::Ok);
  ASSERT_EQ(key.SetValue("Short", platform::kRegDword, "\x01\x02"), RegResult::Ok);
  std::uint32_t number = 99;
  std::string text = "unchanged";
  std::vector<std::string> list;
  EXPECT_EQ(key.GetDword("Text", &number), RegResult::WrongType);
  EXPECT_EQ(key.GetDword("Short", &number), RegResult::WrongType);
  EXPECT_EQ(number, 99u);
  EXPECT_EQ(key.GetString("Number", &text), RegResult::WrongType);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(key.GetBinary("Text", &text), RegResult::WrongType);
  EXPECT_EQ(key.GetMultiString("Text", &list), RegResult::WrongType);
  EXPECT_EQ(key.GetString("Missing", &text), RegResult::NotFound);
  // A list with an empty item cannot be stored faithfully: refused, nothing written.
  EXPECT_EQ(key.SetMultiString("List", {"a", "", "b"}), RegResult::InvalidArgument);
  EXPECT_EQ(key.GetMultiString("List", &list), RegResult::NotFound);
  // The type argument is for string types, such as kRegExpandSz; a binary type is refused.
  EXPECT_EQ(key.SetString("Text", "x", platform::kRegBinary), RegResult::InvalidArgument);
}

TEST_F(Registry, KeyAndValueNamesIgnoreCaseAndKeepTheirSpelling) {
  RegKey key = MustCreate(RegRoot::CurrentUser,
                          "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows");
  ASSERT_EQ(key.SetString("Device", "Mail Rendering Subsystem,winspool,FAX"), RegResult::Ok);

  RegKey again;
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser,
                         "SOFTWARE\\microsoft\\WINDOWS nt\\currentversion\\windows", &again),
            RegResult::Ok);
  // The path has the spelling used when the key was created, not the one passed to Open.
  EXPECT_EQ(again.path(), "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows");
  std::string text;
  EXPECT_EQ(again.GetString("DEVICE", &text), RegResult::Ok);
  EXPECT_EQ(text, "Mail Rendering Subsystem,winspool,FAX");

  // Writing under another spelling replaces the value, which keeps its name.
  ASSERT_EQ(again.SetString("device", "Other,winspool,LPT1:"), RegResult::Ok);
  std::vector<RegValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegResult::Ok);
  // One entry means that "device" added no second value. The older handle, key, sees the new data
  // under the old name, 20 characters and a NUL.
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "Device");
  EXPECT_EQ(values[0].data, std::string("Other,winspool,LPT1:\0", 21));

  // Creating below an existing key under another spelling adds no twin.
  RegKey devices = MustCreate(RegRoot::CurrentUser,
                              "software\\MICROSOFT\\windows nt\\CurrentVersion\\Devices");
  EXPECT_EQ(devices.path(), "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices");
  RegKey top;
  // An empty path opens the root itself. It must show one subkey, although the tree was reached as
  // Software, SOFTWARE and software.
  ASSERT_EQ(RegKey::Open(RegRoot::CurrentUser, "", &top), RegResult::Ok);
  std::vector<std::string> names;
  ASSERT_EQ(top.EnumSubKeys(&names), RegResult::Ok);
  EXPECT_EQ(names, std::vector<std::string>{"Software"});
  // Empty path pieces are skipped.
  EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "\\Software\\\\Microsoft\\", &again), RegResult::Ok);
  EXPECT_EQ(again.path(), "Software\\Microsoft");
}

// At first there is no registry directory at all, and neither a failed open nor a call on the
// closed key may create one. Then one hive exists, and its bytes must be the same before and after
// a series of reads.
TEST_F(Registry, ReadersNeverCreateKeysOrFiles) {
  RegKey key;
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, ".doc", &key), RegResult::NotFound);
  EXPECT_FALSE(key.is_open());
  std::string text;
  // A closed key gives InvalidArgument. An open key without a default value gives NotFound, as the
  // check on word below shows.
  EXPECT_EQ(key.GetString("", &text), RegResult::InvalidArgument);
  EXPECT_FALSE(std::filesystem::exists(windows_.file("registry")));

  RegKey word = MustCreate(RegRoot::ClassesRoot, "Word.Document.8");
  std::string before = ReadFile(HiveFile("HKCR.hive"));
  RegKey sub;
  EXPECT_EQ(word.OpenSubKey("shell\\FaxConvert\\command", &sub), RegResult::NotFound);
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "Word.Document.8\\shell", &sub),
            RegResult::NotFound);
  EXPECT_EQ(word.GetString("", &text), RegResult::NotFound);
  // The stale entry shows that EnumSubKeys empties the list even when it has nothing to put in.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(word.EnumSubKeys(&names), RegResult::Ok);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(ReadFile(HiveFile("HKCR.hive")), before);
  // Other hives are other files and were not touched either.
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKLM.hive")));
  EXPECT_FALSE(std::filesystem::exists(HiveFile("HKCU.hive")));
}

TEST_F(Registry, SubKeysAreListedByNameAndValuesInTheOrderFirstWritten) {
  RegKey key = MustCreate(RegRoot::LocalMachine, "Order");
  for (const char* name : {"beta", "Alpha", "gamma", "_under", "Zeta"}) {
    RegKey sub;
    ASSERT_EQ(key.CreateSubKey(name, &sub), RegResult::Ok);
  }
  for (const char* name : {"z", "A", "m"}) ASSERT_EQ(key.SetDword(name, 1), RegResult::Ok);
  ASSERT_EQ(key.SetDword("a", 2), RegResult::Ok);  // replaced in place
  std::vector<std::string> names;
  ASSERT_EQ(key.EnumSubKeys(&names), RegResult::Ok);
  // Names sort as if in upper case, whatever the order of creation. The underscore (0x5F) comes
  // after Z (0x5A) but before a (0x61), so comparing in lower case would move _under to the front.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma", "Zeta", "_under"}));
  std::vector<RegValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegResult::Ok);
  ASSERT_EQ(values.size(), 3u);
  // Writing "a" changed the data of A to 2 but neither its place nor its name.
  EXPECT_EQ(values[0].name, "z");
  EXPECT_EQ(values[1].name, "A");
  EXPECT_EQ(values[1].data, std::string("\x02\0\0\0", 4));
  EXPECT_EQ(values[2].name, "m");
}

// Two branches hang below shell: FaxConvert is deleted with all its levels, and open must survive.
// The handle deep is kept from before the deletion to test what a handle does once its key is
// gone.
TEST_F(Registry, DeletingAKeyTreeRemovesEverythingBelowAndNothingElse) {
  RegKey root = MustCreate(RegRoot::ClassesRoot, "Word.Document.8");
  RegKey deep = MustCreate(RegRoot::ClassesRoot, "Word.Document.8\\shell\\FaxConvert\\ddeexec\\ifexec");
  ASSERT_EQ(deep.SetString("", "[]"), RegResult::Ok);
  RegKey open = MustCreate(RegRoot::ClassesRoot, "Word.Document.8\\shell\\open\\command");
  ASSERT_EQ(open.SetString("", "\"/usr/bin/app\" %1"), RegResult::Ok);

  EXPECT_EQ(root.DeleteTree("SHELL\\faxconvert"), RegResult::Ok);
  RegKey gone;
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "Word.Document.8\\shell\\FaxConvert", &gone),
            RegResult::NotFound);
  // A handle to a deleted key finds nothing and writes nothing back.
  std::string text;
  EXPECT_EQ(deep.GetString("", &text), RegResult::NotFound);
  EXPECT_EQ(deep.SetString("", "again"), RegResult::NotFound);
  RegKey sub;
  EXPECT_EQ(deep.CreateSubKey("below", &sub), RegResult::NotFound);
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "Word.Document.8\\shell\\FaxConvert", &gone),
            RegResult::NotFound);
  // The sibling is untouched.
  EXPECT_EQ(open.GetString("", &text), RegResult::Ok);
  EXPECT_EQ(text, "\"/usr/bin/app\" %1");
  std::vector<std::string> names;
  RegKey shell;
  ASSERT_EQ(root.OpenSubKey("shell", &shell), RegResult::Ok);
  ASSERT_EQ(shell.EnumSubKeys(&names), RegResult::Ok);
  EXPECT_EQ(names, std::vector<std::string>{"open"});

  // A second deletion reports NotFound and not success.
  EXPECT_EQ(root.DeleteTree("shell\\FaxConvert"), RegResult::NotFound);
  // An empty path would mean the key itself; DeleteTree removes only what lies below its handle.
  EXPECT_EQ(root.DeleteTree(""), RegResult::InvalidArgument);
  EXPECT_EQ(open.DeleteValue("missing"), RegResult::NotFound);
  // For values the empty name is the default value, which can be deleted like any other.
  EXPECT_EQ(open.DeleteValue(""), RegResult::Ok);
  EXPECT_EQ(open.GetString("", &text), RegResult::NotFound);
}

TEST_F(Registry, AnUnchangedHiveFileIsNotParsedAgainButAChangedOneIs) {
  RegKey key = MustCreate(RegRoot::LocalMachine, "SOFTWARE\\Test");
  ASSERT_EQ(key.SetDword("Value", 1), RegResult::Ok);
  std::uint32_t number = 0;
  ASSERT_EQ(key.GetDword("Value", &number), RegResult::Ok);
  // Taken after a first read, so that a parse needed by that read does not count. The 20 reads,
  // the write and the read after it must leave the number as it is.
  std::uint64_t parses = platform::RegistryParseCount();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(key.GetDword("Value", &number), RegResult::Ok);
  ASSERT_EQ(key.SetDword("Other", 5), RegResult::Ok);  // our own write refreshes the cache
  ASSERT_EQ(key.GetDword("Other", &number), RegResult::Ok);
  EXPECT_EQ(platform::RegistryParseCount(), parses);

  // Another process changes the file: the next read sees it.
  ASSERT_EQ(RunChild({"regset", "HKLM", "software\\test", "Value", "3"}), 0);
  // The count of 3 made the child store Value0 to Value2, each holding its own number, so Value2
  // is 2.
  ASSERT_EQ(key.GetDword("Value2", &number), RegResult::Ok);
  EXPECT_EQ(number, 2u);
  // One parse covers all that the child wrote, because nothing was read here in between.
  EXPECT_EQ(platform::RegistryParseCount(), parses + 1);
}

// Opening, creating and copying must all report Corrupt and leave the file byte for byte as it
// was, since a write would wipe out whatever the hive still holds.
TEST_F(Registry, ACorruptHiveIsReportedAndNeverOverwritten) {
  std::filesystem::create_directories(windows_.file("registry"));
  // Four kinds of damage: a wrong first line, a percent sign with a single digit after it, a value
  // before any key line, and a type number that does not fit in 32 bits (99999999999 is above
  // 4294967295).
  for (const std::string& garbage :
       {std::string("not a hive\n"), std::string("MGW registry hive 1\n[a]\n\"x\" 1 \"%4\"\n"),
        std::string("MGW registry hive 1\n\"orphan\" 1 \"a\"\n"),
        std::string("MGW registry hive 1\n[a]\n\"x\" 99999999999 \"a\"\n")}) {
    WriteFile(HiveFile("HKCU.hive"), garbage);
    RegKey key;
    EXPECT_EQ(RegKey::Open(RegRoot::CurrentUser, "", &key), RegResult::Corrupt);
    EXPECT_EQ(RegKey::Create(RegRoot::CurrentUser, "Software", &key), RegResult::Corrupt);
    // The damaged hive is the destination here, and its state decides the result although the
    // source lies in another hive.
    EXPECT_EQ(CopyKeyTree(RegRoot::LocalMachine, "", RegRoot::CurrentUser, "x"),
              RegResult::Corrupt);
    EXPECT_EQ(ReadFile(HiveFile("HKCU.hive")), garbage);
  }
  // The other hives go on working.
  MustCreate(RegRoot::LocalMachine, "Software");
}

// Four writers, two threads and two child processes, add 30 values each to one key at the same
// time. Each has its own prefix, so no value replaces another, and a writer that saved an outdated
// copy of the hive would drop values of the others.
TEST_F(Registry, WritersInSeveralThreadsAndProcessesLoseNoChange) {
  MustCreate(RegRoot::LocalMachine, "Shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t] {
      RegKey key;
      // A failed ASSERT in here leaves only this lambda; the other writers go on.
      ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Shared", &key), RegResult::Ok);
      for (int i = 0; i < 30; ++i)
        ASSERT_EQ(key.SetDword("thread" + std::to_string(t) + "_" + std::to_string(i), i),
                  RegResult::Ok);
    });
  }
  // The threads are already started when the children are launched, so that their writes can
  // overlap.
  std::vector<platform::Process> children(2);
  for (int c = 0; c < 2; ++c)
    ASSERT_TRUE(platform::Process::Start(
        {kChild, "regset", "HKLM", "Shared", "child" + std::to_string(c) + "_", "30"}, {},
        &children[c]));
  for (std::thread& thread : threads) thread.join();
  for (platform::Process& child : children) {
    int code = -1;
    EXPECT_EQ(child.Wait(30000, &code), platform::WaitStatus::Exited);
    EXPECT_EQ(code, 0);
  }
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Shared", &key), RegResult::Ok);
  std::vector<RegValue> values;
  ASSERT_EQ(key.EnumValues(&values), RegResult::Ok);
  EXPECT_EQ(values.size(), 120u);
  std::uint32_t number = 0;
  for (const char* prefix : {"thread0_", "thread1_", "child0_", "child1_"}) {
    for (int i = 0; i < 30; ++i) {
      // The child puts the number straight after the name it was given, so child0_ leads to
      // child0_0 up to child0_29, in the same form as the thread names.
      ASSERT_EQ(key.GetDword(prefix + std::to_string(i), &number), RegResult::Ok) << prefix << i;
      EXPECT_EQ(number, static_cast<std::uint32_t>(i));
    }
  }
}

// The source, shell\print, has two values, a command subkey with a class of its own and a binary
// value two levels down. Each destination is checked for all of these, so a copy that stopped at
// the first level would fail.
TEST_F(Registry, CopyingAKeyTreeReproducesNamesTypesDataAndClasses) {
  RegKey print;
  ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, "App.Doc\\shell\\print", &print, "VerbClass"),
            RegResult::Ok);
  ASSERT_EQ(print.SetString("", "&Print"), RegResult::Ok);
  ASSERT_EQ(print.SetDword("Flags", 7), RegResult::Ok);
  RegKey command;
  ASSERT_EQ(RegKey::Create(RegRoot::ClassesRoot, "App.Doc\\shell\\print\\command", &command,
                           "CmdClass"),
            RegResult::Ok);
  ASSERT_EQ(command.SetString("", "\"/usr/bin/app\" -p \"%1\""), RegResult::Ok);
  RegKey ifexec = MustCreate(RegRoot::ClassesRoot, "App.Doc\\shell\\print\\ddeexec\\ifexec");
  // The data starts with a NUL, so a copy that treated it as text would come out empty.
  ASSERT_EQ(ifexec.SetBinary("Blob", std::string("\0\x01\xFF", 3)), RegResult::Ok);

  struct Case {
    RegRoot root;
    std::string destination;
  } cases[] = {
      {RegRoot::ClassesRoot, "App.Doc\\shell\\FaxConvert"},
      {RegRoot::LocalMachine, "SOFTWARE\\Classes\\App.Doc\\shell\\FaxConvert"},
      // Inside the source itself: the source as it was is copied, once.
      {RegRoot::ClassesRoot, "App.Doc\\shell\\print\\copy"},
  };
  // The order of the cases matters. The last one adds a subkey to the source itself, and any copy
  // made after it would carry that subkey along and fail the exact list of names below.
  for (const Case& c : cases) {
    ASSERT_EQ(CopyKeyTree(RegRoot::ClassesRoot, "app.doc\\SHELL\\print", c.root, c.destination,
                          "TopClass"),
              RegResult::Ok)
        << c.destination;
    RegKey top;
    ASSERT_EQ(RegKey::Open(c.root, c.destination, &top), RegResult::Ok);
    std::string text;
    EXPECT_EQ(top.GetString("", &text), RegResult::Ok);
    EXPECT_EQ(text, "&Print");
    std::uint32_t number = 0;
    EXPECT_EQ(top.GetDword("flags", &number), RegResult::Ok);
    EXPECT_EQ(number, 7u);
    RegKey sub;
    ASSERT_EQ(top.OpenSubKey("command", &sub), RegResult::Ok);
    EXPECT_EQ(sub.GetString("", &text), RegResult::Ok);
    EXPECT_EQ(text, "\"/usr/bin/app\" -p \"%1\"");
    EXPECT_EQ(sub.ClassName(&text), RegResult::Ok);
    EXPECT_EQ(text, "CmdClass");
    ASSERT_EQ(top.OpenSubKey("ddeexec\\ifexec", &sub), RegResult::Ok);
    EXPECT_EQ(sub.GetBinary("Blob", &text), RegResult::Ok);
    EXPECT_EQ(text, std::string("\0\x01\xFF", 3));
    std::vector<std::string> names;
    ASSERT_EQ(top.EnumSubKeys(&names), RegResult::Ok);
    // In the last case a subkey named copy in this list would mean that the copy had taken in
    // itself.
    EXPECT_EQ(names, (std::vector<std::string>{"command", "ddeexec"}));
    // A created destination takes the given class; copied keys keep theirs.
    EXPECT_EQ(top.ClassName(&text), RegResult::Ok);
    EXPECT_EQ(text, "TopClass");
  }
  // Copying into an existing key merges and keeps that key's class.
  ASSERT_EQ(CopyKeyTree(RegRoot::ClassesRoot, "App.Doc\\shell\\print\\command",
                        RegRoot::ClassesRoot, "App.Doc\\shell\\print", "Ignored"),
            RegResult::Ok);
  std::string text;
  // print already exists, so its class stays VerbClass and "Ignored" is not used. Its default
  // value does change, from &Print to the command line of the source.
  EXPECT_EQ(print.ClassName(&text), RegResult::Ok);
  EXPECT_EQ(text, "VerbClass");
  EXPECT_EQ(print.GetString("", &text), RegResult::Ok);
  EXPECT_EQ(text, "\"/usr/bin/app\" -p \"%1\"");

  // A missing source creates nothing.
  EXPECT_EQ(CopyKeyTree(RegRoot::ClassesRoot, "App.Doc\\shell\\printto", RegRoot::ClassesRoot,
                        "App.Doc\\shell\\Other"),
            RegResult::NotFound);
  // Catches a copy that creates the destination key before it finds that the source is missing.
  RegKey missing;
  EXPECT_EQ(RegKey::Open(RegRoot::ClassesRoot, "App.Doc\\shell\\Other", &missing),
            RegResult::NotFound);
}

}  // namespace
