// The message pump, window placement, dialog icons and the folder picker.
#include "msgkit/sysutil_window.h"

#include <cstring>
#include <mutex>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "msgkit/alarme.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace {

// The longest one call of the pump keeps dispatching: one series of the
// old message polls.
constexpr int kPumpMillis = 50;

// One cycle of a connector's wait, and the sleep between its iterations.
constexpr std::int64_t kCycleMillis = 50;
constexpr std::int64_t kIterationSleepMillis = 5;

constexpr std::uint16_t kMinimumPathBuffer = 260;

}  // namespace

int PumpWaitingMessages(int /*unused*/) {
  if (QCoreApplication::instance() == nullptr) return 1;
  // Runs what is waiting, never waits for more, and stops after the bound
  // even while new events keep arriving.  A thread without an event loop
  // returns at once.
  QCoreApplication::processEvents(QEventLoop::AllEvents, kPumpMillis);
  return 1;
}

bool PumpCycle(const std::function<bool()>& check) {
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t end = clock.MonotonicMillis() + kCycleMillis;
  QCoreApplication* app = QCoreApplication::instance();
  do {
    if (app != nullptr && QThread::currentThread()->eventDispatcher() != nullptr)
      QCoreApplication::processEvents(QEventLoop::AllEvents, kIterationSleepMillis);
    if (check && check()) return true;
    clock.Sleep(kIterationSleepMillis);
  } while (clock.MonotonicMillis() < end);
  return false;
}

void CenterWindowOnScreen(QWidget* window) {
  if (window == nullptr) return;
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
  }
  window->show();
}

void DrawDialogIcon(QWidget* dialog, int itemId, const char* icon) {
  if (dialog == nullptr || icon == nullptr) return;
  QWidget* item = dialog->findChild<QWidget*>(QString::number(itemId));
  if (item == nullptr) return;
  const QString name = QString::fromStdString(platform::AnsiToUtf8(icon));
  const QIcon picture =
      QFile::exists(name) ? QIcon(name) : QIcon::fromTheme(name);
  if (picture.isNull()) return;
  const QPixmap pixmap = picture.pixmap(32, 32);
  if (pixmap.isNull()) return;  // a theme without that icon
  if (auto* label = qobject_cast<QLabel*>(item)) {
    label->setPixmap(pixmap);
    return;
  }
  auto* drawn = item->findChild<QLabel*>(QStringLiteral("dialogIcon"),
                                         Qt::FindDirectChildrenOnly);
  if (drawn == nullptr) {
    drawn = new QLabel(item);
    drawn->setObjectName(QStringLiteral("dialogIcon"));
  }
  drawn->setPixmap(pixmap);
  drawn->setGeometry(0, 0, pixmap.width(), pixmap.height());
  drawn->show();
}

namespace {

std::mutex g_pickerMutex;
PathPicker g_picker;

// One picker call: the scripted picker when one is set, else the Qt
// dialog (main thread with a screen only); the chosen path into `path`.
int PickPath(PathPickerKind kind, char* path, std::uint16_t size, const char* text,
             QWidget* owner) {
  if (path == nullptr || size < kMinimumPathBuffer) return 0;
  const std::string start(path, strnlen(path, size));
  PathPicker picker;
  {
    std::lock_guard<std::mutex> lock(g_pickerMutex);
    picker = g_picker;
  }
  QByteArray bytes;
  if (picker) {
    bytes = QByteArray::fromStdString(
        picker(kind, start, kind == PathPickerKind::kOpenFile && text ? text : ""));
  } else {
    QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || !msgkit::AlertScreenAvailable() ||
        QThread::currentThread() != app->thread()) {
      return 0;  // nobody to choose: nothing chosen
    }
    const QString startPath = QFile::decodeName(QByteArray::fromStdString(start));
    QString chosen;
    if (kind == PathPickerKind::kFolder) {
      const QString caption = QString::fromStdString(platform::AnsiToUtf8(text ? text : ""));
      chosen = QFileDialog::getExistingDirectory(owner, caption, startPath,
                                                 QFileDialog::ShowDirsOnly);
    } else {
      QFileDialog dialog(owner);
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      if (!startPath.isEmpty()) dialog.selectFile(startPath);
      if (text && *text) dialog.setDefaultSuffix(QString::fromStdString(platform::AnsiToUtf8(text)));
      if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().front();
    }
    bytes = QFile::encodeName(chosen);
  }
  if (bytes.isEmpty()) return 0;
  if (static_cast<std::size_t>(bytes.size()) + 1 > size) return 0;
  std::memcpy(path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
  path[bytes.size()] = '\0';
  return 1;
}

}  // namespace

int BrowseForFolder(char* path, std::uint16_t size, const char* title, QWidget* owner) {
  return PickPath(PathPickerKind::kFolder, path, size, title, owner);
}

int BrowseForFile(char* path, std::uint16_t size, const char* defaultExtension,
                  QWidget* owner) {
  return PickPath(PathPickerKind::kOpenFile, path, size, defaultExtension, owner);
}

PathPicker SetPathPicker(PathPicker picker) {
  std::lock_guard<std::mutex> lock(g_pickerMutex);
  PathPicker previous = std::move(g_picker);
  g_picker = std::move(picker);
  return previous;
}
