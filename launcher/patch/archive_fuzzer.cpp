// Fuzzes archive extraction: a damaged or hostile archive unpacked in the
// launcher's folder never writes outside it.
//
// Input: the first byte chooses the form and the source. Even: the rest is
// the archive file as it is. Odd: the rest describes entries (name length, name, data
// length, data, repeated), written as a real archive, then one byte of it
// may be changed, so names like "../x" and damaged streams are met often.
// Its bit 1 set: the archive is unpacked from memory, else from its file.
#include <minizip/zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "launcher/patch/patch_files_fuzz_support.h"
#include "tests/support/update_object/test_update.h"

namespace {

std::string BuildArchive(const std::uint8_t* data, std::size_t size, const std::string& path) {
  zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) std::abort();
  std::size_t pos = 0;
  std::size_t flip = size > 0 ? data[0] : 0;
  pos = size > 0 ? 1 : 0;
  for (int entries = 0; entries < 8 && pos < size; ++entries) {
    const std::size_t name_length = data[pos++] % 40;
    if (pos + name_length > size) break;
    const std::string name(reinterpret_cast<const char*>(data + pos), name_length);
    pos += name_length;
    const std::size_t data_length = pos < size ? data[pos++] * 16u : 0;
    const std::size_t take = std::min(data_length, size - pos);
    zip_fileinfo info{};
    info.tmz_date = tm_zip{56, 34, 12, 3, 6, 2012};
    const int method = name_length % 2 ? 0 : 8;
    if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, 6) != ZIP_OK) break;
    zipWriteInFileInZip(zip, data + pos, static_cast<unsigned>(take));
    zipCloseFileInZip(zip);
    pos += take;
  }
  zipClose(zip, nullptr);
  std::string bytes = patch_files_fuzz::Sandbox::Read(path);
  if (flip != 0 && !bytes.empty()) bytes[(flip * 7919u) % bytes.size()] ^= static_cast<char>(flip);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static patch_files_fuzz::Sandbox sandbox;
  if (size == 0) return 0;
  sandbox.Reset();
  const std::string archive = (sandbox.game() / "data" / "fuzz.zip").string();
  std::string bytes;
  if (data[0] % 2 == 0) {
    bytes.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  } else {
    bytes = BuildArchive(data + 1, size - 1, archive);
  }
  test_support::TestUpdate update;
  std::snprintf(update.m_szWorkDir, sizeof update.m_szWorkDir, "%s", sandbox.game().c_str());
  if (data[0] & 2) {
    sandbox.Reset();
    update.UnzipArchive("./data/fuzz.zip", bytes, kFileListUnpackSize);
  } else {
    sandbox.Write(archive, bytes);
    update.UnzipArchive("./data/fuzz.zip");
  }
  sandbox.Check();
  return 0;
}
