// The client folders of the update run benchmark, from a fixed seed.
//
// Implements: the plan of a game client as operators ship it, in a tree of
// about three dozen folders (programs, packed data, maps, characters,
// sounds, movies, interface pictures, scripts, locales):
//   Realistic(5000)  4,807 files of 1-50 KiB, 170 of 50 KiB-1 MiB, 20 of
//                    1-20 MiB (spread evenly on a log scale) and 3 of about
//                    50 MiB; about 487 MiB. Other counts scale the classes
//                    (one 50 MiB file per 1,000 files, at most 3).
//   SmallFiles(N)    N files of the first class only (1-50 KiB), in the same
//                    folders: the per-file costs, at 1,000 or 50,000 files.
// and the bytes of each file: sounds, movies and pictures are noise that
// does not compress (as such files are already compressed); the others mix
// words of a small vocabulary, fixed-size records with slowly changing
// fields, small-alphabet data and some noise, so that deflate takes them to
// about 40%. Every call with the same arguments gives the same plan and the
// same bytes.
//
// Does not implement: letter case clashes, empty files, the launcher's own
// programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace update_bench {

struct ClientFile {
  std::string path;  // relative, "data/map/field/m00012.map"
  std::size_t size = 0;
  bool noise = false;  // already compressed: does not deflate
  std::uint64_t seed = 0;
};

std::vector<ClientFile> RealisticClient(int files);
std::vector<ClientFile> SmallFilesClient(int files);

// The bytes of FILE; VERSION gives other bytes of the same kind.
std::string FileBytes(const ClientFile& file, std::uint64_t version = 0);

// Writes every file under FOLDER with the modification time MTIME.
void WriteClient(const std::vector<ClientFile>& files, const std::string& folder, std::int64_t mtime);

std::uint64_t TotalBytes(const std::vector<ClientFile>& files);

}  // namespace update_bench
