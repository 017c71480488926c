// The end of WebKit's helper processes together with the launcher.
//
// Implements: EndWebProcesses, which kills (SIGKILL) every live child of this
// process whose program is one of WebKit's helpers (the web and network
// processes, "WebKit..." by file name). A web process whose page runs a
// script that never returns does not notice that the launcher has gone and
// would stay for seconds more; nothing of it is worth keeping (its context
// is ephemeral).
// Does not implement: waiting for them (GLib reaps its own children; a
// process that ends right after this leaves them to init), other children
// (the game client, the settings program), grandchildren.
//
//   window.Destroy();  // the web view first, so that WebKit starts no new one
//   EndWebProcesses();
#pragma once

// Kills this process's WebKit helper processes; returns how many.
int EndWebProcesses();
