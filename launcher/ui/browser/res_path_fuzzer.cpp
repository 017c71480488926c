// Fuzzes the answer to a res request: whatever its path, it is one of the
// embedded pages, pictures and fonts, with the type of that resource's name,
// or nothing. And the address ResUrlFor makes for a program in any folder is
// a URI whose path decodes back to that folder and leads to its resource.
//
// Input: the request path; its components (split at "/" and NUL bytes) are
// also the components of the program's path.
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/res/resources.h"
#include "launcher/ui/browser/res_scheme.h"

namespace {

using launcher::browser::AnswerResPath;
using launcher::browser::FindPageResource;
using launcher::browser::ResAnswer;

struct Embedded {
  const char* name;
  const char* mime_type;
};

constexpr Embedded kEmbedded[] = {
    {"D3DINITERR.HTM", "text/html"}, {"NOTICEERR.HTM", "text/html"}, {"SPLASHBG.GIF", "image/gif"},
    {"TAHOMA.TTF", "font/ttf"},      {"TAHOMABD.TTF", "font/ttf"},
};

// The embedded resource ANSWER holds; aborts when it is none of them.
const Embedded& EmbeddedOf(const ResAnswer& answer) {
  for (const Embedded& embedded : kEmbedded) {
    const auto data = FindPageResource(embedded.name);
    if (data.empty()) std::abort();
    if (answer.data.data() == data.data() && answer.data.size() == data.size()) return embedded;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  launcher::browser::SetPageResources(&launcher::res::FindPage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  if (const std::optional<ResAnswer> answer = AnswerResPath(path)) {
    if (answer->mime_type == nullptr || std::strcmp(answer->mime_type, EmbeddedOf(*answer).mime_type) != 0) {
      std::abort();
    }
  }

  // A program's path is canonical: no empty, "." or ".." component.
  std::string program;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find_first_of(std::string_view("/\0", 2), start), path.size());
    const std::string_view component = path.substr(start, end - start);
    start = end + 1;
    if (!component.empty() && component != "." && component != "..") program.append("/").append(component);
  }
  const std::string url = launcher::browser::ResUrlFor(program, "NOTICEERR.HTM");
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr || std::strcmp(g_uri_get_scheme(uri), "res") != 0 || g_uri_get_query(uri) != nullptr ||
      g_uri_get_fragment(uri) != nullptr) {
    std::abort();
  }
  gchar* decoded = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
  if (decoded == nullptr || program + "/NOTICEERR.HTM" != decoded) std::abort();
  g_free(decoded);
  const std::optional<ResAnswer> page = AnswerResPath(g_uri_get_path(uri));
  if (!page || std::strcmp(EmbeddedOf(*page).name, "NOTICEERR.HTM") != 0) std::abort();
  g_uri_unref(uri);
  return 0;
}
