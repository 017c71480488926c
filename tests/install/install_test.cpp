// `cmake --install` of this build into temporary folders: each component lays
// out exactly its files, and the desktop entries start the programs of the
// game folder from that folder. And a player's build of the tree: without the
// tests, it needs neither GoogleTest nor Google Benchmark.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scoped_env/scoped_env.h"
#include "tests/support/temp_dir/temp_dir.h"
#include "tests/update_runs/patch_site.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ReadFile;
using test_support::RunProgram;

const std::vector<std::string> kGameFiles = {"Setup.exe", "launcher"};
const std::vector<std::string> kDesktopFiles = {
    "applications/quorvanel-launcher.desktop",           "applications/quorvanel-settings.desktop",
    "icons/hicolor/128x128/apps/quorvanel-launcher.png", "icons/hicolor/128x128/apps/quorvanel-settings.png",
    "icons/hicolor/256x256/apps/quorvanel-launcher.png", "icons/hicolor/256x256/apps/quorvanel-settings.png",
    "icons/hicolor/32x32/apps/quorvanel-settings.png",   "icons/hicolor/48x48/apps/quorvanel-launcher.png",
    "icons/hicolor/48x48/apps/quorvanel-settings.png",   "icons/hicolor/64x64/apps/quorvanel-launcher.png"};

// The files below FOLDER, relative and sorted; none when it does not exist.
std::vector<std::string> FilesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_directory()) files.push_back(fs::relative(it->path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// cmake --install of the build into PREFIX, with the desktop entries below
// DATA (as XDG_DATA_HOME); COMPONENT empty: the default install.
ProgramResult Install(const fs::path& prefix, const fs::path& data, const std::string& component = "") {
  test_support::ScopedEnv data_home("XDG_DATA_HOME", data.string());
  std::vector<std::string> argv = {QUORVANEL_CMAKE, "--install", QUORVANEL_BUILD_DIR, "--prefix",
                                   prefix.string()};
  if (!component.empty()) argv.insert(argv.end(), {"--component", component});
  return RunProgram(argv);
}

// KEY's value in the desktop entry TEXT ("" when missing).
std::string EntryValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

bool IsExecutable(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0;
}

TEST(Install, EachComponentLaysOutExactlyItsFiles) {
  const test_support::TempDir root("qv-install");
  struct Case {
    std::string component;
    std::vector<std::string> prefix_files;
    std::vector<std::string> data_files;
  };
  const std::vector<Case> cases = {
      {"", kGameFiles, kDesktopFiles},  // what a player installs: the game folder only
      {"game", kGameFiles, kDesktopFiles},
      {"operator", {"bin/quorvanel-mkpatch"}, {}},
      {"tools", {"bin/quorvanel-patch", "bin/quorvanel-reg"}, {}},
  };
  for (const Case& c : cases) {
    const std::string name = c.component.empty() ? "default" : c.component;
    const fs::path prefix = root / ("prefix " + name), data = root / ("data " + name);
    SCOPED_TRACE(name);
    const ProgramResult installed = Install(prefix, data, c.component);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    EXPECT_EQ(FilesBelow(prefix), c.prefix_files);
    EXPECT_EQ(FilesBelow(data), c.data_files);
    for (const std::string& file : c.prefix_files) EXPECT_TRUE(IsExecutable(prefix / file)) << file;
  }
}

TEST(Install, DesktopEntriesStartTheProgramsOfTheGameFolder) {
  const test_support::TempDir root("qv-install");
  const fs::path game = root / "Quorvanel game", data = root / "data";
  const ProgramResult installed = Install(game, data);
  ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
  const fs::path built = fs::path(QUORVANEL_BUILD_DIR) / "bin";
  EXPECT_EQ(ReadFile(game / "launcher"), ReadFile(built / "launcher"));
  EXPECT_EQ(ReadFile(game / "Setup.exe"), ReadFile(built / "quorvanel_settings"));

  const std::map<std::string, std::string> programs = {{"quorvanel-launcher", "launcher"},
                                                       {"quorvanel-settings", "Setup.exe"}};
  for (const auto& [name, program] : programs) {
    SCOPED_TRACE(name);
    const fs::path entry = data / "applications" / (name + ".desktop");
    const std::string text = ReadFile(entry);
    EXPECT_EQ(EntryValue(text, "Exec"), "\"" + (game / program).string() + "\"");
    EXPECT_EQ(EntryValue(text, "Path"), game.string());
    EXPECT_EQ(EntryValue(text, "Icon"), name);
    // The windows' class (X11) and app id (Wayland), so the dock groups them under the entry.
    EXPECT_EQ(EntryValue(text, "StartupWMClass"), name);
    const ProgramResult valid = RunProgram({"/usr/bin/desktop-file-validate", entry.string()});
    EXPECT_EQ(valid.status, 0) << valid.out << valid.err;
  }
  // Each icon is a PNG of its folder's size (the IHDR's width and height, big-endian).
  for (const std::string& file : kDesktopFiles) {
    if (file.rfind("icons/", 0) != 0) continue;
    SCOPED_TRACE(file);
    const std::string png = ReadFile(data / file);
    ASSERT_GE(png.size(), 24u);
    auto at = [&](std::size_t i) {
      return std::to_string(
          (static_cast<unsigned char>(png[i]) << 24 | static_cast<unsigned char>(png[i + 1]) << 16 |
           static_cast<unsigned char>(png[i + 2]) << 8 | static_cast<unsigned char>(png[i + 3])));
    };
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_NE(file.find("/" + at(16) + "x" + at(20) + "/"), std::string::npos);
  }
  // The launcher's entry starts it: asked for help, it answers and starts nothing.
  const ProgramResult help = RunProgram({(game / "launcher").string(), "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: launcher", 0), 0u) << help.out;
  EXPECT_EQ(FilesBelow(game), kGameFiles);
}

// The tools run where no desktop is installed: none of them needs a library
// of the window system.
TEST(Install, TheToolsNeedNoWindowLibrary) {
  const std::regex window_library(
      R"re(^lib(gtk|gdk|cairo|pango|atk|webkit|javascriptcore|X11|xcb)[-_.0-9])re");
  const std::regex needed_line(R"re(\(NEEDED\)\s+Shared library: \[([^\]]+)\])re");
  for (const char* tool : {"quorvanel-patch", "quorvanel-mkpatch", "quorvanel-reg"}) {
    SCOPED_TRACE(tool);
    const ProgramResult dynamic =
        RunProgram({"/usr/bin/readelf", "-d", (fs::path(QUORVANEL_BUILD_DIR) / "bin" / tool).string()});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    std::vector<std::string> needed;
    for (auto it = std::sregex_iterator(dynamic.out.begin(), dynamic.out.end(), needed_line);
         it != std::sregex_iterator(); ++it) {
      needed.push_back((*it)[1]);
    }
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << dynamic.out;
    for (const std::string& library : needed)
      EXPECT_FALSE(std::regex_search(library, window_library)) << library;
  }
}

// A player configures the tree with -DBUILD_TESTING=OFF: that must succeed
// where GoogleTest and Google Benchmark cannot be found, and leave the game's
// and the tools' programs without a test, probe or fixture to build.
TEST(PlayerBuild, ConfiguresWithoutTheTests) {
  const test_support::TempDir root("qv-player-build");
  const fs::path build = root / "build", graph = root / "targets.dot";
  const ProgramResult configured =
      RunProgram({QUORVANEL_CMAKE, "-S", QUORVANEL_SOURCE_DIR, "-B", build.string(), "-DBUILD_TESTING=OFF",
                  "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
                  "-DQUORVANEL_SETTINGS_FONT=" QUORVANEL_SETTINGS_FONT, "--graphviz=" + graph.string()});
  ASSERT_EQ(configured.status, 0) << configured.out << configured.err;

  // The graph names every target of the build (and the outside libraries).
  std::set<std::string> targets;
  const std::string dot = ReadFile(graph);
  const std::regex label(R"re(label = "([^"]+)")re");
  for (auto it = std::sregex_iterator(dot.begin(), dot.end(), label); it != std::sregex_iterator(); ++it) {
    targets.insert((*it)[1]);
  }
  for (const char* program : {"launcher", "quorvanel_settings", "quorvanel-mkpatch", "quorvanel-patch",
                              "quorvanel-reg"}) {
    EXPECT_TRUE(targets.count(program)) << program;
  }
  for (const std::string& target : targets) {
    EXPECT_EQ(target.find("test"), std::string::npos) << target;
    EXPECT_EQ(target.find("probe"), std::string::npos) << target;
    EXPECT_EQ(target.find("bench"), std::string::npos) << target;
    EXPECT_EQ(target.find("GTest"), std::string::npos) << target;
  }

  // quorvanel-patch links no GTK, not even through a library whose GTK part
  // the linker would leave out.
  std::map<std::string, std::string> names;
  std::multimap<std::string, std::string> links;
  const std::regex node(R"re("(node[0-9]+)" \[ label = "([^"]+)")re");
  const std::regex edge(R"re("(node[0-9]+)" -> "(node[0-9]+)")re");
  for (auto it = std::sregex_iterator(dot.begin(), dot.end(), node); it != std::sregex_iterator(); ++it) {
    names[(*it)[1]] = (*it)[2];
  }
  for (auto it = std::sregex_iterator(dot.begin(), dot.end(), edge); it != std::sregex_iterator(); ++it) {
    links.emplace(names[(*it)[1]], names[(*it)[2]]);
  }
  std::set<std::string> reached;
  std::vector<std::string> pending = {"quorvanel-patch"};
  while (!pending.empty()) {
    const std::string from = pending.back();
    pending.pop_back();
    for (auto [it, end] = links.equal_range(from); it != end; ++it) {
      if (reached.insert(it->second).second) pending.push_back(it->second);
    }
  }
  EXPECT_TRUE(reached.count("launcher_patch"));
  for (const std::string& target : reached) {
    EXPECT_EQ(target.find("GTK"), std::string::npos) << target;
    EXPECT_EQ(target.find("gtk"), std::string::npos) << target;
  }
}

}  // namespace
