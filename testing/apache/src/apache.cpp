// Apache httpd run as one foreground process (-X) with a written configuration. Apache binds its
// own port, so the port is chosen free beforehand and the start is tried again on another one
// when Apache finds it taken; it is ready once it has written its pid file, which it does after
// opening its listener.
#include <vesk_testing_apache/apache.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace vesk_testing::apache {
namespace {

namespace fs = std::filesystem;

// The availability checks and the LoadModule lines both build their paths from this folder, so a
// module that was found is the one that gets loaded.
constexpr std::string_view kModules = "/usr/lib/apache2/modules";

// Folders are tried in order and the first executable match wins. The sbin folders are appended
// because the PATH of an ordinary user often lacks them, while apache2 usually lives there. An
// empty PATH entry, which a shell reads as the current folder, is skipped.
std::optional<fs::path> find_program(std::string_view name) {
  std::string search = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  search += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream folders(search);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A file that is missing or cannot be read gives an empty string, not an error. Server::start
// relies on this while it polls for a pid file that does not exist yet.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

fs::path module_file(std::string_view name) {
  return fs::path(kModules) / fmt::format("mod_{}.so", name);
}

// Starts the program with its output in `output`; everything the child needs is prepared
// before the fork, so that the child only makes calls that are safe after forking a threaded
// process.
std::expected<int, std::string> spawn(const std::vector<std::string>& arguments,
                                      const fs::path& output_file) {
  // O_CLOEXEC closes this descriptor in the started program, while the copies dup2 makes as
  // standard output and error stay open. O_APPEND keeps what is already in the file, so a caller
  // wanting only new output removes the file first.
  const int output = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output < 0) return std::unexpected("cannot open " + output_file.string());
  std::vector<char*> argv;
  // The pointers refer to the caller's strings, which outlive the fork. execv does not search
  // PATH, so the first argument must be the full path of the program.
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first because close() may overwrite errno.
    const int code = errno;
    ::close(output);
    return std::unexpected(std::system_category().message(code));
  }
  // If execv fails, the child leaves through _exit with 127, which skips the exit handlers and
  // stream buffers it inherited from the test process. The parent sees this only as an ended
  // child.
  if (pid == 0) {
    // Despite its name the set is empty, so this unblocks every signal. The mask survives execv,
    // and a SIGTERM blocked in the test's thread would otherwise stay blocked in Apache and leave
    // the destructor waiting.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input >= 0) ::dup2(null_input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output);
  return pid;
}

// Waits for the child to end; its exit status, or none if it is still running (with `block`
// false).
std::optional<int> reap(int pid, bool block) {
  // The result is the raw wait status, to be read with WIFEXITED and WEXITSTATUS: an exit with
  // code 1 arrives as 256. A failing waitpid gives -1, which counts as ended but does not pass
  // WIFEXITED.
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, block ? 0 : WNOHANG);
    // A signal interrupted the wait and says nothing about the child, so the call is repeated.
    if (done < 0 && errno == EINTR) continue;
    if (done == 0) return std::nullopt;
    return done < 0 ? -1 : status;
  }
}

// A loopback port nothing listens on at the moment.
std::expected<std::uint16_t, std::string> free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::system_category().message(errno));
  // The zeroed address has port 0, which lets the kernel pick a free port on bind; getsockname
  // then tells which. The socket is closed again so that Apache can bind the port, and in that gap
  // another process may take it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(std::system_category().message(code));
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// The unprivileged user and group Apache serves as when started by root.
struct ServingUser {
  // The names go into the User and Group directives, the numeric ids into chown.
  std::string user;
  std::string group;
  uid_t uid;
  gid_t gid;
};

// Takes the first account whose primary group can also be resolved, since the configuration needs
// both names. The values are copied because the lookup functions reuse their own storage.
std::optional<ServingUser> serving_user() {
  for (const char* name : {"www-data", "nobody"}) {
    if (const passwd* entry = ::getpwnam(name)) {
      const group* g = ::getgrgid(entry->pw_gid);
      if (g == nullptr) continue;
      return ServingUser{name, g->gr_name, entry->pw_uid, entry->pw_gid};
    }
  }
  return std::nullopt;
}

void hand_over(const fs::path& folder, const ServingUser& user) {
  std::error_code error;
  (void)::chown(folder.c_str(), user.uid, user.gid);
  // The iterator does not visit the folder itself, hence the separate chown before it. lchown
  // changes a symbolic link and not its target, so ownership outside the folder stays as it is. If
  // the folder cannot be opened, the loop does not run.
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    (void)::lchown(it->path().c_str(), user.uid, user.gid);
  }
}

// The quotes keep a path with spaces together as one argument of a directive.
std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

}  // namespace

// mpm_event is checked along with WebDAV because Server::start loads it in every configuration.
bool available() {
  return find_program("apache2").has_value() && fs::exists(module_file("dav_fs")) &&
         fs::exists(module_file("mpm_event"));
}

bool tls_available() {
  return available() && fs::exists(module_file("ssl")) && fs::exists(module_file("http2"));
}

std::expected<fs::path, std::string> make_folder() {
  std::string base;
  // For root, TMPDIR is ignored because it may point into a folder the serving user cannot enter.
  if (::geteuid() == 0) {
    base = "/tmp";
  } else {
    const char* tmpdir = std::getenv("TMPDIR");
    base = tmpdir && *tmpdir ? tmpdir : "/tmp";
  }
  // mkdtemp replaces the six X in place, so the string must be writable and holds the real path
  // afterwards. The folder gets mode 0700, which is why root has to hand it over before Apache can
  // serve from it.
  std::string pattern = base + "/vesk-apache-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::system_category().message(errno));
  }
  return fs::path(pattern);
}

// Works on its own copy of the options and appends to it, so modules and lines the caller already
// set stay in front.
Options digest(Options options, const fs::path& users_file, std::string_view realm,
               std::optional<int> nonce_lifetime_seconds) {
  // auth_digest brings AuthType Digest, authn_file the "file" provider and authz_user "Require
  // valid-user". Apache rejects a configuration that uses a directive whose module is not loaded.
  for (const char* module : {"auth_digest", "authn_file", "authz_user"}) {
    options.modules.emplace_back(module);
  }
  // A Location section comes after the Directory one, so its Require replaces the document
  // root's "Require all granted".
  options.config_lines.emplace_back("<Location \"/\">");
  options.config_lines.emplace_back("  AuthType Digest");
  options.config_lines.emplace_back(fmt::format("  AuthName \"{}\"", realm));
  options.config_lines.emplace_back("  AuthDigestProvider file");
  options.config_lines.emplace_back("  AuthUserFile " + quoted(users_file));
  if (nonce_lifetime_seconds) {
    options.config_lines.emplace_back(
        fmt::format("  AuthDigestNonceLifetime {}", *nonce_lifetime_seconds));
  }
  options.config_lines.emplace_back("  Require valid-user");
  options.config_lines.emplace_back("</Location>");
  return options;
}

std::expected<void, std::string> write_digest_users(
    const fs::path& file, std::string_view realm,
    const std::vector<std::pair<std::string, std::string>>& users) {
  std::ofstream out(file, std::ios::trunc);
  for (const auto& [user, password] : users) {
    // The realm is part of the hash, so it must be the same text that digest() puts into AuthName;
    // with another realm no password would match.
    const std::string text = fmt::format("{}:{}:{}", user, realm, password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two digits per byte keep leading zeros, so byte 10 becomes "0a" and the 16 bytes of MD5
    // become 32 digits.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    out << user << ":" << realm << ":" << hex << "\n";
  }
  // A stream that failed to open stays failed and ignores the writes, so this check covers the
  // opening too.
  if (!out) return std::unexpected("cannot write " + file.string());
  return {};
}

// Each attempt picks a port, writes the configuration, lets Apache check it, starts Apache and
// polls for its pid file. Only a taken port leads to another attempt, eight at most; every other
// failure returns at once with the output collected.
std::expected<Server, std::string> Server::start(const Options& options, const fs::path& folder) {
  auto program = find_program("apache2");
  if (!program) return std::unexpected("no apache2 program");
  std::optional<ServingUser> user;
  // The user is set only for root, and its presence later decides whether User and Group are
  // written and the folders change owner.
  if (::geteuid() == 0) {
    user = serving_user();
    if (!user) return std::unexpected("no unprivileged user for Apache to serve as");
  }
  const fs::path config = folder / "httpd.conf";
  const fs::path error_log = folder / "error.log";
  const fs::path access_log = folder / "access.log";
  const fs::path pid_file = folder / "httpd.pid";
  const fs::path runtime = folder / "run";
  std::error_code ignored;
  // Made before the folders are handed over, because the WebDAV lock database lives in it and the
  // serving user must be able to write there.
  fs::create_directories(runtime, ignored);

  std::string last_error;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto port = free_port();
    if (!port) return std::unexpected(port.error());
    {
      // The enclosing block closes the stream, and so flushes the file, before Apache reads it.
      // Truncating drops the previous attempt's configuration with its old port.
      std::ofstream out(config, std::ios::trunc);
      out << "ServerRoot " << quoted(folder) << "\n"
          << "ServerName 127.0.0.1\n"
          << "Listen 127.0.0.1:" << *port << "\n"
          << "PidFile " << quoted(pid_file) << "\n"
          << "DefaultRuntimeDir " << quoted(runtime) << "\n"
          << "ErrorLog " << quoted(error_log) << "\n"
          << "LogLevel warn\n"
          << "LogFormat \"" << options.log_format << "\" requests\n"
          << "CustomLog " << quoted(access_log) << " requests\n";
      if (user) out << "User " << user->user << "\nGroup " << user->group << "\n";
      // Modules load in the order listed. dav has to precede dav_fs, which uses its functions, and
      // authz_core supplies the Require directive used further down.
      std::vector<std::string> modules = {"mpm_event", "authz_core", "authn_core", "mime"};
      if (options.webdav) {
        modules.emplace_back("dav");
        modules.emplace_back("dav_fs");
      }
      if (options.tls) {
        modules.emplace_back("socache_shmcb");
        modules.emplace_back("ssl");
        if (std::find(options.protocols.begin(), options.protocols.end(), "h2") !=
            options.protocols.end()) {
          modules.emplace_back("http2");
        }
      }
      modules.insert(modules.end(), options.modules.begin(), options.modules.end());
      for (const std::string& module : modules) {
        // The name "dav_fs" yields LoadModule dav_fs_module with the file mod_dav_fs.so, so a name
        // in Options::modules is given without prefix or suffix.
        out << "LoadModule " << module << "_module " << quoted(module_file(module)) << "\n";
      }
      out << "TypesConfig /etc/mime.types\n";
      if (options.tls) {
        out << "SSLEngine on\n"
            << "SSLCertificateFile " << quoted(options.tls->certificate) << "\n"
            << "SSLCertificateKeyFile " << quoted(options.tls->key) << "\n"
            << "SSLSessionCache none\n";
        // With "h2" and "http/1.1" the line reads "Protocols h2 http/1.1", in the caller's order
        // of preference; an empty list gives "Protocols http/1.1".
        out << "Protocols";
        if (options.protocols.empty()) out << " http/1.1";
        for (const std::string& protocol : options.protocols) out << " " << protocol;
        out << "\n";
      }
      if (options.webdav) out << "DavLockDB " << quoted(runtime / "DAVLock") << "\n";
      out << "DocumentRoot " << quoted(options.document_root) << "\n"
          << "<Directory " << quoted(options.document_root) << ">\n"
          << "  Require all granted\n";
      if (options.webdav) out << "  Dav On\n";
      for (const std::string& line : options.directory_lines) out << "  " << line << "\n";
      out << "</Directory>\n";
      for (const std::string& line : options.config_lines) out << line << "\n";
      if (!out) return std::unexpected("cannot write " + config.string());
    }
    // Done after the configuration is written and before Apache starts. The document root is
    // handed over separately because it may lie outside the folder.
    if (user) {
      hand_over(folder, *user);
      hand_over(options.document_root, *user);
    }
    // Without this, the polling below could read a file left by an earlier server in the same
    // folder.
    fs::remove(pid_file, ignored);

    const fs::path check_log = folder / "check.log";
    // spawn appends, so an older check would otherwise show up in the error returned below.
    fs::remove(check_log, ignored);
    auto check = spawn({program->string(), "-t", "-f", config.string()}, check_log);
    if (!check) return std::unexpected(check.error());
    const std::optional<int> checked = reap(*check, true);
    // A rejected configuration would be rejected on any port, so this returns and does not try
    // again.
    if (!checked || !WIFEXITED(*checked) || WEXITSTATUS(*checked) != 0) {
      return std::unexpected(read_text(check_log));
    }

    const fs::path output = folder / "apache-output.log";
    // With -X Apache neither detaches nor forks workers, so this pid is the server itself: the one
    // in the pid file and the one to signal later.
    auto pid = spawn({program->string(), "-X", "-f", config.string()}, output);
    if (!pid) return std::unexpected(pid.error());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ready = false;
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // reap has already collected the child here. Remembering that it ended keeps the code below
      // from killing a pid the system may have reused.
      if (reap(*pid, false)) {
        ended = true;
        break;
      }
      // Written once the listener is open.
      std::string written = read_text(pid_file);
      // The pid file ends with a newline, so "4711\n" is trimmed to "4711" before comparing. A
      // file that is still empty or half written does not match, and the polling goes on.
      while (!written.empty() && (written.back() == '\n' || written.back() == '\r')) {
        written.pop_back();
      }
      if (written == std::to_string(*pid)) {
        ready = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // From here the Server owns the process and its destructor stops it.
    if (ready) return Server(*pid, *port, options.tls.has_value(), error_log, access_log);
    if (!ended) {
      ::kill(*pid, SIGKILL);
      // Collects the killed child so that it does not remain as a zombie.
      reap(*pid, true);
      return std::unexpected("Apache did not start in time:\n" + read_text(error_log) +
                             read_text(output));
    }
    last_error = read_text(error_log) + read_text(output);
    // Someone took the port in the meantime: try another.
    if (last_error.find("Address already in use") == std::string::npos) break;
  }
  return std::unexpected(last_error);
}

// The source keeps -1 as its pid, so its destructor does nothing and the process is stopped once,
// by the new owner.
Server::Server(Server&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      tls_(other.tls_),
      error_log_(std::move(other.error_log_)),
      access_log_(std::move(other.access_log_)) {}

Server::~Server() {
  // Besides moved-from objects, this guards the call itself: kill with 0 signals the caller's
  // whole process group, and with -1 every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Blocks until Apache has ended, so the caller can remove the folder afterwards without the
  // server still writing to it.
  reap(pid_, true);
}

std::string Server::url(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}://127.0.0.1:{}/{}", tls_ ? "https" : "http", port_, path);
}

// Reads the log anew on each call, so a later call also sees requests logged since. A log that
// does not exist gives an empty list.
std::vector<std::string> Server::requests() const {
  std::vector<std::string> lines;
  std::stringstream text(read_text(access_log_));
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace vesk_testing::apache
