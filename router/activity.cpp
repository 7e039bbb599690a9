/*
 * Builds the lines of an activity list, keeps them in a queue that can be limited, tells the
 * registered listeners and appends selected lines to a log file. The public adders clean the text,
 * look up strings by id or take a service's name, and end in Add, which composes and stores the
 * line under the mutex and does the file copy after releasing it. The core passed to Add decides
 * whether the file and the logged flag are touched. ParseActivityItem undoes the composition for
 * drawing. Choose source, mode and activity file before adding, since stored lines are not
 * rebuilt.
 */
#include "router/activity.h"

#include <cstdio>

#include "msgkit/mvia.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "router/context.h"
#include "router/linetext.h"
#include "router/settings.h"

namespace {

const char kMailLabel[] = "  MGWMAIL    ";
const char kFaxLabel[] = "  MGWOLE     ";
const std::string kDashRun(40, '-');

// A caller's text for an owner-drawn line: TAB and BS separate its columns.
std::string ColumnSafe(const std::string& text) {
  // Without this a service description holding a BS would move the split in ParseActivityItem, and
  // part of the name would be drawn in the status column.
  std::string out = router::OneLineText(text);
  for (char& c : out) {
    if (c == '\t' || c == '\b') c = ' ';
  }
  return out;
}

}  // namespace

CListBoxActivity::CListBoxActivity()
    : activityFile_(GetIniString("Corvane", "PathServerLog", router::DriverIniPath())) {}

// The label shows from the next stamp on, even within the same second, because StampLocked caches
// only the date and time. The side flags are atomic because their getters read them without the
// mutex.
void CListBoxActivity::SetFaxSource() {
  std::lock_guard<std::mutex> lock(mutex_);
  faxSide_.store(1);
  mailSide_.store(0);
  sourceLabel_ = kFaxLabel;
}

void CListBoxActivity::SetMailSource() {
  std::lock_guard<std::mutex> lock(mutex_);
  faxSide_.store(0);
  mailSide_.store(1);
  sourceLabel_ = kMailLabel;
}

void CListBoxActivity::SetPlainMode() {
  std::lock_guard<std::mutex> lock(mutex_);
  plainMode_ = true;
  // Plain lines thus get no TAB from Add, and the view draws a line without a TAB as ordinary
  // text.
  separator1_.clear();
  separator2_ = activityFile_.empty() ? "   " : "";
}

void CListBoxActivity::SetLineLimit(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing is trimmed here; the next Add does it. Lowering the limit to 7 with 20 lines held
  // makes that Add drop 14 and append one, which leaves 7.
  lineLimit_ = limit;
}

void CListBoxActivity::SetActivityFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  activityFile_ = path;
}

std::string CListBoxActivity::ActivityFile() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return activityFile_;
}

std::string CListBoxActivity::FormatTimeStamp() {
  std::lock_guard<std::mutex> lock(mutex_);
  return StampLocked();
}

// The caller must hold mutex_. The mutex is not recursive, so Add uses this and not
// FormatTimeStamp, which would lock it again.
std::string CListBoxActivity::StampLocked() {
  const std::int64_t now = platform::CurrentClock().Now();
  // An empty stampClock_ marks that nothing was formatted yet; the initial 0 in stampSecond_ could
  // not, being a valid second.
  if (stampClock_.empty() || now != stampSecond_) {
    const platform::LocalTime t = platform::ToLocalTime(now);
    char text[40];
    std::snprintf(text, sizeof text, "%2.2d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d", t.year % 100,
                  t.month, t.day, t.hour, t.minute, t.second);
    stampClock_ = text;
    stampSecond_ = now;
  }
  timeStamp_ = stampClock_;
  timeStamp_ += sourceLabel_.empty() ? kMailLabel : sourceLabel_;
  timeStamp_ += "- (I) - ";
  return timeStamp_;
}

void CListBoxActivity::Add(std::string text, int withTime, const std::string& icon,
                           Core core) {
  // Copies taken under the lock let the file be written after its release, so a slow disk does not
  // hold up lines from other threads.
  std::string line;
  std::string file;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lineBuffer_.clear();
    if (!plainMode_ && !icon.empty()) lineBuffer_ += ColumnSafe(icon);
    lineBuffer_ += separator1_;
    if (!text.empty() && withTime) lineBuffer_ += StampLocked();
    lineBuffer_ += separator2_;
    lineBuffer_ += text;
    // With the limit reached the oldest lines go first.
    int dropped = 0;
    // Stops one below the limit to leave room for the new line: with limit 7 and 7 lines held, one
    // goes. The count is passed on so that a listener can delete as many from its own copy.
    if (lineLimit_ != -1) {
      while (!lines_.empty() && static_cast<long>(lines_.size()) >= lineLimit_) {
        lines_.pop_front();
        ++dropped;
      }
    }
    lines_.push_back(lineBuffer_);
    line = lineBuffer_;
    file = activityFile_;
    if (listener_) listener_->LineAdded(line, dropped);
    if (echo_) echo_->LineAdded(line, dropped);
  }
  if (core == Core::logging) {
    CopyToActivityFile(line, file);
    // Set even when an empty file name or the length test kept the line out of the file. The quiet
    // core leaves the flag as the last plain or logging call set it.
    logged_.store(1);
  } else if (core == Core::plain) {
    logged_.store(0);
  }
}

void CListBoxActivity::CopyToActivityFile(const std::string& line, const std::string& file) {
  if (file.empty() || !IsCopiedToActivityFile(line)) return;
  router::AppendLine(file, line);
}

void CListBoxActivity::AddLine(const std::string& text, int withTime,
                               const std::string& icon) {
  Add(router::OneLineText(text), withTime, icon, Core::plain);
}

void CListBoxActivity::AddLogLine(const std::string& text, int withTime,
                                  const std::string& icon) {
  Add(router::OneLineText(text), withTime, icon, Core::logging);
}

void CListBoxActivity::AddLineNoWait(const std::string& text, int withTime,
                                     const std::string& icon) {
  Add(router::OneLineText(text), withTime, icon, Core::quiet);
}

void CListBoxActivity::AddLineId(unsigned id, int withTime, const std::string& icon) {
  AddLine(GetString(id), withTime, icon);
}

void CListBoxActivity::AddLogLineId(unsigned id, int withTime, const std::string& icon) {
  AddLogLine(GetString(id), withTime, icon);
}

void CListBoxActivity::AddLineIdText(unsigned id, const std::string& extra, int withTime,
                                     const std::string& icon) {
  AddLine(GetString(id) + extra, withTime, icon);
}

void CListBoxActivity::AddLogLineIdText(unsigned id, const std::string& extra, int withTime,
                                        const std::string& icon) {
  AddLogLine(GetString(id) + extra, withTime, icon);
}

void CListBoxActivity::AddServiceLine(const CService* service, int via,
                                      const std::string& text, int withTime,
                                      const std::string& icon) {
  if (!service) return;
  Add(ColumnSafe(service->Description) + "       " + ColumnSafe(text), withTime,
      icon.empty() ? ViaToStr(via) : icon, Core::quiet);
}

void CListBoxActivity::AddServiceStateLine(const CService* service, int state, int via,
                                           std::string& text, int withTime,
                                           const std::string& icon) {
  // Without a service the caller's text stays untouched; otherwise it receives the word for 1, for
  // 0 or for any other state.
  if (!service) return;
  text = GetString(state == 1 ? 61473 : state == 0 ? 61474 : 61476);
  // The BS is added after both parts were cleaned, so the split into name and state falls exactly
  // here.
  Add(ColumnSafe(service->Description) + "\b" + ColumnSafe(text), withTime,
      icon.empty() ? ViaToStr(via) : icon, Core::quiet);
}

void CListBoxActivity::AddServiceLineId(const CService* service, int via, unsigned id,
                                        int withTime, const std::string& icon) {
  if (!service) return;
  Add(router::OneLineText(GetString(id) + service->Description), withTime,
      icon.empty() ? ViaToStr(via) : icon, Core::plain);
}

void CListBoxActivity::AddServiceLineIdNoIcon(const CService* service, int via, unsigned id,
                                              int withTime) {
  if (!service) return;
  Add(router::OneLineText(GetString(id) + service->Description), withTime, "", Core::plain);
}

void CListBoxActivity::ResetContent() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
  if (listener_) listener_->Cleared();
  if (echo_) echo_->Cleared();
}

int CListBoxActivity::GetCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(lines_.size());
}

std::vector<std::string> CListBoxActivity::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

void CListBoxActivity::SetListener(ActivityListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = listener;
  if (!listener_) return;
  // Clearing and replaying inside the lock means that a line from another thread can neither get
  // lost between replay and registration nor arrive twice.
  listener_->Cleared();
  for (const std::string& line : lines_) listener_->LineAdded(line, 0);
}

void CListBoxActivity::SetEchoListener(ActivityListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  echo_ = listener;
}

// Takes the separators in the order Add wrote them. For "12 TAB TAB Name BS on" the icon is 12,
// the second TAB gives an empty stamp and hasStamp false, the text is Name and the status on.
ActivityItem ParseActivityItem(const std::string& line) {
  ActivityItem item;
  std::string rest = line;
  const std::string::size_type tab = rest.find('\t');
  if (tab != std::string::npos) {
    if (tab == 2) item.icon = rest.substr(0, 2);
    rest.erase(0, tab + 1);
  }
  const std::string::size_type tab2 = rest.find('\t');
  if (tab2 != std::string::npos) {
    item.stamp = rest.substr(0, tab2);
    item.hasStamp = !item.stamp.empty();
    rest.erase(0, tab2 + 1);
  }
  const std::string::size_type bs = rest.find('\b');
  if (bs != std::string::npos) {
    item.text = rest.substr(0, bs);
    item.status = rest.substr(bs + 1);
  } else {
    item.text = rest;
  }
  return item;
}

bool IsCopiedToActivityFile(const std::string& line) {
  // The size is that of the finished line in bytes, with stamp and separators. A run of 39 dashes
  // passes, one of 40 anywhere does not.
  return line.size() >= 6 && line.size() <= 255 && line.find(kDashRun) == std::string::npos;
}
