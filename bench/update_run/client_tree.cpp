// The benchmark's client folders: plan, bytes and writing.
#include "bench/update_run/client_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bench/update_run/children.h"

namespace update_bench {
namespace {

namespace fs = std::filesystem;

// The seeds of files, folders and sizes come from this number. Another value gives a different
// client, whose results cannot be compared with earlier ones.
constexpr std::uint64_t kSeed = 0x5eed2026;
constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * 1024;

// Scatters the bits so that neighbouring inputs, such as file numbers, give unrelated results. No
// two inputs share a result, and 0 stays 0.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  return x ^ (x >> 33);
}

// The folders and how likely each class of file is in it (small, medium,
// large); NOISE marks folders of already compressed files.
struct Folder {
  const char* path;
  const char* prefix;
  const char* extension;
  // The weights are relative to the column's total over all folders; 0 keeps that class out of the
  // folder.
  int small;
  int medium;
  int large;
  bool noise;
};

constexpr Folder kFolders[] = {
    {"bin", "lib", ".so", 1, 1, 2, false},
    {"config", "cfg", ".ini", 1, 0, 0, false},
    {"data/pack", "pack", ".pak", 0, 2, 3, false},
    {"data/map/field", "m", ".map", 8, 8, 3, false},
    {"data/map/dungeon", "d", ".map", 6, 6, 2, false},
    {"data/map/town", "t", ".map", 4, 4, 1, false},
    {"data/map/texture", "tx", ".tex", 10, 10, 1, false},
    {"data/char/body", "b", ".mdl", 6, 3, 0, false},
    {"data/char/face", "f", ".mdl", 4, 1, 0, false},
    {"data/char/hair", "h", ".mdl", 4, 1, 0, false},
    {"data/char/armor", "a", ".mdl", 8, 3, 0, false},
    {"data/char/weapon", "w", ".mdl", 8, 3, 0, false},
    {"data/char/motion", "mo", ".ani", 10, 4, 0, false},
    {"data/monster", "mon", ".mdl", 8, 6, 0, false},
    {"data/npc", "npc", ".mdl", 5, 2, 0, false},
    {"data/item/icon", "i", ".img", 12, 0, 0, true},
    {"data/item/model", "im", ".mdl", 6, 2, 0, false},
    {"data/effect/particle", "p", ".fx", 6, 1, 0, false},
    {"data/effect/texture", "ft", ".tex", 5, 3, 0, false},
    {"data/sound/bgm", "bgm", ".snd", 0, 3, 4, true},
    {"data/sound/se", "se", ".snd", 8, 2, 0, true},
    {"data/sound/voice", "v", ".snd", 6, 1, 0, true},
    {"data/movie", "mv", ".vid", 0, 1, 3, true},
    {"data/ui/image", "ui", ".img", 8, 3, 0, true},
    {"data/ui/layout", "lay", ".xml", 3, 0, 0, false},
    {"data/ui/font", "font", ".fnt", 1, 2, 1, false},
    {"data/script/quest", "q", ".lua", 5, 0, 0, false},
    {"data/script/ai", "ai", ".lua", 3, 0, 0, false},
    {"data/script/event", "ev", ".lua", 2, 0, 0, false},
    {"data/table", "tbl", ".tbl", 3, 2, 0, false},
    {"data/shader", "sh", ".shd", 2, 0, 0, false},
    {"locale/en/text", "txt", ".str", 2, 1, 0, false},
    {"locale/en/ui", "lui", ".img", 1, 0, 0, true},
    {"locale/ko/text", "txt", ".str", 2, 1, 0, false},
    {"locale/ko/ui", "lui", ".img", 1, 0, 0, true},
};

enum Class { kSmall, kMedium, kLarge };

int Weight(const Folder& folder, Class kind) {
  return kind == kSmall ? folder.small : kind == kMedium ? folder.medium : folder.large;
}

// Walks the table and takes weights off the draw until it falls below zero. The large weights add
// up to 20: a remainder of 3 becomes 1 after "bin" (2), stays 1 at "config" (0) and drops to -2 at
// "data/pack" (3), which is chosen.
const Folder& PickFolder(Class kind, std::uint64_t draw) {
  int total = 0;
  for (const Folder& folder : kFolders) total += Weight(folder, kind);
  int at = static_cast<int>(draw % static_cast<std::uint64_t>(total));
  for (const Folder& folder : kFolders) {
    at -= Weight(folder, kind);
    if (at < 0) return folder;
  }
  // The remainder starts below the total, so the loop has returned before this as long as the
  // class has weight somewhere.
  return kFolders[0];
}

class Planner {
 public:
  // The number of files so far serves as both seed and name. Names are therefore unique within a
  // plan, and a file's folder and bytes depend on its position: an Add put in earlier changes the
  // files after it.
  void Add(Class kind, std::size_t size) {
    const std::uint64_t seed = Mix(kSeed + files_.size());
    const Folder& folder = PickFolder(kind, seed >> 8);
    char name[64];
    // File 42 in "data/map/field" becomes "m00042.map".
    std::snprintf(name, sizeof name, "%s%05zu%s", folder.prefix, files_.size(), folder.extension);
    files_.push_back({std::string(folder.path) + "/" + name, size, folder.noise, seed});
  }
  void AddHuge(const char* path, std::size_t size, bool noise) {
    files_.push_back({path, size, noise, Mix(kSeed + files_.size())});
  }
  // Counts on its own, apart from the file seeds, so that a file's size is not tied to its folder
  // or content.
  std::uint64_t Draw() { return Mix(kSeed * 7 + draws_++); }
  // Moves the list out, so this is the planner's last call.
  std::vector<ClientFile> Take() { return std::move(files_); }

 private:
  std::vector<ClientFile> files_;
  std::uint64_t draws_ = 0;
};

void AddSmall(Planner& plan, int count) {
  // From 1 KiB to 50 KiB, both included: the remainder runs from 0 to 49 KiB.
  for (int i = 0; i < count; ++i) plan.Add(kSmall, kKiB + plan.Draw() % (49 * kKiB + 1));
}

// A vocabulary of a few hundred made-up words, the same every run.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> list;
    for (std::uint64_t i = 0; i < 400; ++i) {
      const std::uint64_t r = Mix(i + 99);
      std::string word;
      // Three to ten letters a word, each drawn from the word's own number and the letter's place.
      for (std::size_t n = 0; n < 3 + r % 8; ++n) word += static_cast<char>('a' + Mix(r + n) % 26);
      list.push_back(word);
    }
    return list;
  }();
  return words;
}

class Random {
 public:
  // The lowest bit is set because the shifts in Next would turn a state of 0 into 0 for ever.
  explicit Random(std::uint64_t seed) : state_(Mix(seed) | 1) {}
  std::uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }

 private:
  std::uint64_t state_;
};

void Noise(Random& random, char* out, std::size_t size) {
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t word = random.Next();
    // The last word is cut to what is left: for 20 bytes the copies are 8, 8 and 4. memcpy also
    // spares OUT from having to be aligned.
    std::memcpy(out + i, &word, std::min<std::size_t>(8, size - i));
  }
}

// Lines of words, the frequent ones much more frequent (scripts, tables).
void Text(Random& random, char* out, std::size_t size) {
  const std::vector<std::string>& words = Words();
  std::size_t i = 0;
  while (i < size) {
    const std::uint64_t r = random.Next();
    // One part of the draw sets a limit from 1 to 400 and another picks a word below it. Word 0 is
    // within reach of every limit, word 399 only of the limit 400, and this makes the early words
    // frequent.
    const std::string& word = words[(r & 0xffff) % (1 + (r >> 16) % words.size())];
    for (char c : word) {
      // Checked for each letter, so the last word is cut off at the end of the block instead of
      // written past it.
      if (i < size) out[i++] = c;
    }
    if (i < size) out[i++] = (r >> 40) % 9 == 0 ? '\n' : ' ';
  }
}

// 32-byte records whose fields change slowly (models, maps, animations).
void Records(Random& random, char* out, std::size_t size, std::uint32_t& counter) {
  // The position starts again at zero in each call, while the counter is the caller's and runs on
  // through the file's blocks.
  float position[3] = {0, 0, 0};
  for (std::size_t i = 0; i < size; i += 32) {
    // Cleared for each record: the bytes not set below stay zero and give a compressor something
    // to find.
    char record[32] = {};
    const std::uint64_t r = random.Next();
    std::memcpy(record, &counter, 4);
    ++counter;
    for (int k = 0; k < 3; ++k) {
      // Four bits give a step of -7 to 8 quarters, so a coordinate moves by -1.75 to 2.0 per
      // record. Bits worth 9 move it by 0.5.
      position[k] += static_cast<float>(static_cast<int>((r >> (8 * k)) & 15) - 7) * 0.25f;
      std::memcpy(record + 4 + 4 * k, &position[k], 4);
    }
    record[16] = static_cast<char>((r >> 32) % 6);
    // Zero in about two records of three, otherwise a random byte.
    record[20] = static_cast<char>((r >> 40) % 3 == 0 ? (r >> 48) & 0xff : 0);
    std::memcpy(out + i, record, std::min<std::size_t>(32, size - i));
  }
}

// The letters a to p, evenly spread: each byte carries four bits of information, so it packs to
// about half but has no repeats worth finding.
void SmallAlphabet(Random& random, char* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (random.Next() >> 24) % 16);
}

}  // namespace

std::vector<ClientFile> RealisticClient(int files) {
  Planner plan;
  // The shares are set for 5000 files: 170 medium, 20 large, 3 huge and the remaining 4807 small.
  // For 100 files it is 3, 1, 0 and 96.
  const int medium = static_cast<int>(std::lround(files * 170.0 / 5000));
  const int large = std::max(1, static_cast<int>(std::lround(files * 20.0 / 5000)));
  const int huge = std::min(3, files / 1000);
  // Large is at least 1, so with no files asked for the difference would be negative.
  AddSmall(plan, std::max(0, files - medium - large - huge));
  for (int i = 0; i < medium; ++i) plan.Add(kMedium, 50 * kKiB + plan.Draw() % (974 * kKiB + 1));
  for (int i = 0; i < large; ++i) {
    // Spreads the sizes evenly on a logarithmic scale between 1 and 20 MiB: of 20 files the first
    // has about 1.08 MiB and the last about 18.6. A single one gets the middle, about 4.5 MiB. The
    // random part keeps sizes off round numbers.
    const double mib = std::pow(20.0, (i + 0.5) / large);
    plan.Add(kLarge, static_cast<std::size_t>(mib * kMiB) + plan.Draw() % (64 * kKiB));
  }
  // The huge files have fixed names and sizes near 50 MiB: 49.5, 51.5 and 50.5. They come last, so
  // adding them leaves the seeds of the others alone.
  if (huge > 0) plan.AddHuge("data/pack/data0.pak", 49 * kMiB + 512 * kKiB, false);
  if (huge > 1) plan.AddHuge("data/movie/opening.vid", 51 * kMiB + 512 * kKiB, true);
  if (huge > 2) plan.AddHuge("data/pack/data1.pak", 50 * kMiB + 512 * kKiB, false);
  return plan.Take();
}

std::vector<ClientFile> SmallFilesClient(int files) {
  Planner plan;
  AddSmall(plan, files);
  return plan.Take();
}

// The same file and version give the same bytes, so content can be made again instead of kept.
// Another version keeps the size but changes the random stream from the first byte on.
std::string FileBytes(const ClientFile& file, std::uint64_t version) {
  std::string bytes(file.size, '\0');
  Random random(file.seed + version * 1000003);
  if (file.noise) {
    Noise(random, bytes.data(), bytes.size());
    return bytes;
  }
  std::uint32_t counter = 0;
  // The kind of content is drawn anew for each 4 KiB, so one file mixes parts that compress well
  // with parts that do not.
  for (std::size_t block = 0; block < bytes.size(); block += 4096) {
    char* out = bytes.data() + block;
    const std::size_t size = std::min<std::size_t>(4096, bytes.size() - block);
    // About 35 blocks in 100 are text, 35 records, 20 small alphabet and 10 noise. The draw takes
    // nothing from the random stream itself.
    const std::uint64_t kind = Mix(file.seed + version + block) % 100;
    if (kind < 35) {
      Text(random, out, size);
    } else if (kind < 70) {
      Records(random, out, size, counter);
    } else if (kind < 90) {
      SmallAlphabet(random, out, size);
    } else {
      Noise(random, out, size);
    }
  }
  return bytes;
}

void WriteClient(const std::vector<ClientFile>& files, const std::string& folder, std::int64_t mtime) {
  for (const ClientFile& file : files) {
    const fs::path path = fs::path(folder) / file.path;
    fs::create_directories(path.parent_path());
    // The whole file is held in memory, one file at a time, so the largest sets the peak.
    const std::string bytes = FileBytes(file);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the time is set, since a later flush would change it again. The close also
    // brings out write errors, which the test of the stream below then sees.
    out.close();
    // Access and modification time are both set to the whole second, so that two trees written
    // with the same MTIME agree exactly.
    const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
    if (!out || ::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
      throw Failed{"cannot write " + path.string()};
  }
}

std::uint64_t TotalBytes(const std::vector<ClientFile>& files) {
  // Summed in 64 bits, as a client can exceed 4 GiB.
  std::uint64_t total = 0;
  for (const ClientFile& file : files) total += file.size;
  return total;
}

}  // namespace update_bench
