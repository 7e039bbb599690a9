// Record lines into the two record layouts: offsets, cuts, numbers and
// time stamps.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "connectors/apilink/records.h"
#include "platform/clock.h"
#include "testsupport/testsupport.h"

namespace {

using apilink::DecimalValue;
using apilink::ParseTimeStamp;

// The byte offsets of the record images, as the library reads them.
static_assert(offsetof(TRORESULT, ts) == 0);
// These checks fail at compile time when a field changes size or place. The text takes bytes 4 to
// 38, and byte 39 is a gap before the 16-bit status at 40.
static_assert(offsetof(TRORESULT, user) == 4);
static_assert(offsetof(TRORESULT, status) == 40);
static_assert(offsetof(TRORESULT, addressee) == 42);
// The addressee has 297 - 42 = 255 bytes, which is 254 characters and the terminator.
static_assert(offsetof(TRORESULT, email) == 297);
// 560 - 297 = 263 bytes for the address, so 262 characters fit.
static_assert(offsetof(TRORESULT, pages) == 560);
static_assert(offsetof(TRORESULT, lastTry) == 564);
static_assert(offsetof(TRORESULT, duration) == 568);
static_assert(offsetof(TRORESULT, tries) == 572);
static_assert(offsetof(TRORESULT, faxNumber) == 574);
static_assert(offsetof(TRORESULT, station) == 607);
static_assert(offsetof(TRORESULT, subject) == 640);
// 896 - 640 = 256 bytes for the subject, so 255 characters fit.
static_assert(offsetof(TRORESULT, messageNumber) == 896);
static_assert(offsetof(_tagInData, user) == 4);
static_assert(offsetof(_tagInData, status) == 40);
// The two layouts part here: this one has the address where TRORESULT has the addressee.
static_assert(offsetof(_tagInData, email) == 42);
static_assert(offsetof(_tagInData, station) == 297);
// A 16-bit number in this layout, so it may stand at 558, which is no multiple of 4. The station
// before it has 561 - 3 - 297 = 261 bytes, or 260 characters.
static_assert(offsetof(_tagInData, pages) == 558);
static_assert(offsetof(_tagInData, channel) == 560);

// Lines of a fixture file, split at LF with a CR before it dropped.
std::vector<std::string> FixtureLines(const std::string& name) {
  std::string bytes = testsupport::ReadFile(std::string(MGW_TEST_DATA_DIR) + "/" + name);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // The last line may lack its line feed and then runs to the end of the file.
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    // A line feed at the very end puts start at the size and ends the loop, so no extra empty line
    // is added. The line count matters to the readers.
    start = end + 1;
  }
  return lines;
}

// Little-endian values read from the raw image at an offset.
template <typename Record>
std::int32_t Int32At(const Record& record, std::size_t offset) {
  // Unsigned bytes, because a plain char of 0x80 or more could be negative and would spoil the
  // bits above it.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  // The top byte is widened to an unsigned type before the shift, as it may reach the sign bit of
  // an int.
  return static_cast<std::int32_t>(bytes[offset] | bytes[offset + 1] << 8 |
                                   bytes[offset + 2] << 16 |
                                   static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}
template <typename Record>
std::int16_t Int16At(const Record& record, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  // The bytes F9 FF make 0xFFF9, which the cast turns into -7.
  return static_cast<std::int16_t>(bytes[offset] | bytes[offset + 1] << 8);
}
template <typename Record>
std::string TextAt(const Record& record, std::size_t offset) {
  // Reads up to the first zero byte. A field without a terminator would run on into its neighbour
  // and come out too long, which the tests of the limits depend on.
  return reinterpret_cast<const char*>(&record) + offset;
}

// Leading blanks and one sign are accepted, and reading stops at the first other character, so
// "12/3" is 12 and "- 3" is 0. Values that do not fit are held at the limits of 32 bits instead of
// wrapping.
TEST(DecimalValue, ReadsAsAtoiDoes) {
  struct Case {
    const char* line;
    std::int32_t value;
  } cases[] = {
      {"", 0},           {"42", 42},         {"  42", 42},    {"\t7", 7},
      {"-7x", -7},       {"+5", 5},          {"12/3", 12},    {"x12", 0},
      {"- 3", 0},        {"0012", 12},       {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  // The brackets make blanks and empty lines visible in a failure.
  for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.line), c.value) << "[" << c.line << "]";
}

TEST(ParseTimeStamp, LocalTimeOrDecimalValue) {
  const std::int32_t march5 =
      static_cast<std::int32_t>(platform::FromLocalTime(2001, 3, 5, 14, 7, 0));
  // The text is taken as local time, so the expected value is computed for the machine's own zone
  // and not written as a number.
  EXPECT_EQ(ParseTimeStamp("2001-03-05 14:07:00"), march5);
  // Not a time stamp of 19 characters: the line's decimal value.
  EXPECT_EQ(ParseTimeStamp("2001-3-5 14:07:00"), 2001);
  EXPECT_EQ(ParseTimeStamp("983801220"), 983801220);
  EXPECT_EQ(ParseTimeStamp("2001/03/05 14.07.00"), 2001);  // no '-' or ':'
  EXPECT_EQ(ParseTimeStamp(""), 0);
}

// A field out of range is replaced alone and its neighbours keep their values: month 13 becomes 6,
// while the year 2001 and day 5 stay.
TEST(ParseTimeStamp, FieldsOutOfRangeTakeTheCurrentOnes) {
  // These parts differ from the valid ones in the rows, so a replaced field can be told from one
  // that was read.
  platform::FakeClock clock(platform::FromLocalTime(2010, 6, 20, 9, 30, 15));
  platform::SetCurrentClock(&clock);
  struct Case {
    const char* line;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"2001-13-05 14:07:00", 2001, 6, 5, 14, 7, 0},   // month
      {"2001-03-32 14:07:00", 2001, 3, 20, 14, 7, 0},  // day
      {"1969-03-05 14:07:00", 2010, 3, 5, 14, 7, 0},   // year
      {"2001-03-05 24:60:61", 2001, 3, 5, 9, 30, 15},  // hour, minute, second
      {"2001-03-05 14:07:xx", 2001, 3, 5, 14, 7, 0},   // no digits: 0 is in range
  };
  for (const Case& c : cases)
    EXPECT_EQ(ParseTimeStamp(c.line),
              platform::FromLocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second))
        << c.line;
  // Withdraws the pointer before the local clock goes out of scope.
  platform::SetCurrentClock(nullptr);
}

// The values are read from raw bytes and not through the members, so the test checks the image
// that the library receives.
TEST(FillResultRecord, SeventeenLinesAtTheirOffsets) {
  TRORESULT record;
  std::memset(&record, 0x5A, sizeof record);  // whatever the buffer held
  apilink::FillResultRecord(FixtureLines("result_full.TRO"), &record);
  EXPECT_EQ(Int32At(record, 0), platform::FromLocalTime(2001, 3, 5, 14, 7, 0));
  EXPECT_EQ(TextAt(record, 4), "jdupont");
  EXPECT_EQ(Int16At(record, 40), 0);
  EXPECT_EQ(TextAt(record, 42), "Ann Smith");
  EXPECT_EQ(TextAt(record, 297), "ann.smith@example.org");
  EXPECT_EQ(Int32At(record, 560), 3);
  EXPECT_EQ(Int32At(record, 564), 1);
  EXPECT_EQ(Int32At(record, 568), 95);
  EXPECT_EQ(Int16At(record, 572), 2);
  EXPECT_EQ(TextAt(record, 574), "0123456789");
  EXPECT_EQ(TextAt(record, 607), "+33 1 23 45 67 89");
  EXPECT_EQ(TextAt(record, 640), "Quarterly report");
  EXPECT_EQ(Int32At(record, 896), 4711);
  // The bytes behind a text are cleared, not left as they were.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[4 + 35], 0);
}

TEST(FillResultRecord, NumbersFlagAndMissingLines) {
  TRORESULT record;
  // The record is not initialised here, as the filling writes it completely.
  apilink::FillResultRecord(FixtureLines("result_13.TRO"), &record);
  EXPECT_EQ(record.ts, 986);
  EXPECT_EQ(record.status, -7);
  EXPECT_EQ(record.email[0], '\0');
  EXPECT_EQ(record.lastTry, 0);  // "1 " is not exactly "1"
  EXPECT_EQ(record.duration, 0);
  // 70000 - 65536 = 4464 is left in the 16-bit field. The value is cut, not held at 32767 as a
  // 32-bit overflow would be.
  EXPECT_EQ(record.tries, static_cast<std::int16_t>(70000 - 65536));  // low 16 bits
  EXPECT_EQ(record.messageNumber, -3);

  // Lines past the end count as empty.
  apilink::FillResultRecord({"5", "u"}, &record);
  // The second filling also wipes what the first one left, such as the message number -3.
  EXPECT_EQ(record.ts, 5);
  EXPECT_STREQ(record.subject, "");
  EXPECT_EQ(record.messageNumber, 0);
}

TEST(FillRecords, TextsAreCutAtTheirFieldLimits) {
  // Longer than the largest limit, 262, so a cut is forced in each text field.
  const std::string longText(400, 'x');
  std::vector<std::string> lines(13, longText);
  TRORESULT result;
  apilink::FillResultRecord(lines, &result);
  // Each limit is one less than the room for the text, which leaves a byte for the terminator.
  struct Field {
    std::size_t offset, limit;
  } resultFields[] = {{4, 34}, {42, 254}, {297, 262}, {574, 32}, {607, 32}, {640, 255}};
  for (const Field& f : resultFields)
    EXPECT_EQ(TextAt(result, f.offset).size(), f.limit) << "offset " << f.offset;
  EXPECT_EQ(reinterpret_cast<const char*>(&result)[38], '\0');  // byte 38 always 0

  _tagInData submit;
  // Five lines cover the texts. The sixth, with the numbers, is missing and counts as empty.
  apilink::FillSubmitRecord(std::vector<std::string>(5, longText), &submit);
  Field submitFields[] = {{4, 34}, {42, 254}, {297, 260}};
  for (const Field& f : submitFields)
    EXPECT_EQ(TextAt(submit, f.offset).size(), f.limit) << "offset " << f.offset;
  EXPECT_EQ(reinterpret_cast<const char*>(&submit)[38], '\0');
}

TEST(FillSubmitRecord, SixLinesAtTheirOffsets) {
  _tagInData record;
  std::memset(&record, 0x5A, sizeof record);
  apilink::FillSubmitRecord(FixtureLines("reception.TRO"), &record);
  EXPECT_EQ(Int32At(record, 0), platform::FromLocalTime(2001, 3, 5, 14, 7, 0));
  EXPECT_EQ(TextAt(record, 4), "reception");
  EXPECT_EQ(Int16At(record, 40), 0);
  EXPECT_EQ(TextAt(record, 42), "desk@example.org");
  EXPECT_EQ(TextAt(record, 297), "+44 20 7946 0000");
  // Pages and channel are neighbouring 16-bit values, both taken from the sixth line.
  EXPECT_EQ(Int16At(record, 558), 12);
  EXPECT_EQ(Int16At(record, 560), 3);
}

// Without a slash the channel is -1, which tells "not given" from a channel read as 0: "12" gives
// 12 and -1, "/" gives 0 and 0. In "4/5/6" the second number ends at the next slash, so the 6 is
// dropped.
TEST(FillSubmitRecord, SixthLineWithAndWithoutSlash) {
  struct Case {
    const char* line;
    std::int16_t before, after;
  } cases[] = {{"12/3", 12, 3}, {"12", 12, -1}, {"x", 0, -1}, {"/", 0, 0}, {"4/5/6", 4, 5}, {"", 0, -1}};
  for (const Case& c : cases) {
    _tagInData record;
    // Five empty lines put the text in sixth place, since a line's position decides its field.
    apilink::FillSubmitRecord({"", "", "", "", "", c.line}, &record);
    EXPECT_EQ(record.pages, c.before) << c.line;
    EXPECT_EQ(record.channel, c.after) << c.line;
  }
}

}  // namespace
