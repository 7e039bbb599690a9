// CVianot: the Notes address book — reading persons, registering fax
// recipients as persons, clearing the local address book, replication.
#include <algorithm>
#include <atomic>
#include <cctype>

#include "connectors/ntslink/notesbinding.h"
#include "connectors/ntslink/vianot.h"
#include "msgkit/correspondent.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace {

// Steps handed to ShowNotesError for its box. A failed person search has a number of its own,
// which tells it apart from the other address book failures.
constexpr int kStepAddressBook = 1;
constexpr int kStepSearch = 13102;
// A local registration tries the units "1" to this one after the bare name.
constexpr int kLastUnit = 99;

// Shared by all drivers of the process, hence atomic. ClearLocalAddressBook raises it once the
// local book is closed again, and CompactAddressBook takes it back.
std::atomic<int> compactPending{0};

// What AddPerson needs, passed through the search's untyped context pointer. It owns nothing:
// book, driver and list belong to ReadPersons and its caller and must outlive the search call.
struct PersonSearch {
  const ntslink::NotesEntries* notes;
  NotesHandle book;
  CVianot* driver;
  CorrespondentList* list;
  bool local;
  std::string foreignDomain;
};

// Reads one text item through a fixed buffer of 68 characters and a terminator. The buffer starts
// empty, and its size goes along with the call so that the library knows the limit.
std::string Text(const ntslink::NotesEntries& notes, NotesHandle note, const char* name) {
  char buffer[69] = "";
  notes.getText(note, name, buffer, sizeof buffer);
  return buffer;
}

// Adds one person document to the list, sorted by upper-cased name.
NotesStatus AddPerson(void* context, std::uint32_t noteId) {
  auto* search = static_cast<PersonSearch*>(context);
  const ntslink::NotesEntries& notes = *search->notes;
  NotesHandle note = 0;
  if (NotesStatus status = notes.noteOpen(search->book, noteId, &note)) return status;
  // The four items must exist, though they may be empty; MiddleInitial is optional. All texts are
  // copied out before the note is closed, so every later return leaves no note open.
  const bool complete = notes.hasItem(note, "FullName") && notes.hasItem(note, "FirstName") &&
                        notes.hasItem(note, "MailDomain") && notes.hasItem(note, "LastName");
  std::string full = Text(notes, note, "FullName");
  std::string first = Text(notes, note, "FirstName");
  std::string middle = Text(notes, note, "MiddleInitial");
  std::string domain = Text(notes, note, "MailDomain");
  std::string last = Text(notes, note, "LastName");
  notes.noteClose(note);
  if (!complete || (search->local && !msgkit::AnsiEqualNoCase(domain, search->foreignDomain)))
    return 0;
  for (std::string* text : {&full, &first, &middle, &domain, &last})
    search->driver->OemAnsiConvert(text);
  if (!middle.empty()) first += " " + middle;
  std::string name = last;
  // With last "Doe", first "Jane" and middle "Q" the name is "Doe, Jane Q" when LastNameFirst is
  // 1, else "Jane Q Doe". Without a first name or initial it is the last name alone.
  if (!first.empty())
    name = search->driver->LastNameFirst == 1 ? last + ", " + first : first + " " + last;
  auto record = std::make_unique<CCorrespondent>();
  record->PutCorrespondent(name, MVIA_NOTES, name, "", domain, "", "", "", name,
                           static_cast<COPYTYPE>(0), "", "", "", ADRESS_PLAIN);
  record->FullAddress = "/" + full;
  // ADERecipientInAdressBook reads these two back as last and first name, so their order matters.
  // The first name already includes the middle initial.
  record->Ext1 = last;
  record->Ext2 = first;
  const std::string key = msgkit::AnsiUpper(name);
  // Inserts before the first greater name, so persons of equal name keep the order in which they
  // were found. This keeps the list sorted only if the caller's list was empty or already in this
  // order.
  auto at = std::find_if(search->list->begin(), search->list->end(),
                         [&](const auto& other) { return msgkit::AnsiUpper(other->Name) > key; });
  search->list->insert(at, std::move(record));
  return 0;
}

// Works on the whole text, not word by word: "JANE ANN" becomes "Jane ann". The casts to unsigned
// char are needed because toupper and tolower are undefined for negative values.
std::string Capitalised(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    text[i] = i == 0 ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])))
                     : static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  return text;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

int CVianot::CompactPending() { return compactPending.load(); }

std::string CVianot::CertifierPath() const {
  return Service ? platform::JoinPath(Service->OutPath, Service->SvcText24) : "";
}

std::string CVianot::CertifierIni() const {
  return Service ? platform::JoinPath(Service->OutPath, "Driver.ini") : "";
}

CorrespondentList* CVianot::DoGetCorrListLocale(CorrespondentList* list) {
  return ReadPersons(list, true);
}

CorrespondentList* CVianot::DoGetCorrListGlobale(CorrespondentList* list) {
  return ReadPersons(list, false);
}

// Both lists come from the server's names.nsf; `local` only turns on the domain filter in
// AddPerson. Persons go straight into the caller's list, so after a failed search, which returns
// null, it may already hold some of them.
CorrespondentList* CVianot::ReadPersons(CorrespondentList* list, bool local) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || list == nullptr || Service == nullptr) return nullptr;
  char path[256] = "";
  notes->netPath(nullptr, Service->SvcText25.c_str(), "names.nsf", path);
  NotesHandle formula = 0;
  if (NotesStatus status = notes->formulaCompile("Form=\"Person\"", &formula)) {
    ShowNotesError(status, kStepAddressBook);
    return nullptr;
  }
  NotesHandle book = 0;
  if (NotesStatus status = notes->dbOpen(path, &book)) {
    notes->memFree(formula);
    ShowNotesError(status, kStepAddressBook);
    return nullptr;
  }
  // The foreign domain is copied here once, and AddPerson compares each person's MailDomain with
  // it, ignoring case.
  PersonSearch search{notes, book, this, list, local, Service->MailDomain};
  const NotesStatus status = notes->search(book, formula, 1, AddPerson, &search);
  notes->dbClose(book);
  notes->memFree(formula);
  if (status != 0) {
    ShowNotesError(status, kStepSearch);
    return nullptr;
  }
  return list;
}

// Certifier is 0 unless the open succeeded, which is what FreeCertifier relies on. A handle still
// held would be overwritten, so it must be freed before the next open.
NotesStatus CVianot::OpenCertifier(const std::string& idPath, const std::string& password) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  NotesTime expiry{};
  notes->currentTime(&expiry);
  notes->timeAdjust(&expiry, 2);
  char name[128] = "";
  Certifier = 0;
  const NotesStatus status =
      notes->certifierOpen(&expiry, idPath.c_str(), password.empty() ? nullptr : password.c_str(),
                           name, &Certifier);
  if (status != 0) Certifier = 0;
  return status;
}

// May be called repeatedly, since the handle is cleared after the first release. The library
// pointer needs no test here: a handle other than 0 can only come from an open made through it.
void CVianot::FreeCertifier() {
  if (Certifier != 0) ntslink::Notes()->certifierFree(Certifier);
  Certifier = 0;
}

// Creates the file only when it is missing, then opens it as a trial of the password. The handle
// is released at once because the registering methods open their own.
int CVianot::PrepareCertifier() {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || Service == nullptr) return 0;
  const std::string idPath = CertifierPath();
  if (!platform::Exists(idPath)) {
    std::string organisation =
        platform::ReadProfileString(DriverIni(), "Notes", "Orgn", "DireDiriza", 80);
    if (organisation.empty()) organisation = "DireDiriza";
    char error[256] = "";
    // The password goes to the library only, never to a log or a box.
    if (NotesStatus status = notes->certifierCreate(Service->AccountPassword.c_str(),
                                                    Service->SvcText25.c_str(),
                                                    organisation.c_str(), idPath.c_str(), error,
                                                    sizeof error))
      return ShowNotesError(status, kStepAddressBook);
  }
  if (NotesStatus status = OpenCertifier(idPath, Service->AccountPassword))
    return ShowNotesError(status, kStepAddressBook);
  FreeCertifier();
  return 1;
}

// Works in two modes. Called alone, it opens the certifier, registers, frees it and replicates.
// Called from ADEListRecipientInAdressBook, which sets AddressBookChanged first, it uses the
// certifier already open and leaves freeing and replication to the list method.
int CVianot::ADERecipientInAdressBook(CCorrespondent* address) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || address == nullptr || Service == nullptr) return 0;
  const bool single = AddressBookChanged == 0;
  if (single) {
    if (NotesStatus status = OpenCertifier(CertifierPath(), Service->AccountPassword))
      return ShowNotesError(status, kStepAddressBook);
  }
  std::string last = address->Ext1;
  std::string domain = address->Domain;
  std::string mailbox = address->Address;
  std::string first = address->Ext2;
  // This changes the caller's record. The cover sheet text then serves as the person's comment
  // and, when both name fields are empty, as the source of the name.
  if (address->FullAddress != address->Name) address->CoverSheet = address->FullAddress;
  std::string comment = address->CoverSheet;
  // Only the local copies are converted, so the record's own fields keep their character set.
  for (std::string* text : {&last, &domain, &mailbox, &first, &comment}) OemAnsiConvert(text);
  // Mailbox "12345" in domain "FAX" gives "12345@FAX", the same form ClearLocalAddressBook builds
  // from a record to recognise a registered person.
  const std::string forward = mailbox + "@" + domain;

  if (first.empty() && last.empty()) {
    // Trailing blanks go first, otherwise "Doe " would be split into a name and an empty part.
    comment = TrimRight(comment);
    const auto blank = comment.find(' ');
    if (blank == std::string::npos) {
      // The split is at the first blank only. "Jane Ann Doe" gives first "Jane" and last "Ann Doe"
      // with PseudoConverter 1, else last "Jane" and first "Ann Doe".
      last = comment;
    } else if (platform::ReadProfileInt(DriverIni(), "MsMail", "PseudoConverter", 0) == 1) {
      first = comment.substr(0, blank);
      last = comment.substr(blank + 1);
    } else {
      last = comment.substr(0, blank);
      first = comment.substr(blank + 1);
    }
  }
  if (last.empty()) {
    last = address->Name;
    // Name was not among the texts converted above, so it is converted here.
    OemAnsiConvert(&last);
  }
  // Failures from here on are kept in `result` instead of returning, because a certifier opened by
  // this call must still be freed below.
  int result = 1;
  if (last.empty()) {
    result = 0;
  } else {
    if (!first.empty()) first = Capitalised(first);
    last = msgkit::AnsiUpper(last);
    // With NoAdr at its default of 1, names that look like mail addresses are cut at the "@": last
    // "DOE@ACME" becomes "DOE" with no first name. A first name "Jane@acme" becomes the last name
    // "Jane" and replaces the one there; it keeps its capitalisation, as upper-casing was done
    // earlier.
    if (platform::ReadProfileInt(CertifierIni(), "Notes", "NoAdr", 1) == 1) {
      if (const auto at = last.find('@'); at != std::string::npos && at > 0) {
        last.resize(at);
        first.clear();
      } else if (at == 0) {
        last = first;
        first.clear();
      }
      if (const auto at = first.find('@'); at != std::string::npos && at > 0) {
        last = first.substr(0, at);
        first.clear();
      } else if (at == 0) {
        last = first.substr(1);
        first.clear();
      }
    }
    const bool local = platform::ReadProfileInt(DriverIni(), "Notes", "NamesLocal", 0) == 1;
    char error[256] = "";
    NotesStatus status = 0;
    // Persons get no ID file and no password: the certifier's stay its own.
    for (int unit = 0; unit <= kLastUnit; ++unit) {
      const std::string ou = unit == 0 ? "" : std::to_string(unit);
      status = notes->registerPerson(Certifier, local ? nullptr : Service->SvcText25.c_str(),
                                     ou.c_str(), last.c_str(), first.c_str(), comment.c_str(),
                                     forward.c_str(), local ? 8 : 40, error, sizeof error);
      if (!local || status != kNotesNameExists) break;
    }
    if (status != 0) result = ShowNotesError(status, kStepAddressBook);
  }
  if (single) FreeCertifier();
  if (result == 0) return 0;
  // The result may be 551 here, which is not a failure; only 0 is.
  if (single && platform::ReadProfileInt(DriverIni(), "Notes", "NamesLocal", 0) == 1)
    return ReplicateAddressBook();
  return 1;
}

int CVianot::ADEListRecipientInAdressBook(CorrespondentList* list) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || list == nullptr || Service == nullptr) return 0;
  // Must be set before the loop, so that each record uses the one certifier opened below and does
  // not replicate by itself.
  AddressBookChanged = 1;
  // Comes before registering because it also shortens the caller's list: records whose person
  // already exists are erased, and only the rest are registered.
  if (platform::ReadProfileInt(CertifierIni(), "Notes", "NamesLocal", 0) == 1)
    ClearLocalAddressBook(list);
  if (NotesStatus status = OpenCertifier(CertifierPath(), Service->AccountPassword))
    return ShowNotesError(status, kStepAddressBook);
  // The list's result is 0 when any of its records failed.
  int result = 1;
  // One failed record does not stop the others, but it makes the result 0 and so prevents
  // replication.
  for (const auto& record : *list)
    if (ADERecipientInAdressBook(record.get()) == 0) result = 0;
  FreeCertifier();
  if (platform::ReadProfileInt(DriverIni(), "Notes", "NamesLocal", 0) == 1 && result == 1)
    result = ReplicateAddressBook();
  return result;
}

// Works in two passes: the first collects the ids of persons to delete and takes registered
// records off the list, the second deletes. Nothing is deleted before the whole scan has
// succeeded.
void CVianot::ClearLocalAddressBook(CorrespondentList* list) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || list == nullptr || Service == nullptr) return;
  notes->dateOrder();
  char directory[100] = "";
  notes->environment("Directory", directory, sizeof directory);
  const std::string path = platform::JoinPath(directory, "Names.nsf");
  NotesHandle book = 0;
  if (NotesStatus status = notes->dbOpenByPath(path.c_str(), &book)) {
    ShowNotesError(status, kStepAddressBook);
    return;
  }
  NotesHandle changed = 0, doomed = 0, group = 0;
  // True when the pass ended without a reported failure, even if there was nothing to delete. It
  // decides whether compaction is requested.
  bool cleaned = false;
  // Runs once; the loop only lets each `break` reach the shared cleanup below.
  do {
    NotesTime start{}, now{};
    notes->constantTime(2, &start);
    notes->currentTime(&now);
    if (notes->timeCompare(&start, &now) > 0) {
      ShowNotesError(0, kStepAddressBook);
      break;
    }
    NotesStatus status = notes->changedNotes(book, 1, &start, &now, &changed);
    if (status == kNotesNoChanges) {
      // Cleared so that the cleanup does not unlock or free a table that was not delivered.
      changed = 0;
      cleaned = true;
      break;
    }
    if (status != 0 || (status = notes->memLock(changed)) != 0 ||
        (status = notes->idCreate(&doomed)) != 0) {
      ShowNotesError(status, kStepAddressBook);
      break;
    }
    // Only persons of the fax domain can be the gateway's own: nobody
    // else's document is ever deleted.
    const std::string fax = msgkit::AnsiUpper("@" + Service->MailDomain);
    bool scanned = true;
    bool insertFailed = false;
    std::uint32_t id = 0;
    for (int more = notes->idScan(changed, 1, &id); more && scanned && !insertFailed;
         more = notes->idScan(changed, 0, &id)) {
      // Ids of documents already deleted appear among the changes too and cannot be opened.
      if ((id & kNoteIdDeleted) != 0) continue;
      NotesHandle note = 0;
      if (notes->noteOpen(book, id, &note) != 0) {
        scanned = false;  // nothing is deleted on a partial scan
        break;
      }
      if (notes->hasItem(note, "MailAddress")) {
        char buffer[256] = "";
        notes->getText(note, "MailAddress", buffer, sizeof buffer);
        const std::string mail = msgkit::AnsiUpper(buffer);
        auto same = std::find_if(list->begin(), list->end(), [&](const auto& record) {
          return msgkit::AnsiEqualNoCase(record->Address + "@" + record->Domain, buffer);
        });
        // The list is searched before the domain is tested, so a person still listed is never
        // collected for deletion.
        if (same != list->end()) {
          list->erase(same);  // registered already: the person stays
        } else if (mail.size() > fax.size() &&
                   mail.compare(mail.size() - fax.size(), fax.size(), fax) == 0) {
          int inserted = 0;
          status = notes->idInsert(doomed, id, &inserted);
          if (status != 0 || inserted == 0) {
            notes->noteClose(note);
            ShowNotesError(status, kStepAddressBook);
            insertFailed = true;
            break;
          }
        }
      }
      notes->noteClose(note);
    }
    if (insertFailed) break;
    if (!scanned) {
      cleaned = true;
      break;
    }
    // Deleted in groups of 50.
    if ((status = notes->idCreate(&group)) != 0) {
      ShowNotesError(status, kStepAddressBook);
      break;
    }
    // The total lets the last, smaller group be recognised: 120 ids are deleted after the 50th,
    // the 100th and the 120th.
    const std::uint32_t total = notes->idCount(doomed);
    std::uint32_t taken = 0;
    bool failed = false;
    for (int more = notes->idScan(doomed, 1, &id); more && !failed;
         more = notes->idScan(doomed, 0, &id)) {
      int inserted = 0;
      if ((status = notes->idInsert(group, id, &inserted)) != 0 || inserted == 0) {
        failed = true;
        break;
      }
      ++taken;
      if (taken % 50 == 0 || taken == total) {
        status = notes->deleteNotes(book, group);
        // Status 623 from the deletion is accepted like 0. The group is emptied only after an
        // accepted deletion, so that it can be filled again with the next ids.
        if ((status != 0 && status != 623) || (status = notes->idEmpty(group)) != 0) failed = true;
      }
    }
    if (failed) {
      ShowNotesError(status, kStepAddressBook);
      break;
    }
    cleaned = true;
  } while (false);
  // Runs on every way out of the block; handles still 0 were never obtained. The changes table is
  // unlocked before it is freed, and the book is closed last.
  for (NotesHandle table : {group, doomed}) if (table != 0) notes->memFree(table);
  if (changed != 0) {
    notes->memUnlock(changed);
    notes->memFree(changed);
  }
  const NotesStatus closed = notes->dbClose(book);
  if (closed != 0) ShowNotesError(closed, kStepAddressBook);
  else if (cleaned) compactPending = 1;
}

// Returns 1 without doing anything unless ReplicateWithServer is 1. Otherwise NamesToReplicate
// decides: empty replicates names.nsf, "ALL" names no files, and a text containing ".NSF" is
// passed as one file name. Anything else, the default included, gives 551.
int CVianot::ReplicateAddressBook() {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (platform::ReadProfileInt(DriverIni(), "Notes", "ReplicateWithServer", 0) != 1) return 1;
  // Upper-cased so that "all" or "book.nsf" in the settings is recognised; the file name is also
  // handed on in upper case.
  const std::string names = msgkit::AnsiUpper(
      platform::ReadProfileString(DriverIni(), "Notes", "NamesToReplicate", "DireDiriza", 80));
  const char* server = Service ? Service->SvcText25.c_str() : "";
  NotesStatus status = 0;
  if (names.empty()) {
    const char* files[] = {"names.nsf"};
    status = notes->replicate(server, 3, 1, files);
  } else if (names == "ALL") {
    status = notes->replicate(server, 7, 0, nullptr);
  } else if (names.find(".NSF") != std::string::npos) {
    const char* files[] = {names.c_str()};
    status = notes->replicate(server, 3, 1, files);
  } else {
    return 551;
  }
  if (status != 0) return ShowNotesError(status, kStepAddressBook);
  return 1;
}

void CVianot::CompactAddressBook() {
  // The exchange reads and clears the request in one step, so only one of several threads acts on
  // it. It is taken before NsfCompact is read, so with that setting off the request is dropped.
  if (compactPending.exchange(0) == 0) return;
  if (platform::ReadProfileInt(DriverIni(), "Notes", "NsfCompact", 0) != 1) return;
  if (NotesStatus status = ntslink::Notes()->compact("names.nsf"))
    ShowNotesError(status, kStepAddressBook);
}
