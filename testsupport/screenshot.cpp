#include "testsupport/screenshot.h"

#include <QApplication>
#include <QSet>
#include <chrono>

// Drawing text loads fontconfig's cache, and the X platform opens a session
// bus connection; both libraries keep them for the life of the process.
// The leak checker is told so, nothing of ours is hidden.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace testsupport {

bool StartScreenshotApplication(const char* programName) {
  static int argc = 1;
  static std::string name = programName;
  static char* argv[] = {name.data(), nullptr};
  static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  (void)app;
  return QGuiApplication::platformName() == "xcb";
}

void Settle(int millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
}

bool SaveScreenshot(QWidget& window, const std::string& file, QImage* image, std::string* error) {
  *image = window.grab().toImage();
  const std::string png = std::string(MGW_SCREENSHOT_DIR) + "/" + file;
  if (image->save(QString::fromStdString(png))) return true;
  *error = "cannot write " + png;
  return false;
}

int CountColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

}  // namespace testsupport
