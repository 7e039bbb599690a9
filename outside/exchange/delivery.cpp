/*
 * Carries gateway message files from a site's in directory into numbered mailbox directories, and
 * writes command files through the site's Publish. Deliver makes one pass: it picks and sorts the
 * files, and DeliverOne parses each and, recipient by recipient, stores the message in a mailbox
 * or puts it aside with a reason. Numbers come from what the directories hold, not from a counter
 * in memory, so they carry on after a restart. The verbs wrap these steps for the command line and
 * load the site before they use it.
 */
#include "outside/exchange/delivery.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "outside/exchange/gatewayfile.h"

namespace exchange {

namespace fs = std::filesystem;

namespace {

// Only ASCII letters change, whatever the locale; bytes above 127 pass as they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The next free number of a directory's entries named <n> or <n>.<ext>.
int NextNumber(const fs::path& directory) {
  // The result is one above the highest number in use, so gaps stay empty: 1, 2 and 7 give 8.
  // Names that do not start with a number count as 0, and a directory that cannot be opened gives
  // 1.
  int next = 1;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) {
    const int n = std::atoi(entry.path().stem().string().c_str());
    next = std::max(next, n + 1);
  }
  return next;
}

// A name an attachment may be stored under, or "".
std::string StoredName(const std::string& name) {
  // Both kinds of separator are cut at, so "C:\docs\a.txt" is stored as "a.txt". The names
  // message.txt and body.txt are refused because Store writes its own files under them.
  const std::size_t slash = name.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last == "message.txt" || last == "body.txt")
    return "";
  // unsigned char keeps bytes above 127 from turning negative and being taken for control
  // characters.
  for (unsigned char c : last)
    if (c < 32 || c == ':') return "";
  return last;
}

bool PutAside(const ExchangeSite& site, const std::string& bytes, const std::string& why) {
  const fs::path directory = fs::path(site.root()) / "undeliverable";
  std::error_code ignored;
  fs::create_directories(directory, ignored);
  // The message and its reason share one number. NextNumber looks at the stem, so 4.msg and 4.why
  // both make the next one 5.
  const std::string n = std::to_string(NextNumber(directory));
  std::string error;
  site.Log("undeliverable: " + why);
  return ReplaceFile((directory / (n + ".msg")).string(), bytes, &error) &&
         ReplaceFile((directory / (n + ".why")).string(), why + "\r\n", &error);
}

bool Store(const ExchangeSite& site, const Mailbox& mailbox, const GatewayMessage& message,
           std::string* error) {
  const fs::path box = fs::path(site.root()) / "mailboxes" / mailbox.alias;
  std::error_code failed;
  fs::create_directories(box, failed);
  const fs::path delivery = box / std::to_string(NextNumber(box));
  // create_directory is false also when the directory exists already, so a number taken in the
  // meantime is an error and not a mix of two deliveries.
  if (!fs::create_directory(delivery, failed)) {
    *error = "cannot make " + delivery.string();
    return false;
  }
  std::string text = "Class: " + message.Header("X-Message-Class") + "\r\nDate: " +
                     message.Header("Date") + "\r\nFrom: " + message.Header("From") +
                     "\r\nReturnAddr: " + message.Header("ReturnAddr") + "\r\nSubject: " +
                     message.Header("Subject") + "\r\n";
  for (const char* key : {"QSMessageID", "QSMessageStatus", "QSAddrNum", "QSAddrStatus"})
    for (const std::string& value : message.Headers(key)) text += std::string(key) + ": " + value + "\r\n";
  int unnamed = 0;
  for (const GatewayBlock& block : message.blocks) {
    std::string name = "body.txt";
    if (block.kind != GatewayBlock::Kind::kBody) {
      name = StoredName(block.name);
      if (name.empty()) name = "attachment" + std::to_string(++unnamed);
      text += "Attachment: " + name + "\r\n";
    }
    if (!ReplaceFile((delivery / name).string(), block.bytes, error)) return false;
  }
  // Written last, after the body and attachments: a delivery without message.txt is not complete.
  return ReplaceFile((delivery / "message.txt").string(), text, error);
}

void DeliverOne(const ExchangeSite& site, const fs::path& path, DeliveryCount* count) {
  std::string bytes;
  if (!ReadWhole(path.string(), &bytes)) return;  // still held: next pass
  GatewayMessage message;
  std::string why;
  const std::string name = path.filename().string();
  if (!ParseGatewayMessage(bytes, &message, &why)) {
    if (PutAside(site, bytes, name + ": " + why)) ++count->undeliverable;
  } else if (message.Headers("RCPT TO").empty()) {
    if (PutAside(site, bytes, name + ": no RCPT TO line")) ++count->undeliverable;
  } else {
    // Recipients are settled one by one, so one file may be stored for some and put aside for
    // others. The counts are per recipient: one known and one unknown address give one delivered
    // and one undeliverable.
    for (const std::string& to : message.Headers("RCPT TO")) {
      const Mailbox* found = nullptr;
      for (const Mailbox& box : site.mailboxes())
        if (Upper(site.DirectoryName(box)) == Upper(to)) found = &box;
      std::string error;
      if (found == nullptr) {
        if (PutAside(site, bytes, name + ": no mailbox " + to)) ++count->undeliverable;
      } else if (Store(site, *found, message, &error)) {
        site.Log("delivered " + name + " to " + found->alias);
        ++count->delivered;
      } else if (PutAside(site, bytes, name + ": " + error)) {
        ++count->undeliverable;
      }
    }
  }
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Loads the site of a verb; false, with the reason on standard error.
bool Loaded(ExchangeSite* site) {
  std::string error;
  if (site->Load(&error)) return true;
  std::cerr << error << "\n";
  return false;
}

}  // namespace

bool Deliver(const ExchangeSite& site, DeliveryCount* count, std::string* error) {
  *count = DeliveryCount();
  std::error_code failed;
  // The site's type text, as the gateway service is configured.
  std::string type;
  {
    std::string settings;
    ReadWhole((fs::path(site.root()) / "standin.ini").string(), &settings);
    // Takes the text from after "Type=" to the end of its line. For "Type=TMP" at 0 with the break
    // at 8, the length is 8 - 0 - 5 = 3. Without a line break the length is huge and substr takes
    // the rest. The file is read anew at each pass.
    const std::size_t at = settings.find("Type=");
    type = at == std::string::npos ? "TMP" : settings.substr(at + 5, settings.find_first_of("\r\n", at) - at - 5);
  }
  // Collected before any delivery, since DeliverOne removes files from the directory being listed.
  std::vector<fs::directory_entry> files;
  for (const auto& entry : fs::directory_iterator(site.InDirectory(), failed)) {
    const std::string ext = entry.path().extension().string();
    // The type is matched without regard to case, and a ".new" file is passed over even if the
    // type is "new".
    if (entry.is_regular_file() && Lower(ext) == "." + Lower(type) && Lower(ext) != ".new")
      files.push_back(entry);
  }
  if (failed) {
    *error = "cannot read " + site.InDirectory();
    return false;
  }
  // Oldest first; equal times go by path, so the order does not hang on how the directory lists
  // its entries.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return a.last_write_time() != b.last_write_time() ? a.last_write_time() < b.last_write_time()
                                                      : a.path() < b.path();
  });
  for (const auto& entry : files) DeliverOne(site, entry.path(), count);

  const fs::path forms = fs::path(site.root()) / "forms";
  for (const char* list : {"cover.ini", "letter.ini", "userlist.ini"}) {
    const fs::path from = fs::path(site.gatewayPath()) / list;
    if (!fs::exists(from)) continue;
    fs::create_directories(forms, failed);
    // A move, so a list is taken once. When it fails, for example across file systems, the list
    // stays where it was, without a log entry, and the next pass tries again.
    fs::rename(from, forms / list, failed);
    if (!failed) site.Log(std::string("form list ") + list);
  }
  return true;
}

bool WriteCommand(ExchangeSite& site, const std::string& word, const std::vector<FaxReference>& faxes,
                  std::string* written, std::string* error) {
  std::string text = "[" + word + "]\r\n";
  for (const FaxReference& fax : faxes) {
    // Each fax is one line, so a break inside a field would start another. The check comes before
    // Publish, so a refusal writes nothing.
    for (const std::string* part : {&fax.user, &fax.name, &fax.id})
      if (part->find_first_of("\r\n") != std::string::npos) {
        *error = "a line break in a command line";
        return false;
      }
    text += "/U=" + fax.user + "/F=" + fax.name + "/N=" + fax.id + "\r\n";
  }
  if (!site.Publish(text, "cmd", "tmp", written, error)) return false;
  site.Log("command " + word);
  return true;
}

int RunVerb(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3 || (args.size() == 3 && args[2] != "--once")) {
    std::cerr << "usage: exchange-standin run ROOT [--once]\n";
    return 2;
  }
  ExchangeSite site(args[1]);
  if (!Loaded(&site)) return 1;
  std::string error;
  for (;;) {
    DeliveryCount count;
    // An in directory that cannot be read ends the loop even without --once; undeliverable
    // messages are only counted.
    if (!Deliver(site, &count, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
    if (count.delivered || count.undeliverable)
      std::cout << "delivered " << count.delivered << ", undeliverable " << count.undeliverable << "\n";
    if (args.size() == 3) return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

int MailboxVerb(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::cerr << "usage: exchange-standin mailbox ROOT ALIAS\n";
    return 2;
  }
  ExchangeSite site(args[1]);
  if (!Loaded(&site)) return 1;
  const Mailbox* box = site.FindMailbox(args[2]);
  if (box == nullptr) {
    std::cerr << "no mailbox " << args[2] << "\n";
    return 1;
  }
  const fs::path directory = fs::path(site.root()) / "mailboxes" / box->alias;
  std::vector<int> numbers;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored))
    numbers.push_back(std::atoi(entry.path().filename().string().c_str()));
  // Sorted as numbers: by name 10 would come before 2, and the directory's own order is
  // unspecified.
  std::sort(numbers.begin(), numbers.end());
  for (int n : numbers) {
    std::string text;
    ReadWhole((directory / std::to_string(n) / "message.txt").string(), &text);
    std::cout << "== " << n << "\n" << text;
  }
  return 0;
}

int CommandVerb(const std::vector<std::string>& args) {
  auto usage = [] {
    std::cerr << "usage: exchange-standin command ROOT --word WORD --fax USER:NAME:ID ...\n";
    return 2;
  };
  if (args.size() < 2) return usage();
  std::string word;
  std::vector<FaxReference> faxes;
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    if (args[i] == "--word") {
      word = args[i + 1];
    } else if (args[i] == "--fax") {
      const std::string& value = args[i + 1];
      const std::size_t a = value.find(':');
      // For "ann:fax1:7" a is 3 and b is 8, so the middle part is 8 - 3 - 1 = 4 characters
      // starting at 4. Further colons stay in the id.
      const std::size_t b = a == std::string::npos ? a : value.find(':', a + 1);
      if (b == std::string::npos) return usage();
      faxes.push_back({value.substr(0, a), value.substr(a + 1, b - a - 1), value.substr(b + 1)});
    } else {
      return usage();
    }
  }
  if (word.empty() || faxes.empty()) return usage();
  ExchangeSite site(args[1]);
  std::string error, written;
  if (!site.Load(&error) || !WriteCommand(site, word, faxes, &written, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << written << "\n";
  return 0;
}

}  // namespace exchange
