// The curl + find + awk + unzip script of the update run benchmark.
#include "bench/update_run/script.h"

#include <sys/stat.h>

#include <fstream>

#include "bench/update_run/children.h"

namespace update_bench {
namespace {

// Shell text kept as a raw string, so backslashes such as \003 reach find and awk as written; the
// function below copies it unchanged to disk. Each run builds local.lst, compares it with the
// server's list and leaves per-folder work files that the curl and unzip steps read. awk must get
// local.lst first, since NR == FNR marks the lines that fill size and time; the downloaded lists
// already lie in the folder, so it is not empty even for an empty game. An archive field
// "./data/map/a.dat.zip" gives folder "data/map" and zips entry "a.dat.zip".
constexpr const char* kScript = R"SCRIPT(#!/bin/sh
# update.sh GAME VERSION_URL JOBS [all]
set -eu
cd "$1"
vurl=$2
jobs=$3
mode=${4:-folders}
rm -f fetch.*.curl zips.* folders local.lst
curl -sSf -o version "${vurl}version" -o dellist "${vurl}dellist"
patch=$(sed -n 's/^patch=//p' version | head -n 1)
list=$(sed -n 's/^filelist=//p' version)
curl -sSf -o "$list.zip" "$patch/$list.zip"
unzip -qqo "$list.zip"
# The local files as the list names them: path, size, time in patch time to the minute.
TZ=Asia/Seoul find . -type f -printf '%p\003%s\003%TY%Tm%Td%TH%TM\n' > local.lst
# List lines: name, time, size, archive size, archive. Per folder K of the
# files to fetch: "K FOLDER" in folders, the curl configuration fetch.K.curl
# and the archives' names in zips.K.
awk -F '\003' -v patch="$patch" '
  NR == FNR { size[$1] = $2; time[$1] = $3; next }
  !($1 in size) || size[$1] != $3 || time[$1] != substr($2, 1, 12) {
    a = substr($5, 3)
    d = a
    if (sub(/\/[^\/]*$/, "", d) == 0) d = "."
    if (!(d in number)) { number[d] = ++n; print n, d > "folders" }
    k = number[d]
    printf "url = \"%s/%s\"\noutput = \"%s\"\n", patch, a, a > ("fetch." k ".curl")
    b = a
    sub(/^.*\//, "", b)
    print b > ("zips." k)
  }' local.lst "$list"
top=$(pwd)
if [ -s folders ] && [ "$mode" = all ]; then
  cat fetch.*.curl > fetch.all.curl
  if [ "$jobs" -gt 1 ]; then
    curl -sSf --create-dirs --parallel --parallel-max "$jobs" -K fetch.all.curl
  else
    curl -sSf --create-dirs -K fetch.all.curl
  fi
  cut -d ' ' -f 2- folders |
    xargs -P "$jobs" -I {} sh -c 'cd "$1" && unzip -qqo "*.zip" && rm -f -- *.zip' sh {}
elif [ -s folders ]; then
  exec 3< folders
  while read -r k d <&3; do
    if [ "$jobs" -gt 1 ]; then
      curl -sSf --create-dirs --parallel --parallel-max "$jobs" -K "fetch.$k.curl"
      (cd "$d" && xargs -P "$jobs" -n 1 unzip -qqo < "$top/zips.$k" && xargs rm -f -- < "$top/zips.$k")
    else
      curl -sSf --create-dirs -K "fetch.$k.curl"
      (cd "$d" && unzip -qqo "*.zip" && rm -f -- *.zip)
    fi
  done
  exec 3<&-
fi
rm -f version dellist "$list" "$list.zip" local.lst fetch.*.curl zips.* folders
)SCRIPT";

}  // namespace

// FOLDER must exist, as only the file is created; an earlier update.sh there is overwritten.
std::string WriteUpdateScript(const std::string& folder) {
  const std::string path = folder + "/update.sh";
  std::ofstream out(path);
  out << kScript;
  // Closing flushes the buffered text, so a late write error such as a full disk shows in the
  // stream state tested next.
  out.close();
  // One test covers a failed open, write or close, and chmod runs only after all three succeeded.
  if (!out || ::chmod(path.c_str(), 0755) != 0) throw Failed{"cannot write " + path};
  return path;
}

}  // namespace update_bench
