// Numbers of the launcher's resources and the language ids of their variants.
//
// Implements: the constants only; the table that holds the resources is
// launcher/res/resources.h.
// Does not implement: names of HTML resources (they are looked up by their
// file names, e.g. "D3DINITERR.HTM").
#pragma once

// The main window's dialog.
inline constexpr int IDD_LAUNCHER_DIALOG = 102;
// Window icon (a PNG).
inline constexpr int IDI_LAUNCHER = 128;

// Bar segments (PNG): 6 x 11 for the total bar, 6 x 7 for the per-file bar.
inline constexpr int IDB_TOTAL_SEGMENT = 224;
inline constexpr int IDB_FILE_SEGMENT = 225;

// Button pictures (PNG), English and Korean: EXIT, CHECK FILES and OPTION
// are 113 x 27, GAME START is 118 x 61.
inline constexpr int IDB_EXIT_PRESSED = 226;
inline constexpr int IDB_EXIT_NORMAL = 227;
inline constexpr int IDB_EXIT_HOVER = 228;
inline constexpr int IDB_CHECK_PRESSED = 229;
inline constexpr int IDB_CHECK_NORMAL = 230;
inline constexpr int IDB_CHECK_HOVER = 231;
inline constexpr int IDB_OPTION_PRESSED = 232;
inline constexpr int IDB_OPTION_NORMAL = 233;
inline constexpr int IDB_OPTION_HOVER = 234;
inline constexpr int IDB_START_PRESSED = 235;
inline constexpr int IDB_START_NORMAL = 236;
inline constexpr int IDB_START_HOVER = 237;

// The window background, a 532 x 558 JPEG (resource type "JPG").
inline constexpr int IDR_BACKGROUND_JPG = 240;

// Languages of resource variants, with their Windows language ids.
inline constexpr int kLangNeutral = 0;
inline constexpr int kLangChineseTraditional = 1028;
inline constexpr int kLangEnglish = 1033;
inline constexpr int kLangJapanese = 1041;
inline constexpr int kLangKorean = 1042;
inline constexpr int kLangChineseSimplified = 2052;
