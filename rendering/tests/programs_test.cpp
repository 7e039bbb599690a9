// mgw-faxdrv and mgw-print end to end, with Ghostscript and LibreOffice, in
// a temporary install tree with its own Windows directory, runtime
// directory (the "ConvMail" receiver), home and temporary directory.
#include <tiffio.h>

#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextDocumentWriter>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/spooler.h"
#include "rendering/tests/dcxreader.h"
#include "rendering/tests/renderingprinter.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using platform::ConvMailMessage;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Names the printer and also the WIN.INI section that holds its paper size.
constexpr char kPrinter[] = "Mail Rendering Subsystem";

// The application is a function static, built on the first call and kept until the program ends;
// later calls do nothing. QGuiApplication holds on to argc and argv, so these are static too.
void StartQt() {
  static int argc = 1;
  static char name[] = "rendering_programs_test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

// A PDF of `pages` A4 pages, each with its number, a black bar and, when
// `fill` is valid, that colour over the whole page first.
void WritePdf(const std::string& path, int pages, QColor fill = QColor()) {
  StartQt();
  QPdfWriter writer(QString::fromStdString(path));
  writer.setPageSize(QPageSize(QPageSize::A4));
  // Positions are in dots of 1/300 inch from here on: the bar of 1200 by 150 is 4 inches wide and
  // half an inch high.
  writer.setResolution(300);
  QPainter painter(&writer);
  for (int page = 1; page <= pages; ++page) {
    // The painter opens the first page itself; a newPage before it would leave a blank sheet in
    // front.
    if (page > 1) writer.newPage();
    // A filled page gets its colour and nothing else, since the number and the bar are skipped.
    // The count of black pixels then depends on the grey alone.
    if (fill.isValid()) {
      painter.fillRect(QRect(0, 0, writer.width(), writer.height()), fill);
      continue;
    }
    painter.setFont(QFont("DejaVu Sans", 28));
    painter.drawText(300, 500, QString("Page %1").arg(page));
    painter.fillRect(QRect(300, 700, 1200, 150), Qt::black);
  }
}

// The format name goes to QTextDocumentWriter as it is; the tests use "plaintext" and "ODF". A
// failed ASSERT here leaves this helper, not the test that called it.
void WriteTextDocument(const std::string& path, const QByteArray& format) {
  StartQt();
  QTextDocument document;
  document.setPlainText("Fax for the gateway\n\nA line of text, and another one.");
  QTextDocumentWriter writer(QString::fromStdString(path), format);
  ASSERT_TRUE(writer.write(&document)) << path;
}

// What ReadTiff found. The zeros stay when the file cannot be opened, so a missing page fails on
// its width and on its directory count.
struct TiffPage {
  std::uint32_t width = 0, length = 0;
  std::uint16_t compression = 0;
  float xres = 0, yres = 0;
  int directories = 0;
  long black = 0;
};

TiffPage ReadTiff(const std::string& path) {
  TiffPage page;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return page;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &page.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &page.length);
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &page.compression);
  TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xres);
  TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yres);
  std::vector<std::uint8_t> row(TIFFScanlineSize(tif));
  for (std::uint32_t y = 0; y < page.length; ++y) {
    // Stops at the first row that cannot be decoded; the black count then covers the rows before
    // it.
    if (TIFFReadScanline(tif, row.data(), y) != 1) break;
    // Counts set bits, which are black in a page stored with white as 0. The fax width of 1728 is
    // a multiple of 8, so no padding bits are counted.
    for (std::uint8_t byte : row) page.black += __builtin_popcount(byte);
  }
  // TIFFOpen has already read the first directory, hence the count before the test. This has to
  // follow the scanlines, because TIFFReadDirectory moves the handle on to the next page.
  do ++page.directories;
  while (TIFFReadDirectory(tif));
  TIFFClose(tif);
  return page;
}

// Sorted, because a directory is listed in no fixed order and the tests compare whole lists.
// Subdirectories and links are listed too.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// The processes whose process group is `group`.
std::vector<std::string> GroupMembers(pid_t group) {
  std::vector<std::string> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string pid = entry.path().filename();
    // The numeric names under /proc are the processes; the other entries are passed over.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = ReadFile("/proc/" + pid + "/stat");
    // The command name stands in parentheses and may itself hold spaces or a closing one, so the
    // fields are counted from the last. "812 (soffice.bin) S 800 790" gives state S, parent 800,
    // group 790 and the name soffice.bin.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long parent = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
    // A zombie has ended and just waits to be collected by its parent, so it does not count as a
    // member still running.
    if (pgrp == group && state != 'Z')
      members.push_back(stat.substr(stat.find('(') + 1, close - stat.find('(') - 1));
  }
  return members;
}

// A three-page job: {5, 0} comes first and {3, 0} last. {2, n} gives the percentage done, page *
// 100 / 3 rounded down to 33, 66 and 100, and {1, n} announces pages 2 and 3. A one-page job has
// no {1, n} at all.
const std::vector<ConvMailMessage> kThreePageEvents = {{5, 0}, {2, 33}, {1, 2}, {2, 66},
                                                       {1, 3}, {2, 100}, {3, 0}};

// Sets up the install tree, environment, message receiver and printer afresh for each test.
// Members are destroyed in reverse order of declaration, so the receiver goes first, then the
// environment entries, and the directory they refer to last.
class RenderingPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"windows", "home/.config/libreoffice/4/user", "tmp", "install/DATA",
                            "install/MG", "elsewhere", "docs"})
      fs::create_directories(root_.file(dir));
    fs::create_directory(root_.file("run"));
    // The XDG rules want the runtime directory to be accessible to its owner alone.
    fs::permissions(root_.file("run"), fs::perms::owner_all);
    // The environment comes before the receiver, the printer and the profile strings, so that
    // these are set up in the temporary tree and not in the account running the tests.
    env_.push_back(std::make_unique<ScopedEnv>("WINDIR", root_.file("windows")));
    env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", root_.file("run")));
    env_.push_back(std::make_unique<ScopedEnv>("HOME", root_.file("home")));
    env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", root_.file("tmp")));
    // An installed copy: the programs and the libraries beside them.
    for (const char* file : {"mgw-faxdrv", "mgw-print", "libmsgkit32.so", "libmgwplatform.so"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + file, Install(file));
    // The user's own LibreOffice profile, which must stay as it is.
    WriteFile(userProfile(), "<?xml version=\"1.0\"?><oor:items/>\n");
    // Kept to show later that the file was not rewritten, not even with the same text.
    userProfileTime_ = fs::last_write_time(userProfile());

    ASSERT_EQ(receiver_.Start(), platform::ConvMailStatus::kOk);
    ASSERT_TRUE(renderingtest::CreateRenderingPrinter({Install("mgw-faxdrv"), Install(), "TIFF Group 3", 50}));
    // A working default job, TIFF pages at 196 lines an inch. Tests change single settings and
    // rely on the rest.
    SetOutput("MG/ABCDE001.TIF");
    Mgw("filetype", "0");
    Mgw("form", "A");
    Mgw("Ydpi", "196");
    ASSERT_TRUE(platform::WriteProfileString(platform::WinIniPath(), kPrinter, "Paper Size", "259"));
  }

  // Without a name this is the install directory itself, not a file in it.
  std::string Install(const std::string& name = "") const {
    return name.empty() ? root_.file("install") : root_.file("install/" + name);
  }
  std::string userProfile() const {
    return root_.file("home/.config/libreoffice/4/user/registrymodifications.xcu");
  }
  // A relative name is placed in the install directory; one with a leading slash is written
  // unchanged, which lets a test name a place outside it.
  void SetOutput(const std::string& relative) {
    ASSERT_TRUE(platform::WriteProfileString(platform::WinIniPath(), "TrobelFax", "File",
                                             relative[0] == '/' ? relative : Install(relative)));
  }
  void Mgw(const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(platform::MgwIniPath(), "TrobelPrinter32", key, value));
  }
  // Runs a program to its end; the exit code, or minus the signal.
  int Run(const std::vector<std::string>& argv) {
    int code = -1;
    std::string error;
    platform::WaitStatus status = platform::RunHidden(argv, {}, 240000, &code, &error);
    // EXPECT is used because a fatal assertion needs a function that returns void. The caller
    // still gets a code to compare.
    EXPECT_NE(status, platform::WaitStatus::Failed) << error;
    // A negative value cannot be mistaken for an exit code: a program ended by SIGKILL gives -9.
    return status == platform::WaitStatus::Signalled ? -code : code;
  }
  int Driver(const std::string& input) { return Run({Install("mgw-faxdrv"), input}); }
  int Print(const std::string& via, const std::string& document) {
    return Run({Install("mgw-print"), "--via", via, document});
  }
  // Tests that run several jobs compare the full list after each one, so they depend on a message
  // being handed out once.
  std::vector<ConvMailMessage> Events() { return receiver_.ReadPending(); }
  // TMPDIR points at this directory, so what a job forgets to remove shows up here.
  std::vector<std::string> Leftovers() const { return Names(root_.file("tmp")); }

  TempDir root_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  platform::ConvMailReceiver receiver_;
  fs::file_time_type userProfileTime_;
};

TEST_F(RenderingPrograms, ThreePagePdfBecomesOnePageFileEach) {
  const std::string pdf = root_.file("docs/three.pdf");
  WritePdf(pdf, 3);
  // The line count is paper length times resolution: 297 mm at 196 lines an inch is 2292, 11
  // inches at 98 is 1078, and 14 inches at 196 is 2744. The width and the horizontal resolution
  // are the same in the three cases.
  struct Case {
    const char* fileType;
    const char* ydpi;
    const char* paperSize;
    std::uint16_t compression;
    std::uint32_t lines;
  } cases[] = {
      {"TIFF Group 3", "196", "259", COMPRESSION_CCITTFAX3, 2292},
      {"TIFF Group 4", "98", "260", COMPRESSION_CCITTFAX4, 1078},
      {"TIFF PackBits", "196", "261", COMPRESSION_PACKBITS, 2744},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fileType);
    // The cases share their output names, and the driver refuses a name that is already taken, so
    // the pages of the previous case have to go first.
    fs::remove_all(Install("MG"));
    fs::create_directory(Install("MG"));
    ASSERT_EQ(platform::SetPrinterDataString(kPrinter, "File Type", c.fileType), 0);
    Mgw("Ydpi", c.ydpi);
    ASSERT_TRUE(platform::WriteProfileString(platform::WinIniPath(), kPrinter, "Paper Size", c.paperSize));
    ASSERT_EQ(Driver(pdf), 0);
    EXPECT_EQ(Events(), kThreePageEvents);
    ASSERT_EQ(Names(Install("MG")),
              (std::vector<std::string>{"ABCDE001.TIF", "ABCDE002.TIF", "ABCDE003.TIF"}));
    fs::file_time_type previous{};
    for (int page = 1; page <= 3; ++page) {
      std::string path = Install("MG/ABCDE00" + std::to_string(page) + ".TIF");
      TiffPage tiff = ReadTiff(path);
      EXPECT_EQ(tiff.width, 1728u);
      EXPECT_EQ(tiff.length, c.lines);
      EXPECT_EQ(tiff.compression, c.compression);
      EXPECT_FLOAT_EQ(tiff.xres, 204);
      EXPECT_FLOAT_EQ(tiff.yres, std::stof(c.ydpi));
      EXPECT_EQ(tiff.directories, 1);
      // The bar alone is about 816 by 49 dots at the coarser resolution, so 1000 is far below a
      // proper page and still rules out a blank one.
      EXPECT_GT(tiff.black, 1000) << "the page's text and bar are there";
      fs::file_time_type modified = fs::last_write_time(path);
      // Strictly later, because a reader that sorts pages by time could not order two with equal
      // times.
      if (page > 1) {
        EXPECT_GT(modified, previous) << "pages in order of their times";
      }
      previous = modified;
    }
  }
  EXPECT_FALSE(platform::ConvMailDriverActive()) << "the driver mark goes with the driver";
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RenderingPrograms, AllPagesInOneDcx) {
  const std::string pdf = root_.file("docs/three.pdf");
  WritePdf(pdf, 3);
  SetOutput("MG/FGHIJ001.DCX");
  Mgw("filetype", "2");
  // While it works, the driver holds its mark beside the socket.
  platform::Process driver;
  // Started without waiting, unlike Driver(), so that the mark can be polled while the job runs.
  ASSERT_TRUE(platform::Process::Start({Install("mgw-faxdrv"), pdf}, {}, &driver));
  bool markSeen = false;
  while (driver.IsRunning()) {
    markSeen = markSeen || platform::ConvMailDriverActive();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int code = -1;
  // A wait of 0 is enough, as the loop above ended with the process no longer running.
  ASSERT_EQ(driver.Wait(0, &code), platform::WaitStatus::Exited);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(markSeen);
  EXPECT_FALSE(platform::ConvMailDriverActive());
  // The messages are the same as for separate TIFF files; the container changes the files and not
  // the progress reported.
  EXPECT_EQ(Events(), kThreePageEvents);
  ASSERT_EQ(Names(Install("MG")), std::vector<std::string>{"FGHIJ001.DCX"});
  std::vector<renderingtest::DcxPage> pages;
  ASSERT_TRUE(renderingtest::ReadDcx(ReadFile(Install("MG/FGHIJ001.DCX")), &pages));
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& page : pages) {
    EXPECT_EQ(page.width, 1728);
    EXPECT_EQ(page.height, 2292);
    EXPECT_EQ(page.xdpi, 204);
    EXPECT_EQ(page.ydpi, 196);
  }
}

TEST_F(RenderingPrograms, GreyIntensityDecidesBetweenBlackAndWhite) {
  const std::string pdf = root_.file("docs/grey.pdf");
  // Grey 150 lies between the two cuts: intensity 20 cuts at 204, so 150 is black, and 80 cuts at
  // 51, so it is white.
  WritePdf(pdf, 1, QColor(150, 150, 150));
  std::map<int, long> black;
  for (int intensity : {20, 80}) {
    // Both runs write ABCDE001.TIF, so the first page must be gone before the second run.
    fs::remove_all(Install("MG"));
    fs::create_directory(Install("MG"));
    ASSERT_EQ(platform::SetPrinterDataDword(kPrinter, "Gray Intensity", intensity), 0);
    ASSERT_EQ(Driver(pdf), 0);
    black[intensity] = ReadTiff(Install("MG/ABCDE001.TIF")).black;
  }
  // 3960576 pixels. The margin of a tenth on either side leaves room for page edges that the fill
  // does not reach.
  const long all = 1728L * 2292;
  EXPECT_GT(black[20], all * 9 / 10) << "dark: the grey page prints black";
  EXPECT_LT(black[80], all / 10) << "light: the grey page prints white";
}

TEST_F(RenderingPrograms, RefusedOutputLeavesNoPage) {
  const std::string pdf = root_.file("docs/one.pdf");
  WritePdf(pdf, 1);
  fs::create_directory_symlink(root_.file("elsewhere"), Install("MG/link"));
  WriteFile(Install("MG/TAKEN001.TIF"), "mine");
  // In order: outside the install tree, through a link that leads out, a name in lower case, an
  // extension that is no page format, a file that exists, and a path that climbs out with "..".
  const std::string refused[] = {root_.file("elsewhere/ABCDE001.TIF"), Install("MG/link/ABCDE001.TIF"),
                                 Install("MG/abcde001.tif"), Install("MG/ABCDE001.PDF"),
                                 Install("MG/TAKEN001.TIF"), Install("MG/../../elsewhere/ABCDE001.TIF")};
  for (const std::string& output : refused) {
    SCOPED_TRACE(output);
    SetOutput(output);
    EXPECT_EQ(Driver(pdf), 3);
    // The refusal is the sole message: {5, 0}, which opens a job that gets going, is absent.
    EXPECT_EQ(Events(), (std::vector<ConvMailMessage>{{4, 0}}));
    EXPECT_TRUE(Names(root_.file("elsewhere")).empty());
    // The file and the link made above are still there, with nothing beside them. Capitals sort
    // before small letters.
    EXPECT_EQ(Names(Install("MG")), (std::vector<std::string>{"TAKEN001.TIF", "link"}));
  }
  EXPECT_EQ(ReadFile(Install("MG/TAKEN001.TIF")), "mine");
}

TEST_F(RenderingPrograms, PageThatCannotBeWrittenTakesTheJobsPagesAlong) {
  const std::string pdf = root_.file("docs/three.pdf");
  WritePdf(pdf, 3);
  // Page 1 has a free name and page 2 does not, so the failure comes in the middle of the job. The
  // driver must take back its own page and leave the other file alone.
  WriteFile(Install("MG/ABCDE002.TIF"), "someone else's");
  ASSERT_EQ(Driver(pdf), 3);
  std::vector<ConvMailMessage> events = Events();
  // front() and back() are undefined on an empty vector, so the test has to stop here. What comes
  // between the first and last message is left open.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), (ConvMailMessage{5, 0}));
  EXPECT_EQ(events.back(), (ConvMailMessage{4, 0}));
  EXPECT_EQ(Names(Install("MG")), std::vector<std::string>{"ABCDE002.TIF"}) << "page 1 went, no temporary file";
  EXPECT_EQ(ReadFile(Install("MG/ABCDE002.TIF")), "someone else's");
}

TEST_F(RenderingPrograms, DriverAskedToEndRemovesItsPages) {
  const std::string pdf = root_.file("docs/long.pdf");
  // Sixty pages give the test time to step in between the first page and the end of the job.
  WritePdf(pdf, 60);
  platform::Process driver;
  ASSERT_TRUE(platform::Process::Start({Install("mgw-faxdrv"), pdf}, {}, &driver));
  while (driver.IsRunning() && !fs::exists(Install("MG/ABCDE001.TIF")))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Tells a driver that finished or failed early from one that was interrupted, since the checks
  // below make sense for the latter alone.
  ASSERT_TRUE(driver.IsRunning()) << "the driver was still writing pages";
  EXPECT_TRUE(driver.Terminate(10000));
  int code = -1;
  // Exited and not Signalled: the driver turns the request into an orderly end with code 3, which
  // is what lets it remove its pages and temporary files.
  EXPECT_EQ(driver.Wait(0, &code), platform::WaitStatus::Exited);
  EXPECT_EQ(code, 3);
  EXPECT_TRUE(Names(Install("MG")).empty());
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RenderingPrograms, UnreadableJobLeavesNoPage) {
  WriteFile(root_.file("docs/damaged.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog garbage\n%%EOF\n");
  WriteFile(root_.file("docs/text.txt"), "not a print job\n");
  for (const char* input : {"docs/damaged.pdf", "docs/text.txt", "docs/missing.pdf"}) {
    SCOPED_TRACE(input);
    // Input that cannot be read gives 2 and {0, 0}, apart from the 3 and {4, 0} of output that
    // cannot be written. A missing file counts as unreadable here, while the wrapper answers it
    // with 1.
    EXPECT_EQ(Driver(root_.file(input)), 2);
    EXPECT_EQ(Events(), (std::vector<ConvMailMessage>{{0, 0}}));
    EXPECT_TRUE(Names(Install("MG")).empty());
  }
  // Through the wrapper the driver's exit code is the wrapper's.
  EXPECT_EQ(Print("ghostscript", root_.file("docs/damaged.pdf")), 2);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RenderingPrograms, WrapperPrintsAPdfAsItIs) {
  const std::string pdf = root_.file("docs/three.pdf");
  WritePdf(pdf, 3);
  ASSERT_EQ(Print("ghostscript", pdf), 0);
  EXPECT_EQ(Events(), kThreePageEvents);
  EXPECT_EQ(Names(Install("MG")).size(), 3u);
  // The document class's plain command names the file alone.
  SetOutput("MG/PLAIN001.TIF");
  ASSERT_EQ(Run({Install("mgw-print"), pdf}), 0);
  EXPECT_EQ(Events(), kThreePageEvents);
  // The second job uses another base name, so its three pages join the three of the first.
  EXPECT_EQ(Names(Install("MG")).size(), 6u);
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(RenderingPrograms, WrapperRefusesWithoutThePrinterOrATrustedDriver) {
  const std::string pdf = root_.file("docs/one.pdf");
  WritePdf(pdf, 1);
  EXPECT_EQ(Run({Install("mgw-print"), "--via", "word", pdf}), 1);
  // The path is taken as the value of --via, which leaves no document to print.
  EXPECT_EQ(Run({Install("mgw-print"), "--via", pdf}), 1);
  EXPECT_EQ(Print("ghostscript", root_.file("docs/missing.pdf")), 1);

  // A working driver in all but its mode: group write is enough to have it refused.
  fs::copy_file(Install("mgw-faxdrv"), Install("shared-driver"));
  fs::permissions(Install("shared-driver"), fs::perms::group_write, fs::perm_options::add);
  WriteFile(Install("not-a-program"), "#!/bin/sh\n");
  fs::permissions(Install("not-a-program"), fs::perms::owner_read | fs::perms::owner_write);
  // A name without a path, a file others may write, one without execute permission, one that does
  // not exist, and an empty setting. Each gives 6, before any driver starts.
  for (const std::string& driver : {std::string("mgw-faxdrv"), Install("shared-driver"),
                                    Install("not-a-program"), Install("missing"), std::string()}) {
    SCOPED_TRACE(driver);
    ASSERT_EQ(platform::SetPrinterDataString(kPrinter, "Fax Dialog Loc", driver), 0);
    EXPECT_EQ(Print("ghostscript", pdf), 6);
  }
  // Comes last, because the cases above store the driver's path with the printer. A missing
  // printer has its own code, 5.
  ASSERT_EQ(platform::DeletePrinter(kPrinter), 0);
  EXPECT_EQ(Print("ghostscript", pdf), 5);
  EXPECT_TRUE(Events().empty()) << "no driver ran";
  EXPECT_TRUE(Names(Install("MG")).empty());
}

TEST_F(RenderingPrograms, OfficeDocumentsPrintThroughLibreOfficeInItsOwnProfile) {
  WriteTextDocument(root_.file("docs/letter.txt"), "plaintext");
  WriteTextDocument(root_.file("docs/report.odt"), "ODF");
  WriteFile(root_.file("docs/memo.rtf"),
            "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24 "
            "A memo for the fax gateway.\\par Second line.\\par}\n");
  // Each document has its own output name, so the pages can stay side by side and the directory
  // need not be emptied between runs.
  const std::pair<const char*, const char*> documents[] = {
      {"docs/letter.txt", "MG/LETTR001.TIF"}, {"docs/memo.rtf", "MG/MEMOO001.TIF"},
      {"docs/report.odt", "MG/REPRT001.TIF"}};
  for (auto [document, output] : documents) {
    SCOPED_TRACE(document);
    SetOutput(output);
    ASSERT_EQ(Print("libreoffice", root_.file(document)), 0);
    std::vector<ConvMailMessage> events = Events();
    ASSERT_EQ(events.size(), 3u) << "one page";
    // A single page goes straight to 100 percent, with no {1, n} in between.
    EXPECT_EQ(events, (std::vector<ConvMailMessage>{{5, 0}, {2, 100}, {3, 0}}));
    TiffPage page = ReadTiff(Install(output));
    EXPECT_EQ(page.width, 1728u);
    EXPECT_EQ(page.length, 2292u);
    EXPECT_GT(page.black, 100) << "the text is on the page";
  }
  const std::string settings = ReadFile(Install("DATA/LOPROFILE/user/registrymodifications.xcu"));
  EXPECT_NE(settings.find("\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value>"), std::string::npos);
  EXPECT_NE(settings.find("\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value>"),
            std::string::npos);
  // Text, time and directory listing together: the first finds a changed setting, the second a
  // rewrite with equal text, and the third a file added beside it.
  EXPECT_EQ(ReadFile(userProfile()), "<?xml version=\"1.0\"?><oor:items/>\n");
  EXPECT_EQ(fs::last_write_time(userProfile()), userProfileTime_);
  EXPECT_EQ(Names(root_.file("home/.config/libreoffice/4/user")),
            std::vector<std::string>{"registrymodifications.xcu"});
  EXPECT_TRUE(Leftovers().empty()) << "the job directories are gone";
}

TEST_F(RenderingPrograms, EndingTheWrappersGroupLeavesNoLibreOffice) {
  WriteTextDocument(root_.file("docs/letter.odt"), "ODF");
  platform::Process wrapper;
  ASSERT_TRUE(platform::Process::Start(
      {Install("mgw-print"), "--via", "libreoffice", root_.file("docs/letter.odt")}, {}, &wrapper));
  bool officeSeen = false;
  // Looks about every 20 ms for up to a minute of sleeping; the time spent reading /proc comes on
  // top. LibreOffice has to be seen running first, or an empty group later would prove nothing.
  for (int waited = 0; waited < 60000 && !officeSeen; waited += 20) {
    for (const std::string& member : GroupMembers(wrapper.pid()))
      if (member == "soffice.bin") officeSeen = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(officeSeen) << "LibreOffice's own process runs in the wrapper's group";
  // The wrapper leads its own process group, so its pid is also the group's number. It is noted
  // before the end, for the search that follows.
  const pid_t group = wrapper.pid();
  EXPECT_TRUE(wrapper.Terminate(10000));
  std::vector<std::string> left;
  // Members may take a moment to go after the wrapper has, so the group is polled for up to ten
  // seconds.
  for (int waited = 0; waited < 10000; waited += 50) {
    left = GroupMembers(group);
    if (left.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The message is built just when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(left.empty()) << left.front();
  EXPECT_TRUE(Leftovers().empty()) << "the job directory went too";
}

TEST_F(RenderingPrograms, LibreOfficeThatOverrunsItsTimeIsEndedWithItsGroup) {
  WriteTextDocument(root_.file("docs/letter.odt"), "ODF");
  // A limit too short for LibreOffice to finish the document; the wrapper reads it from the DATA
  // directory of the install tree.
  WriteFile(Install("DATA/Driver.ini"), "[General]\r\nChildTimeOut=1\r\n");
  platform::Process wrapper;
  ASSERT_TRUE(platform::Process::Start(
      {Install("mgw-print"), "--via", "libreoffice", root_.file("docs/letter.odt")}, {}, &wrapper));
  // Noted while the process is still held; the group is searched after it has been waited for.
  const pid_t group = wrapper.pid();
  int code = 0;
  // The wrapper has to end well within this wait, and by a signal instead of an exit code of its
  // own.
  ASSERT_EQ(wrapper.Wait(60000, &code), platform::WaitStatus::Signalled);
  EXPECT_EQ(code, SIGKILL) << "the group, the wrapper with it, was ended";
  wrapper.Release();
  EXPECT_TRUE(GroupMembers(group).empty());
  // SIGKILL cannot be caught, so the wrapper has no chance to tidy up after it; the job directory
  // must be gone by then. Comparing with an empty list prints the names of what stayed.
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_TRUE(Names(Install("MG")).empty());
  // The job was ended before the driver reported anything, so there is neither a page nor a
  // message.
  EXPECT_TRUE(Events().empty());
}

}  // namespace
