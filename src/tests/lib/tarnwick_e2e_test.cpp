// The tarnwick program end to end on the GTK back end: the test starts a private X server, runs
// the program on it over a fresh data folder with a random token, and drives it over the loopback
// automation socket as a person would use it: a list made on the organize page, a task with its
// title, notes and a step, search, moving it into the list, completing it and a screenshot of the
// list header; then a restart that finds everything again, new items by the keyboard shortcuts
// and the File menu, and a folder in the database's place that shows Retry until it is removed.
#include <vesk_script/png.hpp>
#include <vesk_script_protocol/json_value.hpp>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Spawns the real program as a child process and checks it from outside, through replies on a
// socket, pictures, X key events and the files it leaves. The fixture holds one temporary home and
// one X server per test, and each Tarnwick built on them starts the program and connects to it.
// Steps are small maps made by the free functions; ok() passes them to send(), which writes one
// JSON line and reads one back. A test checks connected() before its first step, and calls stop()
// before starting a second Tarnwick, because both runs use the same data folder.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using vesk_script_protocol::JsonValue;
using Clock = std::chrono::steady_clock;
using Fields = std::map<std::string, JsonValue>;

// A child process, stopped with SIGTERM (and reaped) when it goes out of scope.
class Child {
 public:
  Child() = default;
  // The pointer arrays borrow the strings of argv and env, which therefore only have to live until
  // the spawn returns, and both end with the null pointer that exec expects. The program is looked
  // up in PATH, so a bare name such as Xvfb works. argv needs at least the program's name.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> vars;
    for (const auto& var : env) vars.push_back(const_cast<char*>(var.c_str()));
    vars.push_back(nullptr);
    // On failure the pid is set to -1, the value that running() and stop() take as no child.
    if (posix_spawnp(&pid_, args[0], actions, nullptr, args.data(), vars.data()) != 0) pid_ = -1;
  }
  // The source gives up its pid, so its destructor signals nothing. Without this the temporary
  // Child that XServer assigns to its member would stop the X server at the end of that statement.
  Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  Child& operator=(Child&& other) noexcept {
    // The child held so far is ended and reaped first; overwriting its pid would leave it running
    // with nobody to wait for it.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    return *this;
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  bool running() {
    if (pid_ <= 0) return false;
    // With WNOHANG the call gives 0 while the child runs and its pid once it has ended, which also
    // reaps it. The pid is then forgotten, since the system may give the number to another process
    // that a later stop() would signal.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  // Asks it to end and waits up to ten seconds before killing it.
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      // A poll on no descriptors is just a sleep of 20 milliseconds between two looks at the
      // child.
      poll(nullptr, 0, 20);
    }
    kill(pid_, SIGKILL);
    // This wait may block, because SIGKILL can't be caught or ignored; it reaps the child so that
    // no zombie stays behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& unset) {
  std::vector<std::string> env;
  // Entries are compared by the name before the equals sign. An inherited HOME=/home/me is dropped
  // when set holds another HOME, and the new one is appended below, so the child never sees two
  // values for it. A name in both lists ends up set.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string var(*entry);
    const std::string name = var.substr(0, var.find('='));
    const bool replaced = std::any_of(set.begin(), set.end(), [&](const std::string& s) {
      return s.substr(0, s.find('=')) == name;
    });
    if (!replaced && std::find(unset.begin(), unset.end(), name) == unset.end()) env.push_back(var);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

// A private X server on a display number it chooses itself.
class XServer {
 public:
  XServer() {
    int pipe_fds[2];
    // Every failure in this constructor shows in the same way: display() stays empty, which the
    // fixture's SetUp checks.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the pipe's write end as descriptor 3, the number passed to -displayfd. Both
    // ends were opened close-on-exec, so the server inherits this copy and not the originals.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, null, 2);
    server_ = Child(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp", "-noreset"},
        environment_with({}, {}), &actions);
    posix_spawn_file_actions_destroy(&actions);
    close(null);
    // The test's own write end has to be closed before reading. Otherwise a server that dies early
    // would never cause an end of file, and the loop below would sit out its whole 30 seconds.
    close(pipe_fds[1]);
    std::string number;
    pollfd wait{pipe_fds[0], POLLIN, 0};
    // The number is read byte by byte up to the newline, so the bytes 9, 9 and newline become the
    // display ":99". The 30 seconds apply to each byte, and an end of file leaves the loop with
    // whatever was read.
    while (poll(&wait, 1, 30000) == 1) {
      char c = 0;
      if (read(pipe_fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(pipe_fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  const std::string& display() const { return display_; }

 private:
  Child server_;
  std::string display_;
};

std::string random_token() {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::array<unsigned char, 32> bytes{};
  EXPECT_EQ(getrandom(bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  std::string token;
  // Each byte picks one of the 62 letters and digits: 200 % 62 is 14, the letter o. The 32
  // characters need no escaping in an environment variable or in JSON.
  for (unsigned char byte : bytes) token += kAlphabet[byte % 62];
  return token;
}

int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The port in the address is still 0, which asks the kernel to choose one. getsockname reads the
  // choice back in network byte order, and closing the socket releases the port for the program to
  // listen on.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::optional<JsonValue> member(const JsonValue& object, std::string_view key) {
  // A value that is no object simply has no members, so the null reply of a failed connection can
  // be passed in without a check. With duplicate names the first one counts.
  if (object.kind() != JsonValue::Kind::Object) return std::nullopt;
  for (const auto& [name, value] : object.members()) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::string member_text(const JsonValue& object, std::string_view key) {
  const auto found = member(object, key);
  return found && found->kind() == JsonValue::Kind::String ? std::string(found->as_string())
                                                           : std::string();
}

// The program under automation over a data folder, and the driver's connection to it.
class Tarnwick {
 public:
  Tarnwick(const std::string& display, const fs::path& home)
      : token_(random_token()), port_(free_port()) {
    // token_ and port_ are declared before child_, so both have their values by the time they are
    // used here. HOME and the XDG folders all point into the temporary home, which keeps the run
    // away from the data of the person running the tests.
    const std::vector<std::string> set{"DISPLAY=" + display,
                                       "GDK_BACKEND=x11",
                                       "GSK_RENDERER=cairo",
                                       "GDK_DEBUG=gl-disable",
                                       "GTK_A11Y=test",
                                       "NO_AT_BRIDGE=1",
                                       "HOME=" + home.string(),
                                       "XDG_DATA_HOME=" + (home / "data").string(),
                                       "XDG_CONFIG_HOME=" + (home / "config").string(),
                                       "XDG_CACHE_HOME=" + (home / "cache").string(),
                                       "VESK_SCRIPT=1",
                                       "VESKSCRIPT_PORT=" + std::to_string(port_),
                                       "VESKSCRIPT_TOKEN=" + token_};
    // Removing WAYLAND_DISPLAY, together with GDK_BACKEND=x11 above, keeps GTK on the private X
    // server even when the tests run inside a Wayland session.
    child_ = Child({TARNWICK_PROGRAM},
                   environment_with(
                       set, {"WAYLAND_DISPLAY", "VESK_RECORD", "VESK_DATA_DIR", "VESK_CACHE_DIR",
                             "VESK_APP_ID", "TARNWICK_WALKTHROUGH", "VESK_LOCALE", "VESK_THEME"}));
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // The program needs time before it listens, so a fresh socket tries every 50 milliseconds for
    // up to a minute. If the program exits, the loop ends at once; either way fd_ stays -1 and
    // connected() is false.
    while (Clock::now() < deadline && child_.running()) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(port_));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
        fd_ = fd;
        return;
      }
      close(fd);
      poll(nullptr, 0, 50);
    }
  }
  ~Tarnwick() {
    // Only the socket is closed here; the program itself is stopped right after, when child_ is
    // destroyed.
    if (fd_ >= 0) close(fd_);
  }
  Tarnwick(const Tarnwick&) = delete;
  Tarnwick& operator=(const Tarnwick&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool running() { return child_.running(); }
  void stop() {
    if (fd_ >= 0) close(fd_);
    // Clearing the descriptor keeps the destructor from closing it a second time. The call returns
    // only when the process is gone, so the data folder is free for the next run.
    fd_ = -1;
    child_.stop();
  }

  // Sends one step and answers the reply's JSON object (null when the connection failed).
  JsonValue send(Fields step) {
    const std::string line =
        JsonValue::object({{"token", JsonValue(token_)}, {"step", JsonValue::object(step)}})
            .dump() +
        "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      // The kernel may take only part of the line, hence the loop. MSG_NOSIGNAL turns a connection
      // closed by the program into an error return, where a SIGPIPE would end the whole test
      // binary.
      const ssize_t n = ::send(fd_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return JsonValue();
      sent += static_cast<std::size_t>(n);
    }
    for (;;) {
      // A newline ends each reply. Bytes received after it stay in buffer_ for the next call, and
      // a reply that came in several pieces is collected there until its newline arrives.
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string reply = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return JsonValue::parse(reply).value_or(JsonValue());
      }
      pollfd wait{fd_, POLLIN, 0};
      // The two minutes apply to each piece received and are longer than the 20 and 30 seconds
      // that the steps below set as their own timeouts.
      if (poll(&wait, 1, 120000) != 1) return JsonValue();
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
      if (n <= 0) return JsonValue();
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Sends the step and fails the test (with the program's words) unless it succeeded.
  JsonValue ok(Fields step) {
    // The text is made before the step is moved into send(), because the failure message needs it
    // afterwards.
    const std::string shown = JsonValue::object(step).dump();
    JsonValue reply = send(std::move(step));
    const auto success = member(reply, "ok");
    // A null reply has no "ok" member and so fails here as well. The expectation doesn't end the
    // test, and the cut at 600 characters keeps a base64 picture from flooding the log.
    EXPECT_TRUE(success && success->kind() == JsonValue::Kind::Boolean && success->as_boolean())
        << shown << " answered " << reply.dump().substr(0, 600);
    return reply;
  }

 private:
  std::string token_;
  int port_ = 0;
  Child child_;
  int fd_ = -1;
  std::string buffer_;
};

// A fresh folder for one run's home and data.
class TempHome {
 public:
  TempHome() {
    // mkdtemp writes the chosen name over the X characters in place, which is why the pattern is a
    // string that can be changed. If it fails, path_ stays empty and SetUp ends the test.
    std::string pattern = (fs::temp_directory_path() / "tarnwick-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempHome() {
    // The overload with an error code doesn't throw; an exception leaving a destructor would end
    // the test binary.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Whether the screenshot in the reply holds a pixel of exactly the colour.
bool shows_colour(const JsonValue& reply, std::array<std::uint8_t, 3> colour) {
  const std::vector<std::uint8_t> png = vesk_script::b64decode(member_text(reply, "png_base64"));
  const auto image = vesk_script::png::decode(png);
  if (!image) {
    ADD_FAILURE() << image.error();
    return false;
  }
  // The picture has four bytes per pixel, so the index moves in steps of four; the fourth, alpha,
  // is not compared.
  for (std::size_t at = 0; at + 3 < image->rgba.size(); at += 4) {
    if (image->rgba[at] == colour[0] && image->rgba[at + 1] == colour[1] &&
        image->rgba[at + 2] == colour[2]) {
      return true;
    }
  }
  return false;
}

// The viewable top-level window titled "Tarnwick" under `window`, or 0.
Window planner_window(Display* display, Window window) {
  char* name = nullptr;
  XWindowAttributes attributes{};
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool titled = std::string_view(name) == "Tarnwick";
    XFree(name);
    // Only a viewable window is accepted, because XSetInputFocus gives an error for any other and
    // Xlib's default handler then exits the process.
    if (titled && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      return window;
    }
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
    // The search goes depth first and stops at the first match, and the list of children is freed
    // in either case.
    for (unsigned i = 0; i < count && found == 0; ++i) found = planner_window(display, children[i]);
    if (children != nullptr) XFree(children);
  }
  return found;
}

// Types Control (with Shift) and the letter into the planner's window through XTest, as a
// keyboard would.
void press_shortcut(const std::string& display_name, KeySym letter, bool shift) {
  Display* display = XOpenDisplay(display_name.c_str());
  // A failed assertion returns from this function only; the test goes on and then fails at the
  // count it expects.
  ASSERT_NE(display, nullptr) << display_name;
  const Window window = planner_window(display, DefaultRootWindow(display));
  ASSERT_NE(window, 0u) << "no Tarnwick window on " << display_name;
  // The fixture starts no window manager, so the focus is given by hand. The sync makes the server
  // handle it before the keys, which XTest sends to whichever window has the focus.
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode shift_key = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode key = XKeysymToKeycode(display, letter);
  // Modifiers go down before the letter and come up after it. A key left down would stay down on
  // the server after this connection closes and change the next shortcut.
  XTestFakeKeyEvent(display, control, True, 0);
  if (shift) XTestFakeKeyEvent(display, shift_key, True, 0);
  XTestFakeKeyEvent(display, key, True, 0);
  XTestFakeKeyEvent(display, key, False, 0);
  if (shift) XTestFakeKeyEvent(display, shift_key, False, 0);
  XTestFakeKeyEvent(display, control, False, 0);
  XSync(display, False);
  XCloseDisplay(display);
}

Fields op(std::string name) {
  return Fields{{"op", JsonValue(std::move(name))}};
}
Fields with_id(std::string name, std::string id) {
  Fields fields = op(std::move(name));
  fields.emplace("id", JsonValue(std::move(id)));
  return fields;
}
Fields input(std::string id, std::string text) {
  Fields fields = with_id("input", std::move(id));
  fields.emplace("text", JsonValue(std::move(text)));
  return fields;
}
Fields text_is(std::string id, std::string text) {
  Fields fields = with_id("assert_text", std::move(id));
  fields.emplace("text", JsonValue(std::move(text)));
  return fields;
}
Fields waiting_for(std::string id) {
  Fields fields = with_id("wait_for", std::move(id));
  fields.emplace("timeout_secs", JsonValue(20));
  return fields;
}
// Chooses the sidebar row of the view key.
Fields sidebar(std::string key) {
  Fields fields = op("navigate");
  fields.emplace("route", JsonValue(std::move(key)));
  return fields;
}
Fields search(std::string text) {
  Fields fields = op("toolbar");
  fields.emplace("item", JsonValue("vesk::search"));
  fields.emplace("text", JsonValue(std::move(text)));
  return fields;
}
Fields screenshot(std::string name) {
  Fields fields = op("screenshot");
  fields.emplace("name", JsonValue(std::move(name)));
  fields.emplace("timeout_secs", JsonValue(30));
  return fields;
}

class TarnwickEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }
  fs::path database() const {
    return home_.path() / "data" / "app.tarnwick.Tarnwick" / "tarnwick-v1.sqlite";
  }

  // Members are destroyed in reverse order, so the X server is stopped before the home folder is
  // removed. A Tarnwick made in a test body is gone before both.
  TempHome home_;
  XServer x_;
};

TEST_F(TarnwickEndToEnd, APersonPlansATaskInAListAndFindsItAgainAfterARestart) {
  {
    // The block ends this run before the next one opens the same folder.
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
    app.ok(screenshot("start"));
    EXPECT_TRUE(fs::is_regular_file(database()));

    // A list, made on the organize page.
    app.ok(sidebar("organize"));
    app.ok(waiting_for("list_name"));
    app.ok(input("list_name", "Errands"));
    app.ok(with_id("submit", "list_name"));

    // A task in the inbox, with its notes and a step.
    app.ok(sidebar("inbox"));
    app.ok(waiting_for("item_list"));
    Fields new_task = op("toolbar");
    new_task.emplace("item", JsonValue("new_task"));
    app.ok(std::move(new_task));
    app.ok(waiting_for("item_title"));
    app.ok(input("item_title", "Buy milk"));
    app.ok(input("item_body", "Two litres"));
    app.ok(input("step_input", "Check the date"));
    app.ok(with_id("tap", "add_step"));
    app.ok(text_is("step_title:0", "Check the date"));

    // Search finds it by a word of its title, and nothing for another word.
    app.ok(search("milk"));
    app.ok(text_is("view_count", "One item"));
    app.ok(search("zzz"));
    app.ok(text_is("view_count", "0 items"));
    app.ok(search(""));
    // The step added above is an item with a title of its own, yet the count stays at one: steps
    // are not counted in the inbox.
    app.ok(text_is("view_count", "One item"));

    // The header of the list has the planner's colour.
    const JsonValue shot = app.ok(screenshot("inbox"));
    EXPECT_TRUE(shows_colour(shot, {81, 68, 104}));

    // Into the list (the picker offers the inbox, then the list), then done.
    Fields choose = with_id("select", "parent_picker");
    // Index 0 is the inbox, so 1 is Errands, the only list made. The task leaves the inbox, which
    // drops to 0 items, while its form stays open for the completion switch below.
    choose.emplace("index", JsonValue(1));
    app.ok(std::move(choose));
    app.ok(text_is("view_count", "0 items"));
    Fields done = with_id("toggle", "item_done");
    done.emplace("value", JsonValue(true));
    app.ok(std::move(done));
    app.ok(sidebar("completed"));
    app.ok(text_is("view_count", "One item"));
    app.stop();
  }
  {
    Tarnwick app(x_.display(), home_.path());
    ASSERT_TRUE(app.connected()) << "tarnwick did not start again";
    app.ok(sidebar("completed"));
    app.ok(waiting_for("item_list"));
    app.ok(text_is("view_count", "One item"));
    Fields first = with_id("select", "item_list");
    first.emplace("index", JsonValue(0));
    app.ok(std::move(first));
    app.ok(waiting_for("item_title"));
    app.ok(text_is("item_title", "Buy milk"));
    app.ok(text_is("item_body", "Two litres"));
    app.ok(text_is("step_title:0", "Check the date"));
    // The picker shows the name of the list, so both the list and the move into it were stored.
    app.ok(text_is("parent_picker", "Errands"));

    // Control-N makes an empty task in the inbox, Shift-Control-N an empty note, and the File
    // menu's New task another task.
    app.ok(sidebar("inbox"));
    // The only task was moved to Errands, so the inbox starts empty and the counts below rise by
    // one for each new item.
    app.ok(text_is("view_count", "0 items"));
    press_shortcut(x_.display(), XK_n, false);
    app.ok(text_is("view_count", "One item"));
    press_shortcut(x_.display(), XK_n, true);
    app.ok(text_is("view_count", "2 items"));
    app.ok(sidebar("notes"));
    // One of the two new items is listed as a note, so Shift made a difference and the first
    // shortcut made something else.
    app.ok(text_is("view_count", "One item"));
    app.ok(sidebar("inbox"));
    Fields new_task = op("menu");
    new_task.emplace("key", JsonValue("new_task"));
    app.ok(std::move(new_task));
    app.ok(text_is("view_count", "3 items"));
    app.stop();
  }
}

TEST_F(TarnwickEndToEnd, AFolderInTheDatabasesPlaceShowsRetryUntilItIsRemoved) {
  // The database's own path becomes a folder, and the entry inside it shows later whether the
  // program left its content alone.
  fs::create_directories(database() / "left-over");
  Tarnwick app(x_.display(), home_.path());
  ASSERT_TRUE(app.connected()) << "tarnwick never answered on its automation socket";
  app.ok(waiting_for("retry_storage"));
  app.ok(with_id("tap", "retry_storage"));
  // The folder is still there, so this first retry has to end at the same button.
  app.ok(waiting_for("retry_storage"));
  EXPECT_TRUE(fs::is_directory(database() / "left-over"));
  // The folder is removed while the program runs; the next tap must open the database without a
  // restart.
  fs::remove_all(database());
  app.ok(with_id("tap", "retry_storage"));
  app.ok(waiting_for("item_list"));
  Fields gone = with_id("assert_missing", "retry_storage");
  app.ok(std::move(gone));
  EXPECT_TRUE(fs::is_regular_file(database()));
  app.stop();
}

}  // namespace
