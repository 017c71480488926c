// The names of an archive download that a run has begun but not finished.
//
// An archive being fetched is written to its path + kPartialSuffix; the
// server's validator of it (ETag or Last-Modified) is kept in its path +
// kGuardSuffix, so that the next attempt, in this run or the next, can go on
// from where it stopped. Both names are reserved: quorvanel-mkpatch never
// gives a client file such a name beside an archive.
#pragma once

inline constexpr const char* kPartialSuffix = ".part";
inline constexpr const char* kGuardSuffix = ".part.guard";
