/*
 * Checks the opening notices of two programs and the pause that follows them. A notice is printed
 * to a string stream, split into lines and measured against one shared layout, so both programs
 * are held to the same shape. The pause is tested apart, by what it leaves unread for the next
 * question.
 */
#include "camera/notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "stream_fixture.h"

namespace {

// Returns the lines without their newlines. Text after the last newline is not returned but fails
// the check at the end, since start then stops short of the text's size.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the text ends with an end of line";
  return lines;
}

void expect_notice_shape(const camera::Notice& notice, const std::string& first_line) {
  camera_test::Streams io("");
  camera::print_notice(notice, "printer port simulated", io.out);
  const std::vector<std::string> lines = lines_of(io.output());
  // Guards the indexing below, which needs a second line and a last but one; on failure it leaves
  // this helper but not the calling test.
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines.front(), first_line);
  EXPECT_EQ(lines.back(), "Press Return to continue...");
  EXPECT_EQ(lines[lines.size() - 2], "");
  // Directly below the first line: four paragraphs split by single empty lines.
  EXPECT_NE(lines[1], "");
  int paragraphs = 1;
  // Stops before the last two lines, so the empty line above the prompt is not taken for a
  // paragraph break. Three breaks on top of the initial 1 make four paragraphs.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    if (lines[i].empty()) {
      EXPECT_NE(lines[i + 1], "") << "two empty lines at line " << i;
      ++paragraphs;
    }
    EXPECT_LE(lines[i].size(), 79u) << "line " << i << " does not fit the screen";
  }
  EXPECT_EQ(paragraphs, 4);
}

TEST(Notice, KaldroneNamesItselfAndThePortThenFourParagraphs) {
  expect_notice_shape(camera::kKaldroneNotice, "KALDRONE version 0.90,  printer port simulated");
}

TEST(Notice, SorvanteNamesItselfAndThePortThenFourParagraphs) {
  expect_notice_shape(camera::kSorvanteNotice, "SORVANTE version 1.10,  printer port simulated");
}

TEST(Notice, ParagraphsSayWhatIsDrivenAndWhatIsWritten) {
  for (const camera::Notice* n : {&camera::kKaldroneNotice, &camera::kSorvanteNotice}) {
    std::string all;
    for (const char* p : n->paragraphs) {
      all += p;
    }
    EXPECT_NE(all.find("/dev/parport0"), std::string::npos) << n->name;
    EXPECT_NE(all.find("simulated"), std::string::npos) << n->name;
  }
  EXPECT_NE(std::string(camera::kKaldroneNotice.paragraphs[3]).find("ccd_info.cfg"),
            std::string::npos);
}

struct PauseCase {
  const char* input;
  bool ended;  // the input had ended: an error, "Error: end of input"
  const char* left;
};

// An unread remainder becomes the answer to the next question, so the pause must take exactly one
// character, whatever it is, and report an error when there is none.
TEST(PauseForReturn, ConsumesOneCharacterOnly) {
  const PauseCase cases[] = {
      {"\nnext\n", false, "next\n"},  // Return alone: the next read starts a fresh line
      {"x\n", false, "\n"},           // a character and Return leave an empty line
      {"45.5\n", false, "5.5\n"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    camera_test::Streams io(c.input);
    const std::optional<common::Error> ended = camera::pause_for_return(io.in, io.out);
    EXPECT_EQ(ended.has_value(), c.ended) << '"' << c.input << '"';
    if (ended) {
      EXPECT_EQ(ended->why, "Error: end of input\n");
    }
    EXPECT_EQ(io.output(), "") << "nothing printed: the caller says why";
    EXPECT_EQ(io.rest_of_input(), c.left) << '"' << c.input << '"';
  }
}

}  // namespace
