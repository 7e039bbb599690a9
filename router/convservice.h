// convservice: the fax side's one service, "conversion", and the file that
// holds it, SERVFAX.DAT in the data directory.
//
//   CreateServiceForTFax();          // at every start, and by the fax side
//                                    // when SERVFAX.DAT is unreadable
//
// ConversionService() builds the record: ServiceName "conversion",
// Description string 61480 ("Ole Server"), InPath and OutPath the work
// directory router::InstallDirectory() + "MG/" (used all the same when it
// does not exist), ServiceDir the data directory, TypeExtension "CNV",
// ViaIn 15 (the conversion queue), ViaOut router::FaxServerCode(); every
// other member keeps the constructor's default (enabled).
// CreateServiceForTFax() saves a list holding that service alone as
// DataDirectory() + "SERVFAX.DAT", replacing whatever the file held (the
// service file's own atomic replace), and returns whether it was written.
// It writes the trace lines "CreateServiceForTFax BEGIN", "... Path Out",
// "... Path Not Exist" and "... Path rempace by MG" (work directory
// missing) and "... END" to the mail-side trace.
//
// Thread safety: may be called from any thread; two calls at once each
// replace the file whole.
#pragma once

#include <memory>

#include "msgkit/service.h"

std::unique_ptr<CService> ConversionService();
bool CreateServiceForTFax();
