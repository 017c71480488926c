// Per-user registry store.
//
// Implements: the current user's registry as the game's programs expect it:
// keys and value names matched case-insensitively, values kept with their type
// and exact bytes, text types stored as UTF-16LE. One SQLite file holds the
// whole store; every program of the user shares it, writes are atomic and two
// programs may use it at once.
//
// Names are matched by a fixed folding rule (ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic, full-width Latin; see names.h); names are kept
// as first written. Each Key owns its own connection to the store; its calls
// may come from any thread and are serialised.
//
// Does not implement: other roots, security, volatile keys, notifications.
//
// The store file is named by QUORVANEL_REGISTRY, else
// "$XDG_DATA_HOME/quorvanel/registry.sqlite3" (XDG_DATA_HOME defaults to
// "$HOME/.local/share"); missing folders are created, private to the user.
// Every set and delete is one transaction of its own; a program killed in the
// middle of one leaves the value as it was.
//
// Results are Windows error codes (kSuccess, kFileNotFound, kMoreData, ...),
// so that callers keep the decisions the game's programs make on them. A
// store that another program keeps locked for longer than the busy time-out
// (5 s) is kStoreBusy, not kStoreFailed: nothing is wrong with it. A store
// file that is damaged (cut short, malformed) is kStoreFailed from the moment
// it is opened, not a source of wrong values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::registry {

using Status = std::int32_t;
inline constexpr Status kSuccess = 0;
inline constexpr Status kFileNotFound = 2;      // no such key or value
inline constexpr Status kAccessDenied = 5;      // store cannot be written
inline constexpr Status kInvalidHandle = 6;
inline constexpr Status kInvalidParameter = 87;
inline constexpr Status kStoreBusy = 170;       // another program holds the store's lock (ERROR_BUSY)
inline constexpr Status kBadFileType = 222;
inline constexpr Status kMoreData = 234;        // caller's buffer too small
inline constexpr Status kStoreFailed = 1009;    // store file unusable (ERROR_BADDB)
inline constexpr Status kKeyDeleted = 1018;     // the open key was deleted meanwhile

enum Type : std::uint32_t {
  kNone = 0,
  kSz = 1,
  kExpandSz = 2,
  kBinary = 3,
  kDword = 4,
  kMultiSz = 7,
  kQword = 11,
};

enum class Root { CurrentUser };

// Path of the store file for this process (environment read on each call).
std::string store_path();

// An open key. Movable, closes itself; close() may be called early.
class Key {
 public:
  Key();
  ~Key();
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Opens KEY below ROOT, creating it and any missing parents ("A\B\C";
  // "\" or "/" separate). Mirrors RegCreateKeyEx: opening creates.
  static Status create(Root root, std::string_view path, Key& out);
  static Status create(Root root, std::u16string_view path, Key& out);
  // Opens an existing key only; kFileNotFound when it is missing.
  static Status open_existing(Root root, std::string_view path, Key& out);
  // Opens an existing key for reading, as RegOpenKeyEx with KEY_READ: the
  // store is opened read-only and nothing is created, so this works on a
  // store that cannot be written; a write through the Key fails with
  // kAccessDenied. kFileNotFound also when there is no store yet. A store
  // this process may not write is read as it stands when the Key opens, so
  // hold such a Key only for a look.
  static Status open_for_reading(Root root, std::string_view path, Key& out);

  bool is_open() const;
  void close();

  // Raw query, as RegQueryValueExW: the stored bytes as they are.
  // DATA may be null to ask for the size. On entry *SIZE is the buffer size;
  // on return the value's size. kMoreData when the buffer is too small (the
  // buffer then holds nothing useful), kFileNotFound when there is no value.
  // TYPE may be null.
  Status query(std::string_view name, std::uint32_t* type, std::uint8_t* data,
               std::uint32_t* size) const;
  Status query(std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
               std::uint32_t* size) const;

  // Narrow query, as RegQueryValueExA: text types are returned as UTF-8 with
  // a terminating NUL (a REG_MULTI_SZ keeps its inner NULs); other types as
  // stored. Same size and kMoreData rules as query().
  Status query_narrow(std::string_view name, std::uint32_t* type, std::uint8_t* data,
                      std::uint32_t* size) const;

  // Raw set, as RegSetValueExW: the bytes are stored as given.
  Status set(std::string_view name, std::uint32_t type, const std::uint8_t* data,
             std::uint32_t size);
  Status set(std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
             std::uint32_t size);
  // Narrow set, as RegSetValueExA: for text types DATA is UTF-8 (SIZE bytes,
  // a terminating NUL not required) and is stored as UTF-16LE with one NUL.
  Status set_narrow(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                    std::uint32_t size);

  Status delete_value(std::string_view name);

  // Every value of the key in the order they were first created.
  struct Value {
    std::string name;            // as first written
    std::uint32_t type;
    std::string bytes;           // raw stored bytes
  };
  Status list_values(const std::function<void(const Value&)>& each) const;

  // The key's path as first created, e.g. "Software\Derumo\Quorvanel_LF".
  std::string path() const;

  // Runs BODY as one write transaction on this key's connection: what this
  // Key reads and writes inside BODY happens at once for every other program
  // (a read-modify-write loses no update); other writers wait. A result other
  // than kSuccess from BODY rolls everything back and is returned. Only calls
  // on this Key take part; writing through another Key inside BODY waits for
  // this one and fails after the busy time-out.
  Status transaction(const std::function<Status()>& body);

 private:
  struct Impl;
  enum class Mode { kCreate, kExisting, kRead };
  static Status open(Root root, std::string_view path, Mode mode, Key& out);
  // query() and query_narrow(): NARROW hands text types out as UTF-8.
  Status query_as(std::string_view name, bool narrow, std::uint32_t* type, std::uint8_t* data,
                  std::uint32_t* size) const;
  std::unique_ptr<Impl> impl_;
};

// Deletes KEY, its values and all its subkeys. kFileNotFound when missing.
Status delete_key_tree(Root root, std::string_view path);

// Text of a status for messages, e.g. "The system cannot find the file
// specified." for kFileNotFound.
std::string status_text(Status status);

// What went wrong in the store at this thread's last kStoreFailed,
// kAccessDenied or kStoreBusy (the SQLite or system message, with the file
// name when opening failed); empty when nothing failed yet.
std::string last_store_error();

// Whether that failure was a damaged store file: one cut short or malformed,
// or no store at all ("damaged: ..." in last_store_error()). Such a store is
// never read as if it were whole; moving it away lets the programs start a
// new one.
bool last_store_damaged();

// UTF-16 units <-> the little-endian bytes text values are stored as. An odd
// last byte is no whole unit and is left out.
std::string utf16le_bytes(std::u16string_view units);
std::u16string utf16le_units(std::string_view bytes);

}  // namespace platform::registry
