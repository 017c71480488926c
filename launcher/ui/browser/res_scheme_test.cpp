// The res scheme's answers, on the real embedded resources, without WebKit.
#include "launcher/ui/browser/res_scheme.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

#include "launcher/res/resources.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace launcher::browser {
namespace {

// The bytes of a resource by its exact name, to compare answers with.
std::span<const std::uint8_t> Resource(std::string_view name) { return launcher::res::Find("HTML", name); }

// The launcher's pages, as the launcher hands them to the browser.
class ResSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override { SetPageResources(&launcher::res::FindPage); }
};

TEST_F(ResSchemeTest, AnswersEmbeddedResourcesByLastComponentAndRefusesEverythingElse) {
  struct Case {
    const char* path;
    const char* resource;  // nullptr: unknown
    const char* mime_type;
  };
  const Case cases[] = {
      {"/opt/game/launcher/D3DINITERR.HTM", "D3DINITERR.HTM", "text/html"},
      {"/opt/game/launcher/d3dIniterr.htm", "D3DINITERR.HTM", "text/html"},
      {"/opt/game/launcher/SplashBG.gif", "SPLASHBG.GIF", "image/gif"},
      {"/opt/game/launcher/%4EOTICEERR%2EHTM", "NOTICEERR.HTM", "text/html"},
      {"/opt/My%20Game/launcher/TAHOMA.TTF", "TAHOMA.TTF", "font/ttf"},
      {"/opt/game/launcher/TAHOMABD.TTF", "TAHOMABD.TTF", "font/ttf"},
      {"NOTICEERR.HTM", "NOTICEERR.HTM", "text/html"},
      // Unknown names and kinds.
      {"/opt/game/launcher/NOSUCH.HTM", nullptr, nullptr},
      {"/opt/game/launcher/D3DINITERR.HTM.exe", nullptr, nullptr},
      {"/opt/game/launcher/D3DINITERR", nullptr, nullptr},
      {"/opt/game/launcher/", nullptr, nullptr},
      {"", nullptr, nullptr},
      // A separator or a parent hidden in an escape, a NUL, bad escapes.
      {"/opt/game/launcher/..%2FD3DINITERR.HTM", nullptr, nullptr},
      {"/opt/game/launcher/%2E%2E%2Fetc%2Fpasswd.htm", nullptr, nullptr},
      {"/opt/game/launcher/..%5CD3DINITERR.HTM", nullptr, nullptr},
      {"/opt/game/launcher/..D3DINITERR.HTM", nullptr, nullptr},
      {"/opt/game/launcher/D3DINITERR.HTM%00.gif", nullptr, nullptr},
      {"/opt/game/launcher/D3DINITERR.HTM%0", nullptr, nullptr},
      {"/opt/game/launcher/D3DINITERR.HTM%zz", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::optional<ResAnswer> answer = AnswerResPath(c.path);
    if (c.resource == nullptr) {
      EXPECT_FALSE(answer.has_value());
      continue;
    }
    ASSERT_TRUE(answer.has_value());
    EXPECT_STREQ(answer->mime_type, c.mime_type);
    EXPECT_EQ(answer->data.data(), Resource(c.resource).data());
    EXPECT_EQ(answer->data.size(), Resource(c.resource).size());
  }

  // A name of the right shape but over-long is unknown before it is looked up.
  int lookups = 0;
  static int* counter = nullptr;
  counter = &lookups;
  const ResourceLookup counting = [](std::string_view name) {
    ++*counter;
    return launcher::res::Find("HTML", name);
  };
  EXPECT_FALSE(AnswerResPath("/x/" + std::string(kMaxResNameLength - 4, 'A') + ".HTM", counting).has_value());
  EXPECT_EQ(lookups, 1);
  EXPECT_FALSE(AnswerResPath("/x/" + std::string(kMaxResNameLength, 'A') + ".HTM", counting).has_value());
  EXPECT_EQ(lookups, 1);
}

TEST_F(ResSchemeTest, NeverServesAFileOfTheDisk) {
  // Files beside the program and elsewhere, with names of the served kinds.
  test_support::TempDir dir("res_scheme_test");
  test_support::WriteFile(dir / "notice.htm", "<html>on disk</html>");
  test_support::WriteFile(dir / "SPLASHBG.GIF", "GIF89a on disk");
  for (const std::string& path : {dir / "notice.htm", dir / "NOTICE.HTM", std::string("/etc/passwd.htm")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(AnswerResPath(path).has_value());
  }
  // A name that is also a resource is the resource, never the file.
  const std::optional<ResAnswer> picture = AnswerResPath(dir / "SPLASHBG.GIF");
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->data.data(), Resource("SPLASHBG.GIF").data());
}

TEST_F(ResSchemeTest, AddressesOfProgramsInAnyFolderLeadToTheirResource) {
  for (const char* program : {"/opt/game/launcher", "/home/p/My Game/launcher.dmy", "/games/#1/50%/launcher",
                              "/games/what?/launcher", "/home/p/\xEA\xB2\x8C\xEC\x9E\x84/launcher"}) {
    SCOPED_TRACE(program);
    const std::string url = ResUrlFor(program, "D3DINITERR.HTM");
    EXPECT_TRUE(url.starts_with("res:///")) << url;
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED, nullptr);
    ASSERT_NE(uri, nullptr) << url;
    EXPECT_STREQ(g_uri_get_scheme(uri), "res");
    EXPECT_EQ(g_uri_get_query(uri), nullptr);
    EXPECT_EQ(g_uri_get_fragment(uri), nullptr);
    // The whole path decodes back to the program and the name.
    gchar* decoded = g_uri_unescape_string(g_uri_get_path(uri), nullptr);
    EXPECT_EQ(std::string(decoded), std::string(program) + "/D3DINITERR.HTM");
    g_free(decoded);
    const std::optional<ResAnswer> answer = AnswerResPath(g_uri_get_path(uri));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->data.data(), Resource("D3DINITERR.HTM").data());
    g_uri_unref(uri);
  }
  EXPECT_EQ(ResUrlFor("/opt/game/launcher", "D3DINITERR.HTM"), "res:///opt/game/launcher/D3DINITERR.HTM");
}

}  // namespace
}  // namespace launcher::browser
