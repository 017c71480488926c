// The local file list "filelist.local": a scan of the launcher's folder in
// the file list format, and its reading back.
//
// Implements: cFileScanner (MakeListFile, ScanFolder, ReadListFile).
// The scan lists every file below the start pattern's folder, hidden ones
// too, with its last-write time in local time; it descends into sub-folders
// where it meets them and does not follow symbolic links to folders. The
// update runs' lock file (folder_lock.h) is no client file and is left out,
// and so is a name holding a line break, the field separator or "\" (and a
// folder of such a name not scanned).
#pragma once

#include <cstdio>

#include "launcher/patch/update.h"

class cFileScanner {
 public:
  // Creates LIST_FILE (replacing an old one) and scans PATTERN into it, e.g.
  // "*.*" for the current folder and everything below. False when the list
  // file cannot be created or written.
  bool MakeListFile(const char* list_file, const char* pattern);
  // Writes one line per file that PATTERN ("folder/*.*") finds, and scans
  // every sub-folder depth first where it is met.
  void ScanFolder(const char* pattern, std::FILE* file);
  // Reads LIST_FILE into LIST (emptied first): the number of records read, or
  // -1 when the file cannot be opened. Lines of 260 characters or more, and
  // lines that are not file list lines, are skipped with a log line. The
  // compact list keeps what the comparison with the server list needs; the
  // whole records are for other lists in the same format.
  int ReadListFile(const char* list_file, LocalList& list);
  int ReadListFile(const char* list_file, FileInfoList& list);
};
