// The address, file and result records: their operations and their
// archive images, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/resultinfo.h"
#include "platform/archive.h"

namespace {

using platform::Archive;

// A text in the archive's short form: one length byte, then the bytes.
std::string T(const std::string& text) {
  // Holds only for texts of up to 254 bytes, because a first byte of 255 announces a longer length
  // form.
  return std::string(1, static_cast<char>(text.size())) + text;
}

// The record is taken by non-const reference because the same Serialize both stores and loads,
// depending on the mode of the archive.
template <typename Record>
std::string Image(Record& record) {
  Archive out(Archive::Mode::kStore);
  record.Serialize(out);
  return out.bytes();
}

template <typename Record>
void Load(Record& record, const std::string& bytes) {
  Archive in(Archive::Mode::kLoad, bytes);
  record.Serialize(in);
  // Nothing may be left over: a member skipped while loading would leave bytes here even if the
  // fields checked later looked right.
  EXPECT_EQ(in.Remaining(), 0u);
}

// Sets every text of an address to a value naming the member.
void FillEveryText(CCorrespondent& c) {
  // The values all differ, so two members swapped in the image or in a copy show up as a mismatch.
  c.Extra1 = "extra1";
  c.AddrNum = "addrnum";
  c.Name = "name";
  c.Address = "address";
  c.PostOffice = "postoffice";
  c.Domain = "domain";
  c.Network = "network";
  c.Comment = "comment";
  c.CoverSheet = "coversheet";
  c.Extra2 = "extra2";
  c.FullAddress = "fulladdress";
  c.Extra3 = "extra3";
  c.Ext1 = "ext1";
  c.Ext2 = "ext2";
  c.Ext3 = "ext3";
  c.Ext4 = "ext4";
  c.Ext6 = "ext6";
  c.Ext5 = "ext5";
  c.Ext7 = "ext7";
  c.Organisation = "organisation";
  c.Ext8 = "ext8";
  c.FaxUser = "faxuser";
}

// The expected bytes add up as 11 empty texts, 6 bytes for three words, 10 empty texts, 2 bytes
// for ExtValue and 1 for AddrNum, which makes 30. Handled has no byte in the image.
TEST(CorrespondentTest, NewAddressIsClearedWithCodeSeven) {
  CCorrespondent c;
  EXPECT_EQ(c.Via, 7);
  EXPECT_EQ(c.AddressType, 1);
  EXPECT_EQ(c.CopyType, 0);
  EXPECT_EQ(c.ExtValue, 0);
  EXPECT_EQ(c.Handled, 0);
  // The cleared image: eleven empty texts, Via 7, AddressType 1, CopyType 0,
  // ten empty texts, ExtValue 0, empty AddrNum.
  const std::string expected = std::string(11, '\0') +
                               std::string("\x07\x00\x01\x00\x00\x00", 6) +
                               std::string(10, '\0') + std::string(2, '\0') +
                               std::string(1, '\0');
  EXPECT_EQ(Image(c), expected);
  EXPECT_EQ(Image(c).size(), 30u);
}

// Pins the stored order, which is not the order in which FillEveryText sets the members: AddrNum
// comes last and Ext5 precedes Ext6. Numbers are stored as their low 16 bits, low byte first, so
// 0x12345 becomes 45 23 and 70000, which is 0x11170, becomes 70 11.
TEST(CorrespondentTest, ImageOrderOfEveryMember) {
  CCorrespondent c;
  FillEveryText(c);
  c.Via = MVIA_UNKNOWN;
  c.AddressType = static_cast<ADRESSTYPE>(0x12345);  // full width in memory
  c.CopyType = COPY_BCC;
  c.ExtValue = 70000;
  c.Handled = 1;
  const std::string expected =
      T("name") + T("address") + T("postoffice") + T("domain") + T("network") +
      T("comment") + T("extra2") + T("fulladdress") + T("extra1") +
      T("coversheet") + T("extra3") + std::string("\xFF\xFF", 2) +
      std::string("\x45\x23", 2) + std::string("\x02\x00", 2) + T("ext1") +
      T("ext2") + T("ext3") + T("ext4") + T("ext5") + T("ext6") + T("ext7") +
      T("organisation") + T("ext8") + T("faxuser") +
      std::string("\x70\x11", 2) + T("addrnum");
  EXPECT_EQ(Image(c), expected);
  EXPECT_EQ(c.AddressType, 0x12345) << "storing must not change the member";

  CCorrespondent back;
  // A value of its own before the load shows that loading leaves Handled alone rather than setting
  // it to zero.
  back.Handled = 5;
  Load(back, expected);
  EXPECT_EQ(back.Name, "name");
  EXPECT_EQ(back.Ext5, "ext5");
  EXPECT_EQ(back.Ext6, "ext6");
  EXPECT_EQ(back.AddrNum, "addrnum");
  EXPECT_EQ(back.Via, 65535) << "words read back zero-extended";
  EXPECT_EQ(back.AddressType, 0x2345);
  EXPECT_EQ(back.CopyType, COPY_BCC);
  // 70000 - 65536 = 4464: the upper half of the number is lost in the image.
  EXPECT_EQ(back.ExtValue, 4464);
  EXPECT_EQ(back.Handled, 5) << "Handled is not stored";
}

// Up to 254 bytes the length takes one byte. From 255 on, a byte FF is followed by a 16-bit
// length, low byte first: 255 gives FF FF 00, and 300, which is 0x012C, gives FF 2C 01.
TEST(CorrespondentTest, LongTextsUseTheLongLengthForms) {
  struct Case {
    std::size_t length;
    std::string prefix;
  };
  const Case cases[] = {
      {254, std::string("\xFE", 1)},
      {255, std::string("\xFF\xFF\x00", 3)},
      {300, std::string("\xFF\x2C\x01", 3)},
  };
  for (const Case& k : cases) {
    CCorrespondent c;
    c.Name = std::string(k.length, 'n');
    const std::string image = Image(c);
    EXPECT_EQ(image.substr(0, k.prefix.size()), k.prefix) << k.length;
    // A cleared image has 30 bytes, one of them the length byte of the empty Name. That leaves 29
    // for the other members, to which the prefix and the text are added.
    EXPECT_EQ(image.size(), 29 + k.prefix.size() + k.length) << k.length;
    CCorrespondent back;
    Load(back, image);
    EXPECT_EQ(back.Name, c.Name) << k.length;
  }
}

TEST(CorrespondentTest, TruncatedImageThrowsArchiveError) {
  CCorrespondent c;
  FillEveryText(c);
  const std::string image = Image(c);
  // Tries each cut, from no bytes at all to one byte short. The last member is the text AddrNum,
  // so even the final missing byte must be noticed.
  for (std::size_t length = 0; length < image.size(); ++length) {
    CCorrespondent back;
    Archive in(Archive::Mode::kLoad, image.substr(0, length));
    EXPECT_THROW(back.Serialize(in), platform::ArchiveError) << length;
  }
}

// Only 0, 1 and 2 are kept as given; values above that range or below zero are stored as 0.
TEST(CorrespondentTest, PutCorrespondentKeepsOnlyKnownCopyTypes) {
  const struct {
    int given;
    int stored;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {5, 0}, {-1, 0}};
  for (const auto& k : cases) {
    CCorrespondent c;
    c.PutCorrespondent("n", MVIA_SMTP, "a", "p", "d", "w", "c", "x2", "f",
                       static_cast<COPYTYPE>(k.given), "x1", "cs", "x3",
                       ADRESS_GROUP);
    EXPECT_EQ(c.CopyType, k.stored) << k.given;
  }
}

// Starts from an address with each text filled, so that the checks can tell three groups apart:
// members set from the arguments, AddrNum, which is emptied, and members that PutCorrespondent
// does not touch.
TEST(CorrespondentTest, PutAndGetCorrespondentInArgumentOrder) {
  CCorrespondent c;
  FillEveryText(c);
  c.ExtValue = 9;
  c.Handled = 1;
  c.PutCorrespondent("Ann", MVIA_FAXSERVER, "0123", "po", "dom", "net", "com",
                     "e2", "full", COPY_CC, "e1", "cover", "e3",
                     static_cast<ADRESSTYPE>(2));
  EXPECT_EQ(c.Name, "Ann");
  EXPECT_EQ(c.Via, MVIA_FAXSERVER);
  EXPECT_EQ(c.Address, "0123");
  EXPECT_EQ(c.PostOffice, "po");
  EXPECT_EQ(c.Domain, "dom");
  EXPECT_EQ(c.Network, "net");
  EXPECT_EQ(c.Comment, "com");
  EXPECT_EQ(c.Extra2, "e2");
  EXPECT_EQ(c.FullAddress, "full");
  EXPECT_EQ(c.CopyType, COPY_CC);
  EXPECT_EQ(c.Extra1, "e1");
  EXPECT_EQ(c.CoverSheet, "cover");
  EXPECT_EQ(c.Extra3, "e3");
  EXPECT_EQ(c.AddressType, 2);
  EXPECT_EQ(c.AddrNum, "") << "PutCorrespondent empties AddrNum";
  // Left as they were.
  EXPECT_EQ(c.Ext1, "ext1");
  EXPECT_EQ(c.Ext5, "ext5");
  EXPECT_EQ(c.Organisation, "organisation");
  EXPECT_EQ(c.FaxUser, "faxuser");
  EXPECT_EQ(c.ExtValue, 9);
  EXPECT_EQ(c.Handled, 1);

  std::string t[10];
  MVIA via{};
  COPYTYPE copy{};
  ADRESSTYPE kind{};
  // The null pointer stands in the place of Extra3: a caller may pass null for a value it does not
  // want, and the one after it is still delivered.
  c.GetCorrespondent(&t[0], &via, &t[1], &t[2], &t[3], &t[4], &t[5], &t[6],
                     &t[7], &copy, &t[8], &t[9], nullptr, &kind);
  EXPECT_EQ(t[0], "Ann");
  EXPECT_EQ(via, MVIA_FAXSERVER);
  EXPECT_EQ(t[1], "0123");
  EXPECT_EQ(t[5], "com");
  EXPECT_EQ(t[6], "e2");
  EXPECT_EQ(t[7], "full");
  EXPECT_EQ(copy, COPY_CC);
  EXPECT_EQ(t[8], "e1");
  EXPECT_EQ(t[9], "cover");
  EXPECT_EQ(kind, 2);
}

// Assignment keeps the target's own Handled, here 1 and 2, while a copy-constructed address starts
// with 0. The source has 19, so a copied value could not be mistaken for either.
TEST(CorrespondentTest, AssignmentCopiesEverythingButHandled) {
  CCorrespondent source;
  FillEveryText(source);
  source.Via = MVIA_NOTES;
  source.CopyType = COPY_CC;
  source.AddressType = ADRESS_GROUP;
  source.ExtValue = 77;
  source.Handled = 19;

  CCorrespondent byReference;
  byReference.Handled = 1;
  byReference = source;
  CCorrespondent byPointer;
  byPointer.Handled = 2;
  byPointer = &source;
  CCorrespondent constructed(source);

  for (CCorrespondent* copy : {&byReference, &byPointer, &constructed}) {
    // Comparing images covers all stored members at once. Handled is not part of the image and
    // needs its own checks below.
    EXPECT_EQ(Image(*copy), Image(source));
  }
  EXPECT_EQ(byReference.Handled, 1);
  EXPECT_EQ(byPointer.Handled, 2);
  EXPECT_EQ(constructed.Handled, 0);

  // The cast gives the null pointer the type that the pointer form of the assignment takes.
  byPointer = static_cast<const CCorrespondent*>(nullptr);
  EXPECT_EQ(byPointer.Name, "name") << "a null source changes nothing";
}

TEST(CorrespondentTest, ClearCorrEmptiesAllButHandled) {
  CCorrespondent c;
  FillEveryText(c);
  c.Via = MVIA_SMTP;
  c.CopyType = COPY_BCC;
  c.AddressType = ADRESS_GROUP;
  c.ExtValue = 3;
  c.Handled = 1;
  // ClearCorr brings back the state of a new address, Via 7 and AddressType 1 included, and not
  // plain zeros.
  c.ClearCorr();
  CCorrespondent fresh;
  EXPECT_EQ(Image(c), Image(fresh));
  EXPECT_EQ(c.Handled, 1);
}

// The 11 bytes are three empty texts followed by four words: Size, Type, Temporary and Mark. A new
// item has the type FILE_OTHER, stored as 7.
TEST(FileItemTest, DefaultsAndImage) {
  CFileItem item;
  EXPECT_EQ(item.Size, 0);
  EXPECT_EQ(item.Type, FILE_OTHER);
  EXPECT_EQ(item.IsTempFile(), 0);
  EXPECT_EQ(item.Mark, 0);
  EXPECT_EQ(Image(item), std::string("\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00", 11));

  item.PutItem("/w/a.doc", "a.doc", "lbl", 65536 + 4464, FILE_RTF, 1);
  item.Mark = 18;
  EXPECT_EQ(item.Size, 70000) << "the size keeps its width in memory";
  // The image puts Label first although PutItem takes the path first. The size 70000 leaves only
  // its low word 0x1170, written 70 11; then follow type 8, the temporary flag 1 and mark 18,
  // which is 0x12.
  EXPECT_EQ(Image(item), T("lbl") + T("/w/a.doc") + T("a.doc") +
                             std::string("\x70\x11\x08\x00\x01\x00\x12\x00", 8));
  CFileItem back;
  Load(back, Image(item));
  EXPECT_EQ(back.Label, "lbl");
  EXPECT_EQ(back.Path, "/w/a.doc");
  EXPECT_EQ(back.Name, "a.doc");
  EXPECT_EQ(back.Size, 4464);
  EXPECT_EQ(back.Type, FILE_RTF);
  EXPECT_EQ(back.Temporary, 1);
  EXPECT_EQ(back.Mark, 18);
}

TEST(FileItemTest, GetItemPathPointerAndAssignment) {
  CFileItem item;
  item.PutItem("/p", "n", "l", 12, FILE_TEXT, 3);
  // GetItem fills its pointers in the order of PutItem's arguments. The temporary flag 3 comes
  // back as 3 and is not reduced to 1.
  std::string path, name, label;
  long size = 0;
  FILETYPE type{};
  int temporary = 0;
  item.GetItem(&path, &name, &label, &size, &type, &temporary);
  EXPECT_EQ(path, "/p");
  EXPECT_EQ(name, "n");
  EXPECT_EQ(label, "l");
  EXPECT_EQ(size, 12);
  EXPECT_EQ(type, FILE_TEXT);
  EXPECT_EQ(temporary, 3);

  *item.GetPath() = "/q";
  // GetPath hands out a pointer to the member itself, so writing through it changes the item.
  EXPECT_EQ(item.Path, "/q");

  item.Mark = 4;
  CFileItem copy;
  copy = &item;
  EXPECT_EQ(Image(copy), Image(item));
  // A null source leaves the target as it was, with the path copied just before.
  copy = static_cast<const CFileItem*>(nullptr);
  EXPECT_EQ(copy.Path, "/q");
}

// The cleared image is nine bytes: seven empty texts and the two-byte Code, which is the second
// member stored.
TEST(ResultInfoTest, PutGetClearAndImage) {
  CResultInfo result;
  EXPECT_EQ(Image(result), std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x00", 9));

  result.PutResultInfo("0000", "remark", "555", 70005, "1:02", nullptr);
  result.MessageClass = "IPM";
  result.Extra = "old subject";
  EXPECT_EQ(result.StatusText, "0000");
  EXPECT_EQ(result.Remark, "remark");
  EXPECT_EQ(result.FaxNumber, "555");
  EXPECT_EQ(result.Code, 70005);
  EXPECT_EQ(result.Duration, "1:02");
  EXPECT_EQ(result.Detail, "") << "a null text is empty";
  // 70005 is 0x11175, so the image holds 75 11. MessageClass and Extra are stored as well,
  // although PutResultInfo has no argument for them.
  EXPECT_EQ(Image(result), T("0000") + std::string("\x75\x11", 2) + T("1:02") +
                               T("") + T("remark") + T("555") + T("IPM") +
                               T("old subject"));

  // detail starts as x, so the empty text expected later proves that GetResultInfo wrote to it.
  std::string status, remark, number, duration, detail = "x";
  int code = 0;
  result.GetResultInfo(&status, &remark, &number, &code, &duration, &detail);
  EXPECT_EQ(status, "0000");
  EXPECT_EQ(remark, "remark");
  EXPECT_EQ(number, "555");
  EXPECT_EQ(code, 70005);
  EXPECT_EQ(duration, "1:02");
  EXPECT_EQ(detail, "");

  CResultInfo back;
  Load(back, Image(result));
  // 70005 - 65536 = 4469, the low word that the image kept.
  EXPECT_EQ(back.Code, 4469);
  EXPECT_EQ(back.Extra, "old subject");

  result.ClearResult();
  // Image needs an object it can bind a non-const reference to, so the fresh record is first
  // assigned to back, and the assignment yields back itself.
  EXPECT_EQ(Image(result), Image(back = CResultInfo()));
}

}  // namespace
