// The "res" URI scheme: the launcher's own pages for its web view.
//
// Implements: the answer to a res request from the page resources
// (SetPageResources: pages, the background picture, the fonts they load),
// chosen by the last path component of the request, percent-decoded and
// matched regardless of letter case, with a MIME type by the name's
// extension; the registration of the scheme on a WebKit web context; the
// address of a resource of a program (ResUrlFor).
// Does not implement: files of the disk (none is ever read), resources of
// other programs (the program path in an address is not looked at), types
// other than pages, pictures and fonts.
//
//   ResUrlFor("/opt/game/launcher", "D3DINITERR.HTM")
//     -> "res:///opt/game/launcher/D3DINITERR.HTM"
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace launcher::browser {

// Longest resource name a request may ask for, in bytes after decoding.
constexpr std::size_t kMaxResNameLength = 64;

// The bytes of the resource NAME (any letter case); empty when there is none.
using ResourceLookup = std::span<const std::uint8_t> (*)(std::string_view name);

// Where the pages' resources come from: the program's embedded "HTML"
// resources in the user's language (the launcher hands its look-up to the
// notice browser module, which carries no resources of its own). Set it
// before the first page is shown or answered.
void SetPageResources(ResourceLookup lookup);

// The page resource NAME through the look-up SetPageResources set; empty
// before it was set.
std::span<const std::uint8_t> FindPageResource(std::string_view name);

struct ResAnswer {
  std::span<const std::uint8_t> data;  // static for the whole run
  const char* mime_type = nullptr;
};

// The answer to a res request whose URI path (still percent-encoded) is
// PATH. Unknown, and so answered with an error: a name that is not a
// resource, an unknown extension, a bad percent escape, a name that decodes
// to a separator, "..", a NUL, or more than kMaxResNameLength bytes.
std::optional<ResAnswer> AnswerResPath(std::string_view path, ResourceLookup lookup = FindPageResource);

// "res://" + PROGRAM (an absolute path) + "/" + NAME, both percent-encoded
// where a URI needs it (blanks, '%', '#', '?' in a folder name).
std::string ResUrlFor(std::string_view program, std::string_view name);

// Serves res requests of CONTEXT through AnswerResPath from now on. The
// scheme is local: only the launcher and res pages themselves load res
// addresses, a page from the network cannot.
void RegisterResScheme(WebKitWebContext* context, ResourceLookup lookup = FindPageResource);

}  // namespace launcher::browser
