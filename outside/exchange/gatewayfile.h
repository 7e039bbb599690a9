// gatewayfile: the message files that the Exchange side's gateway service
// exchanges with the fax gateway, written and read as that service does.
// This code is the Exchange side's own: it shares nothing with the
// connector it is used to test, so a fault in either shows on the other.
//
// A message file is a text of LF-ended lines (CR LF as written here) with
// byte blocks embedded:
//   X-Tnef-Attach:                       first line, always
//   <Keyword>:<value>                    header lines
//   ----beginbody:<n>                    then exactly n bytes of text,
//   ----endbody                          then this line
//   ----beginattach:<name>:<n>           then exactly n bytes, then
//   ----endattach
//   ----beginattachRtf:<name>:<n>        the RTF body, n bytes, then
//   ----endattach
//   MAPIMAIL.DAT:                        the end
// The header lines are written in the order given; a block's byte count
// is the exact size of what follows it.
//
// The reader takes any such file (as the Exchange side takes the files the
// fax gateway writes into IN/): header lines up to the first block, blocks
// by their byte counts, lines between blocks, the end line.  It refuses
// (false, with the reason) a file whose first line is not "X-TNEF...", a
// block line without a decimal count, a block that runs past the end of
// the file, and a block not followed by its end line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace exchange {

// One block of a message file.
struct GatewayBlock {
  enum class Kind { kBody, kAttachment, kRtf };
  Kind kind = Kind::kBody;
  std::string name;   // attachments and the RTF body
  std::string bytes;  // the content, exactly
};

struct GatewayMessage {
  // Header lines in file order: keyword (text before the first ':') and
  // value (text after it).
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<GatewayBlock> blocks;
  // Lines after the blocks and before the end (report lines and the like).
  std::vector<std::string> trailer;

  // The first header's value for `keyword` (exact case); "" when none.
  std::string Header(const std::string& keyword) const;
  // Every header's value for `keyword`, in order.
  std::vector<std::string> Headers(const std::string& keyword) const;
};

// The file's bytes.
std::string FormatGatewayMessage(const GatewayMessage& message);

// Parses a file's bytes; false with *why on a refusal (see the top).
bool ParseGatewayMessage(const std::string& bytes, GatewayMessage* message, std::string* why);

}  // namespace exchange
