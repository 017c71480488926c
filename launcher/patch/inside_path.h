// The confinement rule for paths that come from the patch server (delete
// list, file lists, archive entries, the file list's name).
#pragma once

// True when PATH stays inside the folder it is relative to: it does not begin
// with a separator ("/" or "\"), holds no drive (no ":" anywhere) and has no
// ".." component. An empty path names the folder itself and counts as inside.
bool IsInsidePath(const char* path);
