// dstools: the Exchange server's directory tools, dsexport and dsimport,
// as small programs over the stand-in's directory (directory.txt under
// the root that EXCHANGE_STANDIN_ROOT names).
//
// Directory objects, one a line ("|" between fields, CR LF), the file
// replaced whole; lines of other kinds are kept as they stand:
//   ORGANISATION|<name>
//   SITE|<name>
//   MAILBOX|<site>|<alias>|<first name>|<last name>
//   CONTAINER|<site>|<name>|<display name>
//   REMOTE|<site>|<container>|<alias>|<first>|<last>|<display>|<e-mail address>|<home server>
//
// dsexport /file=<path> /basepoint=<point> [/mailbox] [/subtree] [/remote_address]
//   /basepoint=/o=ORG or /o=ORG/ou=SITE with /mailbox: a header line, then
//   one TAB line per mailbox under the point: "Mailbox", first name, last
//   name, the display name and the alias in double quotes, the container,
//   each followed by a TAB.  The container is "Recipients" for a site's
//   own export; the organisation's export names the site, alternately as
//   "/O=ORG/OU=SITE/CN=RECIPIENTS" and "/ou=SITE/cn=Recipients".
//   /basepoint=/o=ORG/ou=SITE/cn=Recipients/cn=C with /remote_address: a
//   header "Obj-Class" TAB ..., then "Remote" TAB ... per remote recipient
//   of the container; no file when the container does not exist.
// dsimport /file=<path> /DSA=<server> /basepoint=<point>
//   The first line names the columns: the recipient header or the
//   container header, separated by commas, or (deletions) "Obj-Class" TAB
//   "Mode" TAB ...; the rows are TAB-separated:
//     Remote, first, last, display, alias, directory name, home server,
//       "QUALIFIER:ADDRESS", Recipients/cn=C, 0      adds a remote recipient
//       to an existing container C of the base point's site
//     Remote, Delete, first, last, display, alias, ...   removes it (the
//       base point names the container)
//     Container, /cn=Recipients/cn=C, display, 0x80000001   defines C
// Both append their argument vector to tools.log in the root (one line,
// the arguments separated by TAB).  A bad option, a bad row or an unknown
// base point: a message on standard error, exit code 1, nothing changed.
//
// This is the Exchange side's own code: it shares nothing with the
// connector it is used to test.
#pragma once

#include <string>
#include <vector>

namespace dstools {

// The programs' whole work; `program` is "dsexport" or "dsimport".
int RunTool(const std::string& program, const std::vector<std::string>& args);

}  // namespace dstools
