// The res scheme on WebKitGTK; see res_scheme.h.
#include "launcher/ui/browser/res_scheme.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <atomic>

namespace launcher::browser {
namespace {

// One served kind of file. The extension is stored without its dot, and the type is a string
// literal, so its pointer can be handed out in a ResAnswer without a copy.
struct MimeType {
  std::string_view extension;
  const char* type;
};

// The kinds of files the pages are made of.
constexpr MimeType kMimeTypes[] = {
    {"htm", "text/html"}, {"html", "text/html"}, {"gif", "image/gif"},  {"ttf", "font/ttf"},
    {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
};

// The value of a hex digit in either case, or -1 for another character, which callers must check
// before combining digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded name, or nullopt for a bad escape, a NUL or a separator, or
// when it would grow beyond the limit.
std::optional<std::string> DecodeName(std::string_view encoded) {
  std::string name;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // Both digits must lie inside the name: "%0" at the end is refused, while a final "%4E" just
      // fits.
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int high = HexDigit(encoded[i + 1]), low = HexDigit(encoded[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // For example "%4E" gives 4 * 16 + 14 = 78, the letter N.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so "%2F" is refused just like a plain slash. Decoding runs once:
    // "%252F" becomes the harmless text "%2F".
    if (c == '\0' || c == '/' || c == '\\') return std::nullopt;
    // Checked before the byte is added, so a name of exactly 64 decoded bytes passes and the 65th
    // ends it.
    if (name.size() == kMaxResNameLength) return std::nullopt;
    name.push_back(c);
  }
  return name;
}

const char* MimeTypeOf(std::string_view name) {
  // The last dot counts, so "D3DINITERR.HTM.exe" is an exe and gets no type.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return nullptr;
  const std::string_view extension = name.substr(dot + 1);
  for (const MimeType& mime : kMimeTypes) {
    // Sizes are compared first because the views are not NUL-terminated and a bare prefix match
    // would confuse "htm" with "html".
    if (extension.size() == mime.extension.size() &&
        g_ascii_strncasecmp(extension.data(), mime.extension.data(), extension.size()) == 0) {
      return mime.type;
    }
  }
  return nullptr;
}

// The program's page resources (SetPageResources); the scheme's look-up.
std::atomic<ResourceLookup> g_page_resources{nullptr};
// Shared by all contexts, so the latest registration decides for each of them. The default asks
// g_page_resources anew on each call, so resources set after registration still count.
ResourceLookup g_lookup = FindPageResource;

void AnswerRequest(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const std::optional<ResAnswer> answer = AnswerResPath(path != nullptr ? path : "", g_lookup);
  if (!answer) {
    // WebKit takes its own copy of the error, so ours is freed here.
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "The launcher has no page %s",
                                webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The bytes are static: the stream needs no copy and frees nothing.
  GInputStream* stream = g_memory_input_stream_new_from_data(
      answer->data.data(), static_cast<gssize>(answer->data.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(answer->data.size()),
                                   answer->mime_type);
  g_object_unref(stream);
}

}  // namespace

void SetPageResources(ResourceLookup lookup) { g_page_resources.store(lookup); }

std::span<const std::uint8_t> FindPageResource(std::string_view name) {
  // Loaded once, so the null check and the call use the same pointer even if another thread
  // replaces it in between.
  const ResourceLookup lookup = g_page_resources.load();
  if (lookup == nullptr) return {};
  return lookup(name);
}

std::optional<ResAnswer> AnswerResPath(std::string_view path, ResourceLookup lookup) {
  // The path is split before decoding, so an escaped slash stays in the last component, where
  // DecodeName refuses it.
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::optional<std::string> name = DecodeName(last);
  // Two adjacent dots anywhere in the name refuse it, even in "..D3DINITERR.HTM".
  if (!name || name->empty() || name->find("..") != std::string::npos) return std::nullopt;
  const char* mime_type = MimeTypeOf(*name);
  if (mime_type == nullptr) return std::nullopt;
  const std::span<const std::uint8_t> data = lookup(*name);
  if (data.empty()) return std::nullopt;
  return ResAnswer{data, mime_type};
}

std::string ResUrlFor(std::string_view program, std::string_view name) {
  // Everything a path may hold stays as it is, except what would end the
  // path or start an escape.
  const std::string whole = std::string(program) + "/" + std::string(name);
  // '%', '#' and '?' are missing from the allowed characters, so "/games/#1/50%" becomes
  // "/games/%231/50%25". FALSE has non-ASCII bytes escaped as well.
  gchar* escaped = g_uri_escape_string(whole.c_str(), "/!$&'()*+,;=:@~", FALSE);
  std::string url = std::string("res://") + escaped;
  g_free(escaped);
  return url;
}

void RegisterResScheme(WebKitWebContext* context, ResourceLookup lookup) {
  // Stored before the registration because AnswerRequest gets no user data and reads the look-up
  // from here.
  g_lookup = lookup;
  webkit_web_context_register_uri_scheme(context, "res", AnswerRequest, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_local(webkit_web_context_get_security_manager(context), "res");
}

}  // namespace launcher::browser
