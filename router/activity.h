// activity: CListBoxActivity, the activity list model: the lines through
// which the gateway shows what it does, with their time stamps and icons,
// and the copy of logged lines into the fax server's log file.
//
// Two kinds of list use it:
//   - the main dialog's two router lists ("Service Activity", "Conversion
//     Activity"): SetMailSource() or SetFaxSource(), SetLineLimit(7),
//     SetPlainMode(); lines are time-stamped and logged lines are copied;
//   - owner-drawn lists of e-mail systems and connectors (configuration,
//     setup): lines "icon TAB stamp TAB text [BS status]" added through the
//     quiet core, drawn with an icon (ParseActivityItem, activityview.h).
//
//   CListBoxActivity list;                 // reads [Corvane] PathServerLog
//   list.SetMailSource(); list.SetLineLimit(7); list.SetPlainMode();
//   list.AddLogLine("Status reply returned", 1, "");
//
// Building a line: the icon code (unless plain mode, or empty), the first
// separator, the time stamp (when asked and the text is not empty), the
// second separator, the text.  Separators are TAB and TAB; after
// SetPlainMode "" and, when no activity file is set, three blanks, else "".
// With the line limit reached, the oldest line goes first.
// Time stamp: "yy-mm-dd hh:mm:ss" of platform::CurrentClock() in local
// time, the source label ("  MGWMAIL    " or "  MGWOLE     ", the first
// when none was set) and "- (I) - ".
//
// The three cores: plain (AddLine, AddLineId, AddLineIdText,
// AddServiceLineId, AddServiceLineIdNoIcon) adds the line and clears the
// logged flag; logging (AddLogLine, AddLogLineId, AddLogLineIdText) adds it,
// copies it to the activity file and sets the logged flag; quiet
// (AddLineNoWait, AddServiceLine, AddServiceStateLine) only adds it.
// The copy: only lines of 6 to 255 characters and without a run of 40 "-"
// are appended, with CR LF, to the activity file (Driver.ini [Corvane]
// PathServerLog of the data directory, read by the constructor; "" means no
// copy), in one write; a file that cannot be opened is skipped silently.
//
// Texts come partly from mail: CR, LF and NUL in a caller's text become
// blanks (and in owner-drawn lines TAB and BS too, which separate its
// columns), so no text forges a line of the list or of the server's log.
// Strings by id come from the language resource library (GetString).
//
// Views: SetListener() registers one listener (null removes it) and hands
// it the lines held at that moment; from then on it is told of every
// change, in order, from the thread that made it, with the model's lock
// held: a listener must only post the change onwards (the Qt view queues
// it to the main thread) and must not call back into the model.  After
// SetListener(nullptr) returns, the old listener is never called again.
//
// Thread safety: every operation may be called from any thread; lines of
// several threads are added whole, in the order their calls took the lock.
// The pump value is kept for the owner and has no effect.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CService;

class ActivityListener {
 public:
  virtual ~ActivityListener() = default;
  // A line was added at the end, after the `droppedOldest` first lines
  // were deleted (0 or more).
  virtual void LineAdded(const std::string& line, int droppedOldest) = 0;
  // Every line was deleted.
  virtual void Cleared() = 0;
};

class CListBoxActivity {
 public:
  // Reads the activity file from router::DriverIniPath().
  CListBoxActivity();
  CListBoxActivity(const CListBoxActivity&) = delete;
  CListBoxActivity& operator=(const CListBoxActivity&) = delete;

  void SetFaxSource();
  void SetMailSource();
  void SetPlainMode();
  // -1: unlimited.
  void SetLineLimit(int limit);
  void SetPumpValue(int value) { pumpValue_ = value; }
  int PumpValue() const { return pumpValue_; }
  // Replaces the activity file ("" switches the copy off).  Call before
  // SetPlainMode, which chooses its separator by it.
  void SetActivityFile(const std::string& path);
  std::string ActivityFile() const;

  int WasLastLineLogged() const { return logged_.load(); }
  int IsFaxSource() const { return faxSide_.load(); }
  int IsMailSource() const { return mailSide_.load(); }
  std::string FormatTimeStamp();

  void AddLine(const std::string& text, int withTime, const std::string& icon);
  void AddLogLine(const std::string& text, int withTime, const std::string& icon);
  void AddLineNoWait(const std::string& text, int withTime, const std::string& icon);
  void AddLineId(unsigned id, int withTime, const std::string& icon);
  void AddLogLineId(unsigned id, int withTime, const std::string& icon);
  void AddLineIdText(unsigned id, const std::string& extra, int withTime,
                     const std::string& icon);
  void AddLogLineIdText(unsigned id, const std::string& extra, int withTime,
                        const std::string& icon);
  void AddServiceLine(const CService* service, int via, const std::string& text,
                      int withTime, const std::string& icon);
  // `text` receives the state word (it is overwritten, as callers expect).
  void AddServiceStateLine(const CService* service, int state, int via,
                           std::string& text, int withTime, const std::string& icon);
  void AddServiceLineId(const CService* service, int via, unsigned id, int withTime,
                        const std::string& icon);
  void AddServiceLineIdNoIcon(const CService* service, int via, unsigned id,
                              int withTime);

  // Deletes every line.
  void ResetContent();
  int GetCount() const;
  std::vector<std::string> Lines() const;

  void SetListener(ActivityListener* listener);
  // A second listener told of every later change like the first (never of
  // the lines held before); the resident program without a screen echoes
  // the lines to standard output through it.  Null removes it.
  void SetEchoListener(ActivityListener* listener);

 private:
  enum class Core { plain, logging, quiet };
  void Add(std::string text, int withTime, const std::string& icon, Core core);
  std::string StampLocked();
  void CopyToActivityFile(const std::string& line, const std::string& file);

  mutable std::mutex mutex_;
  std::atomic<int> logged_{0};
  std::atomic<int> faxSide_{0};
  std::atomic<int> mailSide_{0};
  std::string lineBuffer_;
  std::string timeStamp_;
  // The date and time of the last stamp and the second it was made for:
  // the lines of one second share one formatting.
  std::string stampClock_;
  std::int64_t stampSecond_ = 0;
  int lineLimit_ = -1;
  std::atomic<int> pumpValue_{0};
  bool plainMode_ = false;
  std::string separator1_ = "\t";
  std::string separator2_ = "\t";
  std::string activityFile_;
  std::string sourceLabel_;
  std::deque<std::string> lines_;
  ActivityListener* listener_ = nullptr;
  ActivityListener* echo_ = nullptr;
};

// The parts of an owner-drawn line, as the view draws them.
struct ActivityItem {
  std::string icon;    // two-character mail-system code, or ""
  std::string stamp;   // time stamp, or ""
  std::string text;    // main text
  std::string status;  // status column, or ""
  bool hasStamp = false;
};
// Splits a line: when its first TAB is at position 2 the two characters
// before it are the icon; everything up to and including the first TAB is
// dropped (nothing without a TAB); then, when a TAB remains, the part
// before it is the stamp; then the rest splits at a BS into text and status.
ActivityItem ParseActivityItem(const std::string& line);

// Whether the logging core copies `line` to the activity file.
bool IsCopiedToActivityFile(const std::string& line);
