// configrequests: the fax-option requests that Exchange users send through
// their forms.  The Exchange side drops each as a profile file "cfg*.tmp"
// in OUT/, section [UserConf]:
//   Address    the user's e-mail address
//   CrId       the fax-server user name (empty: the user loses the rights)
//   DidCode    the direct-dial code for incoming faxes
//   IncomingP  not 0: print received faxes
//   AdmCr      not 0: take the user's e-mail fax rights away
//   Outgoing   0: the user may not send faxes
//   OutgoingP  not 0: print sent faxes
// Requests are applied oldest first (equal times in name order) to the
// fax-user list and deleted once applied; one whose update fails stays for
// the next poll.  A request changes who may send under which fax account,
// so it is taken only from the trusted peer (platform::TrustedPeerFile);
// others are passed over and left.  A CrId that is no fax-server user name
// (1 to 8 letters, digits, '_' or '-'), or an empty Address, makes the
// request void: it is deleted unapplied.  An empty request is left while the peer may still be
// writing it and deleted once it is older than 300 seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace exclink {

// Inserts `entry` into `list` by last-write time, oldest first, after the
// entries of the same time.
void AddDirEntrySorted(std::vector<platform::FileEntry>* list, const platform::FileEntry& entry);

// The files of `outDirectory` (ending in '/') that match `pattern`,
// directories left out, in AddDirEntrySorted's order; none when the
// directory cannot be listed.
std::vector<platform::FileEntry> SortedRequestFiles(const std::string& outDirectory,
                                                    const char* pattern);

// True for a fax-server user name: 1 to 8 letters, digits, '_' or '-'.
bool IsFaxServerUserName(const std::string& name);

// Applies the requests of `outDirectory` (ending in '/') to the list at
// `listPath`.  `report` receives one text per request passed over or made
// void (may be empty).  `now` is the time in seconds since 1970.  Returns
// the number of requests applied.
int ProcessConfigRequests(const std::string& outDirectory, const std::string& listPath,
                          std::int64_t now,
                          const std::function<void(const std::string&)>& report);

}  // namespace exclink
