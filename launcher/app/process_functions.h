// Starting, finding and ending programs, in the form the launcher uses.
#pragma once

inline constexpr unsigned kCommandLineSize = 1024;

// Starts PROGRAM with the command line PROGRAM, one blank, ARGUMENTS (with
// empty arguments the line ends in that blank) and never waits for it. A bare
// program name is looked for in the launcher's own folder, then the current
// folder, then PATH. Logs each step; a command line longer than 1023 bytes is
// refused (and logged), never cut. True when the program was started.
bool RunProcess(const char* program, const char* arguments);

// Whether one of the user's running programs has exactly this executable
// file name, ignoring ASCII case, and runs the program file FOLDER/EXE_NAME
// itself or one that lay in FOLDER: a program of that name from another
// folder (another game folder on the machine) does not count. FOLDER may end
// in a separator and is resolved ignoring case; empty: the current folder.
bool IsProcessRunning(const char* exe_name, const char* folder);

// Ends the first of the user's running programs whose executable file name
// contains EXE_NAME, ignoring ASCII case, and that runs from FOLDER as above.
// True when none matched or the match was ended (an empty name matches
// nothing); false when it could not be ended.
bool TerminateProcessByName(const char* exe_name, const char* folder);
