// standin_tree: lays out a fax server's tree for a list of fax users, as
// the client library and the connectors expect to find it.
//
//   BuildServerTree(options, &layout, &error)
//
// creates under options.root (all names upper case, all lines CR LF):
//   USERS/<USER>/C-DB/USER.INI        the user's message defaults
//   USERS/<USER>/C-OUT/MSGDIR.CTL     message list, "Type: SendDir"
//   USERS/<USER>/C-OUT/BIN/ TXT/ ... HP3/ CTL/ PREVIEW/
//                                     the server's converted-file folders
//   USERS/<USER>/C-IN/MSGDIR.CTL      message list, "Type: ReceiveDir"
//   REQUEST/CORVANE.LOK               the server's lock file (empty)
//   SYSTEM/C-DB/USER.INI              system message defaults
//   SYSTEM/C-DB/SETUP.INI             [SERVER] Sysman: and [OPTIONS]
//   SERVER/C-DB/                      the server's own directory
// and CORVANE.INI in options.iniDirectory (default: root) with the four
// areas in [SERVER] and the trace switch in [API].  Existing files are
// replaced (atomically), existing directories kept, so building twice
// gives the same tree.  User names are checked as the client library
// checks them (1-8 letters, digits, '_' or '-') and upper-cased; the
// directories are created mode 0755 less the umask, the files 0644.
// Texts of the options that go into the files have CR, LF and NUL
// replaced by blanks.
//
// Errors: false with a readable reason; the tree may then be partial.
// Thread safety: none needed (plain function on its own arguments).
#pragma once

#include <string>
#include <vector>

namespace faxserver {

struct UserDefaults {
  std::string from;        // "From:"
  std::string coversheet;  // "Coversheet:"
  std::string priority = "NORMAL";
  std::string quality = "NORMAL";
  std::string header = "NoToFrDaTi";
};

struct TreeOptions {
  std::string root;          // the tree's top directory (created if missing)
  std::string iniDirectory;  // where CORVANE.INI goes; empty: root
  std::vector<std::string> users;
  bool trace = false;         // [API] Trace:
  UserDefaults systemDefaults;
  UserDefaults userDefaults;  // written into every user's USER.INI
  // The system manager line of SETUP.INI: "Sysman: SYSMAN <program>".
  std::string sysmanProgram = "faxserver-standin";
};

// The areas of a built tree, each ending in '/'.
struct TreeLayout {
  std::string iniPath;  // the CORVANE.INI written
  std::string allUserArea;
  std::string requestArea;
  std::string systemArea;
  std::string serverArea;
  std::string ServerLockPath() const { return requestArea + "CORVANE.LOK"; }
  std::string UserArea(const std::string& user) const;  // upper-cased name
};

// The layout BuildServerTree uses for a root (nothing is created).
TreeLayout LayoutFor(const std::string& root, const std::string& iniDirectory);

bool BuildServerTree(const TreeOptions& options, TreeLayout* layout,
                     std::string* error);

// Adds one user to a built tree (its directories, USER.INI, lists).
bool AddUser(const TreeLayout& layout, const std::string& user,
             const UserDefaults& defaults, std::string* error);

// The text of the files the builder writes (for tests and for the demo).
std::string CorvaneIniText(const TreeLayout& layout, bool trace);
std::string UserIniText(const UserDefaults& defaults);
std::string SetupIniText(const std::string& sysmanProgram);
std::string MessageListHeader(bool sendDirectory);

}  // namespace faxserver
