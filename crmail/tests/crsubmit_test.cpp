// The submit file reader: options, addressees, cover text and subject,
// data sections, text commands and every error.
#include "crmail/crsubmit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "crmail/crtext.h"
#include "testsupport/testsupport.h"

using namespace crmail;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

using Texts = std::vector<std::string>;
// Kept as a separate string because a hex escape takes in every hex digit after it: "\x1bE" in one
// literal would be read as the single escape \x1be and not as ESC followed by E.
const std::string ESC = "\x1b";

// Keeps the reports and the message next to the result, so a test can check what was reported for
// a failed parse as well as for a good one.
struct Parsed {
  CrResult result;
  Texts reports;
  SubmitMessage message;
};

// The base is the directory against which relative file names in the submit text are resolved. The
// format is the default that applies when the text has no "Format:" line.
Parsed Parse(const std::string& submit, const std::string& base = "",
             short format = kFormatAscii) {
  Parsed p;
  // The callback appends each report in the order the parser makes it, so tests can compare the
  // whole list, including its order.
  p.result = ParseSubmit(submit, LibraryDefaults(format), base,
                         [&](const std::string& t) { p.reports.push_back(t); }, &p.message);
  return p;
}

const std::string kMinimal =
    "%%[MESSAGE]\n"
    "To: Jean Dupont\n"
    "Fax: 0123456789\n"
    "%%[TEXT]\n"
    "Hello\n";

TEST(Submit, MinimalMessage) {
  // The leading comment line ends in CR LF and the rest in LF, so this also covers mixed line ends
  // and a comment ahead of the %%[MESSAGE] line.
  Parsed p = Parse("; written by a test\r\n" + kMinimal);
  ASSERT_EQ(p.result, 0) << (p.reports.empty() ? "" : p.reports[0]);
  EXPECT_TRUE(p.reports.empty());
  const SubmitMessage& m = p.message;
  // Without a "Comment:" line the whole first "To:" line, keyword included, serves as the comment.
  EXPECT_EQ(m.options.comment, "To: Jean Dupont");
  EXPECT_FALSE(m.formatFromFile);
  EXPECT_EQ(m.options.format, kFormatAscii);
  ASSERT_EQ(m.addressees.size(), 1u);
  EXPECT_EQ(m.addressees[0].name, "Jean Dupont");
  // A "Fax:" line gives only a number; the route puts "FAX-ANY " in front of it.
  EXPECT_EQ(m.addressees[0].Route(), "FAX-ANY 0123456789");
  ASSERT_EQ(m.sections.size(), 1u);
  EXPECT_EQ(m.sections[0].kind, DataSection::Kind::text);
  EXPECT_EQ(m.sections[0].data, "Hello\n");
  EXPECT_EQ(m.subject.source, TextSource::none);
  EXPECT_EQ(m.coverText.source, TextSource::none);
}

TEST(Submit, EveryOptionKeyword) {
  Parsed p = Parse(
      "%%[MESSAGE]\n"
      "Format: epson\n"
      "Comment: " + std::string(45, 'c') + "\n"
      "From: " + std::string(35, 'f') + "\n"
      "FromTelephone: 01\nFromFax: 02\nFromEmail: a@b.c\nFromParam: pp\n"
      "Coversheet: FORM1.EPN\nLetterhead: LONGNAME.HEAD.X\n"
      "Priority: urgent\nHeader: ToTi\nQuality: DRAFT\n"
      "Charge: first\nChargecode: second\n"
      "Attach: a.doc, b.xls\nNotifyMail: smtp:john@example.com\n"
      "QSMessageIdentifier: id-7\n"
      "Preview:\nHold: no\nAbortAfterPreview: yes\nDelete: ok\n"
      "User: IGNORED\n"
      "After: OFFPEAK\n"
      "To: X\nFax: 1\n%%[TEXT]\nt\n");
  ASSERT_EQ(p.result, 0) << (p.reports.empty() ? "" : p.reports[0]);
  const MessageOptions& o = p.message.options;
  EXPECT_TRUE(p.message.formatFromFile);
  EXPECT_EQ(o.format, kFormatEpson);
  // Long values are cut without an error: 45 characters become 40 here, and the 35 of "From:"
  // become 30.
  EXPECT_EQ(o.comment, std::string(40, 'c'));
  EXPECT_TRUE(p.message.commentFromFile);
  EXPECT_EQ(o.from, std::string(30, 'f'));
  EXPECT_EQ(o.fromTelephone, "01");
  EXPECT_EQ(o.fromFax, "02");
  EXPECT_EQ(o.fromEmail, "a@b.c");
  EXPECT_EQ(o.fromParam, "pp");
  EXPECT_EQ(o.coversheet, "FORM1");
  // The order of the two steps matters. LONGNAME.HEAD.X is first cut to LONGNAME.HEA, and dropping
  // what follows the last dot then leaves LONGNAME. The other way round, LONGNAME.HEA would
  // remain.
  EXPECT_EQ(o.letterhead, "LONGNAME");  // 12 characters, then cut at the last dot
  EXPECT_EQ(o.priority, "urgent");      // passed on as written
  EXPECT_EQ(o.header, "ToTi");
  EXPECT_EQ(o.quality, "DRAFT");
  // "Charge:" and "Chargecode:" set the same field, and the later line wins.
  EXPECT_EQ(o.chargeCode, "second");
  EXPECT_EQ(o.attach, "a.doc, b.xls");
  EXPECT_EQ(o.notifyMail, "smtp:john@example.com");
  EXPECT_EQ(o.messageId, "id-7");
  // A "Preview:" line with no value counts as yes.
  EXPECT_TRUE(o.preview);
  EXPECT_FALSE(o.hold);
  EXPECT_TRUE(o.abortAfterPreview);
  // "Delete: ok" sets this flag alone; deleteMessage needs "yes".
  EXPECT_TRUE(o.deleteOk);
  EXPECT_FALSE(o.deleteMessage);
  EXPECT_EQ(o.after, "OFFPEAK");
}

// Each case has one option line, so the other flags show their defaults: preview stays on when no
// "Preview:" line is given. "Never" turns it off as "no" does, while an unknown word leaves it on.
// "Delete: yes" sets both delete flags.
TEST(Submit, DeleteAndPreviewWords) {
  struct Case {
    const char* line;
    bool preview, deleteOk, deleteMessage;
  } cases[] = {
      {"Delete: YES", true, true, true},   {"Delete: yes", true, true, true},
      {"Delete: OK", true, true, false},   {"Delete: no", true, false, false},
      {"Preview: no", false, false, false}, {"Preview: Never", false, false, false},
      {"Preview: whatever", true, false, false},
  };
  for (const auto& c : cases) {
    Parsed p = Parse(std::string("%%[MESSAGE]\n") + c.line + "\nTo: X\nFax: 1\n%%[TEXT]\n");
    ASSERT_EQ(p.result, 0) << c.line;
    EXPECT_EQ(p.message.options.preview, c.preview) << c.line;
    EXPECT_EQ(p.message.options.deleteOk, c.deleteOk) << c.line;
    EXPECT_EQ(p.message.options.deleteMessage, c.deleteMessage) << c.line;
  }
}

// A time comes out as yy-mm-dd hh:mm:ss with zeros filled in. Two-digit years cover 1980 to 2079,
// so 80 and 79 are the two ends, and the four-digit years 1979 and 2080 are refused. A three-digit
// year counts from 1900, so 105 becomes 05. Text that is no date, such as OFFPEAK, passes through
// but is cut to 17 characters, the length of a full time. A date without a time is refused.
TEST(Submit, SendTimes) {
  struct Case {
    const char* value;
    bool reads;
    const char* result;
  } cases[] = {
      {"99-12-31 23:59:59", true, "99-12-31 23:59:59"},
      {"2021-1-5 8:0:0", true, "21-01-05 08:00:00"},
      {"2021-01-05 08:00:00", true, "21-01-05 08:00:00"},
      {"105-06-07 1:2:3", true, "05-06-07 01:02:03"},
      {"120-01-01 00:00:00", true, ""},
      // The ends of the range, and a day the month lacks, kept as written.
      {"80-01-01 00:00:00", true, "80-01-01 00:00:00"},
      {"00-01-01 00:00:00", true, "00-01-01 00:00:00"},
      {"2079-12-31 23:59:59", true, "79-12-31 23:59:59"},
      {"21-02-31 12:00:00", true, "21-02-31 12:00:00"},
      {"2080-01-01 00:00:00", false, ""},
      {"OFFPEAK", true, "OFFPEAK"},
      {"", true, ""},
      {"NEXT WEEK AT SOME POINT", true, "NEXT WEEK AT SOME"},
      {"99-13-01 00:00:00", false, ""},
      {"1979-01-01 00:00:00", false, ""},
      {"21-01-05 24:00:00", false, ""},
      {"21-01-05", false, ""},
  };
  for (const auto& c : cases) {
    // The starting text differs from every expected result, so a call that reports success without
    // writing its output fails the comparison.
    std::string out = "unchanged";
    EXPECT_EQ(NormaliseSendTime(c.value, &out), c.reads) << c.value;
    // The output is compared only after a successful read; this test sets no rule for what a
    // refused value leaves there.
    if (c.reads) {
      EXPECT_EQ(out, c.result) << c.value;
    }
  }
  // In a file, an unreadable time is reported and emptied; the message is fine.
  Parsed p = Parse("%%[MESSAGE]\nAfter: 99-13-01 00:00:00\nTo: X\nFax: 1\n%%[TEXT]\n");
  EXPECT_EQ(p.result, 0);
  EXPECT_EQ(p.reports,
            Texts{"After time '99-13-01 00:00:00' invalid - reset to send immediately"});
  EXPECT_EQ(p.message.options.after, "");
}

// Each "To:" line opens a new addressee, and the lines up to the next one belong to it. The lone
// ";" and the empty line between the first two blocks are skipped and do not end the addressing
// part.
TEST(Submit, AddresseeBlocks) {
  Parsed p = Parse(
      "%%[MESSAGE]\n"
      "To: Jean Dupont\n"
      "Organisation: ACME\n"
      "Field: QSADDRNUM: 7\n"
      "Fax: 0123\n"
      ";\n"
      "\n"
      "To: Bob\n"
      "SMS: 0777\n"
      "To: Carol\n"
      "Fax: 1\n"
      "Lan: carol@lan\n"
      "To: Dave\n"
      "Via: FAX-LINE2 555\n"
      "%%[TEXT]\n");
  ASSERT_EQ(p.result, 0) << (p.reports.empty() ? "" : p.reports[0]);
  const auto& a = p.message.addressees;
  ASSERT_EQ(a.size(), 4u);
  EXPECT_TRUE(a[0].hasOrganisation);
  // The "To:" line itself is not stored here. The other lines keep their order from the file.
  ASSERT_EQ(a[0].lines.size(), 3u);
  EXPECT_EQ(a[0].lines[0].kind, AddresseeLine::Kind::organisation);
  EXPECT_EQ(a[0].lines[0].value, "ACME");
  EXPECT_EQ(a[0].lines[1].kind, AddresseeLine::Kind::field);
  // The value is split from its keyword at the first colon, so a colon inside the value survives.
  EXPECT_EQ(a[0].lines[1].value, "QSADDRNUM: 7");
  EXPECT_EQ(a[0].lines[2].kind, AddresseeLine::Kind::fax);
  EXPECT_EQ(a[0].Route(), "FAX-ANY 0123");
  // The organisation belongs to its own block and does not carry over to the next addressee.
  EXPECT_FALSE(a[1].hasOrganisation);
  EXPECT_EQ(a[1].Route(), "SMS-ANY 0777");
  EXPECT_EQ(a[2].Route(), "LAN-ANY carol@lan");  // the last route counts
  // A "Via:" value is already a full route and is used unchanged, unlike the Fax, SMS and Lan
  // values, which get an "-ANY" prefix.
  EXPECT_EQ(a[3].Route(), "FAX-LINE2 555");
  EXPECT_EQ(p.message.options.comment, "To: Jean Dupont");
}

TEST(Submit, CoverTextAndSubjectSources) {
  TempDir dir;
  WriteFile(dir.file("cover.txt"), "Cover from a file\r\nline two\r\n");
  WriteFile(dir.file("subject.txt"), "Subject from a file\n");
  // In the first case "Note:" adds to the same text as "Covertext:". The run of "Subject:" lines
  // ends at "Priority:", so the later "Subject: late" is dropped without a report. In the second
  // case a ";" line inside a section is skipped while an empty line is kept as text.
  struct Case {
    std::string body;  // between the "To:" block and "%%[TEXT]"
    std::string header;  // option lines
    TextSource cover, subject;
    Texts coverLines, subjectLines;
    Texts reports;
  } cases[] = {
      {"", "Covertext: one\nNote: two\nSubject: s1\nSubject: s2\nPriority: URGENT\nSubject: late\n",
       TextSource::optionLines, TextSource::optionLines, {"one", "two"}, {"s1", "s2"}, {}},
      {"%%[COVERTEXT]\nc1\n;skipped\n\nc3\n%%[SUBJECT]\nsub\n", "",
       TextSource::section, TextSource::section, {"c1", "", "c3"}, {"sub"}, {}},
      // The option lines win over a section; among sections the first.
      {"%%[COVERTEXT]\nfrom section\n%%[SUBJECTFILE]\nsubject.txt\n%%[SUBJECT]\nsecond\n",
       "Covertext: from options\n", TextSource::optionLines, TextSource::file,
       {"from options"}, {}, {}},
      {"%%[COVERTEXTFILE]\n" + dir.file("cover.txt") + "\n", "", TextSource::file,
       TextSource::none, {}, {}, {}},
      {"%%[COVERTEXTFILE]\nmissing.txt\n%%[SUBJECTFILE]\nmissing.txt\n", "",
       TextSource::none, TextSource::none, {}, {},
       {"Covertext file not found", "Subject file not found"}},
  };
  for (const auto& c : cases) {
    // The order is fixed by the format: option lines must stand before the first "To:" line, and
    // the cover and subject sections come after the addressees.
    Parsed p = Parse("%%[MESSAGE]\n" + c.header + "To: X\nFax: 1\n" + c.body + "%%[TEXT]\nt\n",
                     dir.path());
    // A cover or subject file that cannot be found is reported but does not fail the message; the
    // source simply stays "none". A missing data file is an error instead, as the Errors test
    // shows.
    ASSERT_EQ(p.result, 0) << c.body << (p.reports.empty() ? "" : p.reports[0]);
    EXPECT_EQ(p.reports, c.reports) << c.body;
    EXPECT_EQ(p.message.coverText.source, c.cover) << c.body;
    EXPECT_EQ(p.message.subject.source, c.subject) << c.body;
    // Lines are filled for option lines and sections. Text from a file leaves them empty and is
    // kept whole in fileContent.
    EXPECT_EQ(p.message.coverText.lines, c.coverLines) << c.body;
    EXPECT_EQ(p.message.subject.lines, c.subjectLines) << c.body;
    // Whatever became of the cover and subject parts, the reader must still arrive at the %%[TEXT]
    // heading that follows them.
    ASSERT_EQ(p.message.sections.size(), 1u) << c.body;
    EXPECT_EQ(p.message.sections[0].data, "t\n") << c.body;
  }
  // Here both names are relative and must be found through the base directory. The content keeps
  // the CR LF line ends of the file.
  Parsed p = Parse("%%[MESSAGE]\nTo: X\nFax: 1\n%%[COVERTEXTFILE]\ncover.txt\n"
                   "%%[SUBJECTFILE]\nsubject.txt\n%%[TEXT]\n",
                   dir.path());
  ASSERT_EQ(p.result, 0);
  EXPECT_EQ(p.message.coverText.filePath, dir.file("cover.txt"));
  EXPECT_EQ(p.message.coverText.fileContent, "Cover from a file\r\nline two\r\n");
  EXPECT_EQ(p.message.subject.fileContent, "Subject from a file\n");
}

TEST(Submit, DataSections) {
  TempDir dir;
  // The file holds a page command and a line that looks like a section heading, to show that
  // neither has any effect inside a file.
  WriteFile(dir.file("body.txt"), "file text %%[PAGE]\n%%[TEXT]\nnot a section\n");
  static const char kImage[] = "II*\0%%[TEXT]\0\x01%%[BOLD ON]";
  // The length is given because the data contains NUL bytes; building the string from the pointer
  // alone would stop at the first one. The 1 taken off is the literal's own closing NUL.
  const std::string image(kImage, sizeof kImage - 1);
  WriteFile(dir.file("PAGE0001.G3F"), image);
  // Two texts and one file in ASCII: three sections, comments between them.
  Parsed p = Parse(
      "%%[MESSAGE]\nTo: X\nFax: 1\n"
      "%%[TEXT]\nfirst\n%%[text]\nsecond %%[PAGE] end\n;comment\n\n"
      "%%[FILE]\nbody.txt\n%%[FILE]\n" + dir.file("PAGE0001.G3F") + "\n"
      "%%[TEXT]\nlast\n%%[MESSAGE]\nnext message\n",
      dir.path());
  ASSERT_EQ(p.result, 0) << (p.reports.empty() ? "" : p.reports[0]);
  const auto& s = p.message.sections;
  // Three texts and two files make five sections. The second %%[MESSAGE] line ends the message,
  // and the incomplete message after it is neither read nor reported.
  ASSERT_EQ(s.size(), 5u);
  // The "%%[text]" heading in lower case ends this text, so headings match in any case.
  EXPECT_EQ(s[0].data, "first\n");
  // The comment and empty lines after the text are part of that text.
  EXPECT_EQ(s[1].data, "second \f end\n;comment\n\n");
  EXPECT_EQ(s[2].kind, DataSection::Kind::file);
  EXPECT_EQ(s[2].filePath, dir.file("body.txt"));
  // A file's bytes as they stand: no commands replaced, nothing cut off.
  EXPECT_EQ(s[2].data, "file text %%[PAGE]\n%%[TEXT]\nnot a section\n");
  // A fax image is copied byte for byte.
  EXPECT_EQ(s[3].data, image);
  EXPECT_EQ(s[4].data, "last\n");

  // Another format: the rest of the file as it stands, nothing follows.
  std::string raw = "%%[MESSAGE]\nFormat: TIFF-FINE\nTo: X\nFax: 1\n%%[TEXT]\n";
  // The explicit 17 keeps the NUL inside the string: 5 bytes up to the first line feed, 8 for
  // %%[FILE], 1 for its line feed, and 3 for "x" with CR LF.
  std::string tiff = std::string("II*\0\n%%[FILE]\nx\r\n", 17);
  p = Parse(raw + tiff);
  ASSERT_EQ(p.result, 0);
  // The %%[FILE] line inside the data must not open a second section, because in this format the
  // %%[TEXT] section runs to the end of the submit text.
  ASSERT_EQ(p.message.sections.size(), 1u);
  EXPECT_EQ(p.message.sections[0].data, tiff);
  EXPECT_EQ(p.message.options.format, 6);
}

TEST(Submit, FileSectionBytesAreNeverFiltered) {
  // Bytes the text filter would refuse (BOLD in ASCII, MESSAGE), convert
  // (BOLD and PAGE in EPSON) or take as a section end, with NUL and ESC.
  static const char kBytes[] =
      "\0%%[BOLD ON]\x1b%%[TEXT]\r\n%%[MESSAGE]\n%%%%[PAGE]\x1b" "E\0%%[FILE]";
  // The data starts with a NUL, so without the explicit length the string would be empty and the
  // test would prove nothing.
  const std::string bytes(kBytes, sizeof kBytes - 1);
  TempDir dir;
  // The names cover a known extension, unknown ones and none at all, in text and image formats,
  // since neither the name nor the format may change how the bytes are copied.
  struct Case {
    const char* file;
    const char* format;
  } cases[] = {
      {"scan.dat", "ASCII"}, {"scan.xyz", "EPSON"}, {"BODY.TXT", "ASCII"},
      {"noextension", "EPSON"}, {"page.g3f", "TIFF-FINE"},
  };
  for (const auto& c : cases) {
    WriteFile(dir.file(c.file), bytes);
    // The %%[TEXT] section after the file shows where the file section stops. Even in TIFF-FINE it
    // takes just the name line, unlike a %%[TEXT] section, which takes all the rest in that
    // format.
    Parsed p = Parse(std::string("%%[MESSAGE]\nFormat: ") + c.format +
                         "\nTo: X\nFax: 1\n%%[FILE]\n" + c.file + "\n%%[TEXT]\nafter\n",
                     dir.path());
    SCOPED_TRACE(std::string(c.file) + " " + c.format);
    EXPECT_EQ(p.result, 0) << (p.reports.empty() ? "" : p.reports[0]);
    EXPECT_TRUE(p.reports.empty());
    EXPECT_EQ(p.message.sections.size(), 2u);
    // The size is checked without ending the test, so the other cases still run; skipping the case
    // here avoids indexing sections that do not exist.
    if (p.message.sections.size() != 2u) continue;
    EXPECT_EQ(p.message.sections[0].kind, DataSection::Kind::file);
    EXPECT_EQ(p.message.sections[0].data, bytes);
    // The section after the file is still read as a section of its own.
    EXPECT_EQ(p.message.sections[1].kind, DataSection::Kind::text);
  }
}

TEST(Submit, ReadDataSectionAlone) {
  std::string submit = "%%[TEXT]\nabc %%[BOLD:ON]x\n%%[FILE]\n";
  // The position is both input and output. It starts at the section's heading line and is moved
  // past the section's data.
  std::size_t position = 0;
  DataSection section;
  Texts reports;
  ASSERT_EQ(ReadDataSection(submit, &position, kFormatEpson, "",
                            [&](const std::string& t) { reports.push_back(t); }, &section),
            0);
  // The heading is not part of the data, and the commands are already converted: BOLD:ON becomes
  // ESC E.
  EXPECT_EQ(section.data, "abc " + ESC + "Ex\n");
  // The position stops at the start of the next heading, so a caller can pass it straight into the
  // next call.
  EXPECT_EQ(submit.substr(position), "%%[FILE]\n");
}

// A name that is not a command stays in the text as written, while a known command with an
// unusable value is removed, as with DOWN:2001, LMARGIN:256 or FONT:COURIER. Names match in any
// case, and the value may follow a colon or a space. Four percent signs before a bracket give one
// sign and then the command; three are left alone.
TEST(TextCommands, Conversions) {
  // One escape carries at most 200 steps, so DOWN:250 becomes 500 steps sent as 200, 200 and 100
  // (0xc8, 0xc8, 0x64). Two-byte values go low byte first: XPOS:600 becomes 400, or 0x0190, sent
  // as 0x90 0x01. XPOSR sends the same value with the top bit set, giving 0x81.
  struct Case {
    std::string text;
    short format;
    std::string out;
  } cases[] = {
      {"%%[BOLD:ON]x%%[BOLD:OFF]", kFormatEpson, ESC + "Ex" + ESC + "F"},
      {"%%[BOLD ON]x%%[bold off]", kFormatEpson, ESC + "Ex" + ESC + "F"},
      {"%%%%[PAGE]", kFormatEpson, "%\f"},
      {"%[BOLD ON]", kFormatEpson, "%[BOLD ON]"},
      {"%%%[PAGE]", kFormatEpson, "%%%[PAGE]"},
      {"%%[SHADOW]", kFormatEpson, "%%[SHADOW]"},
      {"%%PAGE", kFormatEpson, "%%PAGE"},
      {"50% off, 100%\r\n", kFormatEpson, "50% off, 100%\r\n"},
      {"%%[PAGE]", kFormatAscii, "\f"},
      {"%%[DOWN:250]", kFormatEpson, ESC + "J\xc8" + ESC + "J\xc8" + ESC + "J\x64"},
      {"%%[DOWN:2001]", kFormatEpson, ""},
      {"%%[RIGHT:3]", kFormatEpson, ESC + "\\" + std::string("\x04\x00", 2)},
      {"%%[RIGHT:0]", kFormatEpson, ""},
      {"%%[XPOS:600]", kFormatEpson, ESC + "$\x90\x01"},
      {"%%[XPOSR:600]", kFormatEpson, ESC + "$\x90\x81"},
      {"%%[LMARGIN:10]", kFormatEpson, ESC + "l\x0a"},
      {"%%[LMARGIN:256]", kFormatEpson, ""},
      {"%%[LMARGIN:ten]", kFormatEpson, ""},
      {"%%[UL:ON]%%[UNDERLINE:OFF]", kFormatEpson,
       ESC + "-" + std::string(1, '\1') + ESC + "-" + std::string(1, '\0')},
      {"%%[BOLD:ON]%%[FONT:SSERIF16]", kFormatEpson,
       ESC + "E" + ESC + "k\xff" + ESC + "!\x09"},
      {"%%[UL:ON]%%[FONT:roman5]", kFormatEpson,
       ESC + "-\x01" + ESC + "k" + std::string(1, '\0') + ESC + "!\xa0"},
      {"%%[FONT:COURIER]", kFormatEpson, ""},
      {"%%[" + std::string(100, 'A') + "]", kFormatEpson, "%%[" + std::string(100, 'A') + "]"},
  };
  // The ESC ! byte sets all print attributes at once, so a font change must repeat what is
  // currently on or it would be lost. With bold on, the byte holds bit 0x08, as in 0x09; with
  // underline on, it holds bit 0x80, as in 0xa0.
  for (const auto& c : cases) {
    std::string out;
    Texts reports;
    EXPECT_EQ(ConvertTextCommands(c.text, c.format, true,
                                  [&](const std::string& t) { reports.push_back(t); }, &out,
                                  nullptr),
              0)
        << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    // Commands removed for a bad value leave no report either, so the sender is not told about
    // them.
    EXPECT_TRUE(reports.empty()) << c.text;
  }
}

// The first section leaves bold on without ever turning it off, which would show in the next
// section if the state were shared.
TEST(TextCommands, BoldAndUnderlineStartOffInEachSection) {
  Parsed p = Parse("%%[MESSAGE]\nFormat: EPSON\nTo: X\nFax: 1\n"
                   "%%[TEXT]\n%%[BOLD:ON]\n%%[TEXT]\n%%[FONT:ROMAN12]\n");
  ASSERT_EQ(p.result, 0);
  ASSERT_EQ(p.message.sections.size(), 2u);
  // The last byte is 0x01, without the 0x08 that bold would add.
  EXPECT_EQ(p.message.sections[1].data, ESC + "k" + std::string(1, '\0') + ESC + "!\x01\n");
}

// Unlike a bad value, these stop the conversion. %%[PAGE] is allowed in ASCII but BOLD and FONT
// are not, and %%[MESSAGE] is refused in Epson text even when doubled percent signs stand before
// it. The report names the command in upper case however it was written.
TEST(TextCommands, Errors) {
  struct Case {
    std::string text;
    short format;
    std::string report;
  } cases[] = {
      {"%%[BOLD ON]", kFormatAscii, "%%[BOLD] command only valid with Epson format"},
      {"x %%[font:roman10]", kFormatAscii, "%%[FONT] command only valid with Epson format"},
      {"%%%%[MESSAGE]", kFormatEpson, "message text contains %%[MESSAGE]"},
  };
  for (const auto& c : cases) {
    std::string out;
    Texts reports;
    EXPECT_EQ(ConvertTextCommands(c.text, c.format, true,
                                  [&](const std::string& t) { reports.push_back(t); }, &out,
                                  nullptr),
              0xF716)
        << c.text;
    EXPECT_EQ(reports, Texts{c.report}) << c.text;
  }
}

TEST(Submit, Errors) {
  // Cases are built from this heading and the addressee below, so each one departs from a valid
  // message at a single place.
  const std::string head = "%%[MESSAGE]\n";
  const std::string to = "To: X\nFax: 1\n";
  // Text quoted in a report is cut to 20 characters and followed by "...", so "Something
  // completely different" ends after "completely", while the 15 characters of "Priority=URGENT"
  // are shown whole.
  struct Case {
    std::string submit;
    // Faults in the submit text give 0xF716, while a data file that cannot be opened gives 0xF70B.
    CrResult result;
    // The full list is compared because one fault can give two reports: "Subject:" after a "To:"
    // line is first named as unrecognised and then explained by the rule on line order.
    Texts reports;
  } cases[] = {
      {"To: X\nFax: 1\n%%[TEXT]\n", 0xF716, {"'%%[MESSAGE]' line not found in submit file"}},
      {head + "Priority: NORMAL\n%%[TEXT]\n", 0xF716, {"To: line missing from SUBMIT file"}},
      {head + "Priority: NORMAL\n", 0xF716, {"To: line missing from SUBMIT file"}},
      {head + "Format: GIFFY\n" + to + "%%[TEXT]\n", 0xF716, {"Invalid Format: line 'GIFFY'"}},
      {head + "Format: " + std::string(25, 'Z') + "\n" + to, 0xF716,
       {"Invalid Format: line '" + std::string(20, 'Z') + "...'"}},
      {head + "Priority=URGENT\n" + to, 0xF716,
       {"Unrecognised message options line 'Priority=URGENT'"}},
      {head + "Something completely different\n" + to, 0xF716,
       {"Unrecognised message options line 'Something completely...'"}},
      {head + to + "Covertext: late\n%%[TEXT]\n", 0xF716,
       {"'Covertext' lines must be immediately before first 'To' line"}},
      {head + to + "Subject: late\n%%[TEXT]\n", 0xF716,
       {"Unrecognised addressing options line 'Subject: late'",
        "Message options lines must be before 'To' and 'Covertext' lines"}},
      {head + "To: A\nOrganisation: O\nTo: B\nFax: 1\n%%[TEXT]\n", 0xF716,
       {"Route missing from SUBMIT file"}},
      {head + "To: A\nFax: 1\nTo: B\n%%[TEXT]\n", 0xF716, {"Route missing from SUBMIT file"}},
      {head + to + "%%[BOGUS]\n", 0xF716,
       {"%%[TEXT] or %%[FILE] section not found in submit file"}},
      {head + to + "%%[TEXT] trailing\n", 0xF716,
       {"%%[TEXT] or %%[FILE] section not found in submit file"}},
      {head + to, 0xF716, {"%%[TEXT] or %%[FILE] section not found in submit file"}},
      {head + to + "%%[SUBJECT]\nonly a subject\n", 0xF716,
       {"%%[TEXT] or %%[FILE] section not found in submit file"}},
      {head + to + "%%[FILE]\n", 0xF716,
       {"File name missing from %%[FILE] section in submit file"}},
      {head + to + "%%[FILE]\n/nonexistent/file.txt\n", 0xF70B,
       {"Unable to open file /nonexistent/file.txt"}},
      {head + to + "%%[COVERTEXTFILE]\n", 0xF716,
       {"Covertext file name missing from SUBMIT file"}},
      {head + to + "%%[SUBJECTFILE]", 0xF716, {"Subject file name missing from SUBMIT file"}},
      {head + to + "%%[TEXT]\nx %%%%[MESSAGE]\n", 0xF716,
       {"message text contains %%[MESSAGE]"}},
      {head + to + "%%[TEXT]\n%%[BOLD:ON]\n", 0xF716,
       {"%%[BOLD] command only valid with Epson format"}},
  };
  // Each addressee needs a route of its own, so the check must run both when the next "To:" line
  // begins and when the addressing part ends. A heading with text after it, as in "%%[TEXT]
  // trailing", is not taken as a heading.
  for (const auto& c : cases) {
    Parsed p = Parse(c.submit);
    EXPECT_EQ(p.result, c.result) << c.submit;
    EXPECT_EQ(p.reports, c.reports) << c.submit;
  }
}

TEST(Submit, FromAFile) {
  TempDir dir;
  ::mkdir(dir.file("pages").c_str(), 0755);
  // The submit file names this file with a backslash, which must be turned into a slash for it to
  // be found here.
  WriteFile(dir.file("pages/BODY.TXT"), "body\n");
  WriteFile(dir.file("msg.sub"), "%%[MESSAGE]\r\nTo: X\r\nFax: 1\r\n%%[FILE]\r\npages\\BODY.TXT\r\n");
  SubmitMessage message;
  Texts reports;
  // No base directory is passed, so relative names are resolved against the directory of the
  // submit file itself.
  ASSERT_EQ(ParseSubmitFile(dir.file("msg.sub"), LibraryDefaults(kFormatAscii),
                            [&](const std::string& t) { reports.push_back(t); }, &message),
            0)
      << (reports.empty() ? "" : reports[0]);
  ASSERT_EQ(message.sections.size(), 1u);
  EXPECT_EQ(message.sections[0].filePath, dir.file("pages/BODY.TXT"));
  EXPECT_EQ(message.sections[0].data, "body\n");
  // A submit file that cannot be opened has its own code, 0xF709, apart from the 0xF70B for a data
  // file named inside one.
  EXPECT_EQ(ParseSubmitFile(dir.file("none.sub"), LibraryDefaults(kFormatAscii),
                            [&](const std::string& t) { reports.push_back(t); }, &message),
            0xF709);
  // The report list is shared with the first call, so the test looks at its last entry.
  EXPECT_EQ(reports.back(), "Unable to open file '" + dir.file("none.sub") + "'");
}

}  // namespace
