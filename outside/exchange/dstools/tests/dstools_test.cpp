// The directory tools run as programs on a small stand-in directory.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "testsupport/testsupport.h"

using testsupport::CrLfLines;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Every test gets a fixture object of its own, and with it a new directory, so no test sees what
// another one imported.
class DsToolsTest : public ::testing::Test {
 protected:
  // ROBOT has neither first nor last name, which makes its display name fall back to the alias.
  // Fax exists in LONDON only, so PARIS serves as the site without a container.
  void SetUp() override {
    WriteFile(dir_.file("directory.txt"),
              CrLfLines({"ORGANISATION|ACME", "SITE|LONDON", "SITE|PARIS",
                         "MAILBOX|LONDON|JSMITH|John|Smith", "MAILBOX|PARIS|MDUPONT|Marie|Dupont",
                         "MAILBOX|LONDON|ROBOT||", "CONTAINER|LONDON|Fax|Fax recipients",
                         "REMOTE|LONDON|Fax|BJONES|Bob|Jones|Jones, Bob|FAX:0171234567|SRV1"}));
  }
  // Starts the real program with the root variable set to the test's directory and returns its
  // exit code.
  int Run(const char* program, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessOptions options;
    options.environment = {{"EXCHANGE_STANDIN_ROOT", dir_.path()}};
    // Neither tool returns -1, so a program that did not run to its end cannot pass for a success
    // or for an expected refusal.
    int code = -1;
    EXPECT_EQ(platform::RunHidden(argv, options, 30000, &code), platform::WaitStatus::Exited);
    return code;
  }
  std::string Directory() { return ReadFile(dir_.file("directory.txt")); }

  testsupport::TempDir dir_;
};

// The base point is written "acme" and "London" against ACME and LONDON in the directory, which
// checks that letter case is ignored.
TEST_F(DsToolsTest, ExportsTheMailboxesOfASiteOrOfTheOrganisation) {
  const std::string out = dir_.file("list.out");
  EXPECT_EQ(Run(MGW_DSEXPORT, {"/file=" + out, "/basepoint=/o=acme/ou=London", "/mailbox", "/subtree"}), 0);
  EXPECT_EQ(ReadFile(out),
            CrLfLines({"Obj-Class\tFirst Name\tLast Name\tDisplay Name\tAlias Name\tObj-Container\t",
                       "Mailbox\tJohn\tSmith\t\"Smith, John\"\t\"JSMITH\"\tRecipients\t",
                       "Mailbox\t\t\t\"ROBOT\"\t\"ROBOT\"\tRecipients\t"}));
  // The same output file is used again, so the second export must replace the first one's text.
  // The three rows are numbered 0, 1 and 2; the first and third get the "/O=" spelling and the
  // second the "/ou=" one.
  EXPECT_EQ(Run(MGW_DSEXPORT, {"/file=" + out, "/basepoint=/o=ACME", "/mailbox", "/subtree"}), 0);
  EXPECT_EQ(ReadFile(out),
            CrLfLines({"Obj-Class\tFirst Name\tLast Name\tDisplay Name\tAlias Name\tObj-Container\t",
                       "Mailbox\tJohn\tSmith\t\"Smith, John\"\t\"JSMITH\"\t/O=ACME/OU=LONDON/CN=RECIPIENTS\t",
                       "Mailbox\tMarie\tDupont\t\"Dupont, Marie\"\t\"MDUPONT\"\t/ou=PARIS/cn=Recipients\t",
                       "Mailbox\t\t\t\"ROBOT\"\t\"ROBOT\"\t/O=ACME/OU=LONDON/CN=RECIPIENTS\t"}));
}

// The base point says "cn=fax" while the row must say "Recipients/cn=Fax", the directory's own
// spelling.
TEST_F(DsToolsTest, ExportsTheRemoteRecipientsOfAContainer) {
  const std::string out = dir_.file("Tempo.csv");
  EXPECT_EQ(Run(MGW_DSEXPORT, {"/file=" + out, "/basepoint=/o=ACME/ou=LONDON/cn=Recipients/cn=fax",
                               "/remote_address"}),
            0);
  EXPECT_EQ(ReadFile(out),
            CrLfLines({"Obj-Class\tFirst Name\tLast name\tDisplay Name\tAlias Name\tDirectory Name\t"
                       "Home-Server\tE-mail address\tObj-Container\tHide from AB",
                       "Remote\tBob\tJones\tJones, Bob\tBJONES\tBJONES\tSRV1\t\"FAX:0171234567\"\t"
                       "Recipients/cn=Fax\t0"}));
  // A container that does not exist: nothing to export, no file.
  std::remove(out.c_str());
  EXPECT_EQ(Run(MGW_DSEXPORT, {"/file=" + out, "/basepoint=/o=ACME/ou=PARIS/cn=Recipients/cn=Fax",
                               "/remote_address"}),
            0);
  EXPECT_FALSE(std::filesystem::exists(out));
}

// The three imports build on each other: the first defines Fax in PARIS, the second needs that
// container for its recipient, and the third removes the recipient of LONDON's container of the
// same name.
TEST_F(DsToolsTest, ImportsDefinesAddsAndDeletes) {
  const std::string file = dir_.file("import.csv");
  WriteFile(file, CrLfLines({"Obj-Class,Common-Name, Admin-Display-Name,Container-Info",
                             "Container\t/cn=Recipients/cn=Fax\tFax people\t0x80000001"}));
  EXPECT_EQ(Run(MGW_DSIMPORT, {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=PARIS"}), 0);
  WriteFile(file, CrLfLines({"Obj-Class,First Name,Last name,Display Name,Alias Name,Directory Name,"
                             "Home-Server,E-mail address,Obj-Container,Hide from AB",
                             "Remote\tAnn\tLee\tLee, Ann\tALee\tALee\tSRV1\t\"FAX:0123\"\tRecipients/cn=Fax\t0"}));
  EXPECT_EQ(Run(MGW_DSIMPORT, {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=PARIS"}), 0);
  WriteFile(file, CrLfLines({"Obj-Class\tMode\tFirst Name\tLast name\tDisplay Name\tAlias Name",
                             "Remote\tDelete\tBob\tJones\tJones, Bob\tBJONES\tBJONES\tSRV1"}));
  // Only the deletion names a container in its base point; the two imports before it stop at the
  // site.
  EXPECT_EQ(Run(MGW_DSIMPORT, {"/file=" + file, "/DSA=SRV1",
                               "/basepoint=/o=ACME/ou=LONDON/cn=Recipients/cn=Fax"}),
            0);
  // Read once after all three runs, so it also shows that the later imports kept what the earlier
  // ones had added.
  const std::string directory = Directory();
  EXPECT_NE(directory.find("CONTAINER|PARIS|Fax|Fax people\r\n"), std::string::npos);
  EXPECT_NE(directory.find("REMOTE|PARIS|Fax|ALee|Ann|Lee|Lee, Ann|FAX:0123|SRV1\r\n"), std::string::npos);
  EXPECT_EQ(directory.find("BJONES"), std::string::npos);
  // One line per run, in order, with the arguments exactly as they were passed.
  EXPECT_EQ(ReadFile(dir_.file("tools.log")),
            CrLfLines({("dsimport\t/file=" + file + "\t/DSA=SRV1\t/basepoint=/o=ACME/ou=PARIS").c_str(),
                       ("dsimport\t/file=" + file + "\t/DSA=SRV1\t/basepoint=/o=ACME/ou=PARIS").c_str(),
                       ("dsimport\t/file=" + file +
                        "\t/DSA=SRV1\t/basepoint=/o=ACME/ou=LONDON/cn=Recipients/cn=Fax")
                           .c_str()}));
}

// Each case must exit with 1 and leave both the directory and the named file as they were.
TEST_F(DsToolsTest, RefusesAndChangesNothing) {
  const std::string file = dir_.file("import.csv");
  const std::string recipients =
      "Obj-Class,First Name,Last name,Display Name,Alias Name,Directory Name,Home-Server,"
      "E-mail address,Obj-Container,Hide from AB\r\n";
  // Valid for LONDON, where Fax exists, so a case built on this row fails only because of the one
  // thing it spoils.
  const std::string good = "Remote\tAnn\tLee\tLee, Ann\tALee\tALee\tSRV1\t\"FAX:1\"\tRecipients/cn=Fax\t0\r\n";
  // The last three cases are exports: one chooses no kind of list, one has a base point with a
  // single cn= level, and one names no output file.
  const struct {
    const char* program;
    std::string text;
    std::vector<std::string> args;
  } cases[] = {
      {MGW_DSIMPORT, recipients + good, {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=LONDON", "/x"}},
      {MGW_DSIMPORT, recipients + good, {"/file=" + file, "/DSA=", "/basepoint=/o=ACME/ou=LONDON"}},
      {MGW_DSIMPORT, recipients + good, {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=OTHER/ou=LONDON"}},
      {MGW_DSIMPORT, recipients + good, {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=ROME"}},
      // A good row, then a bad one: not even the good one is taken.
      {MGW_DSIMPORT, recipients + good + "Remote\tx\r\n",
       {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=LONDON"}},
      // A container that does not exist.
      {MGW_DSIMPORT, recipients + "Remote\tA\tB\tB, A\tAB\tAB\tS\t\"FAX:1\"\tRecipients/cn=None\t0\r\n",
       {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=LONDON"}},
      // A row without CR LF, and a header the tool does not know.
      {MGW_DSIMPORT, recipients + good.substr(0, good.size() - 2),
       {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=LONDON"}},
      {MGW_DSIMPORT, "Obj-Class\tFirst Name\r\n" + good,
       {"/file=" + file, "/DSA=SRV1", "/basepoint=/o=ACME/ou=LONDON"}},
      {MGW_DSEXPORT, "", {"/file=" + file, "/basepoint=/o=ACME/ou=LONDON"}},
      {MGW_DSEXPORT, "", {"/file=" + file, "/basepoint=/o=ACME/ou=LONDON/cn=x", "/mailbox"}},
      {MGW_DSEXPORT, "", {"/basepoint=/o=ACME", "/mailbox"}},
  };
  // Taken once before the loop, so a change made by one case would also show up in the cases after
  // it.
  const std::string before = Directory();
  for (const auto& c : cases) {
    WriteFile(file, c.text);
    EXPECT_EQ(Run(c.program, c.args), 1) << c.text << " " << c.args.back();
    EXPECT_EQ(Directory(), before);
    // For an import this shows that the input is left alone; for an export, that a refused call
    // does not overwrite an existing output file.
    EXPECT_EQ(ReadFile(file), c.text);
  }
}

}  // namespace
