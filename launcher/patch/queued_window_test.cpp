// The queued windows' shared rules: which messages are copied with their text
// and how far, and what an unanswered box of each type answers.
#include "launcher/patch/queued_window.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using queued_window::UpdateMessage;

TEST(QueuedWindowTest, TextMessagesCarryTheirTextCutAndNoPointer) {
  // Longer than the 1023 bytes a label holds, so the first row loses 477 of them.
  std::string long_text(1500, 's');
  const struct {
    unsigned message;
    const char* text;
    LPARAM lParam;
    std::string expected_text;
  } kCases[] = {
      {win32::WM_UPDATE_STATUS, long_text.c_str(), 0, std::string(1023, 's')},
      {win32::WM_UPDATE_SPEED, "812 kb/s", 0, "812 kb/s"},
      {win32::WM_UPDATE_FILE_PROGRESS, "'a.dat' 5Kb/10kb", 50, "'a.dat' 5Kb/10kb"},
      {win32::WM_UPDATE_STATUS, nullptr, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const UpdateMessage copy = UpdateMessage::Copy(c.message, reinterpret_cast<WPARAM>(c.text), c.lParam);
    // The new text has the same length, so it overwrites the old one in its buffer: a copy that
    // had kept the pointer would now show 'X'. Only the first row points into long_text, so the
    // later rows do not notice.
    long_text.assign(1500, 'X');  // the sender's text changes after the call
    EXPECT_EQ(copy.message, c.message);
    EXPECT_EQ(copy.text, c.expected_text);
    EXPECT_EQ(copy.wParam, 0u);
    EXPECT_EQ(copy.lParam, c.lParam);
  }
  // Exactly at the cut, and one byte short of it.
  EXPECT_EQ(queued_window::LabelText(std::string(1023, 'a').c_str()).size(), 1023u);
  // One byte too many: the last one is dropped, while the 1022 bytes below stay whole.
  EXPECT_EQ(queued_window::LabelText(std::string(1024, 'a').c_str()).size(), 1023u);
  EXPECT_EQ(queued_window::LabelText(std::string(1022, 'a').c_str()).size(), 1022u);
}

TEST(QueuedWindowTest, OtherMessagesKeepTheirParametersWhole) {
  // 6 << 30 is 6442450944, above the 32-bit range; an lParam cut to 32 bits on its way would come
  // out as 2147483648 and fail the comparison.
  const LPARAM bytes = static_cast<LPARAM>(6) << 30;  // 64 bits wide
  for (unsigned message : {win32::WM_UPDATE_BEGIN, win32::WM_UPDATE_PROGRESS, win32::WM_APP, win32::WM_CLOSE,
                           win32::WM_LAUNCHER_UPDATED}) {
    SCOPED_TRACE(message);
    EXPECT_FALSE(queued_window::IsTextMessage(message));
    // 2000 is a plain number here, not the address of a text: a Copy that took one of these
    // messages for a text message would try to read from it.
    const UpdateMessage copy = UpdateMessage::Copy(message, 2000, bytes);
    EXPECT_EQ(copy.message, message);
    EXPECT_EQ(copy.text, "");
    EXPECT_EQ(copy.wParam, 2000u);
    EXPECT_EQ(copy.lParam, bytes);
  }
}

TEST(QueuedWindowTest, OnlyTheButtonsPartOfATypeMakesAYesNoBox) {
  // The button part is one number, not a set of flags. MB_YESNO is 4, and 5 and 6 contain that bit
  // too, so only comparing the whole masked part tells them apart.
  constexpr unsigned kOkCancel = 0x01, kYesNoCancel = 0x03, kRetryCancel = 0x05, kCancelTryContinue = 0x06;
  const struct {
    unsigned type;
    bool yes_no;
  } kCases[] = {
      {win32::MB_OK, false},
      {win32::MB_OK | win32::MB_ICONWARNING, false},
      {win32::MB_YESNO, true},
      {win32::MB_YESNO | win32::MB_ICONQUESTION, true},
      {win32::MB_YESNO | win32::MB_ICONWARNING, true},
      {kOkCancel, false},
      {kYesNoCancel, false},
      // Bit 2 is set, yet these offer no Yes/No.
      {kRetryCancel, false},
      {kRetryCancel | win32::MB_ICONQUESTION, false},
      {kCancelTryContinue, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(queued_window::IsYesNoBox(c.type), c.yes_no);
    // The same column gives both expectations, so the answer must follow IsYesNoBox: IDNO exactly
    // where it is true, IDOK for every other type.
    EXPECT_EQ(queued_window::UnansweredBoxAnswer(c.type), c.yes_no ? win32::IDNO : win32::IDOK);
  }
}

}  // namespace
