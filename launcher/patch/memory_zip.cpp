// OpenZipInMemory: minizip's I/O callbacks over a byte range.
#include "launcher/patch/memory_zip.h"

#include <algorithm>
#include <cstring>

namespace {

ZipMemory& Memory(voidpf stream) { return *static_cast<ZipMemory*>(stream); }

// The "file name" that unzOpen2_64 passes on is the ZipMemory itself.
voidpf ZCALLBACK Open(voidpf /*opaque*/, const void* name, int mode) {
  // The filter keeps only the read and write bits, so a mode of read plus "existing" (1 | 4 = 5, 5
  // & 3 = 1) passes, while a mode with the write bit gets null.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return const_cast<void*>(name);
}

uLong ZCALLBACK Read(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  ZipMemory& memory = Memory(stream);
  // A position at the end is legal after a seek and reads as end of file; returning here also
  // keeps the subtraction below from wrapping.
  if (memory.position >= memory.bytes.size()) return 0;
  const std::uint64_t left = memory.bytes.size() - memory.position;
  // The minimum is taken in 64 bits and is at most SIZE, so narrowing it to uLong loses nothing.
  const uLong n = static_cast<uLong>(std::min<std::uint64_t>(size, left));
  std::memcpy(buffer, memory.bytes.data() + memory.position, n);
  memory.position += n;
  return n;
}

uLong ZCALLBACK Write(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buffer*/, uLong /*size*/) {
  return 0;
}

ZPOS64_T ZCALLBACK Tell(voidpf /*opaque*/, voidpf stream) { return Memory(stream).position; }

long ZCALLBACK Seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  ZipMemory& memory = Memory(stream);
  const std::uint64_t size = memory.bytes.size();
  std::uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = memory.position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = size;
      break;
    default:
      return -1;
  }
  // Offsets are unsigned: nothing lies before the base.
  if (offset > size - base) return -1;
  // The position never passes the size through Read or Seek, so size - base above cannot wrap.
  // With 100 bytes and position 60, a relative seek of 40 lands on 100 and one of 41 fails,
  // leaving 60.
  memory.position = base + offset;
  return 0;
}

// Nothing to release: the ZipMemory and its bytes are the caller's.
int ZCALLBACK Close(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }

int ZCALLBACK Error(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }

}  // namespace

unzFile OpenZipInMemory(ZipMemory& memory) {
  // A ZipMemory used for an earlier handle starts again from its first byte.
  memory.position = 0;
  zlib_filefunc64_def functions{};
  functions.zopen64_file = Open;
  functions.zread_file = Read;
  functions.zwrite_file = Write;
  functions.ztell64_file = Tell;
  functions.zseek64_file = Seek;
  functions.zclose_file = Close;
  functions.zerror_file = Error;
  functions.opaque = nullptr;
  return unzOpen2_64(&memory, &functions);
}
