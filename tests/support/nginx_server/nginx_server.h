// Debian's nginx serving a folder on 127.0.0.1, for end-to-end tests against
// the kind of static web server operators put their patch trees on.
//
// Implements: NginxServer(root) starts /usr/sbin/nginx (nginx-light, see
// scripts/setup) as a child process in the foreground ("daemon off", one
// process) on a free port of 127.0.0.1, with a configuration of its own in a
// temporary folder that also holds its pid file, logs and temporary folders,
// so nothing of the machine's nginx is read or written. Its http block is
// Debian's (the MIME types of /etc/nginx/mime.types, octet-stream
// otherwise). It serves ROOT as plain files, with the server block's extra
// DIRECTIVES when given (such as "limit_rate 8m;"), or a whole server block
// as an operator puts it into sites-enabled (SiteBlock: its listen directive
// becomes the fixture's address; directives of the http block may precede
// it, such as a caching proxy's proxy_cache_path). As root the process keeps root's rights ("user root"),
// since the temporary folders of tests are private. The destructor ends it. Failures to start throw
// std::runtime_error with nginx's own error text.
//
// Does not implement: TLS, other addresses, whole configurations given by the
// test.
//
//   test_support::NginxServer nginx(site.tree());
//   ... nginx.url("/version/") ...   nginx.AccessLog()
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/support/temp_dir/temp_dir.h"

namespace test_support {

class NginxServer {
 public:
  // A "server { ... }" block with its own root and one listen directive,
  // and directives of the http block before it (such as a proxy_cache_path
  // or a log_format the server block uses).
  struct SiteBlock {
    std::string text;
    std::string http_directives;
  };

  explicit NginxServer(const std::string& root, const std::string& directives = {});
  explicit NginxServer(const SiteBlock& site);
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" + PATH.
  std::string url(const std::string& path = "") const;
  // The request lines served so far, one per line ("GET /version/version").
  std::string AccessLog() const;
  // The access log as nginx wrote it (the default format: status and body
  // bytes follow each request line).
  std::string AccessLogText() const;

 private:
  // SITE_BLOCK, when not empty, replaces the server block of ROOT and DIRECTIVES.
  bool Start(const std::string& root, const std::string& directives, const SiteBlock& site, std::string& why);
  void Stop();

  test_support::TempDir folder_{"qv-nginx"};
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace test_support
