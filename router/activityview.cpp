/*
 * Shows the lines of an activity model in a Qt list and paints those with a TAB in columns. The
 * model's callbacks arrive in the adding thread and only post a closure; ApplyLine then runs in
 * the widget's thread, removes dropped rows and appends the new one. Each row stores the whole
 * line under Qt::UserRole, which the delegate parses again on every paint. The view and its
 * delegate share the widest status text, from which StatusColumn derives where the status starts.
 */
#include "router/activityview.h"

#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QPainter>
#include <algorithm>

#include "platform/codepage.h"

namespace {

constexpr int kItemHeight = 15;
constexpr int kStampColumn = 0;
constexpr int kIconColumn = 81;
constexpr int kTextColumn = 111;
constexpr int kStatusColumn = 211;
constexpr int kNoStampShift = 80;
constexpr int kStatusGap = 8;

}  // namespace

QString ActivityText(const std::string& ansi) {
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

QPixmap CodeTile(const QString& key, QSize size) {
  // A framed tile that carries the code in a colour of its own.
  QPixmap icon(size);
  const int number = key.toInt();
  // The factor 47 spreads neighbouring numbers over the colour circle: code 12 gives 564 % 360 =
  // hue 204. A code that is not a number converts to 0 and gets hue 0.
  const QColor fill = key.isEmpty() ? QColor(Qt::lightGray)
                                    : QColor::fromHsv((number * 47) % 360, 110, 230);
  icon.fill(fill);
  QPainter painter(&icon);
  painter.setPen(Qt::black);
  // A one-pixel outline reaches one pixel beyond the given width and height, so both are reduced
  // by 1 to keep the frame inside the tile.
  painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
  if (!key.isEmpty()) {
    QFont font = painter.font();
    // A height of 15 gives 10 pixels. The lower bound of 1 is there because Qt accepts only sizes
    // above zero.
    font.setPixelSize(std::max(1, size.height() * 2 / 3));
    painter.setFont(font);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, key);
  }
  painter.end();
  return icon;
}

QPixmap ActivityIcon(const std::string& code) {
  // One 20 x 15 icon per mail-system code, built once.
  static QMutex mutex;
  static QHash<QString, QPixmap> icons;
  const QString key = ActivityText(code);
  // Held through lookup, drawing and insertion, so two callers asking for a new code cannot both
  // build it.
  QMutexLocker lock(&mutex);
  auto found = icons.constFind(key);
  if (found != icons.constEnd()) return *found;
  QPixmap icon = CodeTile(key, QSize(20, 15));
  icons.insert(key, icon);
  return icon;
}

void CActivityItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const std::string line = index.data(Qt::UserRole).toString().toStdString();
  // Back to single bytes, because ParseActivityItem works on the model's form of the line and not
  // on UTF-8.
  const std::string ansi = platform::Utf8ToAnsi(line);
  if (ansi.find('\t') == std::string::npos) {
    // A plain line: the text as it stands.
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const ActivityItem item = ParseActivityItem(ansi);
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  painter->save();
  painter->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
  painter->setPen(selected ? option.palette.highlightedText().color()
                           : option.palette.text().color());
  // Without a stamp the icon moves from 81 to 1 and the text from 111 to 31.
  const int shift = item.hasStamp ? 0 : kNoStampShift;
  // The view passes itself as parent when it creates the delegate. Under another parent the cast
  // gives null and the fixed column is used.
  const auto* view = qobject_cast<const CActivityListView*>(parent());
  const int statusColumn = view ? view->StatusColumn(true) : kStatusColumn;
  auto drawText = [&](int from, int to, const std::string& text) {
    // A negative `to` means up to the right edge of the row.
    QRect cell(r.left() + from, r.top(), (to < 0 ? r.width() : to) - from, r.height());
    painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      ActivityText(text));
  };
  if (item.hasStamp) drawText(kStampColumn, kIconColumn - 1, item.stamp);
  painter->drawPixmap(r.left() + kIconColumn - shift,
                      r.top() + (r.height() - kItemHeight) / 2, ActivityIcon(item.icon));
  // The text cell ends where the status begins; without a status it may use the rest of the row.
  drawText(kTextColumn - shift, item.status.empty() ? -1 : statusColumn - shift, item.text);
  if (!item.status.empty()) drawText(statusColumn - shift, -1, item.status);
  painter->restore();
}

QSize CActivityItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  size.setHeight(kItemHeight);
  return size;
}

CActivityListView::CActivityListView(CListBoxActivity* model, QWidget* parent)
    : QListWidget(parent), model_(model) {
  setItemDelegate(new CActivityItemDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Hands over the lines held now, then every change, each queued to this
  // object's thread.
  if (model_) model_->SetListener(this);
}

CActivityListView::~CActivityListView() {
  // After this returns the model never calls this object again; changes
  // already queued are dropped with the object.
  if (model_) model_->SetListener(nullptr);
}

void CActivityListView::LineAdded(const std::string& line, int droppedOldest) {
  // The closure copies the line, since the reference may be gone by the time it runs.
  QMetaObject::invokeMethod(
      this, [this, line, droppedOldest] { ApplyLine(line, droppedOldest); },
      Qt::QueuedConnection);
}

void CActivityListView::Cleared() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Goes through the same queue as the added lines, so a clear cannot overtake a line added
        // before it.
        clear();
        widestStatusText_ = 0;
      },
      Qt::QueuedConnection);
}

int CActivityListView::StatusColumn(bool withStamp) const {
  // The status stays at 211 for texts up to 92 pixels wide (111 + 92 + 8). A text of 120 pixels
  // moves it to 239, or 159 without a stamp.
  const int column = std::max(kStatusColumn, kTextColumn + widestStatusText_ + kStatusGap);
  return withStamp ? column : column - kNoStampShift;
}

void CActivityListView::ApplyLine(const std::string& line, int droppedOldest) {
  // takeItem only detaches the row and leaves its ownership to the caller, hence the delete.
  for (int i = 0; i < droppedOldest && count() > 0; ++i) delete takeItem(0);
  if (line.find('\t') != std::string::npos) {
    const ActivityItem parsed = ParseActivityItem(line);
    // Only lines with a status count; a long text without one has the row to itself and need not
    // push the column.
    const int width = parsed.status.empty()
                          ? 0
                          : fontMetrics().horizontalAdvance(ActivityText(parsed.text));
    if (width > widestStatusText_) {
      widestStatusText_ = width;
      viewport()->update();  // the lines drawn before move their status too
    }
  }
  // The shown text has the column separators as blanks; the item keeps the
  // whole line for the delegate.
  std::string shown = line;
  for (char& c : shown) {
    if (c == '\t' || c == '\b') c = ' ';
  }
  auto* item = new QListWidgetItem(ActivityText(shown));
  item->setData(Qt::UserRole, ActivityText(line));
  addItem(item);
  scrollToBottom();
}
