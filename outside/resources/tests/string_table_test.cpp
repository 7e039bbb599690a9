/*
 * Checks the table parser, the source writer and the generator program built on them. Valid tables
 * go through ParseOk, which turns each parse error into a test failure; faulty ones call
 * ParseStringTable directly and inspect the error list. The generator tests run the real program
 * through RunGenerator in a temporary directory and judge it by exit status, stderr and the files
 * it leaves. The last test parses the shipped table in this process.
 */
#include "outside/resources/string_table.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// posix_spawn takes the child's environment from here; POSIX leaves this declaration to the
// program.
extern char** environ;

namespace {

using resources::ParseStringTable;
using resources::TableEntry;
using resources::TableError;

// Parses a table that must be valid; returns its entries.
std::vector<TableEntry> ParseOk(const std::string& source) {
  std::vector<TableEntry> entries;
  std::vector<TableError> errors;
  // EXPECT rather than ASSERT goes on after a failure, so the loop below can list what the parser
  // objected to.
  EXPECT_TRUE(ParseStringTable(source, &entries, &errors));
  for (const TableError& error : errors)
    ADD_FAILURE() << "line " << error.line << ": " << error.message;
  return entries;
}

TEST(StringTable, EscapesGiveTheirBytes) {
  struct Case {
    const char* written;
    std::string bytes;
  };
  // Backslashes are doubled for C++; the parser sees single ones. "Fran\xE7" "ais" is two literals
  // because a C++ hex escape takes in all hex digits that follow, so the "a" would join it. The
  // parser's own \xHH stops after two digits.
  const Case cases[] = {
      {"a\\tb", "a\tb"},
      {"\\nConnection OK", "\nConnection OK"},
      {"x\\n\\r y \\r\\n", "x\n\r y \r\n"},
      {"\\\\enu\\\\faxnames.ntf", "\\enu\\faxnames.ntf"},
      {"Fran\\xE7ais", "Fran\xE7" "ais"},
      {"\\xe7\\xFF", "\xE7\xFF"},
      {"\\x20", " "},
      {" at\\x20", " at "},
      {"%s Properties", "%s Properties"},
      {"Copying \"%Design%\"", "Copying \"%Design%\""},
      {"|*.ntf|*.nsf||", "|*.ntf|*.nsf||"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    std::vector<TableEntry> entries = ParseOk(std::string("7\t") + c.written + "\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, 7u);
    EXPECT_EQ(entries[0].module, "");
    EXPECT_EQ(entries[0].text, c.bytes);
  }
}

TEST(StringTable, CommentsBlankLinesAndCrLfAreIgnoredAndEntriesSorted) {
  std::vector<TableEntry> entries = ParseOk(
      "# a comment\r\n"
      "\r\n"
      "   \t\n"
      "  # an indented comment\n"
      "61499\tMail Rendering Subsystem\r\n"
      "nmigrat:101\t&About NMigrat...\n"
      "10\tE-Mail Gateway\n"
      "mbxexpt:101\t&About Corvane Exchange User Export...");  // no final LF
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].module, "");
  EXPECT_EQ(entries[0].id, 10u);
  EXPECT_EQ(entries[0].line, 7);
  EXPECT_EQ(entries[1].id, 61499u);
  EXPECT_EQ(entries[1].text, "Mail Rendering Subsystem");  // CR not kept
  EXPECT_EQ(entries[2].module, "mbxexpt");
  EXPECT_EQ(entries[3].module, "nmigrat");
  EXPECT_EQ(entries[3].id, 101u);
}

TEST(StringTable, MalformedLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    std::string line;
    const char* reason;
  };
  // The twenty nines would overflow if read in full; the parser stops at the fifth digit, where
  // 99999 already exceeds 65535.
  const std::vector<Case> cases = {
      {"61390 Message rejected", "expected NUMBER, a TAB"},
      {"abc\ttext", "is not a string number"},
      {" 12\ttext", "is not a string number"},
      {"-1\ttext", "is not a string number"},
      {"70000\ttext", "above 65535"},
      {"99999999999999999999\ttext", "above 65535"},
      {"12\t", "empty text"},
      {"12\tService processed: ", "ends with a blank"},
      {"12\ta\tb", "raw byte 0x09"},
      {"12\tFran\xC3\xA7" "ais", "raw byte 0xC3"},
      {"12\tbad \\q escape", "unknown escape \\q"},
      {"12\tcut \\x4", "two hexadecimal digits"},
      {"12\tcut \\xG1", "two hexadecimal digits"},
      {"12\tnul \\x00", "NUL"},
      {"12\tends with \\", "lone backslash"},
      {"Nmigrat:12\ttext", "bad module name"},
      {":12\ttext", "bad module name"},
      {"nmigrat:\ttext", "is not a string number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<TableEntry> entries;
    std::vector<TableError> errors;
    // The faulty line comes third, after a comment and a valid entry. That fixes the expected line
    // number at 3 and lets the next check show that one bad line withholds the valid entry too.
    EXPECT_FALSE(ParseStringTable("# table\n10\tE-Mail Gateway\n" + c.line + "\n",
                                  &entries, &errors));
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, 3);
    EXPECT_NE(errors[0].message.find(c.reason), std::string::npos) << errors[0].message;
  }
}

TEST(StringTable, DuplicateNumberIsRefusedButModulesMayShareNumbers) {
  std::vector<TableEntry> entries;
  std::vector<TableError> errors;
  EXPECT_FALSE(ParseStringTable(
      "10\tE-Mail Gateway\n"
      "nmigrat:10\tits own ten\n"
      "mbxexpt:10\tanother own ten\n"
      "10\tE-Mail Gateway again\n"
      "nmigrat:10\tand again\n",
      &entries, &errors));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].line, 4);
  EXPECT_NE(errors[0].message.find("duplicate string number 10 (first given at line 1)"),
            std::string::npos)
      << errors[0].message;
  EXPECT_EQ(errors[1].line, 5);
  EXPECT_NE(errors[1].message.find("nmigrat:10 (first given at line 2)"), std::string::npos)
      << errors[1].message;
}

TEST(StringTable, GeneratedSourceQuotesEveryByteSafely) {
  std::vector<TableEntry> entries =
      ParseOk("5\tsay \"hi\"\\n\\\\ ?" "?= \\xE7\n" "nmigrat:7\tx\n");
  std::string source = resources::WriteTableSource(entries, "strings.txt");
  // Special bytes come out as three octal digits: 0xE7 is 231, or 3*64 + 4*8 + 7, hence \347. An
  // octal escape ends after three digits, so the text behind it cannot run into it.
  EXPECT_NE(source.find("{\"\", 5u, \"say \\042hi\\042\\012\\134 \\077\\077= \\347\"}"),
            std::string::npos)
      << source;
  EXPECT_NE(source.find("{\"nmigrat\", 7u, \"x\"}"), std::string::npos) << source;
  // The closing null entry of the array is not counted.
  EXPECT_NE(source.find("kStringCount = 2u"), std::string::npos) << source;
  EXPECT_NE(source.find("Generated from strings.txt"), std::string::npos);
}

// Runs the generator as the build does; returns its exit status and stderr.
int RunGenerator(const std::string& table, const std::string& output,
                 const std::string& errFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string tool = MGW_STRTAB_TOOL;
  std::vector<char*> argv = {tool.data(), const_cast<char*>(table.c_str()),
                             const_cast<char*>(output.c_str()), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. The -1 for a failed start or a death by signal
  // cannot be mistaken for an exit status, which is 0 to 255.
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(StringTableGenerator, FaultyTableStopsTheBuildNamingTheLine) {
  testsupport::TempDir dir;
  const std::string table = dir.file("strings.txt");
  const std::string output = dir.file("strings_table.cpp");
  const std::string err = dir.file("stderr.txt");
  testsupport::WriteFile(table, "# texts\n10\tE-Mail Gateway\n10\tagain\n12\tbad\\q\n");
  testsupport::WriteFile(output, "stale source from an older table");

  EXPECT_EQ(RunGenerator(table, output, err), 1);
  std::string messages = testsupport::ReadFile(err);
  EXPECT_NE(messages.find(table + ":3: error: duplicate string number 10"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find(table + ":4: error: unknown escape"), std::string::npos)
      << messages;
  // The stale output is gone, so the build cannot go on with it.
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));
}

TEST(StringTableGenerator, ValidTableIsWrittenWhole) {
  testsupport::TempDir dir;
  const std::string table = dir.file("strings.txt");
  const std::string output = dir.file("strings_table.cpp");
  const std::string err = dir.file("stderr.txt");
  testsupport::WriteFile(table, "2\t%s\n10\tE-Mail Gateway\n");

  EXPECT_EQ(RunGenerator(table, output, err), 0) << testsupport::ReadFile(err);
  std::string source = testsupport::ReadFile(output);
  EXPECT_NE(source.find("{\"\", 10u, \"E-Mail Gateway\"}"), std::string::npos) << source;
  EXPECT_NE(source.find("kStringCount = 2u"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(output + ".tmp"));

  EXPECT_EQ(RunGenerator(dir.file("missing.txt"), output, err), 1);
  EXPECT_NE(testsupport::ReadFile(err).find("cannot open"), std::string::npos);
}

TEST(StringTableGenerator, ShippedTableIsValid) {
  std::string source = testsupport::ReadFile(MGW_STRINGS_TABLE);
  // An empty text parses as a valid table without entries, so it has to be caught here.
  ASSERT_FALSE(source.empty());
  std::vector<TableEntry> entries = ParseOk(source);
  EXPECT_GT(entries.size(), 230u);
}

}  // namespace
