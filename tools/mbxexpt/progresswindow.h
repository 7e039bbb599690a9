// progresswindow: CMBXEXPTdbg, the export's progress window: a top-level
// window "MAPI user export" at 50,50, 500 x 200 pixels, that shows each
// progress line at x = 10, the first at the top and each further one a
// text height lower.  Lines are never erased; each is painted at once,
// while the export keeps the GUI thread busy.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class CMBXEXPTdbg : public QWidget {
 public:
  explicit CMBXEXPTdbg(QWidget* parent = nullptr);

  void AddLine(const std::string& line);
  const std::vector<std::string>& Lines() const { return lines_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::string> lines_;
};
