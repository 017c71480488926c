// Keys and values of the per-user registry (see registry.h), on the store of
// store.h.
//
// Implements: opening and creating keys, raw and narrow queries and sets,
// value deletion and listing, key tree deletion, write transactions, status
// texts.
//
// Does not implement: enumeration of subkeys, other roots.
#include "platform/registry/registry.h"

#include "platform/registry/names.h"
#include "platform/registry/store.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/utf8/utf8.h"

namespace platform::registry {

// One open key: its connection to the store, the id of its row and the path in its stored
// spelling. Key::open fills it completely before handing it to a Key, so a Key holds either a
// usable Impl or a null pointer, and the null pointer is what makes the calls on a closed key
// return kInvalidHandle. Later statements address the row by id and never walk the path again.
struct Key::Impl {
  std::unique_ptr<Store> store;
  std::int64_t id = 0;
  std::string path;
  // Recursive, so that the calls a transaction() body makes on its own Key
  // run inside that transaction.
  mutable std::recursive_mutex mutex;
};

namespace {

std::int64_t root_id(Root root) {
  switch (root) {
    case Root::CurrentUser:
      return kCurrentUserKeyId;
  }
  // Reached only by a Root value that matches no case, so that the function has a result on every
  // path.
  return kCurrentUserKeyId;
}

// The separator goes between names only: "" and "Software" give "Software", then "Derumo" gives
// "Software\Derumo".
void append_name(std::string& path, const std::string& name) {
  if (!path.empty()) path += '\\';
  path += name;
}

// Walks NAMES from ROOT_ID without writing. kFileNotFound at the first
// missing name.
Status find_key(Store& store, std::int64_t root_id, const std::vector<std::string>& names,
                std::int64_t& id, std::string& path) {
  // With no NAMES the loop does not run, and the root's id with an empty path is the successful
  // result.
  id = root_id;
  path.clear();
  for (const std::string& name : names) {
    // Each round searches below the id found by the round before. The match is on the folded name,
    // but PATH is built from the stored one, so asking for "SOFTWARE" can report "Software".
    Statement find(store, "SELECT id, name FROM keys WHERE parent = ?1 AND folded = ?2");
    find.bind(1, id).bind(2, names::fold(name));
    const int rc = find.step();
    // ID and PATH now describe only the part already walked; a caller must not use them after a
    // failure.
    if (rc == SQLITE_DONE) return kFileNotFound;
    if (rc != SQLITE_ROW) return store.fail(rc);
    id = find.column_int(0);
    append_name(path, find.column_text(1));
  }
  return kSuccess;
}

// Creates whatever of NAMES is missing, in one write transaction. The upsert
// returns the row that exists or was just made, so two programs creating the
// same key end with one key.
Status make_key(Store& store, std::int64_t root_id, const std::vector<std::string>& names,
                std::int64_t& id, std::string& path) {
  // Covers the whole chain, so a failure halfway leaves no new parents behind: an early return
  // skips commit() and everything is rolled back.
  WriteTransaction transaction(store);
  if (transaction.status() != kSuccess) return transaction.status();
  id = root_id;
  path.clear();
  for (const std::string& name : names) {
    // The conflict branch assigns the stored name to itself. That changes nothing, but with DO
    // NOTHING an existing row would not be returned by RETURNING, and its id would be unknown
    // here.
    Statement upsert(store,
                     "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3) "
                     "ON CONFLICT(parent, folded) DO UPDATE SET name = name "
                     "RETURNING id, name");
    upsert.bind(1, id).bind(2, name).bind(3, names::fold(name));
    const int rc = upsert.step();
    if (rc != SQLITE_ROW) return store.fail(rc);
    id = upsert.column_int(0);
    append_name(path, upsert.column_text(1));
    // RETURNING rows are all produced by the first step; finish the statement.
    const int done = upsert.step();
    if (done != SQLITE_DONE) return store.fail(done);
  }
  return transaction.commit();
}

// Normalises NAME before folding it, as fold() expects. TYPE and BYTES are written only on
// success. A key deleted meanwhile has no values left, so it also ends in kFileNotFound.
Status find_value(Store& store, std::int64_t key_id, std::string_view name, std::uint32_t& type,
                  std::string& bytes) {
  Statement find(store, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
  find.bind(1, key_id).bind(2, names::fold(names::normalise(name)));
  const int rc = find.step();
  if (rc == SQLITE_DONE) return kFileNotFound;
  if (rc != SQLITE_ROW) return store.fail(rc);
  type = static_cast<std::uint32_t>(find.column_int(0));
  bytes = find.column_blob(1);
  return kSuccess;
}

// Hands BYTES to a caller's buffer by the RegQueryValueEx rules.
Status deliver(const std::string& bytes, std::uint32_t type, std::uint32_t* type_out,
               std::uint8_t* data, std::uint32_t* size) {
  // Set before the size is checked, so a caller that gets kMoreData still learns the type.
  if (type_out) *type_out = type;
  // Without SIZE the caller asks only whether the value exists and what type it has; query_as has
  // already refused DATA without SIZE.
  if (!size) return kSuccess;
  const auto needed = static_cast<std::uint32_t>(bytes.size());
  // A 12-byte value and an 11-byte buffer give kMoreData with *SIZE set to 12 and no byte copied.
  // A null DATA passes by and gets the size with kSuccess.
  if (data && *size < needed) {
    *size = needed;
    return kMoreData;
  }
  if (data && needed) std::memcpy(data, bytes.data(), needed);
  *size = needed;
  return kSuccess;
}

bool is_text_type(std::uint32_t type) { return type == kSz || type == kExpandSz || type == kMultiSz; }

// Stored UTF-16LE -> UTF-8 ending in a NUL. A dangling odd byte is invalid
// input and becomes U+FFFD.
std::string narrow_from_stored(const std::string& bytes) {
  // utf16le_units leaves an odd last byte out, so its replacement character has to be added by
  // hand.
  std::u16string units = utf16le_units(bytes);
  if (bytes.size() % 2) units.push_back(utf8::kReplacement);
  std::string text = utf8::FromUtf16(units);
  // Adds a NUL only where the last one is missing, so the inner and double NULs of a kMultiSz
  // survive. An empty value becomes a single NUL, so the result is never empty.
  if (text.empty() || text.back() != '\0') text.push_back('\0');
  return text;
}

// UTF-8 -> UTF-16LE as stored, ending in one NUL unless it already ends in one.
std::string stored_from_narrow(const std::uint8_t* data, std::uint32_t size) {
  std::u16string units =
      utf8::ToUtf16(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0));
  // Null DATA or no text at all is stored as one NUL unit, two bytes. "a\0bc\0\0" already ends in
  // a NUL and stays at six units.
  if (units.empty() || units.back() != 0) units.push_back(0);
  return utf16le_bytes(units);
}

}  // namespace

// These members are defined here because unique_ptr needs the complete Impl to destroy it, and the
// header only declares that type.
Key::Key() = default;
Key::~Key() = default;
// Moving takes the Impl pointer, so the source becomes a closed key.
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;

// OUT is closed first and filled only after everything has succeeded, so a failed open leaves a
// closed key and never the old one.
Status Key::open(Root root, std::string_view path, Mode mode, Key& out) {
  out.close();
  auto impl = std::make_unique<Impl>();
  const auto access = mode == Mode::kRead ? Store::Access::kReadOnly : Store::Access::kReadWrite;
  if (Status s = Store::open(impl->store, access); s != kSuccess) return s;
  const bool create = mode == Mode::kCreate;
  const std::vector<std::string> names = names::split_path(path);
  Status status = find_key(*impl->store, root_id(root), names, impl->id, impl->path);
  // The read-only walk comes first, so opening an existing key takes no write transaction. Another
  // program may create the key between the two steps; make_key then finds its row instead of
  // failing.
  if (status == kFileNotFound && create)
    status = make_key(*impl->store, root_id(root), names, impl->id, impl->path);
  if (status != kSuccess) return status;
  out.impl_ = std::move(impl);
  return kSuccess;
}

Status Key::create(Root root, std::string_view path, Key& out) {
  return open(root, path, Mode::kCreate, out);
}

Status Key::create(Root root, std::u16string_view path, Key& out) {
  return open(root, utf8::FromUtf16(path), Mode::kCreate, out);
}

Status Key::open_existing(Root root, std::string_view path, Key& out) {
  return open(root, path, Mode::kExisting, out);
}

Status Key::open_for_reading(Root root, std::string_view path, Key& out) {
  return open(root, path, Mode::kRead, out);
}

bool Key::is_open() const { return impl_ != nullptr; }

void Key::close() { impl_.reset(); }

// Empty for a closed key, but also for an open root; is_open() tells them apart.
std::string Key::path() const { return impl_ ? impl_->path : std::string(); }

Status Key::query_as(std::string_view name, bool narrow, std::uint32_t* type, std::uint8_t* data,
                     std::uint32_t* size) const {
  if (!impl_) return kInvalidHandle;
  // Tested before the lookup, so a buffer without a size is refused even when the value does not
  // exist.
  if (data && !size) return kInvalidParameter;
  std::lock_guard lock(impl_->mutex);
  std::uint32_t stored_type = 0;
  std::string bytes;
  if (Status s = find_value(*impl_->store, impl_->id, name, stored_type, bytes); s != kSuccess)
    return s;
  // Converts before deliver() so that the size rules count UTF-8 bytes: "한글 ver" takes 14 bytes in
  // the store but needs a buffer of 11.
  if (narrow && is_text_type(stored_type)) bytes = narrow_from_stored(bytes);
  return deliver(bytes, stored_type, type, data, size);
}

Status Key::query(std::string_view name, std::uint32_t* type, std::uint8_t* data,
                  std::uint32_t* size) const {
  return query_as(name, false, type, data, size);
}

Status Key::query(std::u16string_view name, std::uint32_t* type, std::uint8_t* data,
                  std::uint32_t* size) const {
  return query_as(utf8::FromUtf16(name), false, type, data, size);
}

Status Key::query_narrow(std::string_view name, std::uint32_t* type, std::uint8_t* data,
                         std::uint32_t* size) const {
  return query_as(name, true, type, data, size);
}

Status Key::set(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                std::uint32_t size) {
  if (!impl_) return kInvalidHandle;
  // Null DATA with SIZE 0 is allowed and stores an empty value.
  if (!data && size) return kInvalidParameter;
  std::lock_guard lock(impl_->mutex);
  Store& store = *impl_->store;
  WriteTransaction transaction(store);
  if (transaction.status() != kSuccess) return transaction.status();
  {
    const std::string stored_name = names::normalise(name);
    // On a conflict only type and data are replaced. The name keeps its first spelling, and seq,
    // which orders list_values, keeps its place.
    Statement upsert(store,
                     "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                     "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, "
                     "data = excluded.data");
    upsert.bind(1, impl_->id)
        .bind(2, stored_name)
        .bind(3, names::fold(stored_name))
        .bind(4, static_cast<std::int64_t>(type))
        .bind_blob(5, data, size);
    const int rc = upsert.step();
    if (rc != SQLITE_DONE) return store.fail(rc);
  }
  return transaction.commit();
}

Status Key::set(std::u16string_view name, std::uint32_t type, const std::uint8_t* data,
                std::uint32_t size) {
  return set(utf8::FromUtf16(name), type, data, size);
}

Status Key::set_narrow(std::string_view name, std::uint32_t type, const std::uint8_t* data,
                       std::uint32_t size) {
  // Must come before the conversion: stored_from_narrow treats null DATA as empty text, so the bad
  // call would otherwise store an empty string.
  if (!data && size) return kInvalidParameter;
  if (!is_text_type(type)) return set(name, type, data, size);
  // Has to outlive the call to set(), which receives a pointer into it.
  const std::string bytes = stored_from_narrow(data, size);
  return set(name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
             static_cast<std::uint32_t>(bytes.size()));
}

Status Key::delete_value(std::string_view name) {
  if (!impl_) return kInvalidHandle;
  std::lock_guard lock(impl_->mutex);
  Store& store = *impl_->store;
  WriteTransaction transaction(store);
  if (transaction.status() != kSuccess) return transaction.status();
  {
    // RETURNING yields a row only if something was deleted, which tells a missing value from a
    // deleted one without a second query.
    Statement remove(store, "DELETE FROM vals WHERE key = ?1 AND folded = ?2 RETURNING seq");
    remove.bind(1, impl_->id).bind(2, names::fold(names::normalise(name)));
    const int rc = remove.step();
    if (rc == SQLITE_DONE) return kFileNotFound;
    if (rc != SQLITE_ROW) return store.fail(rc);
    const int done = remove.step();
    if (done != SQLITE_DONE) return store.fail(done);
  }
  return transaction.commit();
}

Status Key::list_values(const std::function<void(const Value&)>& each) const {
  if (!impl_) return kInvalidHandle;
  // Copies every row before the first callback. EACH therefore sees the values as they were read,
  // even if it changes the key, and is not called at all when reading fails midway.
  std::vector<Value> values;
  {
    std::lock_guard lock(impl_->mutex);
    Store& store = *impl_->store;
    Statement list(store, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY seq");
    list.bind(1, impl_->id);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
      values.push_back(Value{list.column_text(0), static_cast<std::uint32_t>(list.column_int(1)),
                             list.column_blob(2)});
    if (rc != SQLITE_DONE) return store.fail(rc);
  }
  // Outside the lock, so that EACH may use this key.
  for (const Value& value : values) each(value);
  return kSuccess;
}

Status Key::transaction(const std::function<Status()>& body) {
  if (!impl_) return kInvalidHandle;
  // Held until BODY is finished, so calls on this Key from other threads wait and cannot slip into
  // the transaction.
  std::lock_guard lock(impl_->mutex);
  WriteTransaction transaction(*impl_->store);
  if (transaction.status() != kSuccess) return transaction.status();
  const Status result = body();
  if (result != kSuccess) return result;  // rolled back by the destructor
  return transaction.commit();
}

Status delete_key_tree(Root root, std::string_view path) {
  const std::vector<std::string> names = names::split_path(path);
  if (names.empty()) return kInvalidParameter;  // the root itself stays
  std::unique_ptr<Store> store;
  if (Status s = Store::open(store); s != kSuccess) return s;
  // Begun before the lookup, so no other program can change the key between finding its id and
  // deleting it.
  WriteTransaction transaction(*store);
  if (transaction.status() != kSuccess) return transaction.status();
  std::int64_t id = 0;
  std::string found_path;
  if (Status s = find_key(*store, root_id(root), names, id, found_path); s != kSuccess) return s;
  {
    // Subkeys and values go with it (ON DELETE CASCADE).
    Statement remove(*store, "DELETE FROM keys WHERE id = ?1");
    remove.bind(1, id);
    const int rc = remove.step();
    if (rc != SQLITE_DONE) return store->fail(rc);
  }
  return transaction.commit();
}

std::string status_text(Status status) {
  switch (status) {
    case kSuccess:
      return "The operation completed successfully.";
    case kFileNotFound:
      return "The system cannot find the file specified.";
    case kAccessDenied:
      return "Access is denied.";
    case kInvalidHandle:
      return "The handle is invalid.";
    case kInvalidParameter:
      return "The parameter is incorrect.";
    case kBadFileType:
      return "The file type being saved or retrieved has been blocked.";
    case kMoreData:
      return "More data is available.";
    case kStoreFailed:
      return "The configuration registry database is corrupt.";
    case kStoreBusy:
      return "The requested resource is in use.";
    case kKeyDeleted:
      return "Illegal operation attempted on a registry key that has been marked for deletion.";
    default:
      // A status without a case shows its number: 5000 gives "Unknown error 5000.".
      return "Unknown error " + std::to_string(status) + ".";
  }
}

}  // namespace platform::registry
