// Certificates made with the openssl command, and lighttpd run in the foreground on a listening
// socket handed over at start (socket activation), so that no port is raced for and no start-up
// needs waiting for.
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

namespace vesk_testing::lighttpd {
namespace {

namespace fs = std::filesystem;

// Returns the first executable match in search order. The result is the folder joined with the
// name, which spawn needs because execve does no PATH search of its own.
std::optional<fs::path> find_program(std::string_view name) {
  std::string search = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  // Server programs often live in the sbin folders, which an ordinary user's PATH may lack. They
  // come last, so a match in PATH wins.
  search += ":/usr/sbin:/sbin:/usr/local/sbin";
  std::stringstream folders(search);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty entry, as between the colons of "/opt/bin::/bin", would otherwise make the
    // candidate a bare name relative to the current folder.
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Everything a child process needs, prepared before the fork so that the child only makes
// calls that are safe after forking a threaded process.
struct Launch {
  // The first argument is both the path to execute and the child's argv[0], so the list must not
  // be empty.
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  // Receives standard output and standard error together; it is opened for appending, so existing
  // text stays.
  fs::path output;
  // Handed to the child as descriptor 3, with LISTEN_FDS and LISTEN_PID set.
  int listener = -1;
};

// Writes the decimal form of `value` at `out` (room for 20 digits), NUL-terminated.
void write_decimal(char* out, unsigned long value) {
  char digits[24];
  int count = 0;
  // Digits come out lowest first, so 4071 is collected as "1704" and the loop below turns it
  // round. Testing after the first pass makes 0 come out as "0" and not as an empty string.
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  out[count] = '\0';
}

// Starts the program and returns its process id without waiting; the caller has to reap it. Only
// failures to open the output or to fork are reported here. A failed execve shows up later as exit
// status 127.
std::expected<int, std::string> spawn(const Launch& launch) {
  // The descriptor closes itself on exec, while the copies dup2 makes as 1 and 2 stay open in the
  // program.
  const int output = ::open(launch.output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (output < 0) return std::unexpected("cannot open " + launch.output.string());
  std::vector<char*> argv;
  for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = launch.environment;
  // The child's process id is unknown until after the fork, so the space is reserved here: 24
  // bytes hold the 20 digits write_decimal may need and the terminator.
  std::string listen_pid = "LISTEN_PID=" + std::string(24, '\0');
  // This has to be added before pointers are taken below, since a growing vector may move its
  // strings and leave envp pointing at freed memory.
  if (launch.listener >= 0) environment.push_back("LISTEN_FDS=1");
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  if (launch.listener >= 0) envp.push_back(listen_pid.data());
  envp.push_back(nullptr);
  // Points just behind the "=", inside the string envp already refers to, so digits written there
  // in the child complete the variable without allocating.
  char* pid_digits = listen_pid.data() + std::strlen("LISTEN_PID=");
  const std::string program = launch.arguments.front();

  const pid_t pid = ::fork();
  if (pid < 0) {
    // Saved first because close may change errno.
    const int code = errno;
    ::close(output);
    return std::unexpected(std::system_category().message(code));
  }
  if (pid == 0) {
    // A signal mask survives both fork and exec. If the calling thread had SIGTERM blocked,
    // lighttpd would inherit that, and the wait in ~Server would not end.
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    const int null_input = ::open("/dev/null", O_RDONLY);
    if (null_input >= 0) ::dup2(null_input, 0);
    ::dup2(output, 1);
    ::dup2(output, 2);
    // Output has already been copied to 1 and 2 by now, so it does no harm if descriptor 3 was the
    // output file and gets replaced here.
    if (launch.listener >= 0) {
      // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
      // cleared by hand. In the other case the copy made as 3 starts without the flag.
      if (launch.listener == 3) {
        ::fcntl(3, F_SETFD, 0);
      } else {
        ::dup2(launch.listener, 3);
      }
      // Exec keeps the process id, so the number written here still matches when the started
      // program compares LISTEN_PID with its own.
      write_decimal(pid_digits, static_cast<unsigned long>(::getpid()));
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(output);
  return pid;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry = *e;
    // If the tests were themselves started by socket activation, these variables would describe
    // their sockets. Dropping them keeps spawn's own pair from appearing twice, and a child
    // without a listener sees none.
    if (entry.starts_with("LISTEN_")) continue;
    out.emplace_back(entry);
  }
  return out;
}

// Runs a program to its end; the error is its output.
std::expected<void, std::string> run(std::vector<std::string> arguments, const fs::path& log) {
  std::error_code ignored;
  // spawn appends, so a log left by an earlier run would end up in this run's error text. A log
  // that does not exist is fine, hence the ignored error.
  fs::remove(log, ignored);
  auto pid = spawn(Launch{std::move(arguments), current_environment(), log, -1});
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  // A signal handler may interrupt the wait before the child has ended, so it is repeated.
  while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::unexpected(read_text(log));
}

std::string quoted(const fs::path& path) {
  return "\"" + path.string() + "\"";
}

std::string random_passphrase() {
  std::random_device device;
  // Two 32-bit values, each padded to eight hex digits, give 16 characters that need no quoting.
  return fmt::format("{:08x}{:08x}", device(), device());
}

}  // namespace

bool available() {
  return find_program("lighttpd").has_value() && find_program("openssl").has_value();
}

std::expected<fs::path, std::string> make_folder() {
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so after success
  // the string holds the real folder name.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vesk-lighttpd-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::system_category().message(errno));
  }
  return fs::path(pattern);
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The folder must already exist. Besides the returned files it keeps the requests, the extension
// files and the log, which all go when the caller removes the folder.
std::expected<Certificates, std::string> make_certificates(const fs::path& folder) {
  auto openssl = find_program("openssl");
  if (!openssl) return std::unexpected("no openssl program");
  const std::string tool = openssl->string();
  Certificates c;
  c.ca_certificate = folder / "ca.pem";
  c.ca_key = folder / "ca.key";
  c.server_certificate = folder / "server.pem";
  c.server_key = folder / "server.key";
  c.client_certificate = folder / "client.pem";
  c.client_key = folder / "client.key";
  c.client_pkcs12 = folder / "client.p12";
  c.client_passphrase = random_passphrase();
  const fs::path log = folder / "openssl.log";
  const fs::path server_extensions = folder / "server.ext";
  const fs::path client_extensions = folder / "client.ext";
  {
    std::ofstream(server_extensions) << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                        "basicConstraints=CA:FALSE\n"
                                        "extendedKeyUsage=serverAuth\n";
    std::ofstream(client_extensions) << "basicConstraints=CA:FALSE\n"
                                        "extendedKeyUsage=clientAuth\n";
  }
  // Each key is created along with its request. "-nodes" leaves it unencrypted, so neither openssl
  // nor lighttpd stops to ask for a passphrase.
  const std::vector<std::string> key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                        "-nodes"};
  // Puts the key options between the subcommand and the rest: {tool, "req"} becomes tool, req,
  // -newkey, ec and so on, followed by the tail.
  auto with_key = [&](std::vector<std::string> head, std::vector<std::string> tail) {
    head.insert(head.end(), key.begin(), key.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // The order matters: the authority comes first because it signs both requests, each request
  // precedes its signing, and the PKCS#12 bundle needs the finished client certificate and key.
  const std::vector<std::vector<std::string>> steps = {
      with_key({tool, "req", "-x509"},
               {"-keyout", c.ca_key, "-out", c.ca_certificate, "-days", "2", "-subj",
                "/CN=Vesk Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign"}),
      with_key({tool, "req"},
               {"-keyout", c.server_key, "-out", folder / "server.csr", "-subj", "/CN=127.0.0.1"}),
      {tool, "x509", "-req", "-in", folder / "server.csr", "-CA", c.ca_certificate, "-CAkey",
       c.ca_key, "-CAcreateserial", "-out", c.server_certificate, "-days", "2", "-extfile",
       server_extensions},
      with_key({tool, "req"}, {"-keyout", c.client_key, "-out", folder / "client.csr", "-subj",
                               "/CN=vesk client"}),
      {tool, "x509", "-req", "-in", folder / "client.csr", "-CA", c.ca_certificate, "-CAkey",
       c.ca_key, "-CAcreateserial", "-out", c.client_certificate, "-days", "2", "-extfile",
       client_extensions},
      {tool, "pkcs12", "-export", "-in", c.client_certificate, "-inkey", c.client_key, "-out",
       c.client_pkcs12, "-passout", "pass:" + c.client_passphrase},
  };
  // Stops at the first failure. The steps share one log, which run clears each time, so the error
  // holds the failing step's output alone.
  for (const auto& step : steps) {
    if (auto done = run(step, log); !done) return std::unexpected(done.error());
  }
  return c;
}

std::expected<Server, std::string> Server::start(const Options& options, const fs::path& folder) {
  auto program = find_program("lighttpd");
  if (!program) return std::unexpected("no lighttpd program");
  // Close-on-exec keeps the socket out of the configuration check and any other program the tests
  // execute; spawn makes the one inheritable copy.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(std::system_category().message(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options.port);
  // Connections of a server stopped a moment ago can linger on its port and make bind fail without
  // address reuse. A port picked by the kernel does not need it.
  if (options.port != 0) {
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  }
  socklen_t length = sizeof address;
  // getsockname overwrites the address with the bound one, so a requested port 0 has become the
  // real number when it is read below.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 128) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const int code = errno;
    ::close(listener);
    return std::unexpected(std::system_category().message(code));
  }
  const std::uint16_t port = ntohs(address.sin_port);
  const fs::path config = folder / "lighttpd.conf";
  const fs::path error_log = folder / "lighttpd-error.log";
  {
    std::ofstream out(config);
    out << "server.document-root = " << quoted(options.document_root) << "\n"
        << "server.bind = \"127.0.0.1\"\n"
        // The handed-over socket's port: lighttpd takes that socket instead of binding one.
        << "server.port = " << port << "\n"
        << "server.systemd-socket-activation = \"enable\"\n"
        << "server.errorlog = " << quoted(error_log) << "\n"
        << "server.pid-file = \"\"\n"
        // Without types lighttpd sends no ETag.
        << "mimetype.assign = (\".txt\" => \"text/plain\", \".html\" => \"text/html\", "
           "\"\" => \"application/octet-stream\")\n";
    // The TLS module goes in front of the requested ones and is added here, so callers need not
    // name it in their options.
    std::vector<std::string> modules = options.modules;
    if (options.tls) modules.insert(modules.begin(), "mod_openssl");
    for (const std::string& module : modules) {
      out << "server.modules += (\"" << module << "\")\n";
    }
    if (options.tls) {
      out << "ssl.engine = \"enable\"\n"
          << "ssl.pemfile = " << quoted(options.tls->server_certificate) << "\n"
          << "ssl.privkey = " << quoted(options.tls->server_key) << "\n";
      // The authority that signed the client certificate is the one to verify against; enforcing
      // makes the handshake fail for a client that presents none.
      if (options.require_client_certificate) {
        out << "ssl.ca-file = " << quoted(options.tls->ca_certificate) << "\n"
            << "ssl.verifyclient.activate = \"enable\"\n"
            << "ssl.verifyclient.enforce = \"enable\"\n";
      }
    }
    // These come last, after the modules are named and the server's own settings are written.
    for (const std::string& line : options.config_lines) out << line << "\n";
    if (!out) {
      ::close(listener);
      return std::unexpected("cannot write " + config.string());
    }
  }
  // start does not wait for the server, so a configuration mistake would otherwise surface only as
  // failing connections. Checking first turns it into an error with lighttpd's message.
  if (auto checked = run({program->string(), "-tt", "-f", config.string()}, folder / "check.log");
      !checked) {
    ::close(listener);
    return std::unexpected(checked.error());
  }

  // "-D" keeps lighttpd in the foreground, so the process id from the fork is the server itself,
  // which the destructor relies on.
  auto pid = spawn(Launch{{program->string(), "-D", "-f", config.string()},
                          current_environment(),
                          folder / "lighttpd-output.log",
                          listener});
  // The child holds its own copy; connections queue on it until lighttpd accepts them.
  ::close(listener);
  if (!pid) return std::unexpected(pid.error());
  return Server(*pid, port, options.tls.has_value(), error_log);
}

// The moved-from object gets process id -1, so its destructor does nothing and the server is
// stopped once, by the new owner.
Server::Server(Server&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      port_(other.port_),
      tls_(other.tls_),
      error_log_(std::move(other.error_log_)) {}

Server::~Server() {
  // Besides skipping moved-from objects, this keeps kill from getting 0 or -1, which address a
  // whole process group or every process it may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // Waiting reaps the child and means the process has ended when the destructor returns, so its
  // folder can be removed or its port taken again.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string Server::url(std::string_view path) const {
  while (path.starts_with('/')) path.remove_prefix(1);
  return fmt::format("{}://127.0.0.1:{}/{}", tls_ ? "https" : "http", port_, path);
}

}  // namespace vesk_testing::lighttpd
