// Windows under a real window manager, for the tests that check what the
// offscreen platform cannot show: which window is on top, which one has the
// keyboard focus, and what real key presses do.
//
// WmSession starts an X server of its own (Xvfb, on a display number the
// server picks free itself, so that tests running at once never meet) and
// Debian's openbox on it, with openbox's own default settings.  Both end
// with the session, and also when the test program dies in any other way
// (they are told to end when their parent goes).
//
// XView looks at that server through a connection of its own, as any other
// program would: the window manager's stacking list and active window
// (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW), window names; and types
// and clicks through the server's XTEST extension, so that the keys reach
// whichever window has the focus there; and what the clipboard holds, asked
// for as another program pasting it would.
//
// Needs Xvfb, openbox and libxcb with XTEST (scripts/setup installs them).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/ScratchDir.h"

namespace rts::testing {

using XWindow = uint32_t;

// Keys by their X keysym.
namespace xkey {
inline constexpr uint32_t Return = 0xff0d, Escape = 0xff1b, Tab = 0xff09, F3 = 0xffc0, F4 = 0xffc1,
                          AltL = 0xffe9, ControlL = 0xffe3, ShiftL = 0xffe1, Down = 0xff54, Space = 0x20;
// A Latin letter or a digit is its own keysym ('a', '7').
}

// Runs `argv` as a child that ends when this process ends (its output into
// `log`); -1 when it could not be started.  `env` holds extra NAME=VALUE.
inline pid_t StartTiedChild(const std::vector<std::string>& argv, const std::string& log,
                            const std::vector<std::string>& env = {}, int keepFd = -1) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    ::dup2(out, 1);
    ::dup2(out, 2);
  }
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Ends a child: SIGTERM, then SIGKILL when it is still there after 5 s.
inline void EndChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

// Waits up to `ms` for `done`, checking every 10 ms.
inline bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class XView {
 public:
  // Connects to `display` (":N"); Connected() tells whether it did.
  explicit XView(const std::string& display) {
    int screen = 0;
    conn_ = xcb_connect(display.c_str(), &screen);
    if (xcb_connection_has_error(conn_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_ACTIVE_WINDOW", "_NET_WM_NAME",
                             "UTF8_STRING", "_NET_SUPPORTING_WM_CHECK"})
      atoms_.push_back(Atom(name));
    LoadKeyboard();
  }
  ~XView() {
    if (conn_) {
      if (paster_) xcb_destroy_window(conn_, paster_);
      xcb_disconnect(conn_);
    }
  }
  XView(const XView&) = delete;
  XView& operator=(const XView&) = delete;

  bool Connected() const { return conn_ && !xcb_connection_has_error(conn_) && root_; }

  // The managed windows from the bottom to the top.
  std::vector<XWindow> Stacking() { return WindowsOf(root_, atoms_[kStacking]); }
  XWindow Top() {
    const std::vector<XWindow> s = Stacking();
    return s.empty() ? 0 : s.back();
  }
  XWindow Active() {
    const std::vector<XWindow> a = WindowsOf(root_, atoms_[kActive]);
    return a.empty() ? 0 : a.front();
  }
  // The window manager announces itself on the root window.
  bool WindowManagerRunning() { return !WindowsOf(root_, atoms_[kWmCheck]).empty(); }
  // The window's title (_NET_WM_NAME, UTF-8).
  std::string Name(XWindow w) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, atoms_[kName], atoms_[kUtf8], 0, 1024), nullptr);
    std::string name;
    if (r) {
      name.assign(static_cast<const char*>(xcb_get_property_value(r)),
                  static_cast<size_t>(xcb_get_property_value_length(r)));
      free(r);
    }
    return name;
  }
  // The top window of the stacking list with this title, 0 when none.
  XWindow Named(const std::string& title) {
    const std::vector<XWindow> s = Stacking();
    for (auto it = s.rbegin(); it != s.rend(); ++it)
      if (Name(*it) == title) return *it;
    return 0;
  }

  // Presses and releases a key (keysym), with the modifier keys `held`
  // pressed around it.  False when the keyboard has no such key.
  bool Key(uint32_t keysym, const std::vector<uint32_t>& held = {}) {
    std::vector<uint8_t> mods;
    for (uint32_t m : held) mods.push_back(KeycodeOf(m));
    const uint8_t code = KeycodeOf(keysym);
    if (!code) return false;
    for (uint8_t m : mods) Fake(XCB_KEY_PRESS, m);
    Fake(XCB_KEY_PRESS, code);
    Fake(XCB_KEY_RELEASE, code);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) Fake(XCB_KEY_RELEASE, *it);
    Sync();
    return true;
  }
  // Types lower-case Latin letters, digits and blanks, one key each.
  bool Type(const std::string& text) {
    for (char c : text)
      if (!Key(static_cast<unsigned char>(c))) return false;
    return true;
  }

  // The text on the clipboard (the CLIPBOARD selection as UTF8_STRING), as
  // a program pasting it gets it from its owner; `pump` runs the owner's
  // events meanwhile (the owner may be this very process).  Nothing when no
  // owner gave it within `ms` (or gave it in pieces, as owners do with very
  // large texts).
  std::optional<std::string> ClipboardText(const std::function<void()>& pump, int ms = 10000) {
    const xcb_atom_t clipboard = Atom("CLIPBOARD"), into = Atom("RTS_PASTED");
    if (!paster_) {
      paster_ = xcb_generate_id(conn_);
      xcb_create_window(conn_, 0, paster_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                        XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    xcb_convert_selection(conn_, paster_, clipboard, atoms_[kUtf8], into, XCB_CURRENT_TIME);
    xcb_flush(conn_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      pump();
      pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
      ::poll(&p, 1, 5);
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        const bool notified = (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        const bool given = notified && reinterpret_cast<xcb_selection_notify_event_t*>(e)->property != XCB_NONE;
        free(e);
        if (!notified) continue;
        if (!given) return std::nullopt;
        return Property(paster_, into, atoms_[kUtf8]);
      }
    }
    return std::nullopt;
  }

  // A click of the left mouse button at a point of the screen.
  void Click(int x, int y) {
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, int16_t(x), int16_t(y), 0);
    Fake(XCB_BUTTON_PRESS, 1);
    Fake(XCB_BUTTON_RELEASE, 1);
    Sync();
  }

 private:
  enum { kStacking, kActive, kName, kUtf8, kWmCheck };

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, uint16_t(std::char_traits<char>::length(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
  }

  // A property of type `type`, read whole and deleted.
  std::optional<std::string> Property(XWindow w, xcb_atom_t property, xcb_atom_t type) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 1, w, property, XCB_ATOM_ANY, 0, 1u << 24), nullptr);
    if (!r) return std::nullopt;
    std::optional<std::string> value;
    if (r->type == type)
      value.emplace(static_cast<const char*>(xcb_get_property_value(r)),
                    static_cast<size_t>(xcb_get_property_value_length(r)));
    free(r);
    return value;
  }

  std::vector<XWindow> WindowsOf(XWindow w, xcb_atom_t property) {
    std::vector<XWindow> out;
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, w, property, XCB_ATOM_WINDOW, 0, 4096), nullptr);
    if (!r) return out;
    const auto* v = static_cast<const XWindow*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
    free(r);
    return out;
  }

  void LoadKeyboard() {
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    minCode_ = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(
        conn_, xcb_get_keyboard_mapping(conn_, minCode_, uint8_t(count)), nullptr);
    if (!r) return;
    perCode_ = r->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r));
    free(r);
  }

  uint8_t KeycodeOf(uint32_t keysym) const {
    for (size_t i = 0; perCode_ && i < keysyms_.size(); ++i)
      if (keysyms_[i] == keysym && i % perCode_ == 0) return uint8_t(minCode_ + i / perCode_);
    return 0;
  }

  void Fake(uint8_t type, uint8_t detail) {
    xcb_test_fake_input(conn_, type, detail, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  // Waits until the server has handled everything sent so far.
  void Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

  xcb_connection_t* conn_ = nullptr;
  XWindow root_ = 0;
  XWindow paster_ = 0;  // the window the clipboard's text is delivered to
  std::vector<xcb_atom_t> atoms_;
  uint8_t minCode_ = 0;
  int perCode_ = 0;
  std::vector<xcb_keysym_t> keysyms_;
};

class WmSession {
 public:
  // Starts the server and the window manager and waits (at most 30 s) until
  // the window manager has announced itself.  Ready() tells whether it did;
  // Failure() says why not, with what the two programs wrote.
  WmSession() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      failure_ = "no pipe";
      return;
    }
    xvfb_ = StartTiedChild({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                            "-nolisten", "tcp"},
                           dir_.File("Xvfb.log"), {}, fds[1]);
    ::close(fds[1]);
    display_ = ReadDisplay(fds[0]);
    ::close(fds[0]);
    if (display_.empty()) {
      Fail("Xvfb gave no display number");
      return;
    }
    const std::string home = dir_.File("home");
    std::filesystem::create_directories(home);
    wm_ = StartTiedChild({"openbox", "--sm-disable"}, dir_.File("openbox.log"),
                         {"DISPLAY=" + display_, "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config"});
    view_ = std::make_unique<XView>(display_);
    if (!view_->Connected()) {
      Fail("cannot connect to " + display_);
      return;
    }
    if (!WaitUntil([&] { return view_->WindowManagerRunning() || !Alive(wm_); }, 30000) || !Alive(wm_)) {
      Fail("openbox did not start");
      return;
    }
    ready_ = true;
  }
  ~WmSession() {
    view_.reset();
    EndChild(wm_);
    EndChild(xvfb_);
  }
  WmSession(const WmSession&) = delete;
  WmSession& operator=(const WmSession&) = delete;

  bool Ready() const { return ready_; }
  const std::string& Failure() const { return failure_; }
  // ":N", the value for DISPLAY.
  const std::string& Display() const { return display_; }

 private:
  static bool Alive(pid_t pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

  // The display number Xvfb writes to the pipe once it listens.
  static std::string ReadDisplay(int fd) {
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fd, &c, 1) != 1) break;
      if (c == '\n') return number.empty() ? "" : ":" + number;
      number += c;
    }
    return "";
  }

  void Fail(const std::string& why) {
    failure_ = why + "\nXvfb: " + dir_.Read("Xvfb.log") + "\nopenbox: " + dir_.Read("openbox.log");
  }

  ScratchDir dir_{"rts_wm"};
  pid_t xvfb_ = -1, wm_ = -1;
  std::string display_;
  std::unique_ptr<XView> view_;
  bool ready_ = false;
  std::string failure_;
};

}  // namespace rts::testing
