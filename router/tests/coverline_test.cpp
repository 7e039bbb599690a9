/*
 * Checks how the processor strips a cover page reference from the start of a message text, and how
 * it draws file names and adds activity lines. KillFistLine reads the first file, and when it
 * finds a reference it writes the remaining text to a new file, points the item at it and deletes
 * the old one. When there is none, the item and the file must stay exactly as they were. The tests
 * look at path, size, content and directory together, because a partial update would leave the
 * message pointing at the wrong data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "router/activity.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
namespace fs = std::filesystem;

class CoverLineTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    mg_ = router::InstallDirectory() + "MG/";
    fs::create_directories(mg_);
    service_.OutPath = mg_;
    // A recipient is needed for the reference to be removed at all; without one the message is
    // left alone.
    auto* to = new CCorrespondent;
    to->Address = "0123";
    message_.AddRecipient(to);
  }
  std::string AddText(const std::string& bytes, int type = FILE_TEXT,
                      const std::string& name = "BODY.TXT") {
    const std::string path = mg_ + name;
    testsupport::WriteFile(path, bytes);
    auto* item = new CFileItem;
    // The size is the true byte count, so a later comparison shows whether the item was updated
    // along with its file.
    item->PutItem(path, "body", "", static_cast<long>(bytes.size()),
                  static_cast<FILETYPE>(type), 0);
    message_.AddFile(item);
    return path;
  }
  const CFileItem& First() const { return *message_.Files.front(); }

  std::string mg_;
  CService service_;
  CMessage message_;
  CMessageProcessor processor_;
};

TEST_F(CoverLineTest, ReferenceIsRemovedFromTheFirstLine) {
  struct Case {
    const char* label;
    std::string footer;  // [Pelmor] Footer
    std::string text;
    std::string want;
  };
  // The text up to and including the extension goes, and the first line goes entirely if nothing
  // is left of it. The footer is sought anywhere in the last line, in all capitals or all small
  // letters: "-- end of note --" is dropped, "End of note" is kept.
  const std::vector<Case> cases = {
      {"what follows the reference stays a line of its own", "",
       "BLUE.CAS Dear customer\r\nLine 2\r\nLine 3\r\n",
       " Dear customer\r\nLine 2\r\nLine 3\r\n"},
      {"a reference alone leaves no empty line", "",
       "blue.ocp\r\nLine 2\r\n", "Line 2\r\n"},
      {"the text before the reference goes too", "",
       "Cover: Sales.Cas   Hello\r\nBye\r\n", "   Hello\r\nBye\r\n"},
      {"'.cas' is looked for before '.ocp'", "",
       "a.ocp b.cas rest\r\n", " rest\r\n"},
      {"the footer as the last line is dropped", "end of note",
       "x.cas\r\nbody\r\nEND OF NOTE\r\n", "body\r\n"},
      {"a footer in another case is kept", "end of note",
       "x.cas\r\nbody\r\nEnd of note\r\n", "body\r\nEnd of note\r\n"},
      {"a footer in lower case is dropped", "End Of Note",
       "x.cas\r\nbody\r\n-- end of note --\r\n", "body\r\n"},
      {"a footer not on the last line is kept", "end of note",
       "x.cas\r\nEND OF NOTE\r\nbody\r\n", "END OF NOTE\r\nbody\r\n"},
      {"lines longer than the old buffer stay whole", "",
       "x.cas\r\n" + std::string(600, 'a') + "\r\n",
       std::string(600, 'a') + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    WriteDriverIni(c.footer.empty() ? "" : "[Pelmor]\r\nFooter=" + c.footer + "\r\n");
    // The INI was just rewritten under the same name; the flush keeps the footer of the previous
    // row from being used again.
    platform::FlushProfileCache();
    // The list and its counter are separate fields and must be reset together.
    message_.Files.clear();
    message_.FileCount = 0;
    const std::string old = AddText(c.text);
    processor_.KillFistLine(&service_, &message_);
    ASSERT_NE(First().Path, old);
    EXPECT_FALSE(fs::exists(old));
    // Both sides use parent_path because mg_ ends in a slash, which a file's parent path does not
    // have.
    EXPECT_EQ(fs::path(First().Path).parent_path(), fs::path(mg_).parent_path());
    EXPECT_EQ(fs::path(First().Path).extension(), ".TXT");
    EXPECT_EQ(testsupport::ReadFile(First().Path), c.want);
    EXPECT_EQ(First().Size, static_cast<long>(c.want.size()));
    // The result has a new name in every round, so the next AddText would not overwrite it.
    fs::remove(First().Path);
  }
}

TEST_F(CoverLineTest, MessageIsUnchangedWithoutAReference) {
  struct Case {
    const char* label;
    std::string text;
    int type;
  };
  const std::vector<Case> cases = {
      {"no cover page named", "Dear customer\r\nLine 2\r\n", FILE_TEXT},
      {"another extension that starts alike", "see plan.case now\r\n", FILE_TEXT},
      {"an attachment first", "BLUE.CAS Dear customer\r\n", FILE_OTHER},
      {"an empty text", "", FILE_TEXT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    message_.Files.clear();
    message_.FileCount = 0;
    const std::string old = AddText(c.text, c.type);
    processor_.KillFistLine(&service_, &message_);
    EXPECT_EQ(First().Path, old);
    EXPECT_EQ(First().Size, static_cast<long>(c.text.size()));
    EXPECT_EQ(testsupport::ReadFile(old), c.text);
  }
  // No new file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(mg_), fs::directory_iterator()), 1);
}

TEST_F(CoverLineTest, MessageWithoutRecipientIsUnchanged) {
  message_.Recipients.clear();
  message_.RecipientCount = 0;
  const std::string old = AddText("BLUE.CAS Dear customer\r\n");
  processor_.KillFistLine(&service_, &message_);
  EXPECT_EQ(First().Path, old);
  EXPECT_EQ(testsupport::ReadFile(old), "BLUE.CAS Dear customer\r\n");
}

TEST_F(CoverLineTest, MakeFileNameDrawsNewNames) {
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    std::string out;
    processor_.MakeFileName(mg_, &out, "TIF");
    ASSERT_FALSE(out.empty());
    const std::string name = fs::path(out).filename().string();
    // Eight random capitals plus the four characters of ".TIF" make twelve.
    ASSERT_EQ(name.size(), 12u) << name;
    for (int k = 0; k < 8; ++k) EXPECT_TRUE(name[k] >= 'A' && name[k] <= 'Z') << name;
    EXPECT_EQ(name.substr(8), ".TIF");
    // The file is created along with its name, which keeps a later draw from handing out the same
    // one.
    EXPECT_TRUE(fs::exists(out));
    names.insert(out);
  }
  EXPECT_EQ(names.size(), 20u);
  std::string out = "old";
  // In a missing directory no file can be created. The old value is cleared, so the caller can
  // recognise the failure by the empty name.
  processor_.MakeFileName(router::InstallDirectory() + "missing/", &out, "TXT");
  EXPECT_EQ(out, "");
}

// Show calls add a line only while the last line is not a logged one, whereas Log calls add theirs
// in either case. The count therefore goes 1, 2, 3, stays at 3 for the two Show calls after the
// logged line, and reaches 4 with the next Log call.
TEST_F(CoverLineTest, PlainLinesNeverFollowALoggedLine) {
  CListBoxActivity list;
  list.SetActivityFile("");
  processor_.ShowLineId(&list, 61414, 1, "");
  EXPECT_EQ(list.GetCount(), 1);
  processor_.ShowLineIdText(&list, 61452, "0123", 1, "");
  EXPECT_EQ(list.GetCount(), 2);
  processor_.LogLineId(&list, 61415, 1, "");
  EXPECT_EQ(list.GetCount(), 3);
  processor_.ShowLineId(&list, 61414, 1, "");
  processor_.ShowLineIdText(&list, 61452, "0123", 1, "");
  EXPECT_EQ(list.GetCount(), 3);
  processor_.LogLineIdText(&list, 61452, "0456", 1, "");
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_NE(list.Lines().back().find("Fax Number: 0456"), std::string::npos);
  // No list: nothing happens.
  processor_.ShowLineId(nullptr, 61414, 1, "");
  processor_.LogLineIdText(nullptr, 61452, "x", 1, "");
}

}  // namespace
