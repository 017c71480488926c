// Ctrl-C and SIGTERM during a run: the archive loop notices and stops, so
// the staging folder is removed as on any other failure instead of being
// left behind beside the tree.
#pragma once

namespace mkpatch {

void catch_interrupts();
bool interrupted();

}  // namespace mkpatch
