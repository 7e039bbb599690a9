// activityview: the Qt view of an activity list (router/activity.h): a
// list widget that shows the model's lines, and the delegate that draws
// owner-drawn lines with their icon, time stamp, text and status columns.
//
//   CListBoxActivity model;                  // lives longer than the view
//   CActivityListView view(&model, parent);  // shows model's lines
//   worker: model.AddLogLine("...", 1, "");  // any thread
//
// The view registers itself as the model's listener; every change is
// queued to the view's own (the main) thread with
// QMetaObject::invokeMethod, so worker threads never touch the widget and
// never wait for the main thread.  The view starts from the lines the model
// holds when it is built and applies each change in order.  Destroying the
// view unregisters it first; the model must outlive the view.
//
// Lines are Windows-1252 bytes; they are shown through the code-page
// helper (platform::AnsiToUtf8).  CActivityItemDelegate draws an
// owner-drawn line (its first TAB at position 2, or any TAB) in columns:
// time stamp from 0 to 80, icon at 81 (20 x 15), text from 111, status from
// 211, or further right when a status line's text is wider (the view keeps
// the widest, so every status stands in one column and no text is cut);
// without a stamp every column moves 80 to the left.  Every item is 15
// pixels high.  A line without any TAB (plain lists) is drawn as text.
// The icon for a code is built once and kept (ActivityIcon).
//
// Thread safety: the widgets belong to the main thread; only the model is
// touched from other threads.
#pragma once

#include <QListWidget>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <string>

#include "router/activity.h"

class CActivityItemDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
};

class CActivityListView : public QListWidget, private ActivityListener {
  Q_OBJECT
 public:
  explicit CActivityListView(CListBoxActivity* model, QWidget* parent = nullptr);
  ~CActivityListView() override;

  CListBoxActivity* Model() const { return model_; }
  // Where the status column starts in a line with or without a time stamp.
  int StatusColumn(bool withStamp) const;

 private:
  // ActivityListener, called in the adding thread: posts to the main thread.
  void LineAdded(const std::string& line, int droppedOldest) override;
  void Cleared() override;
  // In the main thread.
  void ApplyLine(const std::string& line, int droppedOldest);

  CListBoxActivity* model_;
  int widestStatusText_ = 0;  // pixels, over the status lines shown since the last clear
};

// The 20 x 15 icon of a mail-system code ("" for none).
QPixmap ActivityIcon(const std::string& code);
// A tile of any size drawn as those icons are: the code's own colour, a
// frame and the code's text (a grey empty tile for "").
QPixmap CodeTile(const QString& code, QSize size);
// A line's bytes as the text Qt shows.
QString ActivityText(const std::string& ansi);
