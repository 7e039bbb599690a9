// CService: the service record, its archive image and its copy.

#include "msgkit/service.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "msgkit/message_archive.h"
#include "msgkit/secrets.h"
#include "platform/archive.h"

using msgkit::detail::TextField;
using msgkit::detail::WordField;

namespace {

// The image of `s`, with `passwordText` standing in AccountPassword's place
// (the sealed text when storing, the stored text when loading).  Storing
// reads `s`; loading writes it.  Loading errors throw part-way through, so
// callers load into a scratch record.
void ImageFields(platform::Archive& ar, CService& s, std::string& passwordText) {
  // 1.
  TextField(ar, s.ServiceName);
  TextField(ar, s.SvcText2);
  TextField(ar, s.SvcText3);
  TextField(ar, s.InPath);
  TextField(ar, s.OutPath);
  TextField(ar, s.ServiceDir);
  TextField(ar, s.SvcText7);
  TextField(ar, s.SvcText8);
  TextField(ar, s.SvcText9);
  // 2.
  TextField(ar, s.SvcText10);
  TextField(ar, s.TypeExtension);
  // 3.
  TextField(ar, s.SvcText12);
  TextField(ar, s.SvcText13);
  TextField(ar, s.SvcText14);
  TextField(ar, s.SvcText15);
  TextField(ar, s.SvcText16);
  TextField(ar, s.SvcText17);
  // 4.
  TextField(ar, s.Description);
  TextField(ar, s.MailVersion);
  TextField(ar, s.GatewayPath);
  TextField(ar, s.Organisation);
  TextField(ar, s.MailDomain);
  TextField(ar, s.SvcText23);
  TextField(ar, s.SvcText24);
  TextField(ar, s.SvcText25);
  TextField(ar, s.Site);
  TextField(ar, passwordText);
  TextField(ar, s.Account);
  // 5. The five texts declared last come before the five declared before.
  TextField(ar, s.RecipientContainer);
  TextField(ar, s.SvcText35);
  TextField(ar, s.SvcText36);
  TextField(ar, s.SvcText37);
  TextField(ar, s.SvcText38);
  // 6.
  TextField(ar, s.ListFile);
  TextField(ar, s.SvcText30);
  TextField(ar, s.SvcText31);
  TextField(ar, s.SvcText32);
  TextField(ar, s.SvcText33);
  // 7.
  WordField(ar, s.ViaIn);
  WordField(ar, s.ViaOut);
  WordField(ar, s.SvcValue8);
  WordField(ar, s.SvcValue9);
  WordField(ar, s.SvcValue10);
  WordField(ar, s.TextCoverOnly);
  WordField(ar, s.SvcValue11);
  WordField(ar, s.AlwaysCover);
  WordField(ar, s.SvcValue5);
  WordField(ar, s.SvcValue6);
  WordField(ar, s.SvcValue7);
  WordField(ar, s.SvcValue12);
  WordField(ar, s.OemMode);
  WordField(ar, s.SvcValue14);
}

}  // namespace

CService::CService()
    : ViaIn(MVIA_NOTES),
      ViaOut(MVIA_NOTES),
      AlwaysCover(1),
      TextCoverOnly(1),
      SvcValue5(0),
      SvcValue6(0),
      SvcValue7(0),
      SvcValue8(1),
      SvcValue9(0),
      SvcValue10(1),
      SvcValue11(1),
      SvcValue14(1),
      SvcValue12(1),
      OemMode(0) {}

CService::~CService() = default;

CService* CService::CreateObject() { return new CService; }

const CService& CService::operator=(const CService* other) {
  if (other == nullptr || other == this) return *this;
  ServiceName = other->ServiceName;
  SvcText2 = other->SvcText2;
  SvcText3 = other->SvcText3;
  InPath = other->InPath;
  OutPath = other->OutPath;
  ServiceDir = other->ServiceDir;
  SvcText7 = other->SvcText7;
  SvcText8 = other->SvcText8;
  SvcText9 = other->SvcText9;
  ViaIn = other->ViaIn;
  ViaOut = other->ViaOut;
  SvcText10 = other->SvcText10;
  AlwaysCover = other->AlwaysCover;
  TypeExtension = other->TypeExtension;
  TextCoverOnly = other->TextCoverOnly;
  SvcText12 = other->SvcText12;
  SvcText13 = other->SvcText13;
  SvcText14 = other->SvcText14;
  SvcText15 = other->SvcText15;
  SvcText16 = other->SvcText16;
  SvcText17 = other->SvcText17;
  SvcValue5 = other->SvcValue5;
  SvcValue6 = other->SvcValue6;
  SvcValue7 = other->SvcValue7;
  Description = other->Description;
  MailVersion = other->MailVersion;
  GatewayPath = other->GatewayPath;
  Organisation = other->Organisation;
  MailDomain = other->MailDomain;
  SvcText23 = other->SvcText23;
  SvcText24 = other->SvcText24;
  SvcText25 = other->SvcText25;
  Site = other->Site;
  AccountPassword = other->AccountPassword;
  Account = other->Account;
  SvcValue8 = other->SvcValue8;
  SvcValue9 = other->SvcValue9;
  SvcValue10 = other->SvcValue10;
  SvcValue11 = other->SvcValue11;
  ListFile = other->ListFile;
  SvcText30 = other->SvcText30;
  SvcText31 = other->SvcText31;
  SvcText32 = other->SvcText32;
  SvcText33 = other->SvcText33;
  SvcValue14 = other->SvcValue14;
  SvcValue12 = other->SvcValue12;
  OemMode = other->OemMode;
  RecipientContainer = other->RecipientContainer;
  SvcText35 = other->SvcText35;
  SvcText36 = other->SvcText36;
  SvcText37 = other->SvcText37;
  SvcText38 = other->SvcText38;
  unreadableSealed_ = other->unreadableSealed_;
  return *this;
}

void CService::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    // A sealed password that could not be opened is written back as it
    // was read while no new password was set: the record keeps it for the
    // day its key is back.
    if (AccountPassword.empty() && !unreadableSealed_.empty()) {
      std::string kept = unreadableSealed_;
      ImageFields(ar, *this, kept);
      return;
    }
    // Seal first, so that a failure leaves the archive as it was.
    std::string sealed;
    if (!msgkit::SealSecret(AccountPassword, &sealed)) {
      throw platform::ArchiveError(
          platform::ArchiveError::Cause::kBadFormat,
          "the service's password cannot be sealed (no key in the Windows "
          "directory)");
    }
    ImageFields(ar, *this, sealed);
    return;
  }
  CService loaded;
  std::string stored;
  ImageFields(ar, loaded, stored);  // may throw: *this is still untouched
  std::string clear;
  const bool opened = msgkit::OpenSecret(stored, &clear);
  loaded.AccountPassword = opened ? std::move(clear) : std::string();
  *this = &loaded;
  passwordUnreadable_ = !opened;
  unreadableSealed_ = opened ? std::string() : std::move(stored);
}

void CService::PutTypeExtension(int type, int kind) {
  switch (kind) {
    case 0: {
      static const char* const kTypes[] = {"NOT", "CCM", "MSM", "WPO", "MHS"};
      if (type < 1 || type > 5) return;
      TypeExtension = kTypes[type - 1];
      TextCoverOnly = 0;
      return;
    }
    case 1:
      TypeExtension = "CTL";
      TextCoverOnly = 1;
      return;
    case 2:
      TypeExtension = "CNV";
      TextCoverOnly = 0;
      return;
    case 3:
      TypeExtension = "REC";
      TextCoverOnly = 0;
      return;
    default:
      return;
  }
}

platform::Archive& operator>>(platform::Archive& ar, CService*& service) {
  auto loaded = std::make_unique<CService>();
  loaded->Serialize(ar);
  service = loaded.release();
  return ar;
}

bool StoreServiceFile(const platform::Archive& image, const std::string& path,
                      std::string* error) {
  namespace fs = std::filesystem;
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  std::error_code ignored;
  // The replacement takes the old file's mode: narrow it first.  A file we
  // may not change is narrowed below, once ours replaces it.
  if (fs::is_regular_file(fs::symlink_status(path, ignored)))
    fs::permissions(path, ownerOnly, fs::perm_options::replace, ignored);
  if (!image.StoreToFile(path, kServiceFileMode, error)) return false;
  std::error_code ec;
  fs::permissions(path, ownerOnly, fs::perm_options::replace, ec);
  if (ec) {
    if (error) *error = "cannot restrict the file's permissions: " + ec.message();
    return false;
  }
  return true;
}
