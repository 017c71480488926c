// Modal message boxes.
//
// Implements: MessageBox with a caption, a text, OK or Yes/No buttons and a
// warning, information, question or error icon, on GtkMessageDialog. It works
// with no window at all (GTK is initialised on first use) and from any thread:
// a call from a thread other than the UI thread is queued onto the UI
// thread's main loop and the caller blocks until the user answers, as
// SendMessage would. Yes is the default button of Yes/No; Escape or closing
// the box answers No (OK for an OK box). With no display the box writes its
// caption and text to standard error and answers OK, or No.
//
// Does not implement: other button sets (Cancel, Retry, ...), default-button
// flags, help buttons, system-modal boxes, time-outs.
#pragma once

#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace platform::msgbox {

enum class Buttons { kOk, kYesNo };
enum class Icon { kNone, kWarning, kInformation, kQuestion, kError };
enum class Answer { kOk, kYes, kNo };

// Initialises GTK once per process, on the calling thread, which is the UI
// thread from then on. The window code calls this instead of gtk_init so
// that both agree on the UI thread. Keeps the C library's "C" locale (number
// formats in files and logs stay the same everywhere). Returns whether a
// display is open; later calls only report that.
bool initialize_gtk();

// Shows the box modally over OWNER (may be null) and returns the answer.
// Texts are UTF-8; invalid bytes are shown as replacement characters.
Answer show(std::string_view caption, std::string_view text, Buttons buttons, Icon icon,
            GtkWindow* owner = nullptr);

}  // namespace platform::msgbox
