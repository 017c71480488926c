// The patch server's version file "version": lines of key "=" value, a ";"
// starting a comment. Keys (letter case ignored): "version", "notice",
// "filelist" (the last line of each wins) and "patch" (at most 16 addresses;
// a 17th ends the reading). Other keys are ignored.
#pragma once

#include "launcher/patch/update.h"

// Reads the version file at PATH into UPDATE: m_szServerVersion (emptied
// first), m_szNoticeUrl, m_szFileList, m_szPatchUrl and m_nPatchUrls
// (counted from 0). A line may hold 10239 characters; longer lines, and
// values of 260 characters or more, are skipped with a log line. False when
// the file cannot be opened.
bool ReadVersionFile(const char* path, cQuorvanelUpdate& update);
