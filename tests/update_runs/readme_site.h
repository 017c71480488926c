// The nginx server block of the README's operator section, serving a tree of
// the test's own: the end-to-end tests serve trees through exactly the text
// operators copy.
#pragma once

#include <regex>
#include <stdexcept>
#include <string>

#include "tests/support/nginx_server/nginx_server.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace test_support {

inline NginxServer::SiteBlock ReadmeSiteBlock(const std::string& root) {
  const std::string readme = test_support::ReadFile(QUORVANEL_SOURCE_DIR "/README.md");
  const std::string fence = "```nginx\n";
  const std::size_t begin = readme.find(fence);
  const std::size_t end = readme.find("\n```", begin);
  if (begin == std::string::npos || end == std::string::npos)
    throw std::runtime_error("no nginx block in README.md");
  const std::string block = readme.substr(begin + fence.size(), end - begin - fence.size());
  return {std::regex_replace(block, std::regex(R"(root\s+[^;]*;)"), "root " + root + ";"), {}};
}

}  // namespace test_support
