/*
 * Keeps the export's progress lines and draws the whole list again from the top at each paint, so
 * a window that was covered gets its older lines back too.
 */
#include "tools/mbxexpt/progresswindow.h"

#include <QPainter>

#include "platform/codepage.h"

CMBXEXPTdbg::CMBXEXPTdbg(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("CMBXEXPTdbg");
  setWindowTitle("MAPI user export");
  setGeometry(50, 50, 500, 200);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
}

void CMBXEXPTdbg::AddLine(const std::string& line) {
  lines_.push_back(line);
  // repaint() draws before it returns; update() would wait for the event loop, which the export
  // holds up.
  if (isVisible()) repaint();
}

void CMBXEXPTdbg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(Qt::black);
  const QFontMetrics metrics = painter.fontMetrics();
  int top = 0;
  for (const std::string& line : lines_) {
    painter.drawText(10, top + metrics.ascent(), QString::fromStdString(platform::AnsiToUtf8(line)));
    top += metrics.height();
  }
}
