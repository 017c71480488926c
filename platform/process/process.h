// Starting, finding and ending programs.
//
// Implements: splitting and joining Windows-style command lines, starting a
// program from such a line without waiting for it (posix_spawn, own session,
// no inherited descriptors beyond 0-2), the Windows search order for a bare
// program name, listing the user's running programs by executable name and
// file, telling whether one runs a given program file or one beside it,
// ending one, reaping finished children.
//
// Does not implement: handles to started processes, waiting, exit codes,
// environment or working-folder changes (a program inherits both).
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::process {

// Splits COMMAND_LINE as the Microsoft C runtime does: blanks and tabs
// separate, double quotes group, 2n backslashes before a quote give n
// backslashes and the quote delimits, 2n+1 give n backslashes and a literal
// quote, other backslashes are literal, "" inside quotes is a literal quote.
std::vector<std::string> split_command_line(std::string_view command_line);

// The reverse: WORDS as one command line that split_command_line gives back
// unchanged. Words are separated by one blank; a word that is empty or holds
// a blank, tab, line feed, vertical tab or double quote is quoted, with the
// backslashes before a quote or before the closing quote doubled and each
// quote written as \".
std::string join_command_line(const std::vector<std::string>& words);

// Finds the program file for NAME (the first word of a command line): a name
// with a separator is taken as a path; a bare name is looked for in the
// folder of the running program, then the current folder, then each folder of
// PATH, each match case-insensitive. A name with an extension is taken
// unchanged. Empty when nothing executable is found.
std::string find_program(std::string_view name);

// CreateProcess without waiting: splits COMMAND_LINE, finds the program, and
// starts it with the split words as arguments (argv[0] as written). Returns
// false when the line is empty, the program is not found or cannot run;
// ERROR_TEXT, when given, then says why. The program gets no blocked signals
// and default signal actions. Reaps finished children first.
bool start(std::string_view command_line, std::string* error_text = nullptr);

struct RunningProgram {
  pid_t pid;
  std::string exe_name;   // basename of /proc/PID/exe, else of argv[0]
  // /proc/PID/exe without " (deleted)": where the executable lay when the
  // program started. Empty where the link cannot be read.
  std::string exe_path = {};
  // The executable file itself, also once it is replaced or deleted; both 0
  // where unknown.
  dev_t exe_device = 0;
  ino_t exe_inode = 0;
};
// The current user's running programs (zombies skipped), in /proc order.
std::vector<RunningProgram> list_running();

// Whether PROGRAM runs the file at PATH itself (the same device and inode)
// or a file that lay in PATH's folder (the same folder, by device and inode,
// also after the program's file was replaced or deleted). False where the
// program's executable is unknown. A relative PATH is taken from the current
// folder.
bool runs_from(const RunningProgram& program, const std::string& path);

// Ends PID with SIGKILL through a pidfd, so a reused pid is never hit; only
// a process of the current user (EPERM in errno otherwise, also for root).
bool kill_process(pid_t pid);
// The same for a program found by list_running(), refused (ESRCH) unless the
// pid still runs that executable (by name, and by file where it is known): a
// pid reused since the listing is not hit.
bool kill_process(const RunningProgram& program);

// Collects every finished child that start() started, so none stays a
// zombie. Children started otherwise are left to whoever waits for them.
void reap_children();

}  // namespace platform::process
