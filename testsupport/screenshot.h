// Screenshot tests: windows shown on a real X server (xvfb-run with the xcb
// platform, see mgw_add_screenshot_test), grabbed to PNGs in the build's
// tests/ directory (MGW_SCREENSHOT_DIR) and checked for being drawn.
// The helpers are compiled into each screenshot test by that function,
// with the leak checker's suppressions for the X platform.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>

namespace testsupport {

// The process's QApplication, made at the first call and kept; call it
// first in a screenshot test.  False when Qt does not run on the X
// platform that real pictures need.
bool StartScreenshotApplication(const char* programName);
// The failure text for StartScreenshotApplication's false.
inline constexpr const char kNotOnXServer[] = "run under xvfb-run with QT_QPA_PLATFORM=xcb";

// Processes events for `millis` milliseconds, so windows lay out and paint.
void Settle(int millis);

// The picture of `window`, saved as MGW_SCREENSHOT_DIR/<file>; false (with
// the path in `error`) when it cannot be written.
bool SaveScreenshot(QWidget& window, const std::string& file, QImage* image, std::string* error);

// The number of distinct colours among every second pixel of every second
// line: a blank or half-drawn window has few.
int CountColours(const QImage& image);

}  // namespace testsupport
