/*
 * Starts a virtual X server, opens one Xlib connection to it and looks up, measures and closes
 * windows over that connection. The constructor works in stages and returns at the first that
 * fails, so ok_ is set only after the last. Keys and clicks do not use the connection: they run
 * xdotool through xvfb_. Check ok() before calling anything that needs display_.
 */
#include "program/desktop.hpp"

#include <functional>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace program_test {
namespace {

::Display* dpy(void* d) { return static_cast<::Display*>(d); }

std::string title_of(::Display* d, ::Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) && name != nullptr) out = name;
  if (name != nullptr) XFree(name);
  return out;
}

// The program's windows come and go while the test looks at them: a request
// about a window that has just gone is no failure of the test (Xlib's own
// handler would end the process).
int ignore_x_errors(::Display*, XErrorEvent*) { return 0; }

}  // namespace

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // The deadline is looked at only after done() has failed, so even a limit of zero tests the
    // condition once.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Desktop::Desktop(bool with_tray)
    : xvfb_(std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + "x24") {
  if (!xvfb_.ok()) return;
  XSetErrorHandler(ignore_x_errors);
  display_ = XOpenDisplay(xvfb_.display().c_str());
  if (display_ == nullptr) return;
  if (with_tray) {
    trayer_ = std::make_unique<test_support::ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                 "pixel", "--width", "120", "--heighttype", "pixel", "--height",
                                 "32"},
        std::vector<std::string>{"DISPLAY=" + xvfb_.display()});
    const ::Atom selection = XInternAtom(dpy(display_), "_NET_SYSTEM_TRAY_S0", False);
    // A started trayer is not enough: icons can dock only once it owns this selection. Without an
    // owner in time, ok_ stays false.
    if (!eventually([&] { return XGetSelectionOwner(dpy(display_), selection) != None; })) return;
  }
  ok_ = true;
}

Desktop::~Desktop() {
  // The tray is a client of the server, so it is stopped first; xvfb_, a member, goes after this
  // body.
  trayer_.reset();
  if (display_ != nullptr) XCloseDisplay(dpy(display_));
}

std::vector<unsigned long> Desktop::windows_named(const std::string& title) {
  std::vector<unsigned long> out;
  ::Display* d = dpy(display_);
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XSync(d, False);
  // Only direct children of the root are listed; a window reparented into a frame would not be
  // found.
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes)) continue;
    // Menus and tooltips set override_redirect, so they are never counted as program windows.
    if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
    if (title_of(d, children[i]) == title) out.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return out;
}

bool Desktop::wait_for_windows(const std::string& title, std::size_t count,
                               std::chrono::milliseconds limit) {
  return eventually([&] { return windows_named(title).size() == count; }, limit);
}

Rect Desktop::geometry(unsigned long window) {
  ::Display* d = dpy(display_);
  XWindowAttributes attributes;
  // A window that has gone gives an all-zero Rect, which a polling caller simply finds unequal.
  if (!XGetWindowAttributes(d, window, &attributes)) return {};
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes hold a position relative to the parent, so the window's own origin is
  // translated to root coordinates.
  XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

void Desktop::request_close(unsigned long window) {
  ::Display* d = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(d, window, False, NoEventMask, &event);
  XFlush(d);
}

bool Desktop::press(const std::string& keys) {
  return xvfb_.run("xdotool key --clearmodifiers " + keys) == 0;
}

bool Desktop::click(int x, int y, int button) {
  return xvfb_.run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click " +
                   std::to_string(button)) == 0;
}

}  // namespace program_test
