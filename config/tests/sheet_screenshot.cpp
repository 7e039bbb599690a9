// Shows the property sheet with its pages on a real X server (run under
// xvfb-run) and grabs every tab to a PNG in the directory given as the
// first argument.  Fails when a tab cannot be grabbed or comes out blank.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <string>

#include "config/configpages.h"
#include "config/dlgimport.h"
#include "config/dlglien.h"
#include "config/emailpage.h"
#include "mgw32/mypropertysheet.h"
#include "msgkit/alarme.h"
#include "platform/dirs.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/context.h"

// Qt's X11 platform keeps fontconfig's cache and a D-Bus connection for
// the life of the process; the leak checker is told so, nothing of ours is
// hidden.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus-1\n";
}

namespace {

// A picture is blank when every pixel has the colour of the first one.
bool IsBlank(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != first) return false;
  return true;
}

// Shows a dialog, grabs it to out/name.png and checks its size and that it
// is not blank; false with a message otherwise.
bool GrabDialog(QWidget& dialog, const std::string& out, const std::string& name, int minWidth,
                int minHeight) {
  dialog.show();
  QApplication::processEvents();
  QApplication::processEvents();
  const QImage image = dialog.grab().toImage();
  const std::string file = out + "/" + name + ".png";
  if (image.width() < minWidth || image.height() < minHeight || IsBlank(image) ||
      !image.save(QString::fromStdString(file))) {
    std::fprintf(stderr, "%s: bad picture %dx%d\n", name.c_str(), image.width(), image.height());
    return false;
  }
  std::printf("%s %dx%d\n", file.c_str(), image.width(), image.height());
  return true;
}

class QuietSink : public msgkit::AlertSink {
 public:
  int Show(const CAlarme&) override { return 1; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s output-directory\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  std::filesystem::create_directories(out);
  // A private program directory, so no setting of a real installation is
  // read or written.
  const std::string program = out + "/program";
  std::filesystem::create_directories(program + "/DATA");
  std::filesystem::create_directories(out + "/windows");
  ::setenv("WINDIR", (out + "/windows").c_str(), 1);
  QApplication app(argc, argv);
  platform::SetProgramDirectory(program);
  router::SetInstallDirectory(program);
  router::SetFaxServerCode(23);
  router::SetApplicationName("Fax Gateway");
  std::string error;
  if (!platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so", &error)) {
    std::fprintf(stderr, "string table: %s\n", error.c_str());
    return 1;
  }
  for (const char* code : {"ENU", "FRA"})
    std::filesystem::copy_file(std::string(MGW_BIN_DIR) + "/TABLE" + code + ".MSG",
                               program + "/TABLE" + code + ".MSG",
                               std::filesystem::copy_options::overwrite_existing);
  // The shipped definitions, so the Applications page lists them.
  std::filesystem::copy(std::string(MGW_BIN_DIR) + "/DATA/DEF", program + "/DATA/DEF",
                        std::filesystem::copy_options::overwrite_existing |
                            std::filesystem::copy_options::recursive);
  for (const auto& entry : std::filesystem::directory_iterator(out))
    if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
  QuietSink sink;
  msgkit::ScopedAlertSink scoped(&sink);
  InstallConfigPages();

  int failures = 0;
  {
    CMyPropertySheet sheet;
    for (SheetPage which : {SheetPage::applications, SheetPage::rendering, SheetPage::email,
                            SheetPage::faxServer})
      if (ConfigPage* page = sheet.Page(which)) sheet.AddPage(page);
    auto* tabs = sheet.findChild<QTabWidget*>("tabs");
    if (!tabs || tabs->count() == 0) {
      std::fprintf(stderr, "no pages\n");
      return 1;
    }
    QTimer::singleShot(0, &sheet, [&] {
      for (int i = 0; i < tabs->count(); ++i) {
        sheet.SetActivePage(i);
        QApplication::processEvents();
        QApplication::processEvents();
        const QImage image = sheet.grab().toImage();
        const std::string name =
            out + "/sheet-" + std::to_string(i) + "-" +
            tabs->tabText(i).remove('&').replace(' ', '-').toLower().toStdString() + ".png";
        if (image.width() < 300 || image.height() < 200 || IsBlank(image) ||
            !image.save(QString::fromStdString(name))) {
          std::fprintf(stderr, "tab %d: bad picture %dx%d\n", i, image.width(), image.height());
          ++failures;
        } else {
          std::printf("%s %dx%d\n", name.c_str(), image.width(), image.height());
        }
      }
      sheet.reject();
    });
    sheet.DoModal();
  }
  {
    // The outgoing-service dialog of the SMTP connector, with a gateway
    // directory of its own and the recipients shown.
    platform::WriteProfileString(program + "/DATA/Driver.ini", "General", "HideRecip", "0");
    CurrentMailSelection() = {27, -1};
    CDlgLien dialog(nullptr, "SMTP connector");
    if (dialog.OnInitDialog() != 1) {
      std::fprintf(stderr, "outgoing service dialog did not open\n");
      ++failures;
    } else if (!GrabDialog(dialog, out, "outgoing-service-smtp", 300, 200)) {
      ++failures;
    }
  }
  {
    // The import setup and the SMTP connector's import dialog.
    CDlgImportSetup setup(nullptr);
    setup.SetImportFile(program + "/DATA/IMP.OUT");
    if (!GrabDialog(setup, out, "import-setup", 250, 60)) ++failures;
    ImportMailVia() = 27;
    ImportServiceIndex() = -1;
    platform::WriteProfileString(program + "/DATA/Driver.ini", "SMTP", "FileImport",
                                 "/srv/lists/users.txt");
    CDlgImportEmail import(nullptr, program + "/DATA/IMP.OUT", "SMTP Mail");
    if (import.OnInitDialog() != 1) {
      std::fprintf(stderr, "import dialog did not open\n");
      ++failures;
    } else if (!GrabDialog(import, out, "import-email-smtp", 250, 100)) {
      ++failures;
    }
  }
  SetConfigPageFactory(nullptr);
  return failures == 0 ? 0 : 1;
}
