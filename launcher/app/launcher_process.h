// The launcher's two-stage start-up: the program file a player starts (the
// first stage) copies itself to "<name>.dmy" beside itself, starts that copy
// with the same arguments and ends; the copy (the dummy process) shows the
// window. So the program file is not in use while an update may replace it.
#pragma once

#include <cstddef>

inline constexpr std::size_t kArgsSize = 16384;
inline constexpr std::size_t kNameSize = 1024;

// What the launcher says where no display can be opened: the dummy process,
// whose window cannot open, and a first stage that finds its dummy running
// and so cannot ask whether to end it.
inline constexpr const char* kNoDisplayText =
    "The launcher window cannot open: no display (DISPLAY is not set or its X server does not answer).";

class cLauncherProcess {
 public:
  cLauncherProcess();

  // Decides the role of this process from its own program file. True: this
  // is the dummy process and shows the window. False: the start-up failed or
  // was declined (a message box has said why, except for over-long
  // arguments), or it cannot go on without a display (SaidNoDisplay()). A
  // first stage that starts its dummy ends inside this call. Only a dummy
  // of the same user that runs this folder's dummy file (or one beside it)
  // is asked about and ended; another game folder's launcher is not.
  bool Prepare(const char* command_line);

  // Prepare found its dummy running without a display to ask on, and said
  // that there is no display instead.
  bool SaidNoDisplay() const { return m_bNoDisplay; }

  // Copies the program file to the dummy file, starts it and ends this
  // process with exit code 0. Returns, with false, only on failure.
  bool SpawnDummy(const char* own_name);

  // Whether the extension of FILE_NAME is ".dmy", ignoring case.
  static bool IsDummyName(const char* file_name);

  // The launcher's folder without its trailing separator, cut to fit OUT.
  void GetLauncherDir(char* out, std::size_t out_size) const;
  template <std::size_t N>
  void GetLauncherDir(char (&out)[N]) const {
    GetLauncherDir(out, N);
  }

  const char* OwnName() const { return m_szOwnName; }
  const char* DummyName() const { return m_szDummyName; }
  const char* Args() const { return m_szArgs; }

 private:
  char m_szOwnName[kNameSize];      // own file name, lowered: "launcher"
  char m_szDummyName[kNameSize];    // lowered base name and ".dmy": "launcher.dmy"
  char m_szLauncherDir[kNameSize];  // lowered folder with its trailing separator
  char m_szArgs[kArgsSize];         // arguments exactly as received
  bool m_bNoDisplay = false;
};
