// A real Apache httpd for integration tests: started in the foreground as one process on a free
// loopback port with a configuration written for the test, stopped by its process id. With
// `webdav`, the document root is served by mod_dav and mod_dav_fs as Debian installs them (no
// FileETag setting, so the entity tag of a file changed within the last second is weak). With
// `tls`, it serves HTTPS (mod_ssl), speaking the protocols it is given (HTTP/2 through
// mod_http2).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk_testing::apache {

// True when the apache2 program and the WebDAV modules can be found (tests skip without them).
bool available();
// True when mod_ssl and mod_http2 can be found as well.
bool tls_available();

// A fresh private folder for one server (mkdtemp); the caller removes it. When the tests run
// as root it is made in /tmp, because Apache serves as an unprivileged user that must reach it.
std::expected<std::filesystem::path, std::string> make_folder();

struct Options {
  std::filesystem::path document_root;
  // Serve the document root with WebDAV (mod_dav, mod_dav_fs, a lock database in the folder).
  bool webdav = true;
  // Extra modules by name ("auth_basic", "authn_file", "authz_user" …).
  std::vector<std::string> modules;
  // Lines inside the document root's <Directory> section, as written.
  std::vector<std::string> directory_lines;
  // Lines appended to the configuration as written.
  std::vector<std::string> config_lines;
  // Serve HTTPS with this certificate and key (PEM files), offering `protocols` by ALPN in
  // Apache's names ("h2", "http/1.1"; HTTP/1.1 alone when empty).
  struct Tls {
    std::filesystem::path certificate;
    std::filesystem::path key;
  };
  std::optional<Tls> tls;
  std::vector<std::string> protocols;
  // The access log's line format (Apache's LogFormat), by default "%m %U %>s".
  std::string log_format = "%m %U %>s";
};

// The Digest variant: Options that ask every request for Digest sign-in (AuthType Digest with
// mod_auth_digest, AuthDigestProvider file, `users_file` as AuthUserFile, Require valid-user)
// in `realm`, with `nonce_lifetime_seconds` as AuthDigestNonceLifetime (Apache's own 300 when
// none). Apache offers MD5 with qop "auth"; it calls a nonce older than its lifetime stale.
Options digest(Options options, const std::filesystem::path& users_file, std::string_view realm,
               std::optional<int> nonce_lifetime_seconds = std::nullopt);
// Writes `file` in htdigest's format, one "user:realm:MD5(user:realm:password)" line per
// (user, password); the error names the file.
std::expected<void, std::string> write_digest_users(
    const std::filesystem::path& file, std::string_view realm,
    const std::vector<std::pair<std::string, std::string>>& users);

class Server {
 public:
  // Writes "httpd.conf" into `folder` (made by make_folder), checks it, and starts Apache on a
  // free loopback port that is listening when this returns. When running as root, `folder` is
  // handed to the unprivileged user Apache serves as. The error is Apache's own output.
  static std::expected<Server, std::string> start(const Options& options,
                                                  const std::filesystem::path& folder);

  Server(Server&& other) noexcept;
  Server& operator=(Server&&) = delete;
  // Stops the server (SIGTERM to its process id) and waits for it.
  ~Server();

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}/…" (https with TLS), `path` without its leading slashes.
  std::string url(std::string_view path) const;
  const std::filesystem::path& error_log() const { return error_log_; }
  // One line per request answered, in the log format: by default method, path and status
  // ("PUT /dav/x 204").
  const std::filesystem::path& access_log() const { return access_log_; }
  // The lines of the access log written so far.
  std::vector<std::string> requests() const;

 private:
  Server(int pid, std::uint16_t port, bool tls, std::filesystem::path error_log,
         std::filesystem::path access_log)
      : pid_(pid),
        port_(port),
        tls_(tls),
        error_log_(std::move(error_log)),
        access_log_(std::move(access_log)) {}
  int pid_ = -1;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::filesystem::path error_log_;
  std::filesystem::path access_log_;
};

}  // namespace vesk_testing::apache
