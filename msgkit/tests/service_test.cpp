// Tests of the service record: its archive image byte for byte, the sealed
// password, copies, type extensions and the service file's mode.

#include "msgkit/service.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msgkit/secrets.h"
#include "platform/archive.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using platform::Archive;
using platform::ArchiveError;

// A text in the archive string form, for texts below 255 bytes.
std::string T(const std::string& text) {
  return std::string(1, static_cast<char>(text.size())) + text;
}
// A 16-bit little-endian word.
std::string W(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string Store(CService& service) {
  Archive out(Archive::Mode::kStore);
  service.Serialize(out);
  return out.bytes();
}

void Load(CService& service, const std::string& bytes) {
  Archive in(Archive::Mode::kLoad, bytes);
  service.Serialize(in);
}

// Every text gets "tNN" and every int 1NN, NN being the member's place in
// declaration order (texts 1-38, ints 1-14); the password stays empty.
void FillDistinct(CService& s) {
  s.ServiceName = "t01"; s.SvcText2 = "t02"; s.SvcText3 = "t03";
  s.InPath = "t04"; s.OutPath = "t05"; s.ServiceDir = "t06";
  s.SvcText7 = "t07"; s.SvcText8 = "t08"; s.SvcText9 = "t09";
  s.ViaIn = static_cast<MVIA>(101); s.ViaOut = static_cast<MVIA>(102);
  s.SvcText10 = "t10"; s.AlwaysCover = 103; s.TypeExtension = "t11";
  s.TextCoverOnly = 104;
  s.SvcText12 = "t12"; s.SvcText13 = "t13"; s.SvcText14 = "t14";
  s.SvcText15 = "t15"; s.SvcText16 = "t16"; s.SvcText17 = "t17";
  s.SvcValue5 = 105; s.SvcValue6 = 106; s.SvcValue7 = 107;
  s.Description = "t18"; s.MailVersion = "t19"; s.GatewayPath = "t20";
  s.Organisation = "t21"; s.MailDomain = "t22"; s.SvcText23 = "t23";
  s.SvcText24 = "t24"; s.SvcText25 = "t25"; s.Site = "t26";
  s.AccountPassword = ""; s.Account = "t28";
  s.SvcValue8 = 108; s.SvcValue9 = 109; s.SvcValue10 = 110; s.SvcValue11 = 111;
  s.ListFile = "t29"; s.SvcText30 = "t30"; s.SvcText31 = "t31";
  s.SvcText32 = "t32"; s.SvcText33 = "t33";
  s.SvcValue14 = 112; s.SvcValue12 = 113; s.OemMode = 114;
  s.RecipientContainer = "t34"; s.SvcText35 = "t35"; s.SvcText36 = "t36";
  s.SvcText37 = "t37"; s.SvcText38 = "t38";
}

// The image of FillDistinct, in the record's image order: texts 1-26, the
// (empty) password, 28, then 34-38 before 29-33; then the words
// I1 I2 I8 I9 I10 I4 I11 I3 I5 I6 I7 I13 I14 I12.
std::string FilledImage(const std::string& passwordText = "") {
  std::string bytes;
  for (int n = 1; n <= 26; ++n) bytes += T("t" + std::string(n < 10 ? "0" : "") + std::to_string(n));
  bytes += T(passwordText);
  bytes += T("t28");
  for (int n : {34, 35, 36, 37, 38, 29, 30, 31, 32, 33}) bytes += T("t" + std::to_string(n));
  for (unsigned w : {101, 102, 108, 109, 110, 104, 111, 103, 105, 106, 107, 113, 114, 112})
    bytes += W(w);
  return bytes;
}

class ServiceTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  testsupport::ScopedEnv windir_{"WINDIR", dir_.file("windows")};
};

TEST_F(ServiceTest, NewServiceIsSixtySixBytes) {
  CService service;
  std::string expected(38, '\0');
  for (unsigned w : {3, 3, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1}) expected += W(w);
  ASSERT_EQ(expected.size(), 66u);
  EXPECT_EQ(Store(service), expected);

  std::unique_ptr<CService> created(CService::CreateObject());
  EXPECT_EQ(Store(*created), expected);
  EXPECT_FALSE(service.IsModified());
  // An empty password needs no key: none is created.
  EXPECT_FALSE(platform::Exists(msgkit::SecretKeyPath()));
}

TEST_F(ServiceTest, FilledServiceImageFollowsTheImageOrder) {
  CService service;
  FillDistinct(service);
  EXPECT_EQ(Store(service), FilledImage());
}

TEST_F(ServiceTest, LoadingTheFilledImageGivesEveryMemberBack) {
  CService loaded;
  Load(loaded, FilledImage());
  CService expected;
  FillDistinct(expected);
  // Compare member by member through a few spot checks of the swapped
  // blocks, then the whole image.
  EXPECT_EQ(loaded.ListFile, "t29");
  EXPECT_EQ(loaded.RecipientContainer, "t34");
  EXPECT_EQ(loaded.SvcText38, "t38");
  EXPECT_EQ(loaded.AlwaysCover, 103);
  EXPECT_EQ(loaded.TextCoverOnly, 104);
  EXPECT_EQ(loaded.SvcValue14, 112);
  EXPECT_EQ(loaded.SvcValue12, 113);
  EXPECT_EQ(loaded.OemMode, 114);
  EXPECT_EQ(Store(loaded), Store(expected));
  EXPECT_FALSE(loaded.PasswordUnreadable());
}

TEST_F(ServiceTest, WordsKeepTheirLowSixteenBits) {
  CService service;
  service.ViaIn = MVIA_UNKNOWN;
  service.ViaOut = static_cast<MVIA>(70000);
  service.OemMode = -2;
  CService loaded;
  Load(loaded, Store(service));
  EXPECT_EQ(static_cast<int>(loaded.ViaIn), 65535);
  EXPECT_EQ(static_cast<int>(loaded.ViaOut), 4464);
  EXPECT_EQ(loaded.OemMode, 65534);
}

TEST_F(ServiceTest, PasswordIsSealedInTheImageAndOpenedOnLoad) {
  const std::string password = "S3cret-Pw";
  CService service;
  FillDistinct(service);
  service.AccountPassword = password;
  const std::string bytes = Store(service);
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_NE(bytes.find(msgkit::kSealedMarker), std::string::npos);
  // A fresh nonce each time: the same password never gives the same bytes.
  EXPECT_NE(Store(service), bytes);

  // The layout stays: only the password's text differs from the golden one.
  Archive in(Archive::Mode::kLoad, bytes);
  for (int n = 0; n < 26; ++n) in.ReadString();
  const std::string sealed = in.ReadString();
  EXPECT_TRUE(msgkit::IsSealedSecret(sealed));
  EXPECT_EQ(bytes, FilledImage(sealed));

  CService loaded;
  Load(loaded, bytes);
  EXPECT_EQ(loaded.AccountPassword, password);
  EXPECT_EQ(loaded.Account, "t28");
  EXPECT_FALSE(loaded.PasswordUnreadable());

  struct stat st {};
  ASSERT_EQ(::stat(msgkit::SecretKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST_F(ServiceTest, PasswordStoredInTheClearIsStillRead) {
  CService loaded;
  Load(loaded, FilledImage("OldPlain"));
  EXPECT_EQ(loaded.AccountPassword, "OldPlain");
  EXPECT_FALSE(loaded.PasswordUnreadable());
  // The next store seals it.
  EXPECT_EQ(Store(loaded).find("OldPlain"), std::string::npos);
}

TEST_F(ServiceTest, SealedPasswordThatCannotBeOpenedLoadsEmptyAndIsFlagged) {
  CService service;
  FillDistinct(service);
  service.AccountPassword = "Pw";
  const std::string bytes = Store(service);

  // Another Windows directory has no key (or another one).
  testsupport::TempDir other;
  {
    testsupport::ScopedEnv windir("WINDIR", other.path());
    CService loaded;
    loaded.AccountPassword = "stale";
    Load(loaded, bytes);
    EXPECT_TRUE(loaded.PasswordUnreadable());
    EXPECT_EQ(loaded.AccountPassword, "");
    EXPECT_EQ(loaded.Account, "t28");
    EXPECT_EQ(loaded.SvcText33, "t33");
  }

  // A damaged sealed text under the right key.
  Archive in(Archive::Mode::kLoad, bytes);
  for (int n = 0; n < 26; ++n) in.ReadString();
  std::string sealed = in.ReadString();
  sealed[sealed.size() / 2] = sealed[sealed.size() / 2] == 'A' ? 'B' : 'A';
  CService damaged;
  Load(damaged, FilledImage(sealed));
  EXPECT_TRUE(damaged.PasswordUnreadable());
  EXPECT_EQ(damaged.AccountPassword, "");

  // A good load clears the flag.
  Load(damaged, bytes);
  EXPECT_FALSE(damaged.PasswordUnreadable());
  EXPECT_EQ(damaged.AccountPassword, "Pw");
}

TEST_F(ServiceTest, AnUnreadablePasswordSurvivesAStoreUntilANewOneIsSet) {
  CService service;
  FillDistinct(service);
  service.AccountPassword = "Pw";
  const std::string bytes = Store(service);

  testsupport::TempDir other;
  std::string again, copied, replaced;
  {
    testsupport::ScopedEnv windir("WINDIR", other.path());
    CService loaded;
    Load(loaded, bytes);
    ASSERT_TRUE(loaded.PasswordUnreadable());
    again = Store(loaded);  // the sealed text goes back as it was read
    CService copy;
    copy = &loaded;
    copied = Store(copy);
    CService successor;  // a new record put in the loaded one's place
    FillDistinct(successor);
    successor.AccountPassword.clear();
    successor.KeepUnreadablePasswordOf(loaded);
    EXPECT_EQ(Store(successor), bytes);
    loaded.AccountPassword = "New";  // a new password replaces it
    replaced = Store(loaded);
  }
  EXPECT_EQ(again, bytes);
  EXPECT_EQ(copied, bytes);
  CService back;
  Load(back, bytes);
  EXPECT_EQ(back.AccountPassword, "Pw");  // the key is back: the old one
  Load(back, replaced);
  EXPECT_TRUE(back.PasswordUnreadable());  // sealed under the other key
}

TEST_F(ServiceTest, StoreWithoutAKeyFailsAndWritesNothing) {
  testsupport::ScopedEnv windir("WINDIR", "/proc/mgw-no-such-windows-dir");
  CService service;
  service.AccountPassword = "Pw";
  Archive out(Archive::Mode::kStore);
  EXPECT_THROW(service.Serialize(out), ArchiveError);
  EXPECT_TRUE(out.bytes().empty());
  // Without a password nothing needs the key.
  service.AccountPassword.clear();
  Archive again(Archive::Mode::kStore);
  EXPECT_NO_THROW(service.Serialize(again));
  EXPECT_EQ(again.bytes().size(), 66u);
}

TEST_F(ServiceTest, DamagedImageThrowsAndLeavesTheServiceUnchanged) {
  const std::string image = FilledImage();
  CService filled;
  FillDistinct(filled);
  filled.AccountPassword = "";
  const std::string before = Store(filled);
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{40},
                          image.size() - 28, image.size() - 1}) {
    SCOPED_TRACE(cut);
    CService target;
    FillDistinct(target);
    target.ServiceName = "kept";
    EXPECT_THROW(Load(target, image.substr(0, cut)), ArchiveError);
    EXPECT_EQ(target.ServiceName, "kept");
    target.ServiceName = "t01";
    EXPECT_EQ(Store(target), before);
  }
  // A bad text length form.
  CService target;
  EXPECT_THROW(Load(target, std::string("\xFF\xFE\xFF", 3) + image), ArchiveError);
}

TEST_F(ServiceTest, ExtractionOperatorBuildsANewService) {
  Archive in(Archive::Mode::kLoad, FilledImage("Plain"));
  CService* service = nullptr;
  in >> service;
  ASSERT_NE(service, nullptr);
  std::unique_ptr<CService> owned(service);
  EXPECT_EQ(service->ServiceName, "t01");
  EXPECT_EQ(service->AccountPassword, "Plain");
  EXPECT_EQ(in.Remaining(), 0u);

  Archive shortImage(Archive::Mode::kLoad, FilledImage().substr(0, 50));
  CService* untouched = nullptr;
  EXPECT_THROW(shortImage >> untouched, ArchiveError);
  EXPECT_EQ(untouched, nullptr);
}

TEST_F(ServiceTest, CopyTakesEveryMemberAndStaysIndependent) {
  CService source;
  FillDistinct(source);
  source.AccountPassword = "";
  const std::string sourceImage = Store(source);
  source.AccountPassword = "Pw";
  source.SetModifiedFlag();

  CService copy;
  copy = &source;
  EXPECT_EQ(copy.AccountPassword, "Pw");
  EXPECT_FALSE(copy.IsModified());  // the record's own state is not copied
  copy.AccountPassword = "";
  EXPECT_EQ(Store(copy), sourceImage);

  copy.ServiceName = "changed";
  copy.OemMode = 2;
  *copy.GetOutPath() = "/elsewhere/";
  EXPECT_EQ(source.ServiceName, "t01");
  EXPECT_EQ(source.OemMode, 114);
  EXPECT_EQ(source.OutPath, "t05");
  EXPECT_EQ(copy.OutPath, "/elsewhere/");

  const CService* none = nullptr;
  copy = none;
  EXPECT_EQ(copy.ServiceName, "changed");
  copy = &copy;
  EXPECT_EQ(copy.ServiceName, "changed");
}

TEST_F(ServiceTest, PutTypeExtensionByKindAndType) {
  struct Case {
    int type, kind;
    const char* extension;  // nullptr: unchanged
    int textCoverOnly;
  };
  const Case cases[] = {
      {1, 0, "NOT", 0}, {2, 0, "CCM", 0}, {3, 0, "MSM", 0}, {4, 0, "WPO", 0},
      {5, 0, "MHS", 0}, {6, 0, nullptr, 0}, {0, 0, nullptr, 0}, {-1, 0, nullptr, 0},
      {1, 1, "CTL", 1}, {9, 1, "CTL", 1}, {1, 2, "CNV", 0}, {7, 3, "REC", 0},
      {1, 4, nullptr, 0}, {3, -1, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " kind " << c.kind);
    CService service;
    service.TypeExtension = "OLD";
    service.TextCoverOnly = 7;
    service.PutTypeExtension(c.type, c.kind);
    if (c.extension) {
      EXPECT_EQ(service.TypeExtension, c.extension);
      EXPECT_EQ(service.TextCoverOnly, c.textCoverOnly);
    } else {
      EXPECT_EQ(service.TypeExtension, "OLD");
      EXPECT_EQ(service.TextCoverOnly, 7);
    }
  }
}

TEST_F(ServiceTest, ServiceFileIsOwnerOnly) {
  CService service;
  service.AccountPassword = "Pw";
  Archive out(Archive::Mode::kStore);
  service.Serialize(out);

  const std::string created = dir_.file("SERVMAIL.DAT");
  ASSERT_TRUE(StoreServiceFile(out, created));
  struct stat st {};
  ASSERT_EQ(::stat(created.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(created), out.bytes());

  // An older file readable by others is narrowed when it is replaced.
  const std::string existing = dir_.file("SERVFAX.DAT");
  testsupport::WriteFile(existing, "old");
  ASSERT_EQ(::chmod(existing.c_str(), 0644), 0);
  ASSERT_TRUE(StoreServiceFile(out, existing));
  ASSERT_EQ(::stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::ReadFile(existing), out.bytes());

  std::string error;
  EXPECT_FALSE(StoreServiceFile(out, dir_.file("missing/SERVMAIL.DAT"), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
