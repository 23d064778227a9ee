// Real tarnwick programs whose data folders live on cloned disks: an ext4 image made with mkfs,
// loop-mounted, and copied whole once the first planner quit, so that the clone's planner file
// has the same machine, inode and extended attributes and opens under the same device id. They
// synchronise through Apache's mod_dav over HTTPS, each on an X server of its own, typing
// through XTest: the clone that typed less and synchronised first keeps its value beside the
// other's; three and ten characters typed while the automatic syncs run are both kept; and with
// two servers and a third, ordinary planner, a value one clone brought to the first server only
// survives the third planner typing over the other clone's value, which reached the second
// server only, and carrying that over to the first; and with one server whose planner folder is
// deleted after it took one clone's value, the other clone filling it again and an ordinary
// planner typing over that, the first value stays, also where the folder is put back from a
// copy made before the edits instead. Each server sits behind a gate the test opens
// and closes, so that a sync reaches one server and not the other. The first loss the README
// names is played on real planners too, as it happens with one server that lost what it held,
// with a backup restored with its attributes instead of a clone, and with a value a third planner
// typed over the other clone's: everything else is kept and the planners end alike.
//
// Loop mounts need root and the kernel's loop devices: elsewhere the tests skip, saying so.
#include "../program/tarnwick_driver.hpp"
#include "../program/tarnwick_window.hpp"
#include "../sync/stop_server.hpp"
#include "syncing_planner.hpp"

#include <vesk_script_testing/driver.hpp>
#include <vesk_script_testing/steps.hpp>
#include <vesk_testing_apache/apache.hpp>
#include <vesk_testing_lighttpd/lighttpd.hpp>

#include <X11/keysym.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vesk_testing/skips.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using tarnwick_testing::Fields;
using tarnwick_testing::TempFolder;
using tarnwick_testing::toolbar;
using tarnwick_testing::type_keys;
using vesk_script_testing::input;
using vesk_script_testing::navigate;
using vesk_script_testing::text_is;
using vesk_script_testing::waiting_for;
using vesk_script_testing::with_id;

constexpr std::string_view kPassword = "Vt4-disk-Only-Secret-51k";

// Runs the shell command; its output (both streams) and whether it succeeded.
std::pair<bool, std::string> run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return {false, "popen failed"};
  char buffer[512];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  const int status = ::pclose(pipe);
  return {status == 0, out};
}

std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// An ext4 image loop-mounted on a folder of its own; unmounted when dropped.
class Disk {
 public:
  // A fresh image of `megabytes` in `folder`, mounted; the error says why it could not be.
  static std::expected<Disk, std::string> make(const fs::path& folder, std::string_view name,
                                               int megabytes) {
    Disk disk(folder / (std::string(name) + ".img"), folder / std::string(name));
    std::error_code error;
    fs::create_directories(disk.mount_, error);
    if (error) return std::unexpected("cannot make " + disk.mount_.string());
    {
      std::ofstream image(disk.image_, std::ios::binary);
      image.seekp(static_cast<std::streamoff>(megabytes) * 1024 * 1024 - 1);
      image.put('\0');
    }
    const auto made = run("mkfs.ext4 -q -F " + quoted(disk.image_));
    if (!made.first) return std::unexpected("mkfs.ext4 failed: " + made.second);
    if (auto mounted = disk.mount(); !mounted) return std::unexpected(mounted.error());
    return disk;
  }

  Disk(Disk&& other) noexcept
      : image_(std::move(other.image_)),
        mount_(std::move(other.mount_)),
        mounted_(std::exchange(other.mounted_, false)) {}
  Disk& operator=(Disk&&) = delete;
  ~Disk() { unmount(); }

  const fs::path& root() const { return mount_; }

  // A copy of the whole disk (unmounted for the copy, as a disk is cloned), mounted on a
  // folder of its own beside this one.
  std::expected<Disk, std::string> clone(std::string_view name) {
    unmount();
    Disk copy(image_.parent_path() / (std::string(name) + ".img"),
              image_.parent_path() / std::string(name));
    std::error_code error;
    fs::create_directories(copy.mount_, error);
    fs::copy_file(image_, copy.image_, fs::copy_options::overwrite_existing, error);
    if (error) return std::unexpected("cannot copy the image: " + error.message());
    if (auto mounted = mount(); !mounted) return std::unexpected(mounted.error());
    if (auto mounted = copy.mount(); !mounted) return std::unexpected(mounted.error());
    return copy;
  }

 private:
  Disk(fs::path image, fs::path mount) : image_(std::move(image)), mount_(std::move(mount)) {}

  std::expected<void, std::string> mount() {
    const auto mounted = run("mount -o loop " + quoted(image_) + " " + quoted(mount_));
    if (!mounted.first) return std::unexpected("mount refused: " + mounted.second);
    mounted_ = true;
    return {};
  }
  void unmount() {
    if (!mounted_) return;
    if (!run("umount " + quoted(mount_)).first) (void)run("umount -l " + quoted(mount_));
    mounted_ = false;
  }

  fs::path image_;
  fs::path mount_;
  bool mounted_ = false;
};

// A loopback port that passes connections on to a server's port while open, and cuts every
// connection (and refuses new ones by closing them at once) while closed.
class Gate {
 public:
  explicit Gate(std::uint16_t backend) : backend_(backend) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  ~Gate() {
    stop_ = true;
    cut();
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& pump : pumps_) pump.join();
    if (listener_ >= 0) ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  void open(bool open) {
    open_ = open;
    if (!open) cut();
  }

 private:
  void cut() {
    std::lock_guard lock(mutex_);
    for (const int socket : live_) ::shutdown(socket, SHUT_RDWR);
  }

  void accept_all() {
    while (!stop_) {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 100) <= 0) continue;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      if (!open_) {
        ::close(client);
        continue;
      }
      const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(backend_);
      if (server < 0 ||
          ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(client);
        if (server >= 0) ::close(server);
        continue;
      }
      std::lock_guard lock(mutex_);
      live_.push_back(client);
      live_.push_back(server);
      pumps_.emplace_back([this, client, server] { pump(client, server); });
    }
  }

  void pump(int client, int server) {
    char buffer[16384];
    pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool done = false;
    while (!done && !stop_) {
      if (::poll(both, 2, 100) <= 0) continue;
      for (int side = 0; side < 2 && !done; ++side) {
        if ((both[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t read = ::recv(both[side].fd, buffer, sizeof(buffer), 0);
        if (read <= 0) {
          done = true;
          break;
        }
        for (ssize_t sent = 0; sent < read;) {
          const ssize_t wrote = ::send(both[1 - side].fd, buffer + sent,
                                       static_cast<std::size_t>(read - sent), MSG_NOSIGNAL);
          if (wrote <= 0) {
            done = true;
            break;
          }
          sent += wrote;
        }
      }
    }
    std::lock_guard lock(mutex_);
    std::erase(live_, client);
    std::erase(live_, server);
    ::close(client);
    ::close(server);
  }

  std::uint16_t backend_ = 0;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> open_{true};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> live_;
  std::vector<std::thread> pumps_;
  std::thread acceptor_;
};

// One Apache mod_dav server over HTTPS behind a gate.
struct DavServer {
  fs::path folder;
  std::optional<vesk_testing::apache::Server> apache;
  std::unique_ptr<Gate> gate;
  std::string url;
};

// Copies the keyring items of one application id to another, as a cloned machine carries its
// keyring: each planner runs under an id of its own (one process per id on a session bus), and
// the planner keeps its app passwords under its id.
void copy_keyring(const std::string& from, const std::string& to) {
  static const SecretSchema schema = {"dev.vesk.Keychain",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"protection", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  GError* error = nullptr;
  GList* found = secret_password_search_sync(
      &schema,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error, "service", from.c_str(), nullptr);
  ASSERT_EQ(error, nullptr) << error->message;
  int copied = 0;
  for (GList* each = found; each != nullptr; each = each->next) {
    auto* item = static_cast<SecretRetrievable*>(each->data);
    GHashTable* attributes = secret_retrievable_get_attributes(item);
    SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error);
    ASSERT_EQ(error, nullptr) << error->message;
    g_hash_table_replace(attributes, g_strdup("service"), g_strdup(to.c_str()));
    ASSERT_TRUE(secret_password_storev_sync(&schema, attributes, SECRET_COLLECTION_DEFAULT,
                                            "planner app password", secret_value_get_text(value),
                                            nullptr, &error))
        << error->message;
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    ++copied;
  }
  g_list_free_full(found, g_object_unref);
  EXPECT_GT(copied, 0) << "no keyring item of " << from;
}

// A single text column of every row the query gives on the planner file.
std::vector<std::string> column(const fs::path& database, const std::string& query) {
  std::vector<std::string> values;
  for (auto& row : tarnwick_testing::text_rows(database, query)) {
    values.push_back(std::move(row[0]));
  }
  return values;
}

// One planner under automation, its data folder where `data` says.
class Planner : public tarnwick_testing::SyncingPlanner {
 public:
  Planner(const std::string& display, const fs::path& home, const fs::path& data,
          const fs::path& authority, const std::string& app_id)
      : SyncingPlanner(tarnwick_testing::tarnwick_launch(
                           display, home,
                           {"VESK_APP_ID=" + app_id, "VESK_DATA_DIR=" + data.string(),
                            "TARNWICK_EXTRA_AUTHORITIES=" + authority.string()}),
                       display, data) {}

  fs::path database() const { return folder() / "tarnwick-v1.sqlite"; }

  void connect(const std::string& url) { SyncingPlanner::connect(url, std::string(kPassword)); }

  // Waits (two minutes at most: automatic syncs run every five seconds while there are changes
  // and every minute besides) for the title's versions to be `values`, in byte order.
  bool shows_versions(const std::vector<std::string>& values) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < until) {
      open_first_in_inbox();
      bool all = true;
      for (std::size_t n = 0; n < values.size() && all; ++n) {
        all = vesk_script_testing::ok(
            send(text_is(fmt::format("version_text:title.{}", n), values[n])));
      }
      if (all && vesk_script_testing::ok(send(with_id(
                     "assert_missing", fmt::format("version_text:title.{}", values.size()))))) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ADD_FAILURE() << folder() << " never showed the versions "
                  << fmt::format("{}", fmt::join(values, ", "));
    return false;
  }
};

class ClonedDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "run through scripts/with-keyring";
    VESK_NEEDS_INSTALLED(::geteuid() == 0) << "loop-mounting a disk image needs root";
    VESK_NEEDS_INSTALLED(vesk_testing::apache::available() && vesk_testing::lighttpd::available())
        << "apache2, its WebDAV modules or openssl is not installed";
    ASSERT_FALSE(home_.path().empty());
    auto disk = Disk::make(home_.path(), "disk-a", 32);
    VESK_NEEDS_INSTALLED(disk) << "no loop-mounted disk image here: " << disk.error();
    disk_a_.emplace(std::move(*disk));
    ASSERT_FALSE(x_a_.display().empty()) << "Xvfb did not start";
    ASSERT_FALSE(x_b_.display().empty()) << "Xvfb did not start";
  }

  void TearDown() override {
    for (DavServer& server : servers_) {
      server.gate.reset();
      veskapp::sync::testing::stop_server(server.apache, server.folder);
    }
  }

  // Starts another Apache mod_dav server over HTTPS (all share one authority) behind a gate.
  void add_server() {
    DavServer server;
    auto folder = vesk_testing::apache::make_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error();
    server.folder = *folder;
    fs::create_directories(server.folder / "root" / "dav");
    if (authority_.empty()) {
      auto certificates = vesk_testing::lighttpd::make_certificates(home_.path());
      ASSERT_TRUE(certificates.has_value()) << certificates.error();
      authority_ = certificates->ca_certificate;
      certificate_ = certificates->server_certificate;
      key_ = certificates->server_key;
    }
    auto started = vesk_testing::apache::Server::start(
        {.document_root = server.folder / "root",
         .modules = {"ssl", "socache_shmcb"},
         .config_lines = {"SSLEngine on", "SSLCertificateFile \"" + certificate_.string() + "\"",
                          "SSLCertificateKeyFile \"" + key_.string() + "\""}},
        server.folder);
    ASSERT_TRUE(started.has_value()) << started.error();
    server.apache.emplace(std::move(*started));
    server.gate = std::make_unique<Gate>(server.apache->port());
    ASSERT_NE(server.gate->port(), 0);
    server.url = "https://127.0.0.1:" + std::to_string(server.gate->port()) + "/dav/";
    servers_.push_back(std::move(server));
  }

  // Planner A, on the first disk, connects every server, makes the task "Buy milk", synchronises
  // it and quits; then the disk is cloned for B.
  void make_task_and_clone_the_disk() {
    {
      Planner a(x_a_.display(), home_.path() / "a", disk_a_->root() / "planner", authority_,
                "app.tarnwick.DiskA");
      ASSERT_TRUE(a.connected()) << "planner A never answered on its automation socket";
      for (const DavServer& server : servers_) a.connect(server.url);
      a.new_task("Buy milk");
      a.sync_now();
      a.stop();
    }
    auto clone = disk_a_->clone("disk-b");
    ASSERT_TRUE(clone.has_value()) << clone.error();
    disk_b_.emplace(std::move(*clone));
    copy_keyring("app.tarnwick.DiskA", "app.tarnwick.DiskB");
  }

  Planner planner_a() {
    return Planner(x_a_.display(), home_.path() / "a", disk_a_->root() / "planner", authority_,
                   "app.tarnwick.DiskA");
  }
  Planner planner_b() {
    return Planner(x_b_.display(), home_.path() / "b", disk_b_->root() / "planner", authority_,
                   "app.tarnwick.DiskB");
  }

  // Both clones' files name the same device id (the clone is one as far as the planner can
  // tell), until a sync shows them apart.
  void same_device(const Planner& a, const Planner& b) {
    const auto actor_a = column(a.database(), "SELECT actor FROM planner_device");
    ASSERT_EQ(actor_a.size(), 1u);
    EXPECT_EQ(column(b.database(), "SELECT actor FROM planner_device"), actor_a)
        << "the cloned disk's planner took an id of its own";
  }

  // The clones name the same device, and each ends its first sync and shows the task made
  // before the disk was copied.
  void both_show_the_task(Planner& a, Planner& b) {
    same_device(a, b);
    for (Planner* planner : {&a, &b}) {
      planner->launched();
      planner->open_first_in_inbox();
      EXPECT_TRUE(planner->eventually(text_is("item_title", "Buy milk")));
    }
  }

  // A planner with a data folder of its own, named `name`, on A's X server.
  Planner planner_of(const std::string& name) {
    return Planner(x_a_.display(), home_.path() / name, home_.path() / (name + "-data"),
                   authority_, "app.tarnwick.Disk" + name);
  }

  // Launches the planner, waits for its sync at launch to end with `status`, and stops it.
  void sync_at_launch(Planner planner, const std::string& status = "Up to date") {
    EXPECT_TRUE(planner.connected()) << planner.folder();
    planner.launched(status);
    planner.stop();
  }

  // Launches the planner, waits for its sync at launch, types the keys at the end of the task's
  // title, waits for `title`, synchronises with `status` and stops.
  void type_and_sync(Planner planner, const std::vector<KeySym>& keys, const std::string& title,
                     const std::string& status = "Up to date") {
    ASSERT_TRUE(planner.connected()) << planner.folder();
    planner.launched(status);
    planner.open_first_in_inbox();
    planner.type_at_end_of_title(keys);
    EXPECT_TRUE(planner.eventually(text_is("item_title", title)));
    planner.sync_now(status);
    planner.stop();
  }

  void refilled_after_a_loss(bool snapshot);

  // The status of a sync that cannot reach the server.
  std::string unavailable(std::size_t server) const {
    return servers_[server].url +
           " — The server is unavailable. Local changes are saved and sync will retry.";
  }

  // After the story of a value whose file went before it met the other file's (the first loss
  // the README names that no device can tell): the planner files alike, every value but that
  // one kept (`kept`), and whether that one was lost, told and recorded, not asserted: the
  // README says it can be.
  void end_alike(const std::vector<fs::path>& databases, const std::vector<std::string>& kept,
                 const std::string& named) {
    const auto rows = column(databases.front(), "SELECT json FROM planner_document");
    ASSERT_EQ(rows.size(), 1u) << databases.front();
    for (const fs::path& database : databases) {
      EXPECT_EQ(column(database, "SELECT json FROM planner_document"), rows) << database;
    }
    for (const std::string& value : kept) {
      EXPECT_NE(rows[0].find("\"" + value + "\""), std::string::npos) << value << ": " << rows[0];
    }
    const bool lost = rows[0].find("\"" + named + "\"") == std::string::npos;
    RecordProperty("named_loss", lost ? "lost" : "kept");
    std::printf("\"%s\" %s\n", named.c_str(),
                lost ? "was lost, as the README's first named loss says it can be"
                     : "was kept");
  }

  TempFolder home_{"tarnwick-disks"};
  std::optional<Disk> disk_a_;
  std::optional<Disk> disk_b_;
  vesk_script_testing::XServer x_a_{"1280x900x24"};
  vesk_script_testing::XServer x_b_{"1280x900x24"};
  std::vector<DavServer> servers_;
  fs::path authority_;
  fs::path certificate_;
  fs::path key_;
};

const std::vector<KeySym> kThree{XK_a, XK_b, XK_c};
const std::vector<KeySym> kTen{XK_0, XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8, XK_9};

TEST_F(ClonedDisks, TheCloneThatTypedLessAndSyncedFirstKeepsItsValue) {
  add_server();
  make_task_and_clone_the_disk();
  if (HasFatalFailure()) return;
  Planner a = planner_a();
  Planner b = planner_b();
  ASSERT_TRUE(a.connected() && b.connected());
  both_show_the_task(a, b);
  a.type_at_end_of_title(kThree);
  EXPECT_TRUE(a.eventually(text_is("item_title", "Buy milkabc")));
  a.sync_now();
  b.type_at_end_of_title(kTen);
  EXPECT_TRUE(b.eventually(text_is("item_title", "Buy milk0123456789")));
  b.sync_now();
  a.sync_now();
  b.sync_now();
  for (Planner* planner : {&a, &b}) {
    EXPECT_TRUE(planner->shows_versions({"Buy milk0123456789", "Buy milkabc"}));
  }
  a.picture("cloned-disk-typed-less-a");
  b.picture("cloned-disk-typed-less-b");
  a.stop();
  b.stop();
  EXPECT_EQ(column(a.database(), "SELECT json FROM planner_document"),
            column(b.database(), "SELECT json FROM planner_document"));
}

TEST_F(ClonedDisks, ThreeAndTenCharactersTypedWhileTheAutomaticSyncsRunAreBothKept) {
  add_server();
  make_task_and_clone_the_disk();
  if (HasFatalFailure()) return;
  Planner a = planner_a();
  Planner b = planner_b();
  ASSERT_TRUE(a.connected() && b.connected());
  both_show_the_task(a, b);
  // No sync pressed: each planner's own loop synchronises a few seconds after its typing.
  a.type_at_end_of_title(kThree);
  b.type_at_end_of_title(kTen);
  for (Planner* planner : {&a, &b}) {
    EXPECT_TRUE(planner->shows_versions({"Buy milk0123456789", "Buy milkabc"}));
  }
  a.stop();
  b.stop();
}

// Clones A and B, and C with a data folder of its own; two servers. A types "x" and its sync
// reaches the first server only; B types "y" and reaches the second only; C takes "y" from the
// second, types "z" over it and reaches the first. Then everyone synchronises with both: "x",
// which C never saw, is kept everywhere beside "z".
TEST_F(ClonedDisks, AThirdPlannerTypingOverOneClonesValueLeavesTheOtherClonesValue) {
  add_server();
  add_server();
  make_task_and_clone_the_disk();
  if (HasFatalFailure()) return;
  Gate& first = *servers_[0].gate;
  Gate& second = *servers_[1].gate;
  const std::string unavailable =
      " — The server is unavailable. Local changes are saved and sync will retry.";
  fs::path database_c;
  {
    Planner c(x_a_.display(), home_.path() / "c", home_.path() / "c-data", authority_,
              "app.tarnwick.DiskC");
    ASSERT_TRUE(c.connected());
    for (const DavServer& server : servers_) c.connect(server.url);
    c.open_first_in_inbox();
    EXPECT_TRUE(c.eventually(text_is("item_title", "Buy milk")));
    database_c = c.database();
    c.stop();
  }
  {
    second.open(false);
    Planner a = planner_a();
    ASSERT_TRUE(a.connected());
    a.launched(servers_[1].url + unavailable);
    a.open_first_in_inbox();
    a.type_at_end_of_title({XK_x});
    EXPECT_TRUE(a.eventually(text_is("item_title", "Buy milkx")));
    a.sync_now(servers_[1].url + unavailable);
    a.stop();
  }
  {
    first.open(false);
    second.open(true);
    Planner b = planner_b();
    ASSERT_TRUE(b.connected());
    b.launched(servers_[0].url + unavailable);
    b.open_first_in_inbox();
    b.type_at_end_of_title({XK_y});
    EXPECT_TRUE(b.eventually(text_is("item_title", "Buy milky")));
    b.sync_now(servers_[0].url + unavailable);
    b.stop();
  }
  {
    Planner c(x_a_.display(), home_.path() / "c", home_.path() / "c-data", authority_,
              "app.tarnwick.DiskC");
    ASSERT_TRUE(c.connected());
    c.launched(servers_[0].url + unavailable);
    c.open_first_in_inbox();
    EXPECT_TRUE(c.eventually(text_is("item_title", "Buy milky")));
    c.type_at_end_of_title({XK_z});
    EXPECT_TRUE(c.eventually(text_is("item_title", "Buy milkyz")));
    first.open(true);
    second.open(false);
    c.sync_now(servers_[1].url + unavailable);
    c.stop();
  }
  second.open(true);
  // Both gates open from now on; each planner's sync at launch reaches both servers.
  for (int round = 0; round < 2; ++round) {
    {
      Planner a = planner_a();
      ASSERT_TRUE(a.connected());
      a.launched();
      a.sync_now();
      a.stop();
    }
    {
      Planner b = planner_b();
      ASSERT_TRUE(b.connected());
      b.launched();
      b.sync_now();
      b.stop();
    }
    {
      Planner c(x_a_.display(), home_.path() / "c", home_.path() / "c-data", authority_,
                "app.tarnwick.DiskC");
      ASSERT_TRUE(c.connected());
      c.launched();
      c.sync_now();
      if (round == 1) {
        // "Buy milkx" first in byte order, whether "Buy milky" (typed over by C) came back.
        c.open_first_in_inbox();
        EXPECT_TRUE(c.eventually(text_is("version_text:title.0", "Buy milkx")));
        c.picture("cloned-disk-third-planner-c");
      }
      c.stop();
    }
  }
  Planner a = planner_a();
  ASSERT_TRUE(a.connected());
  a.launched();
  const auto rows = column(database_c, "SELECT json FROM planner_document");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("\"Buy milkx\""), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("\"Buy milkyz\""), std::string::npos) << rows[0];
  EXPECT_EQ(column(a.database(), "SELECT json FROM planner_document"), rows);
  a.stop();
  Planner b = planner_b();
  ASSERT_TRUE(b.connected());
  b.launched();
  b.stop();
  EXPECT_EQ(column(b.database(), "SELECT json FROM planner_document"), rows);
  // No two of the three write under one id any more.
  const auto id_a = column(a.database(), "SELECT actor FROM planner_device");
  const auto id_b = column(b.database(), "SELECT actor FROM planner_device");
  EXPECT_NE(id_a, id_b);
}

// One server; A makes the task, and its disk is cloned for C; Z is a planner with a data folder
// of its own. Offline, A types "x" and C "y"; A syncs, so the server holds "x"; the planner's
// folder on the server is deleted, or (`snapshot`) put back from a copy made with `cp -a` before
// the edits, markers and items included; C syncs and fills the server again with "y", Z types
// "z" over it and syncs, then A syncs, and everyone syncs twice more. A learns that the server
// lost what it held (its shard folder is not the one it saw there, or its write mark lacks A's
// line), so "x", which no planner typed over, stays everywhere beside "z", and A and C write
// under ids of their own.
void ClonedDisks::refilled_after_a_loss(bool snapshot) {
  add_server();
  make_task_and_clone_the_disk();
  if (HasFatalFailure()) return;
  Gate& gate = *servers_[0].gate;
  const std::string unavailable =
      servers_[0].url + " — The server is unavailable. Local changes are saved and sync will retry.";
  const auto planner_z = [&] {
    return Planner(x_b_.display(), home_.path() / "z", home_.path() / "z-data", authority_,
                   "app.tarnwick.DiskZ");
  };
  const auto sync_once = [&](Planner planner) {
    EXPECT_TRUE(planner.connected());
    planner.launched();
    planner.sync_now();
    planner.stop();
  };
  fs::path database_z;
  {
    Planner z = planner_z();
    ASSERT_TRUE(z.connected());
    z.connect(servers_[0].url);
    z.open_first_in_inbox();
    EXPECT_TRUE(z.eventually(text_is("item_title", "Buy milk")));
    database_z = z.database();
    z.stop();
  }
  const fs::path folder = servers_[0].folder / "root" / "dav" / "tarnwick-v1";
  const fs::path backup = servers_[0].folder / "tarnwick-v1.backup";
  if (snapshot) {
    const auto copied = run("cp -a " + quoted(folder) + " " + quoted(backup));
    ASSERT_TRUE(copied.first) << copied.second;
  }
  gate.open(false);
  for (const auto& [clone, key, title] :
       {std::tuple{'a', XK_x, "Buy milkx"}, std::tuple{'c', XK_y, "Buy milky"}}) {
    Planner planner = clone == 'a' ? planner_a() : planner_b();
    ASSERT_TRUE(planner.connected());
    planner.launched(unavailable);
    planner.open_first_in_inbox();
    planner.type_at_end_of_title({static_cast<KeySym>(key)});
    EXPECT_TRUE(planner.eventually(text_is("item_title", title)));
    planner.sync_now(unavailable);
    planner.stop();
  }
  gate.open(true);
  sync_once(planner_a());
  ASSERT_TRUE(fs::exists(folder / column(disk_a_->root() / "planner" / "tarnwick-v1.sqlite",
                                         "SELECT substr(id,1,1) FROM planner_document")[0]));
  fs::remove_all(folder);
  if (snapshot) {
    const auto copied = run("cp -a " + quoted(backup) + " " + quoted(folder));
    ASSERT_TRUE(copied.first) << copied.second;
  }
  sync_once(planner_b());
  {
    Planner z = planner_z();
    ASSERT_TRUE(z.connected());
    z.launched();
    z.open_first_in_inbox();
    EXPECT_TRUE(z.eventually(text_is("item_title", "Buy milky")));
    z.type_at_end_of_title({XK_z});
    EXPECT_TRUE(z.eventually(text_is("item_title", "Buy milkyz")));
    z.sync_now();
    z.stop();
  }
  sync_once(planner_a());
  for (int round = 0; round < 2; ++round) {
    sync_once(planner_a());
    sync_once(planner_b());
    sync_once(planner_z());
  }
  {
    Planner z = planner_z();
    ASSERT_TRUE(z.connected());
    z.launched();
    // "Buy milkx" first in byte order, whether "Buy milky" (typed over by Z) came back or not.
    z.open_first_in_inbox();
    EXPECT_TRUE(z.eventually(text_is("version_text:title.0", "Buy milkx")));
    z.picture(snapshot ? "cloned-disk-server-put-back-z" : "cloned-disk-refilled-server-z");
    z.stop();
  }
  const auto rows = column(database_z, "SELECT json FROM planner_document");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NE(rows[0].find("\"Buy milkx\""), std::string::npos) << rows[0];
  EXPECT_NE(rows[0].find("\"Buy milkyz\""), std::string::npos) << rows[0];
  const fs::path database_a = disk_a_->root() / "planner" / "tarnwick-v1.sqlite";
  const fs::path database_c = disk_b_->root() / "planner" / "tarnwick-v1.sqlite";
  EXPECT_EQ(column(database_a, "SELECT json FROM planner_document"), rows);
  EXPECT_EQ(column(database_c, "SELECT json FROM planner_document"), rows);
  EXPECT_NE(column(database_a, "SELECT actor FROM planner_device"),
            column(database_c, "SELECT actor FROM planner_device"))
      << "the clones still write under one id";
}

TEST_F(ClonedDisks, AServerFilledAgainAfterItLostItsFolderLosesNoValueItHeld) {
  refilled_after_a_loss(false);
}

TEST_F(ClonedDisks, AServerPutBackFromACopyMadeBeforeTheEditsLosesNoValueItHeld) {
  refilled_after_a_loss(true);
}

// The first loss the README names, with one server: a server that lost what it held counts as
// one the value never reached. Clones A and B; C with a data folder of its own. A types "x" and
// synchronises, and C takes it; B, offline, types "yy" past x's counter; the server loses its
// planner folder; B fills it again; A's disk is thrown away; C brings "x" together with the
// server's "yy" and takes it as written over: no planner left can tell "yy" was not made over it.
TEST_F(ClonedDisks, AValueWhoseFileWentBeforeItMetTheOtherClonesWithOneServerThatLostWhatItHeld) {
  add_server();
  make_task_and_clone_the_disk();
  if (HasFatalFailure()) return;
  Gate& gate = *servers_[0].gate;
  {
    Planner c = planner_of("C");
    ASSERT_TRUE(c.connected());
    c.connect(servers_[0].url);
    c.open_first_in_inbox();
    EXPECT_TRUE(c.eventually(text_is("item_title", "Buy milk")));
    c.stop();
  }
  type_and_sync(planner_a(), {XK_x}, "Buy milkx");
  {
    Planner c = planner_of("C");
    ASSERT_TRUE(c.connected());
    c.launched();
    c.open_first_in_inbox();
    EXPECT_TRUE(c.eventually(text_is("item_title", "Buy milkx")));
    c.stop();
  }
  gate.open(false);
  type_and_sync(planner_b(), {XK_y, XK_y}, "Buy milkyy", unavailable(0));
  fs::remove_all(servers_[0].folder / "root" / "dav" / "tarnwick-v1");
  gate.open(true);
  sync_at_launch(planner_b());
  fs::remove_all(disk_a_->root() / "planner");
  for (int round = 0; round < 2; ++round) {
    sync_at_launch(planner_of("C"));
    sync_at_launch(planner_b());
  }
  end_alike({home_.path() / "C-data" / "tarnwick-v1.sqlite",
             disk_b_->root() / "planner" / "tarnwick-v1.sqlite"},
            {"Buy milkyy"}, "Buy milkx");
}

// The same without a clone: a backup of A's file restored with its attributes (as cp
// --preserve=all does) keeps A's id. Two servers; C with a data folder of its own. A types "x"
// and reaches the first server only; A's backup comes back in its place and types "yy", reaching
// the second only; C takes "x" from the first and "yy" from the second and takes "x" as written
// over.
TEST_F(ClonedDisks, AValueWhoseFileWentBeforeItMetTheOtherWithABackupRestoredWithItsAttributes) {
  add_server();
  add_server();
  const fs::path data = disk_a_->root() / "planner";
  {
    Planner a = planner_a();
    ASSERT_TRUE(a.connected());
    for (const DavServer& server : servers_) a.connect(server.url);
    a.new_task("Buy milk");
    a.sync_now();
    a.stop();
  }
  {
    Planner c = planner_of("C");
    ASSERT_TRUE(c.connected());
    for (const DavServer& server : servers_) c.connect(server.url);
    c.open_first_in_inbox();
    EXPECT_TRUE(c.eventually(text_is("item_title", "Buy milk")));
    c.stop();
  }
  const fs::path backup = home_.path() / "backup";
  fs::create_directories(backup);
  const auto copied = run("cp --preserve=all " + quoted(data / "tarnwick-v1.sqlite") + " " +
                          quoted(backup / "tarnwick-v1.sqlite"));
  ASSERT_TRUE(copied.first) << copied.second;
  const auto actor = column(data / "tarnwick-v1.sqlite", "SELECT actor FROM planner_device");
  Gate& first = *servers_[0].gate;
  Gate& second = *servers_[1].gate;
  second.open(false);
  type_and_sync(planner_a(), {XK_x}, "Buy milkx", unavailable(1));
  for (const char* suffix : {"-wal", "-shm"}) fs::remove(data / (std::string("tarnwick-v1.sqlite") + suffix));
  const auto restored = run("cp --preserve=all " + quoted(backup / "tarnwick-v1.sqlite") + " " +
                            quoted(data / "tarnwick-v1.sqlite"));
  ASSERT_TRUE(restored.first) << restored.second;
  first.open(false);
  second.open(true);
  {
    Planner a = planner_a();
    ASSERT_TRUE(a.connected());
    a.launched(unavailable(0));
    EXPECT_EQ(column(a.database(), "SELECT actor FROM planner_device"), actor)
        << "the restored backup took an id of its own";
    a.open_first_in_inbox();
    EXPECT_TRUE(a.eventually(text_is("item_title", "Buy milk")));
    a.type_at_end_of_title({XK_y, XK_y});
    EXPECT_TRUE(a.eventually(text_is("item_title", "Buy milkyy")));
    a.sync_now(unavailable(0));
    a.stop();
  }
  first.open(true);
  for (int round = 0; round < 2; ++round) {
    sync_at_launch(planner_of("C"));
    sync_at_launch(planner_a());
  }
  end_alike({home_.path() / "C-data" / "tarnwick-v1.sqlite", data / "tarnwick-v1.sqlite"},
            {"Buy milkyy"}, "Buy milkx");
}

// The same where the value carried past is one a third planner typed over the other clone's.
// Clones A and B, D with a data folder of its own; two servers. A types "x" and reaches the first
// server only; B types "yy" and reaches the second only; D takes "yy" there and types "z" over
// it; A's disk is thrown away; D brings "x" together with its "yyz" and takes "x" as written over.
TEST_F(ClonedDisks, AValueWhoseFileWentBeforeItMetAValueTypedOverTheOtherClones) {
  add_server();
  add_server();
  make_task_and_clone_the_disk();
  if (HasFatalFailure()) return;
  Gate& first = *servers_[0].gate;
  Gate& second = *servers_[1].gate;
  {
    Planner d = planner_of("D");
    ASSERT_TRUE(d.connected());
    for (const DavServer& server : servers_) d.connect(server.url);
    d.open_first_in_inbox();
    EXPECT_TRUE(d.eventually(text_is("item_title", "Buy milk")));
    d.stop();
  }
  second.open(false);
  type_and_sync(planner_a(), {XK_x}, "Buy milkx", unavailable(1));
  first.open(false);
  second.open(true);
  type_and_sync(planner_b(), {XK_y, XK_y}, "Buy milkyy", unavailable(0));
  {
    Planner d = planner_of("D");
    ASSERT_TRUE(d.connected());
    d.launched(unavailable(0));
    d.open_first_in_inbox();
    EXPECT_TRUE(d.eventually(text_is("item_title", "Buy milkyy")));
    d.type_at_end_of_title({XK_z});
    EXPECT_TRUE(d.eventually(text_is("item_title", "Buy milkyyz")));
    d.sync_now(unavailable(0));
    d.stop();
  }
  fs::remove_all(disk_a_->root() / "planner");
  first.open(true);
  for (int round = 0; round < 2; ++round) {
    sync_at_launch(planner_of("D"));
    sync_at_launch(planner_b());
  }
  end_alike({home_.path() / "D-data" / "tarnwick-v1.sqlite",
             disk_b_->root() / "planner" / "tarnwick-v1.sqlite"},
            {"Buy milkyyz"}, "Buy milkx");
}

}  // namespace
