// The game folder as a bound that symbolic links must not lead out of.
//
// Implements: FolderBounds, which tells whether a path below a folder passes
// through a linked folder whose target lies outside it. A link on the way is
// followed only when it leads back inside the folder (a player's "data"
// folder linked to another disk is outside and refused; a link between two
// folders of the game is fine). The last component is never looked at: the
// callers replace it (rename) or remove it (unlink), which acts on a link
// itself and never on what it points to.
//
// Does not implement: protection against another program swapping folders
// for links while a path is used; the check guards against what a patch
// server names, not against local users.
#pragma once

#include <string>
#include <string_view>

namespace platform::files {

class FolderBounds {
 public:
  // ROOT exists (the game folder), in any letter case; its own path may hold
  // links.
  explicit FolderBounds(std::string_view root);

  // True when PATH, which begins with ROOT as resolve() spells it and is
  // resolved itself, reaches its last component through a
  // folder link that leads outside ROOT or nowhere, or does not begin with
  // ROOT. Folders that do not exist yet end the check: whatever is made there
  // lies inside.
  bool leads_out(std::string_view path) const;

 private:
  std::string root_;
  std::string real_root_;  // empty when ROOT cannot be resolved: everything leads out
};

}  // namespace platform::files
