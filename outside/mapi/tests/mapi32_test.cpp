// The messaging stand-in over its address book file: logon rules, the
// tables, what it refuses, scripted failures and its memory blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "outside/mapi/addressbook.h"
#include "outside/mapi/mapi32.h"
#include "testsupport/testsupport.h"

namespace {

using namespace mapistandin;

class Mapi32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    book_.profiles = {{"Exchange", true}};
    book_.containers = {{"ORG", "", "Org1", 0, 4}, {"GAL", "", "Global Address List", 0x20000, 4},
                        {"SITE", "ORG", "Site1", 0, 4}, {"DL", "ORG", "Sales list", 0, 8}};
    // Number 0 in the entry list, which the identifier "MAPISTANDIN-E:0" names later. Its object
    // type is left at the default, which the contents test expects to read back as 6.
    Entry user;
    user.container = "SITE";
    user.surname = "Smith";
    user.givenName = "John";
    user.displayName = "John\tSmith";
    user.emailAddress = "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith";
    user.addressType = "EX";
    book_.entries.push_back(user);
  }
  // Balances the initialisations still counted, so a test that stops at a failed ASSERT does not
  // leave the library initialised for the next one.
  void TearDown() override {
    while (initialised_-- > 0) MAPIUninitialize();
  }
  // The count goes up only after MAPIInitialize succeeds, so TearDown never undoes one that
  // failed. An ASSERT here leaves Start alone; the calling test carries on.
  void Start() {
    std::string error;
    ASSERT_TRUE(SaveAddressBook(AddressBookPath(), book_, &error)) << error;
    ASSERT_EQ(MAPIInitialize(nullptr), kMapiOk);
    ++initialised_;
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The caller owns
  // the root, the address book and the session, and must release all three.
  MapiContainer* OpenRoot(MapiSession** session, MapiAddressBook** book) {
    EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0x49, session), kMapiOk);
    EXPECT_EQ((*session)->OpenAddressBook(0, 0, book), kMapiOk);
    std::uint32_t type = 0;
    MapiProp* root = nullptr;
    // A zero length with a null identifier asks for the root container, whose children are the
    // containers with an empty parent, here ORG and GAL.
    EXPECT_EQ((*book)->OpenEntry(0, nullptr, kMapiInterfaceAbContainer, kMapiDeferredErrors, &type, &root),
              kMapiOk);
    EXPECT_EQ(type, kMapiObjectAbContainer);
    return static_cast<MapiContainer*>(root);
  }

  // Declared before windir_, which takes its path from it. Members are destroyed in reverse order,
  // so the variable is restored before the directory goes.
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  AddressBook book_;
  int initialised_ = 0;
};

TEST_F(Mapi32Test, NothingWorksBeforeInitialise) {
  MapiSession* session = nullptr;
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0x49, &session), kMapiNotInitialized);
  void* block = nullptr;
  EXPECT_EQ(MAPIAllocateBuffer(8, &block), kMapiNotInitialized);
  EXPECT_EQ(session, nullptr);
}

TEST_F(Mapi32Test, LogonFollowsTheProfilesAndRecordsTheFlags) {
  // An unset chooser means no scripted choice, an empty text a cancelled one, and a name the
  // profile picked. Flags 0x48 and 0x49 differ in the lowest bit alone, and that bit decides
  // whether the chooser may step in when there is no default. It does not help an unknown name or
  // an empty profile list.
  struct Case {
    std::vector<Profile> profiles;
    std::optional<std::string> chooser;
    const char* name;
    std::uint32_t flags;
    MapiResult expected;
  } cases[] = {
      {{{"Exchange", true}}, std::nullopt, nullptr, 0x49, kMapiOk},
      {{{"Exchange", false}}, std::nullopt, nullptr, 0x48, kMapiLogonFailed},  // no default, no chooser
      {{{"Exchange", false}}, std::nullopt, nullptr, 0x49, kMapiOk},           // the chooser takes it
      {{{"Exchange", true}}, std::string(""), nullptr, 0x1B, kMapiUserCancel},
      {{{"A", false}, {"B", true}}, std::string("A"), nullptr, 0x1B, kMapiOk},
      {{{"Exchange", true}}, std::nullopt, "Other", 0x49, kMapiLogonFailed},
      {{}, std::nullopt, nullptr, 0x1B, kMapiLogonFailed},
  };
  for (const Case& c : cases) {
    book_.profiles = c.profiles;
    book_.chooser = c.chooser;
    // Saves and initialises again for each case, so that the logon sees this case's profiles and
    // chooser.
    Start();
    MapiSession* session = nullptr;
    EXPECT_EQ(MAPILogonEx(0, c.name, nullptr, c.flags, &session), c.expected) << c.flags;
    EXPECT_EQ(session != nullptr, c.expected == kMapiOk);
    if (session) session->Release();
    // Uninitialised here to end the case; the count is lowered with it, or TearDown would
    // uninitialise once too often.
    MAPIUninitialize();
    --initialised_;
  }
  // Read after the loop because the log gathers lines across the initialisations: flags 0x1B first
  // come from the fourth case, and profile A from the fifth.
  const std::string log = testsupport::ReadFile(CallLogPath());
  EXPECT_NE(log.find("MAPILogonEx flags=0x0000001B"), std::string::npos);
  EXPECT_NE(log.find("MAPILogonEx profile=A"), std::string::npos);
  EXPECT_NE(log.find("MAPIUninitialize objects=0 buffers=0"), std::string::npos);
}

TEST_F(Mapi32Test, HierarchyRestrictAndOpenEntry) {
  Start();
  MapiSession* session = nullptr;
  MapiAddressBook* book = nullptr;
  MapiContainer* root = OpenRoot(&session, &book);
  MapiTable* table = nullptr;
  ASSERT_EQ(root->GetHierarchyTable(kMapiDeferredErrors, &table), kMapiOk);
  // The column order fixes the indexes used below: values[0] is the identifier, values[1] the
  // display name.
  const MapiTag columns[] = {kTagEntryId, kTagDisplayName, kTagDisplayType};
  ASSERT_EQ(table->SetColumns(columns, 3, kMapiTableBatch), kMapiOk);
  // "ORG1" has to match "Org1" through the ignore-case flag, and the full-string flag asks for the
  // whole name. Of the two root rows, one is left.
  MapiValue name{kTagDisplayName, 0, {}};
  name.value.text = const_cast<char*>("ORG1");
  MapiRestriction byName{MapiRestrictionKind::kContent, kMapiFullString | kMapiIgnoreCase,
                         kTagDisplayName, &name};
  ASSERT_EQ(table->Restrict(&byName, 0), kMapiOk);
  MapiRowSet* rows = nullptr;
  ASSERT_EQ(table->QueryRows(100, 0, &rows), kMapiOk);
  ASSERT_EQ(rows->count, 1u);
  EXPECT_STREQ(rows->rows[0].values[1].value.text, "Org1");
  // Copies a length and a pointer, not the bytes, which still belong to the row set. The rows are
  // therefore freed after OpenEntry has used them.
  const MapiBinary org = rows->rows[0].values[0].value.binary;

  std::uint32_t type = 0;
  MapiProp* opened = nullptr;
  ASSERT_EQ(root->OpenEntry(org.size, org.bytes, kMapiInterfaceAbContainer, 0, &type, &opened), kMapiOk);
  EXPECT_EQ(type, kMapiObjectAbContainer);
  auto* orgContainer = static_cast<MapiContainer*>(opened);
  FreeProws(rows);

  // The organisation's children: a site and a distribution list (type 8).
  MapiRowSet* children = nullptr;
  MapiTable* hierarchy = nullptr;
  ASSERT_EQ(orgContainer->GetHierarchyTable(0, &hierarchy), kMapiOk);
  ASSERT_EQ(HrQueryAllRows(hierarchy, columns, 3, nullptr, 0, &children), kMapiOk);
  ASSERT_EQ(children->count, 2u);
  // Row 1 is the sales list, since the children come in book order, SITE before DL. These bytes
  // belong to the children row set, which is freed at the end.
  const MapiBinary list = children->rows[1].values[0].value.binary;
  MapiProp* dl = nullptr;
  ASSERT_EQ(orgContainer->OpenEntry(list.size, list.bytes, kMapiInterfaceAbContainer, 0, &type, &dl), kMapiOk);
  EXPECT_EQ(type, kMapiObjectDistList);
  dl->Release();

  // A made-up identifier, and a mail user asked for as a container.
  const std::uint8_t bogus[] = {'M', 'A', 'P', 'I'};
  MapiProp* none = nullptr;
  EXPECT_EQ(root->OpenEntry(4, bogus, kMapiInterfaceAbContainer, 0, &type, &none), kMapiUnknownEntryId);
  // Names the user by its index in the entry list. The length passed leaves out the terminating
  // NUL, and the user opens from the root although it sits in SITE.
  const std::string user = "MAPISTANDIN-E:0";
  EXPECT_EQ(root->OpenEntry(static_cast<std::uint32_t>(user.size()),
                            reinterpret_cast<const std::uint8_t*>(user.data()),
                            kMapiInterfaceAbContainer, 0, &type, &none),
            kMapiInterfaceNotSupported);
  ASSERT_EQ(root->OpenEntry(static_cast<std::uint32_t>(user.size()),
                            reinterpret_cast<const std::uint8_t*>(user.data()), kMapiInterfaceAny, 0,
                            &type, &none),
            kMapiOk);
  EXPECT_EQ(type, kMapiObjectMailUser);
  none->Release();

  MapiRestriction tooComplex{MapiRestrictionKind::kAnd, 0, 0, nullptr};
  EXPECT_EQ(table->Restrict(&tooComplex, 0), kMapiTooComplex);

  FreeProws(children);
  hierarchy->Release();
  table->Release();
  orgContainer->Release();
  root->Release();
  book->Release();
  session->Logoff(0, 0);
  session->Release();
  // Reaches zero only if every container, table, address book, session and opened entry above was
  // released, so a new OpenEntry in this test needs its own Release.
  EXPECT_EQ(MapiOpenObjects(), 0);
  EXPECT_EQ(MapiOpenBuffers(), 0);
}

TEST_F(Mapi32Test, ContentsComeInBatchesAndTheCapIsEnforced) {
  // With the user from SetUp this makes 120 entries in SITE. Pushing a copy of the vector's own
  // first element is allowed even when the vector has to grow.
  for (int i = 0; i < 119; ++i) book_.entries.push_back(book_.entries.front());
  book_.entries[5].surname.reset();
  Start();
  MapiSession* session = nullptr;
  MapiAddressBook* book = nullptr;
  MapiContainer* root = OpenRoot(&session, &book);
  const std::string site = "MAPISTANDIN-C:SITE";
  std::uint32_t type = 0;
  MapiProp* opened = nullptr;
  ASSERT_EQ(root->OpenEntry(static_cast<std::uint32_t>(site.size()),
                            reinterpret_cast<const std::uint8_t*>(site.data()),
                            kMapiInterfaceAbContainer, 0, &type, &opened),
            kMapiOk);
  auto* container = static_cast<MapiContainer*>(opened);
  MapiTable* contents = nullptr;
  ASSERT_EQ(container->GetContentsTable(kMapiDeferredErrors, &contents), kMapiOk);
  const MapiTag columns[] = {kTagSurname, kTagGivenName, kTagEmailAddress, kTagAddressType,
                             kTagDisplayName, kTagObjectType, kTagExchangeEntry};
  ASSERT_EQ(contents->SetColumns(columns, 7, kMapiTableBatch), kMapiOk);
  std::vector<std::uint32_t> batches;
  for (;;) {
    MapiRowSet* rows = nullptr;
    ASSERT_EQ(contents->QueryRows(50, 0, &rows), kMapiOk);
    batches.push_back(rows->count);
    if (batches.size() == 1) {
      EXPECT_STREQ(rows->rows[0].values[4].value.text, "John\tSmith");
      EXPECT_EQ(rows->rows[0].values[5].value.number, 6);
      // The row keeps its place for the missing column but changes the tag, so a reader must check
      // the tag before using the value as text.
      EXPECT_EQ(rows->rows[5].values[0].tag, 0x3A11000Au);  // no surname: an error column
    }
    // A short batch marks the end: 120 rows give 50, 50 and 20. An exact multiple of 50 would take
    // one more, empty batch to stop.
    const bool last = rows->count < 50;
    FreeProws(rows);
    if (last) break;
  }
  EXPECT_EQ(batches, (std::vector<std::uint32_t>{50, 50, 20}));

  // The loop has read the table to its end; the null restriction is set before all rows are asked
  // for again.
  ASSERT_EQ(contents->Restrict(nullptr, 0), kMapiOk);
  MapiRowSet* all = nullptr;
  // A limit of 100 is below the 120 rows, so the call is refused rather than cut short. A limit of
  // 0 means none, and the next call still gets every row.
  EXPECT_EQ(HrQueryAllRows(contents, nullptr, 0, nullptr, 100, &all), kMapiTableTooBig);
  ASSERT_EQ(HrQueryAllRows(contents, nullptr, 0, nullptr, 0, &all), kMapiOk);
  EXPECT_EQ(all->count, 120u);
  FreeProws(all);
  contents->Release();
  container->Release();
  root->Release();
  book->Release();
  session->Release();
  EXPECT_EQ(MapiOpenBuffers(), 0);
}

TEST_F(Mapi32Test, ScriptedFailuresAndTheirRecords) {
  // Each record gives the function, result, calls that pass first, text, component and low-level
  // code. QueryRows therefore passes once, fails on its second call and passes again on its third.
  book_.failures = {{"QueryRows", 0x80040115u, 1, "Network down", "Directory service", 42},
                    {"GetContentsTable", 0x80004005u, 0, "", "", 0}};
  Start();
  MapiSession* session = nullptr;
  MapiAddressBook* book = nullptr;
  MapiContainer* root = OpenRoot(&session, &book);
  MapiTable* table = nullptr;
  EXPECT_EQ(root->GetContentsTable(0, &table), kMapiCallFailed);
  // Starts as a non-null dummy, so the null check below proves that GetLastError wrote to it.
  MapiErrorRecord* record = reinterpret_cast<MapiErrorRecord*>(1);
  EXPECT_EQ(root->GetLastError(kMapiCallFailed, 0, &record), kMapiOk);
  EXPECT_EQ(record, nullptr);  // a failure without text has no record
  ASSERT_EQ(root->GetHierarchyTable(0, &table), kMapiOk);
  MapiRowSet* rows = nullptr;
  ASSERT_EQ(table->QueryRows(1, 0, &rows), kMapiOk);
  FreeProws(rows);
  EXPECT_EQ(table->QueryRows(1, 0, &rows), static_cast<MapiResult>(0x80040115u));
  ASSERT_EQ(table->GetLastError(0, 0, &record), kMapiOk);
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->error, "Network down");
  EXPECT_STREQ(record->component, "Directory service");
  EXPECT_EQ(record->lowLevelError, 42u);
  EXPECT_EQ(MAPIFreeBuffer(record), kMapiOk);
  ASSERT_EQ(table->QueryRows(1, 0, &rows), kMapiOk);  // it fails once
  FreeProws(rows);
  table->Release();
  root->Release();
  book->Release();
  session->Release();
}

TEST_F(Mapi32Test, BuffersAreBlocksWithTheirInsides) {
  Start();
  void* head = nullptr;
  ASSERT_EQ(MAPIAllocateBuffer(16, &head), kMapiOk);
  void* inside = nullptr;
  ASSERT_EQ(MAPIAllocateMore(8, head, &inside), kMapiOk);
  void* nested = nullptr;
  // More memory can be hung on a head block but not on a piece inside one, and a piece cannot be
  // freed alone. The count covers head blocks, so it stays at 1 until the head goes and takes its
  // insides along.
  EXPECT_EQ(MAPIAllocateMore(8, inside, &nested), kMapiInvalidParameter);
  EXPECT_EQ(MAPIFreeBuffer(inside), kMapiInvalidParameter);
  EXPECT_EQ(MapiOpenBuffers(), 1);
  EXPECT_EQ(MAPIFreeBuffer(head), kMapiOk);
  EXPECT_EQ(MapiOpenBuffers(), 0);
}

TEST_F(Mapi32Test, TheFileKeepsAbsentAndOddTexts) {
  // The display name holds the field separator and a line break, which must survive the file. The
  // surname is empty while the given name is never set, and the two must stay distinct after
  // loading.
  Entry odd;
  odd.container = "SITE";
  odd.displayName = "a|b%c~d\r\n";
  odd.surname = "";
  odd.objectType = 8;
  odd.exchangeEntry = false;
  book_.entries.push_back(odd);
  book_.failures = {{"Restrict", 0x80040117u, 3, "x|y", "", 7}};
  std::string error;
  ASSERT_TRUE(SaveAddressBook(AddressBookPath(), book_, &error));
  AddressBook read;
  ASSERT_TRUE(LoadAddressBook(AddressBookPath(), &read, &error)) << error;
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[1].displayName, "a|b%c~d\r\n");
  EXPECT_EQ(read.entries[1].surname, "");
  EXPECT_FALSE(read.entries[1].givenName.has_value());
  EXPECT_FALSE(read.entries[1].exchangeEntry);
  EXPECT_EQ(read.entries[1].objectType, 8u);
  EXPECT_EQ(read.entries[0].displayName, "John\tSmith");
  EXPECT_EQ(read.containers[1].displayType, 0x20000u);
  ASSERT_EQ(read.failures.size(), 1u);
  EXPECT_EQ(read.failures[0].passFirst, 3);
  EXPECT_EQ(read.failures[0].errorText, "x|y");

  // A container line with too few fields must fail the load, and the error must name the line.
  testsupport::WriteFile(AddressBookPath(), "container|X\r\n");
  EXPECT_FALSE(LoadAddressBook(AddressBookPath(), &read, &error));
  EXPECT_NE(error.find("line 1"), std::string::npos);
}

TEST_F(Mapi32Test, TheProgramLaysOutAndFillsTheBook) {
  const std::string program = MGW_MAPI_STANDIN;
  // The child process inherits WINDIR, so it works on the same temporary book. The result is zero
  // only when the program exits with 0.
  auto run = [&](const std::string& arguments) {
    return std::system((program + " " + arguments + " >/dev/null").c_str());
  };
  // Must come first, because the other commands load an existing book before changing it. With no
  // profile named, it adds one and makes it the default.
  ASSERT_EQ(run("build"), 0);
  ASSERT_EQ(run("container ORG - Org1"), 0);
  ASSERT_EQ(run("container GAL - 'Global Address List' --type 0x20000"), 0);
  ASSERT_EQ(run("user ORG 'John Smith' --surname Smith --given John --address /o=Org1/cn=jsmith"), 0);
  ASSERT_EQ(run("fail QueryRows 80004005 2"), 0);
  // Too few arguments end in the usage text before anything is saved, so the book still has two
  // containers below.
  EXPECT_NE(run("container"), 0);
  AddressBook read;
  std::string error;
  ASSERT_TRUE(LoadAddressBook(AddressBookPath(), &read, &error)) << error;
  ASSERT_EQ(read.profiles.size(), 1u);
  EXPECT_TRUE(read.profiles[0].isDefault);
  ASSERT_EQ(read.containers.size(), 2u);
  EXPECT_EQ(read.containers[1].displayType, 0x20000u);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].addressType, "EX");
  EXPECT_EQ(read.entries[0].emailAddress, "/o=Org1/cn=jsmith");
  EXPECT_EQ(read.failures.size(), 1u);
}

}  // namespace
