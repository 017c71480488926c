// The file layer under the registry store: SQLite's default one, except
// that the store file's missing bytes are never read as zeros.
//
// SQLite reads whatever lies beyond the end of a database file as zeros. A
// store file cut short would then answer with values whose last bytes are
// zeros (a text comes out shortened) or find no value where there is one (an
// index page cut away). SQLite reads a page from the store file only when
// the write-ahead log holds no newer copy of it, so a read that runs past
// the end of the file means that bytes of the store are missing, whatever
// the log holds: this layer answers such a read with SQLITE_CORRUPT. A read
// past the end of an empty file stays allowed (a store that no program has
// set up yet), and so do reads of the log and the other files SQLite keeps
// beside the store.
//
// Does not implement: anything else; every other call goes to the default
// layer unchanged (locks and the shared-memory index included, so
// connections through this layer and through the default one share a store
// safely).
#pragma once

namespace platform::registry {

// The layer's name for sqlite3_open_v2, registered on the first call (not as
// the default). Null when SQLite has no default layer to build on.
const char* store_vfs_name();

}  // namespace platform::registry
