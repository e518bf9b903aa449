// The header as --header prints it: the cards, then the headers of files
// (a primary HDU, an extension, a file compressed as a whole, a
// tile-compressed frame) read through FitsImage against the file's bytes.
#include "fits/header_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fits/fits_image.h"
#include "program_runner.h"
#include "tests/support/fits_writer.h"

namespace {

using fits::header_text;

// Checks header_text and write_header_text first on card strings built in memory, with the
// expected output spelled out, then on FITS files made in a scratch folder. For a file,
// small_frame describes the image, write_frame or write_fits stores it, and printed opens it and
// formats the header. That text is compared with header_text run on a slice of the raw bytes,
// which checks the reading, or with expected_from_bytes, which formats without header_text and so
// checks the formatting too.
constexpr std::size_t kBlock_bytes = 2880;
// The test frames' headers: 46 cards and 40 more.
constexpr std::size_t kTwoBlocks_bytes = 2 * kBlock_bytes;

// Pads with spaces to the 80 bytes of a FITS card; resize would also cut a longer text to 80
// without a word.
std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

// Joins the cards with nothing between them, and does not fill up the last 2880-byte block.
std::string cards(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) {
    all += card(t);
  }
  return all;
}

struct TextCase {
  const char* name;
  std::string header;
  std::string text;
};

std::vector<TextCase> text_cases() {
  // Three blank cards: 240 / 80 = 3.
  const std::string blank_block(240, ' ');  // the rest of a block
  // A control character in a card changes its whole line: it is wrapped in $'...', and the quotes
  // inside it gain a backslash. Bytes such as \xc3 do not set this off. When adding rows, remember
  // that a C++ \x escape takes in every hex digit after it.
  return {
      {"trailing spaces removed, END included",
       cards({"SIMPLE  =                    T", "BITPIX  =                   16", "END"}),
       "SIMPLE  =                    T\nBITPIX  =                   16\nEND\n"},
      {"the block's padding after END left out",
       cards({"NAXIS   =                    0", "END"}) + blank_block,
       "NAXIS   =                    0\nEND\n"},
      {"cards after END left out", cards({"END", "HISTORY not in the header"}), "END\n"},
      {"a blank card is an empty line", cards({"COMMENT a", "", "COMMENT b", "END"}),
       "COMMENT a\n\nCOMMENT b\nEND\n"},
      {"spaces inside a card kept", cards({"OBJECT  = 'M 42    '           / the   nebula", "END"}),
       "OBJECT  = 'M 42    '           / the   nebula\nEND\n"},
      {"a full card of 80 characters", cards({std::string("HISTORY ") + std::string(72, 'x')}),
       "HISTORY " + std::string(72, 'x') + "\n"},
      {"ENDING is not END", cards({"ENDING  =                    1", "END"}),
       "ENDING  =                    1\nEND\n"},
      {"END with words after its keyword field", cards({"END      junk", "COMMENT after"}),
       "END      junk\n"},
      {"no END: every card", cards({"COMMENT one", "COMMENT two"}), "COMMENT one\nCOMMENT two\n"},
      {"a last card cut short", card("COMMENT one") + "COMMENT tw", "COMMENT one\nCOMMENT tw\n"},
      {"control characters escaped",
       cards(
           {std::string("OBJECT  = 'M42\x1b[2J'"), std::string("COMMENT bell\a and tab\t"), "END"}),
       "$'OBJECT  = \\'M42\\x1b[2J\\''\n$'COMMENT bell\\x07 and tab\\t'\nEND\n"},
      {"a carriage return and DEL", cards({std::string("COMMENT a\rb\x7f"), "END"}),
       "$'COMMENT a\\rb\\x7f'\nEND\n"},
      {"bytes above ASCII as they are", cards({"COMMENT caf\xc3\xa9", "END"}),
       "COMMENT caf\xc3\xa9\nEND\n"},
      {"nothing at all", "", ""},
  };
}

TEST(HeaderText, Cards) {
  for (const TextCase& c : text_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(header_text(c.header), c.text);
  }
}

// A header of many blocks goes out in pieces that join into the whole
// text; a writer that fails stops it.
TEST(HeaderText, InPieces) {
  std::vector<std::string> texts;
  texts.reserve(5001);
  for (int i = 0; i < 5000; ++i) {
    // One card in the middle holds an escape character, so that the quoted form is also met far
    // from either end of the text.
    texts.push_back("HISTORY step " + std::to_string(i) + (i == 2500 ? "\x1b" : ""));
  }
  texts.emplace_back("END");
  const std::string header = cards(texts);
  std::string joined;
  int pieces = 0;
  EXPECT_TRUE(fits::write_header_text(header, [&](std::string_view piece) {
    EXPECT_FALSE(piece.empty());
    EXPECT_EQ(piece.back(), '\n');  // whole lines only
    joined += piece;
    ++pieces;
    return true;
  }));
  EXPECT_EQ(joined, header_text(header));
  // With a single piece, the joining above and the early stop below would prove nothing.
  EXPECT_GT(pieces, 1);
  EXPECT_NE(joined.find("$'HISTORY step 2500\\x1b'\n"), std::string::npos);
  EXPECT_EQ(joined.substr(joined.size() - 4), "END\n");

  int calls = 0;
  // The same header gave more than one piece above, so exactly one call here shows that a false
  // return ends the writing and is passed on as the result.
  EXPECT_FALSE(fits::write_header_text(header, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

std::string read_bytes(const std::string& path) {
  return fits_test::read_file(path);
}

// What a header's bytes should print as, worked out from the file alone:
// the cards from `start`, each with its trailing spaces cut, through END.
std::string expected_from_bytes(const std::string& bytes, std::size_t start) {
  std::string text;
  for (std::size_t at = start; at + 80 <= bytes.size(); at += 80) {
    std::string c = bytes.substr(at, 80);
    // On a blank card find_last_not_of gives npos, and npos + 1 wraps to 0: the whole card is
    // erased and an empty line is left.
    c.erase(c.find_last_not_of(' ') + 1);
    text += c + "\n";
    // The spaces are already cut, so this matches a bare END card and not one like ENDING.
    if (c == "END") {
      return text;
    }
  }
  ADD_FAILURE() << "no END card from byte " << start;
  return text;
}

// CFITSIO writes a control character as a space: the tab goes into the
// file's bytes afterwards, as another program might have written it.
void write_frame(const std::string& path, const fits_test::ImageSpec& spec) {
  fits_test::write_fits(path, spec);
  std::string bytes = read_bytes(path);
  const std::size_t at = bytes.find("'a tab here'");
  ASSERT_NE(at, std::string::npos);
  // Offset 0 is the opening quote, so offset 6 is the space between "tab" and "here". One byte
  // replaces one byte, and the cards after it stay on their 80-byte steps.
  bytes[at + 6] = '\t';
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  // Buffered bytes may reach the file only at the close, so its result is checked as well.
  ASSERT_EQ(std::fclose(out), 0);
}

std::string printed(const std::string& path) {
  auto image = fits::FitsImage::open(path);
  if (!image.ok()) {
    // ASSERT macros need a function returning void; here the failure is recorded and an empty text
    // returned.
    ADD_FAILURE() << image.error().why;
    return "";
  }
  auto header = (*image)->header();
  if (!header.ok()) {
    ADD_FAILURE() << header.error().why;
    return "";
  }
  return header_text(*header);
}

fits_test::ImageSpec small_frame() {
  fits_test::ImageSpec spec;
  spec.width = 30;
  spec.height = 20;
  spec.stored = [](long x, long y) { return static_cast<double>(x + 30 * y); };
  spec.cards = {card("OBJECT  = 'NGC 1976'           / Orion"),
                card("CTYPE1  = 'RA---TAN'"),
                card("CRVAL1  =             83.82208"),
                card("HISTORY   calibrated with a flat  "),
                card("COMMENT"),
                card("NOTE    = 'a tab here'")};
  // A block holds 2880 / 80 = 36 cards, so these 40 alone overflow one. END must stay within the
  // 72 cards of two blocks, the slice the tests compare with.
  spec.extra_cards = 40;  // a header of two blocks
  return spec;
}

TEST(HeaderOfFile, PrimaryHduAsStored) {
  fits_test::Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  write_frame(path, small_frame());
  const std::string text = printed(path);
  const std::string bytes = read_bytes(path);
  // Both sides go through header_text, so this compares the cards read, not their layout.
  EXPECT_EQ(text, header_text(bytes.substr(0, kTwoBlocks_bytes)));
  // The same text worked out from the bytes by hand, the escaped card aside.
  std::string plain = expected_from_bytes(bytes, 0);
  const std::string tab_card = "NOTE    = 'a tab\there'\n";
  const std::size_t tab = plain.find(tab_card);
  ASSERT_NE(tab, std::string::npos);
  // expected_from_bytes escapes nothing, so the line with the tab is swapped for its quoted form.
  plain.replace(tab, tab_card.size(), "$'NOTE    = \\'a tab\\there\\''\n");
  EXPECT_EQ(text, plain);
  EXPECT_NE(text.find("HISTORY   calibrated with a flat\n"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 4), "END\n");
}

TEST(HeaderOfFile, ExtensionHduAsStored) {
  fits_test::Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  fits_test::ImageSpec spec = small_frame();
  spec.in_extension = true;
  spec.extname = "SCI";
  write_frame(path, spec);
  const std::string text = printed(path + "[SCI]");
  const std::string bytes = read_bytes(path);
  // The empty primary HDU is one block; the extension's header follows it.
  std::string expected = expected_from_bytes(bytes, kBlock_bytes);
  // Guards the offset: if the primary header took more than one block, the comparisons below would
  // start at the wrong bytes.
  ASSERT_EQ(expected.rfind("XTENSION= 'IMAGE   '", 0), 0U) << expected.substr(0, 80);
  EXPECT_EQ(text, header_text(bytes.substr(kBlock_bytes, kTwoBlocks_bytes)));
  // The closing quote is left out because a short string value may be padded with spaces before
  // it.
  EXPECT_NE(text.find("EXTNAME = 'SCI"), std::string::npos);
  EXPECT_NE(text.find("$'NOTE    = \\'a tab\\there\\''\n"), std::string::npos);
}

TEST(HeaderOfFile, FileCompressedAsAWhole) {
  fits_test::Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  write_frame(path, small_frame());
  const std::string bytes = read_bytes(path);
  const std::string gz = scratch.file("frame.fits.gz");
  gzFile out = gzopen(gz.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  // gzclose writes out what is still buffered and the gzip trailer, so it must come before the
  // file is read.
  ASSERT_EQ(gzclose(out), Z_OK);
  EXPECT_EQ(printed(gz), header_text(bytes.substr(0, kTwoBlocks_bytes)));
}

// A frame packed by fpack prints the header funpack writes when it unpacks
// it, less the checksums funpack works out as it writes.
TEST(HeaderOfFile, TileCompressedFrameAsFunpackWritesIt) {
  const std::string fpack = fits_test::program_on_path("fpack");
  const std::string funpack = fits_test::program_on_path("funpack");
  if (fpack.empty() || funpack.empty()) {
    GTEST_SKIP() << "fpack and funpack (libcfitsio-bin) are not installed";
  }
  fits_test::Scratch scratch;
  const std::string path = scratch.file("frame.fits");
  // Uses write_fits rather than write_frame: without the tab no line needs quoting, and the plain
  // text of expected_from_bytes can be compared directly.
  fits_test::write_fits(path, small_frame());
  ASSERT_EQ(fits_test::run(fpack, {path}, scratch.path()).status, 0);
  const std::string packed = scratch.file("frame.fits.fz");
  const std::string unpacked = scratch.file("unpacked.fits");
  ASSERT_EQ(fits_test::run(funpack, {"-O", unpacked, packed}, scratch.path()).status, 0);

  std::string expected;
  const std::string funpacked = expected_from_bytes(read_bytes(unpacked), 0);
  std::size_t at = 0;
  while (at < funpacked.size()) {
    // Each line from expected_from_bytes ends in a newline, so the search succeeds and the loop
    // moves forward.
    const std::size_t end = funpacked.find('\n', at) + 1;
    const std::string line = funpacked.substr(at, end - at);
    // Keywords fill eight columns, hence the space in "DATASUM =".
    if (line.rfind("CHECKSUM=", 0) != 0 && line.rfind("DATASUM =", 0) != 0) {
      expected += line;
    }
    at = end;
  }
  const std::string text = printed(packed);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(text.rfind("SIMPLE  =                    T", 0), 0U);
  // ZIMAGE and TTYPE1 belong to the binary table that holds the compressed tiles, not to the image
  // it stands for.
  EXPECT_EQ(text.find("ZIMAGE"), std::string::npos);
  EXPECT_EQ(text.find("TTYPE1"), std::string::npos);
}

}  // namespace
