// road: how fast the mail road drains a backlog, against a floor.
//
//   road [--bin DIR] [--root DIR] [--mails N,N...] [--modes submit,library]
//        [--runs R] [--keep] [--wrap "PROGRAM ARGS"]
//
// For each fax-server mode (submit directory, library) and each count N it
// lays out a temporary install tree under --root (default /dev/shm, else
// /tmp) with one SMTP service and a stand-in fax server tree, drops N
// generated mails (a gateway file and a 4 KB body each) into the service's
// OUT/, and drains them with one run of the built `mgw-mailpass --once`
// from --bin (default ../bin beside this program); --wrap runs it under
// another program (strace -c -f, time -v, ...), --keep leaves the trees.  In library mode the
// stand-in server's lock is held by this program, so the client library
// finds the server running.
//
// The floor is a program of our own, run here in one process on a second
// copy of the same mails: it reads each gateway file and its body, and
// writes the files that the road leaves behind for the fax server, with
// the road's renames and syncs: in submit mode the body copy (synced,
// renamed into place) and the submit file (renamed from its temporary
// name); in library mode the control and text files of the message in the
// user's send area, one entry appended to the user's message list, and the
// send request (renamed from its temporary name), each synced.
//
// One line per run:
//   mode=submit mails=1000 seconds=4.300 mails/s=232.6 floor=0.150 ratio=28.7 peak=11.2MiB ok
// "ok" when OUT/ was drained and every mail reached the fax server,
// otherwise what is missing.  Exit 0 when every run was ok.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "router/filtre.h"
#include "router/listservice.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Options {
  std::string bin;
  std::string root;
  std::vector<int> mails = {1000, 10000};
  std::vector<std::string> modes = {"submit", "library"};
  int runs = 1;
  bool keep = false;
  std::vector<std::string> wrap;  // a program that runs mgw-mailpass (strace, ...)
};

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');)
    if (!item.empty()) items.push_back(item);
  return items;
}

void WriteText(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// About 4 KB of plain text, different for every mail.
std::string BodyText(int index) {
  std::string body = "Dear John,\n\n";
  int line = 0;
  while (body.size() < 4000) {
    body += "Line " + std::to_string(++line) + " of mail " + std::to_string(index) +
            ": the quick brown fox jumps over the lazy dog, twice over.\n";
  }
  body += "\nRegards,\nJane\n";
  return body;
}

std::string MailName(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "M%07d", index);
  return name;
}

// N gateway files with their bodies in `out`.
void DropMails(const std::string& out, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = MailName(i);
    WriteText(out + name + ".txt", BodyText(i));
    WriteText(out + name + ".TMP",
              "FROM:jane@example.org\nTO:John <0123456@fax.example.org>\n"
              "SUBJECT:Backlog " + std::to_string(i) + "\nBEGIN BODY\n<<" + name +
                  ".txt>>\nEND BODY\n");
  }
}

std::size_t CountFiles(const std::string& dir, const std::string& ext) {
  std::size_t count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error))
    if (entry.is_regular_file() && (ext.empty() || entry.path().extension() == ext)) ++count;
  return count;
}

std::size_t CountOccurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
    ++count;
  return count;
}

// The temporary install tree of one run.
struct Tree {
  std::string dir;  // the run's own directory
  faxserver::TreeLayout layout;

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Install(const std::string& name = "") const { return Path("install/" + name); }
  std::string Out() const { return Path("gateway/OUT/"); }
  std::string UserOut() const { return layout.UserArea("JANE") + "C-OUT/"; }
};

bool LayOut(const Options& options, const std::string& mode, Tree* tree, std::string* error) {
  std::string pattern = options.root + "/mgw-bench.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "cannot create a directory under " + options.root;
    return false;
  }
  tree->dir = pattern;
  for (const char* dir : {"install/DATA", "install/MG", "gateway/OUT", "gateway/IN", "windows",
                          "faxserver", "faxout", "faxin", "submit", "floor/OUT", "floor/MG",
                          "floor/submit", "floor/request"})
    fs::create_directories(tree->Path(dir));
  faxserver::TreeOptions server;
  server.root = tree->Path("faxserver");
  server.users = {"JANE"};
  if (!faxserver::BuildServerTree(server, &tree->layout, error)) return false;
  for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"}) {
    std::error_code copyError;
    fs::copy_file(options.bin + "/" + table, tree->Install(table), copyError);
    if (copyError) {
      *error = "cannot copy " + options.bin + "/" + table;
      return false;
    }
  }
  WriteText(tree->Install("DATA/Driver.ini"),
            "[General]\r\nPollingSec=1\r\nFileLog=0\r\n[Corvane]\r\nDirectory=" +
                tree->Path("faxserver") + "\r\nPathFaxout=" + tree->Path("faxout") +
                "\r\nPathFaxin=" + tree->Path("faxin") + "\r\nPathSubmit=" +
                tree->Path("submit") + "\r\nIniPath=" + tree->layout.iniPath +
                "\r\nPathMaillist=" + tree->Path("MAILLIST.TXT") + "\r\nApi=" +
                (mode == "library" ? "1" : "0") + "\r\n[VidavadOza]\r\nViaOut=23\r\n");
  WriteText(tree->Path("MAILLIST.TXT"),
            "[USER]\r\nCorvName: JANE\r\nEmailname: smtp:jane@example.org\r\n");
  auto* service = new CService;
  service->ServiceName = "emission";
  service->Description = "SMTP gateway";
  service->ViaIn = MVIA_SMTP;
  service->ViaOut = MVIA_FAXSERVER;
  service->GatewayPath = tree->Path("gateway/");
  service->InPath = tree->Install("MG/");
  service->OutPath = tree->Install("MG/");
  service->TypeExtension = "TMP";
  CListService list;
  list.AddServiceList(service);
  if (list.SaveService(tree->Install("DATA/SERVMAIL.DAT")) != 1 ||
      CFiltre().SaveFiltre(tree->Install("DATA")) != 1) {
    *error = "cannot write the service and filter files";
    return false;
  }
  return true;
}

// Runs mgw-mailpass --once over the tree; false when it could not run or
// did not exit 0.  *peakKiB receives its peak resident size.
bool RunRoad(const Options& options, const Tree& tree, long* peakKiB, std::string* error) {
  const std::string program = options.bin + "/mgw-mailpass";
  const std::string install = tree.Install();
  const std::string windows = "WINDIR=" + tree.Path("windows");
  const std::string serverIni =
      "CRVXINIT=" + fs::path(tree.layout.iniPath).parent_path().string();
  std::vector<std::string> environment = {windows, serverIni};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "WINDIR=", 7) == 0 || std::strncmp(*entry, "CRVXINIT=", 9) == 0)
      continue;
    environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = options.wrap;
  for (const char* arg : {program.c_str(), "--install", install.c_str(), "--once"})
    args.emplace_back(arg);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = tree.Path("road.out");
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *error = "cannot start " + program + ": " + std::strerror(spawned);
    return false;
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      *error = "wait failed";
      return false;
    }
  }
  *peakKiB = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *error = "mgw-mailpass did not exit 0 (see " + log + ")";
    return false;
  }
  return true;
}

// ------------------------------------------------------------------ floor

// Writes `bytes` into a new file `path`, synced when `sync`.
bool WriteNew(const std::string& path, const std::string& bytes, bool sync) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  if (sync) ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

// Writes `bytes` under the temporary name `temp` (synced when `sync`) and
// renames it to `path`.
bool WriteRenamed(const std::string& temp, const std::string& path, const std::string& bytes,
                  bool sync) {
  return WriteNew(temp, bytes, sync) && ::rename(temp.c_str(), path.c_str()) == 0;
}

// The body as the road copies it: lines ending in CR LF.
std::string CrLfLines(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Drains floor/OUT/ in one process; the number of mails written.
int RunFloor(const Tree& tree, const std::string& mode) {
  const std::string out = tree.Path("floor/OUT/");
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(out.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".TMP") == 0) names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  const std::string submit = tree.Path("floor/submit/");
  const std::string area = tree.Path("floor/MG/");
  const std::string request = tree.Path("floor/request/");
  int written = 0;
  for (const std::string& file : names) {
    const std::string stem = file.substr(0, file.size() - 4);
    const std::string header = ReadText(out + file);
    const std::string body = CrLfLines(ReadText(out + stem + ".txt"));
    const std::string subject = header.substr(header.find("SUBJECT:") + 8,
                                              header.find('\n', header.find("SUBJECT:")) -
                                                  header.find("SUBJECT:") - 8);
    bool ok;
    if (mode == "submit") {
      // The body copy appears whole (synced, renamed); the submit file is
      // written under its temporary name and renamed.
      ok = WriteRenamed(submit + "." + stem + ".tmp", submit + stem + ".TXT", body, true) &&
           WriteRenamed(submit + stem + ".TMP", submit + stem + ".SUB",
                        "%%[MESSAGE]\r\nUSER: JANE\r\nFAX: 0123456\r\n%%[SUBJECT]\r\n" +
                            subject + "\r\n%%[FILE]\r\n" + stem + ".TXT\r\n",
                        false);
    } else {
      // The control and text files of the message in the user's send
      // area, one entry appended to the message list, and the send request
      // written under a temporary name and renamed; each synced.
      ok = WriteNew(area + stem + ".CTL",
                    "[CORVANE]\r\nType: SendControl\r\nVia: FAX-ANY 0123456\r\n"
                    "NotifyMail: smtp:jane@example.org\r\nSubject: " + subject + "\r\n",
                    true) &&
           WriteNew(area + stem + ".TXT", body, true);
      const std::string entry = "\r\nFile: " + stem + ".CTL\r\nStatus: Su\r\n";
      int fd = ::open((area + "MSGDIR.CTL").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                      0666);
      ok = ok && fd >= 0 &&
           ::write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()) &&
           ::fsync(fd) == 0;
      if (fd >= 0) ::close(fd);
      ok = ok && WriteRenamed(request + stem + ".TMP", request + stem + ".CTL",
                              "[CORVANE]\r\nType: Request\r\nFile: " + stem + ".CTL\r\n",
                              true);
    }
    ::unlink((out + stem + ".txt").c_str());
    ::unlink((out + file).c_str());
    if (ok) ++written;
  }
  return written;
}

// ------------------------------------------------------------------ runs

// What the road left: "ok" or what is missing.
std::string Verdict(const Tree& tree, const std::string& mode, int mails) {
  std::size_t left = CountFiles(tree.Out(), ".TMP");
  std::size_t delivered;
  if (mode == "submit") {
    delivered = CountFiles(tree.Path("submit"), ".SUB");
  } else {
    delivered = CountOccurrences(ReadText(tree.UserOut() + "MSGDIR.CTL"), "\r\nFile: ");
  }
  std::size_t receipts = CountFiles(tree.Path("gateway/IN"), "");
  if (left == 0 && delivered == static_cast<std::size_t>(mails) && receipts == 0) return "ok";
  return "FAILED: " + std::to_string(left) + " left in OUT/, " + std::to_string(delivered) +
         " delivered, " + std::to_string(receipts) + " receipts";
}

bool RunOne(const Options& options, const std::string& mode, int mails) {
  Tree tree;
  std::string error;
  bool ok = LayOut(options, mode, &tree, &error);
  std::string line;
  if (ok) {
    DropMails(tree.Out(), mails);
    DropMails(tree.Path("floor/OUT/"), mails);
    faxserver::Server server(tree.layout);
    if (mode == "library" && !server.Start(&error)) ok = false;
    long peak = 0;
    double seconds = 0;
    if (ok) {
      Clock::time_point start = Clock::now();
      ok = RunRoad(options, tree, &peak, &error);
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    server.Stop();
    if (ok) {
      Clock::time_point start = Clock::now();
      int floorMails = RunFloor(tree, mode);
      double floor = std::chrono::duration<double>(Clock::now() - start).count();
      std::string verdict = Verdict(tree, mode, mails);
      if (floorMails != mails) verdict += " (floor wrote " + std::to_string(floorMails) + ")";
      ok = verdict == "ok";
      char text[256];
      std::snprintf(text, sizeof text,
                    "mode=%s mails=%d seconds=%.3f mails/s=%.1f floor=%.3f ratio=%.1f "
                    "peak=%.1fMiB ",
                    mode.c_str(), mails, seconds, mails / seconds, floor,
                    floor > 0 ? seconds / floor : 0.0, peak / 1024.0);
      line = text + verdict;
    }
  }
  if (!ok && line.empty()) line = "mode=" + mode + " mails=" + std::to_string(mails) +
                                  " FAILED: " + error;
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (options.keep) {
    std::printf("  kept %s\n", tree.dir.c_str());
  } else if (!tree.dir.empty()) {
    std::error_code ignored;
    fs::remove_all(tree.dir, ignored);
  }
  return ok;
}

int Usage() {
  std::fprintf(stderr,
               "usage: road [--bin DIR] [--root DIR] [--mails N,N...] "
               "[--modes submit,library] [--runs R] [--keep] [--wrap \"PROGRAM ARGS\"]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  options.bin = (self.parent_path().parent_path() / "bin").string();
  options.root = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--bin" && hasValue) {
      options.bin = argv[++i];
    } else if (arg == "--root" && hasValue) {
      options.root = argv[++i];
    } else if (arg == "--mails" && hasValue) {
      options.mails.clear();
      for (const std::string& item : SplitList(argv[++i])) options.mails.push_back(std::atoi(item.c_str()));
    } else if (arg == "--modes" && hasValue) {
      options.modes = SplitList(argv[++i]);
    } else if (arg == "--runs" && hasValue) {
      options.runs = std::atoi(argv[++i]);
    } else if (arg == "--wrap" && hasValue) {
      // Splits at blanks: for tools such as "strace -c -f".
      std::stringstream words(argv[++i]);
      for (std::string word; words >> word;) options.wrap.push_back(word);
    } else if (arg == "--keep") {
      options.keep = true;
    } else {
      return Usage();
    }
  }
  for (const std::string& mode : options.modes)
    if (mode != "submit" && mode != "library") return Usage();
  for (int mails : options.mails)
    if (mails <= 0) return Usage();
  ::signal(SIGPIPE, SIG_IGN);
  bool allOk = true;
  for (const std::string& mode : options.modes)
    for (int mails : options.mails)
      for (int run = 0; run < options.runs; ++run) allOk = RunOne(options, mode, mails) && allOk;
  return allOk ? 0 : 1;
}
