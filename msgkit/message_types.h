// message_types: the codes that the message records carry, and the export
// mark of the msgkit32 library.
//
// The enumerations are 32-bit in memory and unscoped, with an int
// underlying type, so any value a mail system or a stored record brings
// (a cleared address's mail-system code 7, a code read back from an
// archive as 65535, a mail system's own address kinds) is carried as it is.
// Archive images store each of them as a 16-bit word (see message.h).
//
// MSGKIT_EXPORT gives a class or function of msgkit32 default visibility:
// it is part of the library's interface for the router, the tools and every
// connector library.
//
// Nothing here has state; safe between threads.
#pragma once

#ifndef MSGKIT_EXPORT
#define MSGKIT_EXPORT __attribute__((visibility("default")))
#endif

// Mail-system code: picks a connector and marks an address.
enum MVIA : int {
  MVIA_UNKNOWN = -1,
  MVIA_CCMAIL = 1,
  MVIA_MSMAIL = 2,
  MVIA_NOTES = 3,
  MVIA_GROUPWISE = 4,
  MVIA_MHS = 5,
  MVIA_CLEARED = 7,  // the code of a cleared address; names no mail system
  MVIA_EXCHANGE = 10,
  MVIA_DOSGATEWAY = 14,
  MVIA_CONVERSION = 15,
  MVIA_FAXSERVER = 23,
  MVIA_SMTP = 27,
};

// How a recipient is addressed.  PutCorrespondent stores any other value
// as COPY_TO.
enum COPYTYPE : int {
  COPY_TO = 0,
  COPY_CC = 1,
  COPY_BCC = 2,
};

// Kind of address.  Values other than these are a mail system's own kinds
// of directory entry and are carried unchanged.
enum ADRESSTYPE : int {
  ADRESS_PLAIN = 1,  // the value after ClearCorr
  ADRESS_GROUP = 4,
};

// Kind of file of a message.
enum FILETYPE : int {
  FILE_TEXT = 1,       // text, a file without extension, every message body
  FILE_FAX = 2,        // the fax server's own format ("fax")
  FILE_TIFFPAGE = 3,   // a TIFF fax page file of the fax server
  FILE_DCXPAGE = 4,    // a DCX fax page file of the fax server
  FILE_POSTSCRIPT = 5, // "ps"
  FILE_PCL = 6,        // "pcl"
  FILE_OTHER = 7,      // any other file; the default
  FILE_RTF = 8,        // "RTF"
  FILE_NOTESRICH = 9,  // Notes rich text ("NRT")
};
