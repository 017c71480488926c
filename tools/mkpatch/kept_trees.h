// The earlier trees a tree folder keeps beside a new one, when archives and
// file lists have content names (layout.h).
//
// A launcher that read an earlier version file, itself or from a cache,
// must still find the file list, manifest and archives it names, so a new
// tree keeps the earlier trees' files. The record TREE/mkpatch-trees lists
// the trees the folder holds, oldest first, one line each: the tree path of
// its zipped file list. It is written into the staging folder with the rest
// of the new tree (staging.h), so it changes with the tree in one step: a run
// that stops anywhere leaves the old tree with its old record. A folder
// without a record (written with fixed names, or by an older tool) holds one
// earlier tree, the one its version file names.
//
// Without --prune every file of the old tree is kept. With it only the files
// that the new tree and the --keep-versions K - 1 trees before it name are:
// their zipped lists, manifests, signatures and archives; a kept tree whose
// list cannot be read stops the run, since what it names is unknown.
//
// Implements: reading the record, choosing what stays, carrying it into the
// staging folder as hard links, and the new record's text. Does not
// implement: the new tree's own files (tree_writer.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tools/mkpatch/layout.h"
#include "tools/mkpatch/options.h"

namespace mkpatch {

struct KeptTrees {
  std::vector<std::string> lists;  // zipped lists of the earlier trees that stay, oldest first
  std::set<std::string> files;     // their files, relative to the tree, to carry over
  std::size_t dropped = 0;         // earlier trees pruned
};

// From the old tree at `tree` (which may not exist). False with a reason
// when a tree that stays cannot be read.
bool plan_kept_trees(const std::filesystem::path& tree, const TreeLayout& layout, const Settings& settings,
                     KeptTrees& kept, std::string& error);

// Hard links (copies where links fail) of the kept files in `staging`.
bool carry_kept_files(const std::filesystem::path& tree, const std::filesystem::path& staging,
                      const KeptTrees& kept, std::string& error);

// The record naming the kept trees and then the new one.
std::string tree_record_text(const KeptTrees& kept, const TreeLayout& layout);

}  // namespace mkpatch
