// The delete list "dellist": one file or folder per line to remove before an
// update. A line of more than 32 characters (line feed counted) is ignored;
// a line holding "*" names a folder from its second character on, whose
// files are deleted (DeleteFolderFiles); any other line names a file. An
// entry is the line without its last character. Entries that would leave the
// launcher's folder are ignored.
#pragma once

#include "launcher/patch/update.h"

// Applies the delete list at PATH (relative to the current folder, which is
// the launcher's folder). False when it cannot be opened.
bool ApplyDeleteListFile(const char* path, cQuorvanelUpdate& update);
