// The stand-in's command line.
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "outside/exchange/delivery.h"
#include "outside/exchange/exchsite.h"

namespace exchange {

namespace {

// 2 stands for a refused command line; the verbs return 1 for a failure at work and 0 for success.
int Usage() {
  std::cerr << "usage: exchange-standin build|send|config|run|mailbox|command ...\n";
  return 2;
}

// getline gives no last part after a closing separator: "a:b:c:" splits into three parts, "a::c:d"
// into four with one of them empty. Build relies on the count, so a mailbox may have an empty
// field in the middle but not at the end.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

bool IsFlag(const std::string& text) { return text == "0" || text == "1"; }

int Build(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  // Called as option(i++): it reads the word after the option while i moves onto that word, which
  // the loop's own ++i then passes. With "--type X" at 2 and 3, i goes from 2 to 3 and the loop
  // continues at 4. An option at the very end gets an empty text rather than an error.
  auto option = [&](std::size_t i) { return i + 1 < args.size() ? args[i + 1] : std::string(); };
  SiteOptions options;
  options.root = args[1];
  bool siteGiven = false;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--gateway-path") options.gatewayPath = option(i++);
    else if (args[i] == "--organisation") options.organisation = option(i++);
    else if (args[i] == "--type") options.type = option(i++);
    else if (args[i] == "--version") {
      options.version = option(i++);
      // The word "none" is how the command line asks for an empty version.
      if (options.version == "none") options.version.clear();
    } else if (args[i] == "--site") {
      // The first --site drops the list that options started with; later ones add to it, so two of
      // them leave exactly two sites.
      if (!siteGiven) options.sites.clear();
      siteGiven = true;
      options.sites.push_back(option(i++));
    } else if (args[i] == "--mailbox") {
      std::vector<std::string> parts = Split(option(i++), ':');
      if (parts.size() != 4) return Usage();
      options.mailboxes.push_back({parts[0], parts[1], parts[2], parts[3]});
    } else {
      return Usage();
    }
  }
  std::string error;
  if (!ExchangeSite::Build(options, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  return 0;
}

bool Open(const std::string& root, ExchangeSite* site) {
  std::string error;
  if (site->Load(&error)) return true;
  std::cerr << error << "\n";
  return false;
}

int Send(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  auto option = [&](std::size_t i) { return i + 1 < args.size() ? args[i + 1] : std::string(); };
  ExchangeSite site(args[1]);
  // The site is loaded before the options are read, so a site that does not load gives 1 even when
  // the options are wrong too.
  if (!Open(args[1], &site)) return 1;
  FaxSubmission submission;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--from") submission.from = option(i++);
    else if (args[i] == "--to") submission.to.push_back(option(i++));
    else if (args[i] == "--cc") submission.cc.push_back(option(i++));
    else if (args[i] == "--bcc") submission.bcc.push_back(option(i++));
    else if (args[i] == "--subject") submission.subject = option(i++);
    else if (args[i] == "--text") submission.text = option(i++);
    else if (args[i] == "--attach") submission.files.push_back(option(i++));
    else if (args[i] == "--rtf") submission.rtf = option(i++);
    else if (args[i] == "--sender-form") {
      submission.senderForm = option(i++);
      if (submission.senderForm != "dn" && submission.senderForm != "mailfrom") return Usage();
    } else if (args[i] == "--option") {
      const std::string text = option(i++);
      const std::size_t colon = text.find(':');
      // Only the first colon divides, so "a:b:c" is option "a" with value "b:c". The name must not
      // be empty; the value may be.
      if (colon == std::string::npos || colon == 0) return Usage();
      submission.options.emplace_back(text.substr(0, colon), text.substr(colon + 1));
    } else {
      return Usage();
    }
  }
  std::string written, error;
  if (!site.Send(submission, &written, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << written << "\n";
  return 0;
}

int Config(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage();
  auto option = [&](std::size_t i) { return i + 1 < args.size() ? args[i + 1] : std::string(); };
  ExchangeSite site(args[1]);
  if (!Open(args[1], &site)) return 1;
  ConfigRequest request;
  for (std::size_t i = 2; i < args.size(); ++i) {
    // A reference to the option's own word, so it still names the option after option(i++) has
    // moved i to the value.
    const std::string& name = args[i];
    if (name == "--user") request.alias = option(i++);
    else if (name == "--crid") request.crId = option(i++);
    else if (name == "--address") request.address = option(i++);
    else if (name == "--did") request.didCode = option(i++);
    else if (name == "--incoming-print" || name == "--admcr" || name == "--outgoing" ||
             name == "--outgoing-print") {
      const std::string value = option(i++);
      // A missing value arrives here as an empty text and is refused as well.
      if (!IsFlag(value)) return Usage();
      const int flag = value == "1" ? 1 : 0;
      if (name == "--incoming-print") request.incomingPrint = flag;
      else if (name == "--admcr") request.admCr = flag;
      else if (name == "--outgoing") request.outgoing = flag;
      else request.outgoingPrint = flag;
    } else {
      return Usage();
    }
  }
  // Catches both a missing --user and one without a value.
  if (request.alias.empty()) return Usage();
  std::string written, error;
  if (!site.Config(request, &written, &error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << written << "\n";
  return 0;
}

}  // namespace

// args starts at the verb, without the program's name, and is passed on whole, so in each verb
// args[1] is the root.
int RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  if (verb == "build") return Build(args);
  if (verb == "send") return Send(args);
  if (verb == "config") return Config(args);
  if (verb == "run") return RunVerb(args);
  if (verb == "mailbox") return MailboxVerb(args);
  if (verb == "command") return CommandVerb(args);
  return Usage();
}

}  // namespace exchange
