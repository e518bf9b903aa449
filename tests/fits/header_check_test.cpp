// The header check on headers written here card by card, read from memory.
// What each case must give is worked out from the FITS rules as they are
// written again below (the data of an HDU is (NAXIS1 x ... x NAXISn +
// PCOUNT) x GCOUNT x |BITPIX| / 8 bytes after its header, the next HDU
// starts at the block of 2880 bytes after that; a compressed image's tiles
// are ZTILEn pixels along axis n, ZTILE1 = ZNAXIS1 and the others 1 when
// absent, one table row each), not from the check's own output.
#include "fits/header_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Cards = std::vector<std::pair<std::string, std::string>>;

// One block holds 36 cards of 80 characters. The longest header built here has 16 cards and END,
// so each header in these cases takes exactly one block.
constexpr long long kBlock = 2880;

// Rounds up with integer division: 0 stays 0, 400 becomes 2880, 2880 stays 2880 and 2881 becomes
// 5760. Expects a count that is not negative and not so close to the 64-bit limit that adding 2879
// overflows.
long long padded(long long bytes) {
  return (bytes + kBlock - 1) / kBlock * kBlock;
}

// A file built a part at a time: headers of the cards given (value text as
// given, right-justified to column 30 as FITS writers do), and data bytes.
class FitsBytes {
 public:
  // Appends one header block to what is already held and returns the object, so that a file reads
  // as a chain of header() and data() calls in file order. Cards are written exactly in the order
  // given and repeats are kept, which the repeated-keyword cases depend on.
  FitsBytes& header(const Cards& cards) {
    std::string text;
    for (const auto& [key, value] : cards) {
      std::string card = key;
      // The keyword field is 8 characters wide, so a longer key would be cut here without notice.
      card.resize(8, ' ');
      // Eight characters of key, two of "= " and 20 of value end at column 30. A value longer than
      // 20 characters gets no padding and runs on to the right; the size test keeps the unsigned
      // subtraction from wrapping.
      card += "= " + std::string(value.size() < 20 ? 20 - value.size() : 0, ' ') + value;
      card.resize(80, ' ');
      text += card;
    }
    // END takes a whole card of its own: 3 letters and 77 blanks make 80.
    text += std::string("END").append(77, ' ');
    // Headers are filled up with blanks, unlike data, which data() fills with zero bytes. With
    // image_16's five cards and END, 480 characters grow to 2880.
    text.resize(static_cast<std::size_t>(padded(static_cast<long long>(text.size()))), ' ');
    bytes_ += text;
    return *this;
  }
  // `count` bytes of data, padded to a whole block when `whole_blocks`.
  FitsBytes& data(long long count, bool whole_blocks = true) {
    // Without whole blocks the file ends in mid-block, so such a part has to come last: a header
    // appended after it would not start on a block boundary.
    bytes_.append(static_cast<std::size_t>(whole_blocks ? padded(count) : count), '\0');
    return *this;
  }
  // Refers into the object, which in most cases here is a temporary. The callers copy the text
  // into a std::string within the same expression, before the temporary is destroyed; keeping the
  // reference would leave it dangling.
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The check over the bytes, every read it makes checked to lie in the file.
std::optional<common::Error> check(const std::string& bytes) {
  // The size is handed over separately from the reader, so the check can compare claims with the
  // file's length. For an empty file the size is 0, and any read of a positive count would fail
  // the expectations below.
  const long long size = static_cast<long long>(bytes.size());
  return fits::check_headers(
      [&bytes, size](long long offset, long count, char* out) -> long {
        // These expectations record a failure but do not stop the reader, so the guard and the
        // clamp after them are still needed to keep the copy inside the buffer.
        EXPECT_GE(offset, 0);
        EXPECT_GT(count, 0);
        EXPECT_LE(offset + count, size) << "a read past the end of the file";
        if (offset < 0 || count < 0 || offset > size) {
          return -1;
        }
        // A request running over the end is cut to what is left, as a file read would be: at
        // offset 2800 of a 2880 byte file, a count of 100 gives 80. At the very end the result is
        // 0, not -1.
        const long n = static_cast<long>(std::min<long long>(count, size - offset));
        std::memcpy(out, bytes.data() + offset, static_cast<std::size_t>(n));
        return n;
      },
      size);
}

// A primary image of the given cards after SIMPLE.
Cards primary(Cards cards) {
  // SIMPLE has to be the first card of a primary header, hence the insertion at the front. The
  // cards are taken by value, so the caller's list is unchanged.
  cards.insert(cards.begin(), {"SIMPLE", "T"});
  return cards;
}

// Two bytes a pixel, so the 20 x 10 image used in the tests claims 400 bytes.
Cards image_16(long long width, long long height) {
  return primary({{"BITPIX", "16"},
                  {"NAXIS", "2"},
                  {"NAXIS1", std::to_string(width)},
                  {"NAXIS2", std::to_string(height)}});
}

// One file and the full text of the refusal expected for it. The text is compared whole, so
// rewording a message in the check means changing it here too.
struct Case {
  const char* name;
  std::string bytes;
  std::string why;  // "" when the file may be handed on
};

// Runs each case even after one has failed, with the case's name attached to its failures,
// including those raised by the reader inside check().
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<common::Error> why = check(c.bytes);
    if (c.why.empty()) {
      // The message is only evaluated when the expectation fails, that is when an error is
      // present, so the dereference is valid.
      EXPECT_FALSE(why) << why->why;
    } else if (!why) {
      // The missing error is handled on its own branch because the comparison below dereferences
      // it.
      ADD_FAILURE() << "accepted; expected: " << c.why;
    } else {
      EXPECT_EQ(why->why, c.why);
    }
  }
}

TEST(HeaderCheck, DataClaimedAgainstWhatFollowsTheHeader) {
  // The two lists with NAXIS1 twice differ only in which value comes first. Read with 20, the
  // claim is 400 bytes and fits in one block; read with 2000000, it is 40000000 bytes and does
  // not.
  const Cards first_small = primary({{"BITPIX", "16"},
                                     {"NAXIS", "2"},
                                     {"NAXIS1", "20"},
                                     {"NAXIS2", "10"},
                                     {"NAXIS1", "2000000"}});
  const Cards first_large = primary({{"BITPIX", "16"},
                                     {"NAXIS", "2"},
                                     {"NAXIS1", "2000000"},
                                     {"NAXIS2", "10"},
                                     {"NAXIS1", "20"}});
  // 20 x 1000 pixels of 4 bytes are 80000 bytes, filled up to 28 blocks or 80640 bytes when all
  // the data is present.
  const Cards float_frame =
      primary({{"BITPIX", "-32"}, {"NAXIS", "2"}, {"NAXIS1", "20"}, {"NAXIS2", "1000"}});
  // Two bytes of data still occupy a block, so the extension's header starts at 2880 + 2880 =
  // 5760. Finding it there shows that the check steps by whole blocks and not by the bytes
  // claimed.
  const Cards two_bytes = primary({{"BITPIX", "8"}, {"NAXIS", "1"}, {"NAXIS1", "2"}});
  const Cards extension_image = {
      {"XTENSION", "'IMAGE   '"}, {"BITPIX", "16"}, {"NAXIS", "2"}, {"NAXIS1", "20"},
      {"NAXIS2", "10"},           {"PCOUNT", "0"},  {"GCOUNT", "1"}};
  // The claim is held against the bytes really present after the header, padding included. So 400
  // unpadded bytes are enough for a claim of 400, 300 are not, and a padded block is reported as
  // holding 2880.
  const std::vector<Case> cases = {
      {"an empty file", "", ""},
      {"20 x 10, its data in one block", FitsBytes().header(image_16(20, 10)).data(400).bytes(),
       ""},
      {"20 x 10, its 400 bytes without the block's padding",
       FitsBytes().header(image_16(20, 10)).data(400, false).bytes(), ""},
      {"20 x 10 with 300 of its 400 bytes",
       FitsBytes().header(image_16(20, 10)).data(300, false).bytes(),
       "the primary HDU: the header claims 400 bytes of data, the file holds 300 after it"},
      {"a repeated keyword counts with its first value",
       FitsBytes().header(first_small).data(20LL * 10 * 2).bytes(), ""},
      {"a repeated keyword, the large value first",
       FitsBytes().header(first_large).data(20LL * 10 * 2).bytes(),
       "the primary HDU: the header claims " + std::to_string(2000000LL * 10 * 2) +
           " bytes of data, the file holds 2880 after it"},
      {"BITPIX -32 counts 4 bytes a pixel", FitsBytes().header(float_frame).data(2880).bytes(),
       "the primary HDU: the header claims " + std::to_string(20 * 1000 * 4) +
           " bytes of data, the file holds 2880 after it"},
      {"BITPIX -32 with all its data",
       FitsBytes().header(float_frame).data(20LL * 1000 * 4).bytes(), ""},
      {"the next HDU one block after 2 bytes of data",
       FitsBytes().header(two_bytes).data(2).header(extension_image).bytes(),
       "extension 1: the header claims 400 bytes of data, the file holds 0 after it"},
      {"the next HDU with all its data",
       FitsBytes().header(two_bytes).data(2).header(extension_image).data(400).bytes(), ""},
      {"NAXIS1 missing", FitsBytes().header(primary({{"BITPIX", "16"}, {"NAXIS", "1"}})).bytes(),
       "the primary HDU: NAXIS1 missing or negative"},
      {"NAXIS 1000", FitsBytes().header(primary({{"BITPIX", "16"}, {"NAXIS", "1000"}})).bytes(),
       "the primary HDU: NAXIS 1000 out of range"},
      {"a header without END is left to CFITSIO",
       std::string(FitsBytes().header(image_16(20, 10)).data(400).bytes()) + std::string(2880, ' '),
       ""},
  };
  expect_cases(cases);
}

TEST(HeaderCheck, IntegerKeywordsMustBeWrittenAsIntegers) {
  // Rewrites the value of one card of a good 20 x 10 image, so any refusal comes from that value.
  // The key must be one that image_16 writes, since an unknown key would leave the header
  // unchanged.
  const auto with = [](const std::string& key, const std::string& value) {
    Cards cards = image_16(20, 10);
    for (auto& [k, v] : cards) {
      if (k == key) {
        v = value;
      }
    }
    return FitsBytes().header(cards).data(400).bytes();
  };
  // The escape character's literal is split from the "0" after it, because \x1b0 would be read as
  // a single hex escape. The two values outside 64 bits are 2^63 and -2^63 - 1, each one step
  // beyond the range.
  const std::vector<Case> cases = {
      {"a sign", with("NAXIS1", "+20"), ""},
      {"leading zeros", with("NAXIS1", "0020"), ""},
      {"a comment after the value", with("BITPIX", "16 / bits a pixel"), ""},
      {"a point", with("BITPIX", "16.0"), "the primary HDU: BITPIX = 16.0, not an integer"},
      {"an exponent", with("NAXIS1", "2E1"), "the primary HDU: NAXIS1 = 2E1, not an integer"},
      {"a string", with("NAXIS", "'2'"), "the primary HDU: NAXIS = '2', not an integer"},
      {"a logical", with("NAXIS2", "T"), "the primary HDU: NAXIS2 = T, not an integer"},
      {"a sign alone", with("NAXIS2", "-"), "the primary HDU: NAXIS2 = -, not an integer"},
      {"a space inside", with("NAXIS1", "2 0"), "the primary HDU: NAXIS1 = 2 0, not an integer"},
      {"a control character, shown escaped",
       with("NAXIS1",
            "2\x1b"
            "0"),
       "the primary HDU: NAXIS1 = 2\\x1b0, not an integer"},
      {"beyond 64 bits", with("NAXIS1", "9223372036854775808"),
       "the primary HDU: NAXIS1 = 9223372036854775808, beyond 64 bits"},
      {"below 64 bits", with("BITPIX", "-9223372036854775809"),
       "the primary HDU: BITPIX = -9223372036854775809, beyond 64 bits"},
  };
  expect_cases(cases);
}

TEST(HeaderCheck, ExtremeNumbersAreRefusedWithoutOverflow) {
  // Two kinds of refusal are told apart. A total that fits in 64 bits is quoted: 2^60 for one
  // pixel, or 2^63 - 1 bytes. One that does not fit gets the general message: 200 pixels of 2^60
  // bytes, or 1 + (2^63 - 1) bytes with PCOUNT. The negative GCOUNT gets the general message as
  // well.
  const std::vector<Case> cases = {
      // |BITPIX| / 8 = 2^60 bytes a pixel.
      {"BITPIX = -2^63",
       FitsBytes()
           .header(primary({{"BITPIX", "-9223372036854775808"},
                            {"NAXIS", "2"},
                            {"NAXIS1", "20"},
                            {"NAXIS2", "10"}}))
           .data(400)
           .bytes(),
       "the primary HDU: the header claims more data than any file holds"},
      {"BITPIX = -2^63 over a single pixel",
       FitsBytes()
           .header(primary({{"BITPIX", "-9223372036854775808"}, {"NAXIS", "1"}, {"NAXIS1", "1"}}))
           .bytes(),
       "the primary HDU: the header claims 1152921504606846976 bytes of data, the file holds 0 "
       "after it"},
      {"NAXIS1 = 2^63 - 1 bytes",
       FitsBytes()
           .header(primary({{"BITPIX", "8"}, {"NAXIS", "1"}, {"NAXIS1", "9223372036854775807"}}))
           .bytes(),
       "the primary HDU: the header claims 9223372036854775807 bytes of data, the file holds 0 "
       "after it"},
      {"PCOUNT = 2^63 - 1 on top of the pixels",
       FitsBytes()
           .header(primary({{"BITPIX", "8"},
                            {"NAXIS", "1"},
                            {"NAXIS1", "1"},
                            {"PCOUNT", "9223372036854775807"}}))
           .bytes(),
       "the primary HDU: the header claims more data than any file holds"},
      {"GCOUNT negative",
       FitsBytes()
           .header(primary({{"BITPIX", "8"}, {"NAXIS", "1"}, {"NAXIS1", "1"}, {"GCOUNT", "-1"}}))
           .bytes(),
       "the primary HDU: the header claims more data than any file holds"},
  };
  expect_cases(cases);
}

// A compressed 20 x 10 image in extension 1 (tiles of one row: 10 tiles,
// 10 table rows of 8 bytes), with cards changed, added (a value) or taken
// out (an empty value).
std::string compressed(const Cards& changes, long long table_rows = 10) {
  // The row count goes into NAXIS2 here and into the data size below, so the table's own claim is
  // always met and a refusal can only come from the changed cards or the tile count.
  Cards cards = {{"XTENSION", "'BINTABLE'"},
                 {"BITPIX", "8"},
                 {"NAXIS", "2"},
                 {"NAXIS1", "8"},
                 {"NAXIS2", std::to_string(table_rows)},
                 {"PCOUNT", "0"},
                 {"GCOUNT", "1"},
                 {"TFIELDS", "1"},
                 {"TFORM1", "'1PB(40) '"},
                 {"ZIMAGE", "T"},
                 {"ZBITPIX", "16"},
                 {"ZNAXIS", "2"},
                 {"ZNAXIS1", "20"},
                 {"ZNAXIS2", "10"},
                 {"ZTILE1", "20"},
                 {"ZTILE2", "1"}};
  for (const auto& [key, value] : changes) {
    bool found = false;
    for (auto it = cards.begin(); it != cards.end(); ++it) {
      if (it->first == key) {
        found = true;
        if (value.empty()) {
          cards.erase(it);
        } else {
          it->second = value;
        }
        // Erasing invalidates the iterator, so the loop must be left at once. It also means only
        // the first card with the key is changed.
        break;
      }
    }
    if (!found) {
      cards.emplace_back(key, value);
    }
  }
  // The primary HDU has no axes and so no data, which puts the table's header at the second block
  // and makes it extension 1 in the messages.
  return FitsBytes()
      .header(primary({{"BITPIX", "8"}, {"NAXIS", "0"}}))
      .header(cards)
      .data(table_rows * 8)
      .bytes();
}

TEST(HeaderCheck, CompressedImageTiles) {
  // Holds 2^63 - 1, the largest signed 64-bit value, and not 2^63.
  const std::string two_63 = "9223372036854775807";
  const std::string two_62 = "4611686018427387904";
  // Tiles are counted per axis, rounded up, and multiplied: 20 pixels by 7 give 3, 10 by 3 give 4,
  // so 12 rows are needed. Tile sides are cut to the image before the pixel limit applies, so
  // sides of 100000000 on a 20 x 10 image count 200 pixels. The limit 16777216 is 4096 x 4096 and
  // is itself accepted. With 2^63 - 1 for both axis and tile, rounding up by adding the tile size
  // first would overflow, and 2^62 x 2^62 tiles would be 2^124.
  const std::vector<Case> cases = {
      {"as written", compressed({}), ""},
      {"ZTILE1 = 0.5", compressed({{"ZTILE1", "0.5"}}),
       "extension 1: ZTILE1 = 0.5, not an integer"},
      {"ZTILE1 = 0.0", compressed({{"ZTILE1", "0.0"}}),
       "extension 1: ZTILE1 = 0.0, not an integer"},
      {"ZTILE2 = 1E-3", compressed({{"ZTILE2", "1E-3"}}),
       "extension 1: ZTILE2 = 1E-3, not an integer"},
      {"ZNAXIS = 2.0 with ZTILE1 = 0", compressed({{"ZNAXIS", "2.0"}, {"ZTILE1", "0"}}),
       "extension 1: ZNAXIS = 2.0, not an integer"},
      {"ZNAXIS1 = 20.", compressed({{"ZNAXIS1", "20."}}),
       "extension 1: ZNAXIS1 = 20., not an integer"},
      {"ZTILE1 = 0", compressed({{"ZTILE1", "0"}}), "extension 1: ZTILE1 = 0, not a tile size"},
      // An empty image is CFITSIO's to report, as for any other image.
      {"ZNAXIS1 = 0", compressed({{"ZNAXIS1", "0"}}), ""},
      {"ZNAXIS2 = 0", compressed({{"ZNAXIS2", "0"}}), ""},
      {"ZNAXIS2 missing", compressed({{"ZNAXIS2", ""}}),
       "extension 1: ZNAXIS2 missing or negative"},
      {"ZNAXIS1 = -1", compressed({{"ZNAXIS1", "-1"}}), "extension 1: ZNAXIS1 missing or negative"},
      {"ZNAXIS 1000", compressed({{"ZNAXIS", "1000"}}), "extension 1: ZNAXIS 1000 out of range"},
      // Without ZTILE1 a tile is a whole row: 10 tiles.
      {"ZTILE1 absent", compressed({{"ZTILE1", ""}}), ""},
      {"ZTILE1 and ZTILE2 absent", compressed({{"ZTILE1", ""}, {"ZTILE2", ""}}), ""},
      {"ZTILE1 and ZTILE2 absent, 9 rows", compressed({{"ZTILE1", ""}, {"ZTILE2", ""}}, 9),
       "extension 1: 10 tiles claimed, the table holds 9"},
      // 11 rows in tiles of 2: 6 tiles, the last of one row.
      {"11 rows in tiles of 2, 5 table rows", compressed({{"ZNAXIS2", "11"}, {"ZTILE2", "2"}}, 5),
       "extension 1: 6 tiles claimed, the table holds 5"},
      {"11 rows in tiles of 2, 6 table rows", compressed({{"ZNAXIS2", "11"}, {"ZTILE2", "2"}}, 6),
       ""},
      {"10 rows in tiles of 3 along and 7 across, 8 rows",
       compressed({{"ZTILE1", "7"}, {"ZTILE2", "3"}}, 8),
       "extension 1: " + std::to_string(3 * 4) + " tiles claimed, the table holds 8"},
      {"a tile of 4096 x 4096 pixels, the most taken",
       compressed(
           {{"ZNAXIS1", "4096"}, {"ZNAXIS2", "4096"}, {"ZTILE1", "4096"}, {"ZTILE2", "4096"}}, 1),
       ""},
      {"a tile of 16777217 pixels",
       compressed({{"ZNAXIS1", "16777217"}, {"ZNAXIS2", "1"}, {"ZTILE1", "16777217"}}, 1),
       "extension 1: tiles of 16777217 pixels, above 16777216"},
      {"a tile larger than the image counts the image's pixels",
       compressed({{"ZTILE1", "100000000"}, {"ZTILE2", "100000000"}}, 1), ""},
      {"ZNAXIS1 = ZTILE1 = 2^63 - 1", compressed({{"ZNAXIS1", two_63}, {"ZTILE1", two_63}}),
       "extension 1: tiles of " + std::to_string(9223372036854775807LL) +
           " pixels, above 16777216"},
      {"ZNAXIS1 = ZTILE1 = 2^62", compressed({{"ZNAXIS1", two_62}, {"ZTILE1", two_62}}),
       "extension 1: tiles of 4611686018427387904 pixels, above 16777216"},
      {"2^62 x 2^62 tiles of one pixel",
       compressed({{"ZNAXIS1", two_62}, {"ZNAXIS2", two_62}, {"ZTILE1", "1"}, {"ZTILE2", "1"}}),
       "extension 1: more tiles than any file holds"},
      {"2^63 - 1 rows in tiles of one", compressed({{"ZNAXIS2", two_63}}),
       "extension 1: 9223372036854775807 tiles claimed, the table holds 10"},
      {"ZIMAGE = F is a table like any other", compressed({{"ZIMAGE", "F"}, {"ZTILE1", "0"}}), ""},
  };
  expect_cases(cases);
}

}  // namespace
