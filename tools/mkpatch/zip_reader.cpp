/*
 * Unpacks one named entry whole into memory and reports success only if the length and the
 * checksum both hold. After a damaged entry, bytes has already been overwritten and must not be
 * used.
 */
#include "tools/mkpatch/zip_reader.h"

#include <minizip/unzip.h>

#include "launcher/patch/unz_file.h"

namespace mkpatch {

bool read_archive_entry(const std::filesystem::path& archive, const std::string& entry_name,
                        std::string& bytes, std::string& error) {
  const UnzFile owner(unzOpen(archive.c_str()));
  unzFile zip = owner.get();
  if (!zip) {
    error = archive.string() + " is missing or not a zip archive";
    return false;
  }
  bool ok = false;
  unz_file_info info{};
  // The 1 asks minizip for a case-sensitive match of the name.
  if (unzLocateFile(zip, entry_name.c_str(), 1) != UNZ_OK ||
      unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    error = archive.string() + " has no entry \"" + entry_name + "\"";
  } else if (unzOpenCurrentFile(zip) != UNZ_OK) {
    error = archive.string() + ": cannot open \"" + entry_name + "\"";
  } else {
    bytes.assign(info.uncompressed_size, '\0');
    // A damaged stream can end early without an error: compare the count.
    const int got = bytes.empty() ? 0
                                  : unzReadCurrentFile(zip, bytes.data(),
                                                       static_cast<unsigned>(bytes.size()));
    const bool closed = unzCloseCurrentFile(zip) == UNZ_OK;  // checks the CRC
    // Both tests are needed: minizip compares the CRC only once the entry has been read to its
    // end, so a short read can close without an error, while changed bytes of the right length
    // show up only in the CRC.
    ok = got == static_cast<int>(bytes.size()) && closed;
    if (!ok) error = archive.string() + ": \"" + entry_name + "\" is damaged";
  }
  return ok;
}

}  // namespace mkpatch
