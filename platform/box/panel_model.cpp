#include "panel_model.hpp"

#include "box_files.hpp"
#include "device.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace box {
namespace {

constexpr const char* kDev = "fip0";
constexpr int kCells = 7;

struct panel {
  std::string box;
  panel_view view;
  bool led_second = false;  // the other LED of the pair
  int state_fd = -1;
  open_log log;        // requests
  open_log panel_log;  // what a person sees
  // The fault script is written before a run; without one the requests,
  // thousands in a run, need not look for it.
  bool scripted = true;
};

bool g_open = false;  // the driver allows one opener at a time

// One fixed-size record rewritten in place: the program sends thousands
// of requests in a run, and a truncating rewrite would make each one wait
// for the file system.
std::string state_record(const panel_view& v) { return v.text + "\n" + (v.standby_led ? "led on \n" : "led off\n"); }

void save(const panel& p) {
  std::string record = state_record(p.view);
  if (p.state_fd >= 0) ::pwrite(p.state_fd, record.data(), record.size(), 0);
}

void show(const panel& p, const std::string& what) { p.panel_log.line(what); }

int fault(const panel& p, const char* op) {
  if (!p.scripted) return 0;
  auto effect = take_fault(p.box, kDev, op, -1);
  if (!effect) return 0;
  return -fault_errno(*effect);
}

int panel_open(const std::string& box, int flags, void** state) {
  if (g_open && (flags & O_EXCL)) return -EBUSY;
  auto* p = new panel;
  p->box = box;
  if (int f = fault(*p, "open"); f < 0) {
    delete p;
    return f;
  }
  p->scripted = read_file(faults_path(box, kDev)).has_value();
  p->view = panel_read(box);
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    delete p;
    return -errno;
  }
  p->state_fd = ::open(state_path(box, kDev, "display").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  p->log.open(box, kDev);
  p->panel_log.open(box, "fip0.panel");
  g_open = true;
  char line[64];
  std::snprintf(line, sizeof line, "open flags 0x%x", flags);
  p->log.line(line);
  *state = p;
  return fd;
}

// The LED codes: the low byte 0x0F lights an LED, 0x09 darkens it; bit
// 0x400 selects the second LED of the standby pair.
int set_led(panel& p, unsigned long code) {
  bool on = (code & 0xFF) == 0x0F;
  if ((code & 0xFF) != 0x0F && (code & 0xFF) != 0x09) return -EINVAL;
  if (code & 0x400) {
    p.led_second = on;
  } else if (p.view.standby_led != on) {
    p.view.standby_led = on;
    show(p, on ? "LED on" : "LED off");
  }
  return 0;
}

int panel_ioctl(void* st, int fd, unsigned long request, uintptr_t arg) {
  auto& p = *static_cast<panel*>(st);
  char line[64];
  switch (request) {
    case kFipDisplayChar: {
      if (int f = fault(p, "display"); f < 0) return f;
      int pos = static_cast<int>((arg >> 8) & 0xFF);
      char c = static_cast<char>(arg & 0xFF);
      std::snprintf(line, sizeof line, "char %d 0x%02x", pos, static_cast<unsigned>(arg & 0xFF));
      p.log.line(line);
      if (pos < 1 || pos > kCells) return -EINVAL;
      p.view.text[static_cast<size_t>(pos - 1)] = c;
      // The program rewrites all seven cells for each text; the last one
      // completes what a person sees.
      if (pos == kCells) show(p, "[" + p.view.text + "]");
      save(p);
      return 0;
    }
    case kFipSetLed: {
      if (int f = fault(p, "led"); f < 0) return f;
      std::snprintf(line, sizeof line, "led 0x%lx", static_cast<unsigned long>(arg));
      p.log.line(line);
      int rc = set_led(p, arg);
      save(p);
      return rc;
    }
    case kFipAux:
      if (int f = fault(p, "aux"); f < 0) return f;
      std::snprintf(line, sizeof line, "aux %ld", static_cast<long>(arg));
      p.log.line(line);
      return 0;
    default:
      std::snprintf(line, sizeof line, "unknown request 0x%lx", request);
      p.log.line(line);
      return -ENOTTY;
  }
}

int panel_close(void* st, int fd) {
  auto* p = static_cast<panel*>(st);
  p->log.line("close");
  if (p->state_fd >= 0) ::close(p->state_fd);
  g_open = false;
  delete p;
  return 0;
}

}  // namespace

extern const device_model panel_device = {"/dev/fip0", kDev,    panel_open,  nullptr, nullptr,
                                          panel_ioctl, nullptr, panel_close, nullptr};

bool panel_create(const std::string& box) {
  return write_file(dev_config_path(box, kDev), "cells 7\n") &&
         write_file(state_path(box, kDev, "display"), state_record({std::string(kCells, ' '), false}));
}

panel_view panel_read(const std::string& box) {
  panel_view v;
  v.text = std::string(kCells, ' ');
  auto lines = read_lines(state_path(box, kDev, "display"));
  if (!lines.empty() && lines[0].size() == kCells) v.text = lines[0];
  v.standby_led = lines.size() > 1 && lines[1].rfind("led on", 0) == 0;
  return v;
}

}  // namespace box
