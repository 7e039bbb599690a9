// service: CService, one configured service of the gateway: the mail
// system messages are fetched from (ViaIn), the one they are delivered to
// (ViaOut), and the directories and mail-system settings the two
// connectors need.
//
//   CService* service = new CService;          // defaults, see below
//   service->ServiceName = "emission";
//   service->PutTypeExtension(3, 0);           // "MSM", TextCoverOnly 0
//   CService copy;
//   copy = service;                            // the router's pass copy
//
// All members are public: the configuration interface, the router and the
// connectors read and write them directly.  Texts are byte strings in the
// Windows ANSI code page; ints keep their full width in memory.
//
// Archive image (Serialize, both directions; no class tag, no version):
// the 38 texts in the archive string form, in the order ServiceName,
// SvcText2, SvcText3, InPath, OutPath, ServiceDir, SvcText7, SvcText8,
// SvcText9, SvcText10, TypeExtension, SvcText12 ... SvcText17, Description,
// MailVersion, GatewayPath, Organisation, MailDomain, SvcText23, SvcText24,
// SvcText25, Site, AccountPassword, Account, RecipientContainer,
// SvcText35 ... SvcText38, ListFile, SvcText30 ... SvcText33; then 14
// words: ViaIn, ViaOut, SvcValue8, SvcValue9, SvcValue10, TextCoverOnly,
// SvcValue11, AlwaysCover, SvcValue5, SvcValue6, SvcValue7, SvcValue12,
// OemMode, SvcValue14.  Each word holds the int's low 16 bits and is read
// back zero-extended (a ViaIn of -1 comes back as 65535).  A new service
// is 66 bytes: 38 zero bytes, then the words 3 3 1 0 1 1 1 1 0 0 0 1 0 1.
//
// The password.  AccountPassword is held in clear in memory and never in
// the clear in an archive: storing seals it (msgkit/secrets.h) and writes
// the sealed text in its place in the image; loading opens it again.  An
// empty password stays an empty text.  A password stored in the clear by an
// older version (a text without the sealed marker) is read as it stands
// and sealed at the next store.  A sealed text that cannot be opened (the
// key file was lost or replaced, or the text is damaged) loads as an empty
// password and sets PasswordUnreadable(), so the administrator can be told
// to enter it again; the rest of the record loads normally.
//
// Errors.  Loading a damaged or short image throws platform::ArchiveError
// (the class library's archive exception); the record is then left exactly
// as it was before the call (fields are committed only once the whole image
// was read).  Storing throws platform::ArchiveError (cause kBadFormat) when
// a password cannot be sealed (no key: the Windows directory cannot be
// written); nothing has been written to the archive then.  Callers that
// return a result (the service lists) catch it.
//
// Files that hold service records (SERVMAIL.DAT, SERVFAX.DAT) are created
// with kServiceFileMode (0600): pass it to platform::Archive::StoreToFile,
// or use StoreServiceFile, which also narrows an existing file to 0600.
//
// The modified flag is the record's own state (as a document's): neither
// stored nor copied by operator=.
//
// Ownership and threads: a plain object; one service is used by one thread
// at a time (each pass works on its own copy).  Sealing and opening the
// password are safe between threads.
#pragma once

#include <string>
#include <sys/types.h>

#include "msgkit/message_types.h"

namespace platform {
class Archive;
}

// Mode of a new file that holds service records.
inline constexpr mode_t kServiceFileMode = 0600;

class MSGKIT_EXPORT CService {
 public:
  // Every text empty; ViaIn 3, ViaOut 3, AlwaysCover 1, TextCoverOnly 1,
  // SvcValue5-7 0, SvcValue8 1, SvcValue9 0, SvcValue10 1, SvcValue11 1,
  // SvcValue14 1, SvcValue12 1, OemMode 0; not modified.
  CService();
  virtual ~CService();
  CService(const CService&) = delete;
  CService& operator=(const CService&) = delete;

  // The run-time class's creation function: a new service with the
  // constructor's values; the caller owns it.
  static CService* CreateObject();
  // The run-time class name and schema of the record.
  static constexpr const char* kClassName = "CService";
  static constexpr unsigned kSchema = 0;

  // Copies every text and int member of `other` (not the modified flag,
  // nor PasswordUnreadable); a null pointer or self-assignment changes
  // nothing.  Returns this service.
  const CService& operator=(const CService* other);

  // Writes (storing archive) or reads (loading archive) the image; see the
  // top for the order and the errors.
  virtual void Serialize(platform::Archive& ar);

  // The address of OutPath (the caller may change it through the pointer).
  std::string* GetOutPath() { return &OutPath; }

  // Sets TypeExtension and TextCoverOnly by kind and type:
  //   kind 0: type 1 "NOT", 2 "CCM", 3 "MSM", 4 "WPO", 5 "MHS", with
  //           TextCoverOnly 0; any other type changes nothing
  //   kind 1: "CTL", TextCoverOnly 1      kind 2: "CNV", TextCoverOnly 0
  //   kind 3: "REC", TextCoverOnly 0      any other kind changes nothing
  // (The types of kind 0 are their own numbering, not MVIA codes.)
  void PutTypeExtension(int type, int kind);

  bool IsModified() const { return modified_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }

  // True when the last load met a sealed password it could not open (the
  // password was then loaded empty).  Cleared by every successful load.
  bool PasswordUnreadable() const { return passwordUnreadable_; }
  // When this record has no password, it takes the sealed text that
  // `other` could not open, so that storing this record in other's place
  // keeps it.
  void KeepUnreadablePasswordOf(const CService& other) {
    if (AccountPassword.empty()) unreadableSealed_ = other.unreadableSealed_;
  }

  // Members in declaration order.
  std::string ServiceName;  // "emission", or a router service's own name
  std::string SvcText2;
  std::string SvcText3;
  std::string InPath;       // directory a connector reads its input from
  std::string OutPath;      // the out directory (GetOutPath)
  std::string ServiceDir;   // directory of the Driver.ini connectors read
  std::string SvcText7;
  std::string SvcText8;
  std::string SvcText9;
  MVIA ViaIn;               // incoming mail-system code: who fetches
  MVIA ViaOut;              // outgoing mail-system code: who delivers
  std::string SvcText10;    // the service's cover sheet, empty for none
  int AlwaysCover;          // 1: every recipient's own cover sheet
  std::string TypeExtension;  // type text of the service's gateway files
  int TextCoverOnly;        // 1: cover sheet only with a text body
  std::string SvcText12;    // first default recipient
  std::string SvcText13;
  std::string SvcText14;    // second default recipient
  std::string SvcText15;
  std::string SvcText16;    // third default recipient
  std::string SvcText17;
  int SvcValue5;            // 1 switches on the first default recipient
  int SvcValue6;            // ... the second
  int SvcValue7;            // ... the third
  std::string Description;
  std::string MailVersion;  // version text of the mail system's gateway
  std::string GatewayPath;  // root of the mail system's gateway files
  std::string Organisation;
  std::string MailDomain;
  std::string SvcText23;
  std::string SvcText24;
  std::string SvcText25;
  std::string Site;
  std::string AccountPassword;  // in clear in memory only; never log it
  std::string Account;
  int SvcValue8;            // cc:Mail session form; 1
  int SvcValue9;            // non-zero: fetched messages are kept
  int SvcValue10;           // enabled flag: 0 skips the service
  int SvcValue11;           // 1 keeps fax page files in result messages
  std::string ListFile;     // directory-export list file (".out")
  std::string SvcText30;
  std::string SvcText31;
  std::string SvcText32;
  std::string SvcText33;    // during a pass: the fetched record's path
  int SvcValue14;
  int SvcValue12;
  int OemMode;              // 1 Windows->OEM, 2 OEM->Windows, else none
  std::string RecipientContainer;
  std::string SvcText35;
  std::string SvcText36;
  std::string SvcText37;
  std::string SvcText38;    // during a pass: the fetched sender's cover

 private:
  bool modified_ = false;
  bool passwordUnreadable_ = false;
  std::string unreadableSealed_;  // the sealed text that could not be opened
};

// The archive extraction operator of the record: reads one image into a
// new service and sets `service` to it (the caller owns it).  Throws
// platform::ArchiveError on a damaged image; `service` is then unchanged
// and nothing is leaked.
MSGKIT_EXPORT platform::Archive& operator>>(platform::Archive& ar,
                                            CService*& service);

// Writes a storing archive's image as the whole new contents of `path`
// (atomic replacement, platform::Archive::StoreToFile), with mode 0600: a
// new file is created so, and an existing file is narrowed to 0600 first.
// False when the file cannot be written (the old file is then untouched)
// or its mode cannot be narrowed afterwards; *error, when given, says why.
// Never throws.
MSGKIT_EXPORT bool StoreServiceFile(const platform::Archive& image,
                                    const std::string& path,
                                    std::string* error = nullptr);
