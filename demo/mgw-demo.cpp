// mgw-demo: lays out a demonstration install of the gateway, runs it
// beside the fax server stand-in on one sample mail, and shows what came
// out at each stage.
//
//   mgw-demo --bin build/bin --out build/demo [--gateway PROGRAM] [--step-seconds N]
//
// The demo directory (<out>, emptied first):
//   bin/          a copy of the program directory: the installed gateway
//   bin/DATA/     Driver.ini, SERVMAIL.DAT (one SMTP service), FILTRE.DAT,
//                 CFGAPP.DAT (the shipped applications when the build has
//                 the application store, else empty)
//   windows/      the Windows directory of every program of the demo
//   smtp/OUT, smtp/IN   the SMTP gateway's drop directories
//   faxserver/    the stand-in's server tree, with the fax user JANE
//   faxout/, faxin/     the server's result and reception record folders
//   MAILLIST.TXT  the fax-user list: jane@example.org sends as JANE
//   logs/         what the stand-in and the gateway wrote
//   runtime/      the programs' runtime directory (XDG_RUNTIME_DIR)
// Then it starts "faxserver-standin run" (results into faxout/) and the
// gateway program (PROGRAM: a name in the copied program directory, or a
// path; by default MGW_DEMO_GATEWAY, chosen by the build).  mgw32 gets
// "/F" when DISPLAY or WAYLAND_DISPLAY is set and otherwise runs hidden on
// Qt's offscreen platform; mgw-mailpass takes no switch.  The demo drops a
// sample mail into smtp/OUT and prints: the submission the server
// received (its control file), the server's message list and the
// message's history once it was sent, and the delivery report that came
// back through the gateway's "cptrendu" service into the gateway
// library's spool (a short dump of the stored message).  Both programs
// are then ended with SIGTERM and must exit 0.
//
// Every step has a time limit (--step-seconds, default 60); a step past
// it fails the demo with a message naming the step, the end of both
// programs' logs, and exit code 1 (as for a layout that cannot be
// written).  Exit 2: bad command line.  An existing <out> is emptied only
// when an earlier demo laid it out (it holds the file ".mgw-demo").
// SIGINT, SIGTERM or SIGHUP end the demo at its next look, after stopping
// both programs.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/atomic_file.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#if __has_include("router/installedapps.h")
#include "router/catalogue.h"
#include "router/context.h"
#include "router/installedapps.h"
#define MGW_DEMO_HAS_APPLICATION_STORE 1
#endif

namespace {

namespace fs = std::filesystem;

// Ctrl-C or a stop signal: both programs run in process groups of their
// own and would outlive the demo, so the demo stops them first.
volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

#ifndef MGW_DEMO_GATEWAY
#define MGW_DEMO_GATEWAY "mgw32"
#endif

struct Options {
  std::string bin;
  std::string out;
  std::string gateway = MGW_DEMO_GATEWAY;
  int stepSeconds = 60;
};

class DemoFailed {
 public:
  explicit DemoFailed(std::string why) : why_(std::move(why)) {}
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

std::string Read(const std::string& path) {
  std::string text;
  platform::ReadWholeFile(path, &text);
  return text;
}

void Write(const std::string& path, const std::string& text) {
  std::string error;
  if (!platform::ReplaceFileContents(path, text, 0644, &error))
    throw DemoFailed("cannot write " + path + ": " + error);
}

// The text with CR LF shown as plain line ends, indented.
std::string Shown(const std::string& text) {
  std::string shown = "    ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') continue;
    shown += text[i];
    if (text[i] == '\n' && i + 1 < text.size()) shown += "    ";
  }
  if (shown.empty() || shown.back() != '\n') shown += '\n';
  return shown;
}

void Heading(const std::string& title) {
  std::printf("\n== %s ==\n", title.c_str());
  std::fflush(stdout);
}

class Demo {
 public:
  explicit Demo(Options options) : o_(std::move(options)) {}
  ~Demo() { StopAll(false); }

  int Run();

 private:
  std::string Out(const std::string& name) const { return o_.out + "/" + name; }
  std::string Bin(const std::string& name) const { return Out("bin/" + name); }
  std::string JaneOut(const std::string& name) const {
    return Out("faxserver/USERS/JANE/C-OUT/" + name);
  }
  std::vector<std::pair<std::string, std::string>> Environment() const;

  void LayOut();
  void WriteApplications();
  void StartStandIn();
  void StartGateway();
  void DropMail();
  std::string WaitForSubmission();
  void WaitForTransmission(const std::string& message);
  void WaitForDeliveryReport();
  void StopAll(bool strict);

  // Waits for `done` up to the step's limit; a miss fails the demo.
  void Within(const std::string& step, const std::function<bool()>& done);
  void Start(const std::vector<std::string>& argv, const std::string& log,
             platform::Process* process);

  Options o_;
  platform::Process standIn_;
  platform::Process gateway_;
};

std::vector<std::pair<std::string, std::string>> Demo::Environment() const {
  // A runtime directory of its own: the demo's gateway never meets another
  // gateway of this user through its "ConvMail" socket.
  std::vector<std::pair<std::string, std::string>> environment = {
      {"WINDIR", Out("windows")}, {"CRVXINIT", Out("faxserver")},
      {"XDG_RUNTIME_DIR", Out("runtime")}};
  const bool screen = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!screen) environment.emplace_back("QT_QPA_PLATFORM", "offscreen");
  return environment;
}

void Demo::Within(const std::string& step, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o_.stepSeconds);
  while (!done()) {
    if (interrupted) throw DemoFailed("interrupted during step \"" + step + "\"");
    if (std::chrono::steady_clock::now() >= end)
      throw DemoFailed("step \"" + step + "\" did not finish within " +
                       std::to_string(o_.stepSeconds) + " s");
    if ((standIn_.started() && !standIn_.IsRunning()) ||
        (gateway_.started() && !gateway_.IsRunning()))
      throw DemoFailed("step \"" + step + "\": a program of the demo ended early");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void Demo::Start(const std::vector<std::string>& argv, const std::string& log,
                 platform::Process* process) {
  // The program's output goes to its log; the shell only redirects, the
  // arguments are passed on as they are.
  std::vector<std::string> shell = {"/bin/sh", "-c",
                                    "log=$1; shift; exec \"$0\" \"$@\" > \"$log\" 2>&1",
                                    argv[0], log};
  shell.insert(shell.end(), argv.begin() + 1, argv.end());
  platform::ProcessOptions options;
  options.environment = Environment();
  options.workingDirectory = o_.out;
  std::string error;
  if (!platform::Process::Start(shell, options, process, &error))
    throw DemoFailed("cannot start " + argv[0] + ": " + error);
}

void Demo::LayOut() {
  Heading("Laying out " + o_.out);
  // Only a directory that an earlier demo laid out is emptied.
  std::error_code ec;
  if (fs::exists(o_.out) && !fs::is_empty(o_.out, ec) && !fs::exists(Out(".mgw-demo")))
    throw DemoFailed(o_.out + " is not empty and was not laid out by the demo: not touched");
  fs::remove_all(o_.out, ec);
  fs::create_directories(o_.out);
  Write(Out(".mgw-demo"), "laid out by mgw-demo\n");
  for (const char* dir : {"windows", "smtp/OUT", "smtp/IN", "faxout", "faxin", "logs"})
    fs::create_directories(Out(dir));
  fs::create_directories(Out("runtime"));
  fs::permissions(Out("runtime"), fs::perms::owner_all, ec);
  fs::copy(o_.bin, Out("bin"), fs::copy_options::recursive | fs::copy_options::copy_symlinks,
           ec);
  if (ec) throw DemoFailed("cannot copy " + o_.bin + ": " + ec.message());
  fs::create_directories(Bin("DATA"));
  fs::create_directories(Bin("MG"));

  // The fax server's tree, built by the stand-in itself.
  platform::Process build;
  Start({Bin("faxserver-standin"), "build", Out("faxserver"), "JANE"}, Out("logs/build.log"),
        &build);
  int code = -1;
  const platform::WaitStatus built = build.Wait(o_.stepSeconds * 1000LL, &code);
  // A slow build is a step past its time limit like any other, not a
  // broken tree.
  if (built == platform::WaitStatus::TimedOut) {
    build.Terminate(1000);
    throw DemoFailed("step \"fax server tree\" did not finish within " +
                     std::to_string(o_.stepSeconds) + " s");
  }
  if (built != platform::WaitStatus::Exited || code != 0)
    throw DemoFailed("the stand-in could not build its tree: " + Read(Out("logs/build.log")));

  Write(Out("MAILLIST.TXT"), "[USER]\r\nCorvName: JANE\r\nEmailname: smtp:jane@example.org\r\n");
  Write(Bin("DATA/Driver.ini"),
        "[General]\r\nPollingSec=1\r\nFileLog=1\r\n"
        "[Corvane]\r\nDirectory=" + Out("faxserver") + "\r\nIniPath=" +
            Out("faxserver/CORVANE.INI") + "\r\nPathFaxout=" + Out("faxout") +
            "\r\nPathFaxin=" + Out("faxin") + "\r\nPathMaillist=" + Out("MAILLIST.TXT") +
            "\r\nApi=1\r\n[VidavadOza]\r\nViaOut=23\r\n"
            // The option aliases that configuring the SMTP connector writes:
            // without them the connector reads no option and no display name.
            "[SMTP fields]\r\ncov=cover\r\ncoversheet=cover\r\nlet=letter\r\n"
            "letterhead=letter\r\ntime=after\r\n");

  // One SMTP service: mail from smtp/OUT goes to the fax server.
  auto* smtp = new CService;
  smtp->ServiceName = "emission";
  smtp->Description = "SMTP gateway";
  smtp->ViaIn = MVIA_SMTP;
  smtp->ViaOut = MVIA_FAXSERVER;
  smtp->GatewayPath = Out("smtp/");
  smtp->InPath = Bin("MG/");
  smtp->OutPath = Bin("MG/");
  smtp->TypeExtension = "TMP";
  CListService services;
  services.AddServiceList(smtp);
  if (services.SaveService(Bin("DATA/SERVMAIL.DAT")) != 1)
    throw DemoFailed("cannot write SERVMAIL.DAT");
  if (CFiltre().SaveFiltre(Bin("DATA")) != 1) throw DemoFailed("cannot write FILTRE.DAT");
  WriteApplications();
  std::printf("  install        %s\n  fax server     %s\n  SMTP gateway   %s\n",
              Bin("").c_str(), Out("faxserver").c_str(), Out("smtp").c_str());
}

void Demo::WriteApplications() {
#ifdef MGW_DEMO_HAS_APPLICATION_STORE
  // The store of the demo install, filled with every shipped definition.
  router::SetInstallDirectory(Bin(""));
  CListRegInstalles definitions;
  definitions.LoadCatalogue("");
  CListeAppli store;
  store.LoadApplications();
  for (std::size_t i = 0; i < definitions.Catalogue.size(); ++i) {
    if (definitions.LoadDefinition(static_cast<int>(i)))
      store.AddApplication(definitions, static_cast<int>(i));
  }
  if (store.SaveApplications() != 1) throw DemoFailed("cannot write CFGAPP.DAT");
  std::printf("  applications   %zu shipped (CFGAPP.DAT)\n", store.Applications().size());
#else
  Write(Bin("DATA/CFGAPP.DAT"), "");
  std::printf("  applications   none: this build has no application store, CFGAPP.DAT is "
              "empty\n");
#endif
}

void Demo::StartStandIn() {
  Heading("Starting the fax server stand-in");
  Start({Bin("faxserver-standin"), "run", Out("faxserver"), "--poll", "200", "--results",
         Out("faxout")},
        Out("logs/faxserver.log"), &standIn_);
  Within("fax server start", [&] { return Read(Out("logs/faxserver.log")).find("running") !=
                                          std::string::npos; });
  std::printf("  faxserver-standin runs (pid %d)\n", static_cast<int>(standIn_.pid()));
}

void Demo::StartGateway() {
  Heading("Starting the gateway");
  std::vector<std::string> argv = {o_.gateway.find('/') == std::string::npos
                                        ? Bin(o_.gateway)
                                        : o_.gateway};
  const bool screen = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (o_.gateway == "mgw32" && screen) argv.push_back("/F");
  if (!fs::exists(argv[0])) throw DemoFailed("no program " + argv[0]);
  Start(argv, Out("logs/gateway.log"), &gateway_);
  // Running once it has written its first activity line.
  Within("gateway start", [&] { return !Read(Out("logs/gateway.log")).empty(); });
  std::printf("  %s runs (pid %d)%s\n", o_.gateway.c_str(), static_cast<int>(gateway_.pid()),
              argv.size() > 1 ? ", window shown" : ", without a window");
}

void Demo::DropMail() {
  Heading("A mail for a fax number arrives in smtp/OUT");
  const std::string header =
      "FROM:jane@example.org\nTO:John Smith <0123456@fax.example.org>\nSUBJECT:Demo fax\n"
      "BEGIN BODY\n<<demo.txt>>\nEND BODY\n";
  Write(Out("smtp/OUT/demo.txt"), "Dear John,\n\nthis fax was a mail a moment ago.\n\nJane\n");
  // The gateway file last, complete (written aside and renamed in).
  Write(Out("smtp/OUT/demo.TMP"), header);
  std::printf("%s", Shown(header).c_str());
}

std::string Demo::WaitForSubmission() {
  std::string message;
  Within("submission to the fax server", [&] {
    const std::string list = Read(JaneOut("MSGDIR.CTL"));
    const std::size_t at = list.find("\r\nFile: ");
    if (at == std::string::npos) return false;
    const std::size_t start = at + 8;
    message = list.substr(start, list.find_first_of(".\r", start) - start);
    return fs::exists(JaneOut(message + ".CTL"));
  });
  Heading("The submission (control file " + message + ".CTL of the fax user JANE)");
  std::string control = Read(JaneOut(message + ".CTL"));
  const std::size_t history = control.find("[HISTORY]");
  if (history != std::string::npos) control.resize(history);
  std::printf("%s", Shown(control).c_str());
  // The mail names its recipient: the submission must carry that name.
  if (control.find("\r\nName: John Smith") == std::string::npos)
    throw DemoFailed("the submission lost the recipient's name John Smith");
  return message;
}

void Demo::WaitForTransmission(const std::string& message) {
  Within("transmission", [&] {
    const std::string control = Read(JaneOut(message + ".CTL"));
    return control.find("SentOK:") != std::string::npos ||
           control.find("SentEr:") != std::string::npos;
  });
  Heading("The server's message list (MSGDIR.CTL)");
  std::printf("%s", Shown(Read(JaneOut("MSGDIR.CTL"))).c_str());
  Heading("The message's history");
  const std::string control = Read(JaneOut(message + ".CTL"));
  std::printf("%s", Shown(control.substr(control.find("[HISTORY]"))).c_str());
}

void Demo::WaitForDeliveryReport() {
  const std::string spool = Out("windows/MGW32DLL/SPOOL");
  std::string report;
  Within("delivery report through \"cptrendu\"", [&] {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(spool, ec)) {
      if (entry.path().extension() == ".RES") {
        report = entry.path().string();
        return true;
      }
    }
    return false;
  });
  Heading("The delivery report in the gateway library's spool (" +
          fs::path(report).filename().string() + ")");
  CMessage stored;
  if (stored.ChargeMessage(report) != 1) throw DemoFailed("cannot read " + report);
  std::printf("    Subject     %s\n    Status      %d (%s)\n", stored.Subject.c_str(),
              stored.Status, stored.Status == 0 ? "sent" : "not sent");
  for (const auto& to : stored.Recipients)
    std::printf("    To          %s %s\n", to->Name.c_str(), to->Address.c_str());
  std::printf("    Addressee   %s\n    Fax number  %s\n    Pages       %d\n"
              "    Station     %s\n    Message id  %s (%s)\n",
              stored.RecipientName.c_str(), stored.Result.FaxNumber.c_str(),
              stored.Result.Code, stored.Result.Remark.c_str(), stored.QSMessageID.c_str(),
              stored.QSMessageStatus.c_str());
}

void Demo::StopAll(bool strict) {
  if (strict) Heading("Stopping both programs with SIGTERM");
  std::string failures;
  for (auto* entry : {&gateway_, &standIn_}) {
    platform::Process& process = *entry;
    const char* name = &process == &gateway_ ? "gateway" : "fax server stand-in";
    if (!process.started()) continue;
    ::kill(process.pid(), SIGTERM);
    int code = -1;
    const platform::WaitStatus status = process.Wait(o_.stepSeconds * 1000LL, &code);
    if (status == platform::WaitStatus::TimedOut) {
      process.Terminate(1000);
      failures += std::string(name) + " did not stop within " +
                  std::to_string(o_.stepSeconds) + " s; ";
    } else if (status != platform::WaitStatus::Exited || code != 0) {
      failures += std::string(name) + " ended with " +
                  (status == platform::WaitStatus::Exited ? "exit code " : "signal ") +
                  std::to_string(code) + "; ";
    } else if (strict) {
      std::printf("  %s stopped (exit code 0)\n", name);
    }
    process.Release();
  }
  if (strict && !failures.empty()) throw DemoFailed(failures);
}

int Demo::Run() {
  try {
    LayOut();
    StartStandIn();
    StartGateway();
    DropMail();
    const std::string message = WaitForSubmission();
    WaitForTransmission(message);
    WaitForDeliveryReport();
    StopAll(true);
  } catch (const DemoFailed& failure) {
    std::fflush(stdout);
    std::fprintf(stderr, "\ndemo failed: %s\n", failure.why().c_str());
    for (const char* log : {"logs/faxserver.log", "logs/gateway.log"}) {
      std::string text = Read(Out(log));
      if (text.size() > 3000) text = "..." + text.substr(text.size() - 3000);
      std::fprintf(stderr, "\n-- %s --\n%s", log, Shown(text).c_str());
    }
    try {
      StopAll(false);
    } catch (const DemoFailed&) {
    }
    return 1;
  }
  std::printf("\nThe demo ran through: see %s for the whole install and logs/ for what "
              "both programs wrote.\n",
              o_.out.c_str());
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: mgw-demo --bin DIR --out DIR [--gateway PROGRAM] [--step-seconds N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--bin") options.bin = fs::absolute(value).string();
    else if (arg == "--out") options.out = fs::absolute(value).string();
    else if (arg == "--gateway") options.gateway = value;
    else if (arg == "--step-seconds") options.stepSeconds = std::atoi(value.c_str());
    else return Usage();
  }
  if (options.bin.empty() || options.out.empty() || options.stepSeconds < 1) return Usage();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  struct sigaction onStop = {};
  onStop.sa_handler = OnInterrupt;
  sigemptyset(&onStop.sa_mask);
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigaction(stop, &onStop, nullptr);
  signal(SIGPIPE, SIG_IGN);  // a closed output pipe must not skip the clean-up
  Demo demo(options);
  return demo.Run();
}
