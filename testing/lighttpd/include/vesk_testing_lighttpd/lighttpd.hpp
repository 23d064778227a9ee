// A real web server for integration tests: a throwaway certificate authority with server and
// client certificates made by the openssl command, and lighttpd started in the foreground on a
// free loopback port with a configuration written for the test, stopped by its process id.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_testing::lighttpd {

// True when the lighttpd and openssl programs can be found (tests skip without them).
bool available();

// A fresh private folder under the temporary folder (mkdtemp); the caller removes it.
std::expected<std::filesystem::path, std::string> make_folder();

// The files of a throwaway certificate authority, a server certificate for 127.0.0.1 and
// localhost signed by it, and a client certificate signed by it, also as PKCS#12 protected by
// a random passphrase. Every file is PEM except the PKCS#12 one.
struct Certificates {
  std::filesystem::path ca_certificate;
  std::filesystem::path ca_key;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
  std::filesystem::path client_certificate;
  std::filesystem::path client_key;
  std::filesystem::path client_pkcs12;
  std::string client_passphrase;
};

// Makes the certificates in `folder`; the error is the failing command's output.
std::expected<Certificates, std::string> make_certificates(const std::filesystem::path& folder);

// The whole file; the error names the file.
std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path);

struct Options {
  std::filesystem::path document_root;
  // Serve HTTPS with these certificates' server certificate.
  std::optional<Certificates> tls;
  // With `tls`: refuse clients without a certificate signed by the test authority.
  bool require_client_certificate = false;
  // Extra modules to load ("mod_webdav", "mod_auth", "mod_authn_file" …).
  std::vector<std::string> modules;
  // Lines appended to the configuration as written.
  std::vector<std::string> config_lines;
  // 0 takes a free port; another port is taken again (address reuse on), so that a test can
  // start a server where one it stopped was.
  std::uint16_t port = 0;
};

class Server {
 public:
  // Writes "lighttpd.conf" into `folder`, checks it, and starts lighttpd on a loopback port
  // that is already listening when this returns. The error is lighttpd's own output.
  static std::expected<Server, std::string> start(const Options& options,
                                                  const std::filesystem::path& folder);

  Server(Server&& other) noexcept;
  Server& operator=(Server&&) = delete;
  // Stops the server (SIGTERM to its process id) and waits for it.
  ~Server();

  std::uint16_t port() const { return port_; }
  // The server's process id.
  int pid() const { return pid_; }
  // "http://127.0.0.1:{port}/…" or "https://…", `path` without its leading slashes.
  std::string url(std::string_view path) const;
  // The file lighttpd writes its errors to.
  const std::filesystem::path& error_log() const { return error_log_; }

 private:
  Server(int pid, std::uint16_t port, bool tls, std::filesystem::path error_log)
      : pid_(pid), port_(port), tls_(tls), error_log_(std::move(error_log)) {}
  int pid_ = -1;
  std::uint16_t port_ = 0;
  bool tls_ = false;
  std::filesystem::path error_log_;
};

}  // namespace vesk_testing::lighttpd
