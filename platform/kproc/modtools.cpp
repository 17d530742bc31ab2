// /sbin/insmod and /sbin/rmmod of the box, carried out in its kernel.
// A module this project builds (name.ko.so, or name.ko beside it) loads
// into the kernel stand-in with its load line; the box's other modules
// (usb-storage, g_file_storage, pelmox-ehci-hcd, pelmo3_udc) are recorded
// and refused as the real tools would refuse them. Every argument vector
// and environment goes to BOX/log/<tool>.log, and both tools' argument
// vectors in their order to BOX/log/modtools.log; BOX/faults/modtools fails a
// run: "<tool>[:<module>] * <errno name> [once|always|<n>]". The answers
// and messages are those of module-init-tools 3 on a 2.6.32 kernel.
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <vector>

#include "box_files.hpp"
#include "kproc.hpp"
#include "modtool.hpp"

namespace kproc {
namespace {

struct Request {
  std::string cwd;
  std::vector<std::string> argv, env;
};

bool parse(const std::string& data, Request& r) {
  std::vector<std::string> w;
  for (std::size_t p = 0; p <= data.size();) {
    std::size_t e = data.find('\0', p);
    if (e == std::string::npos) e = data.size();
    w.push_back(data.substr(p, e - p));
    p = e + 1;
  }
  if (w.size() < 2) return false;
  std::size_t at = 0;
  r.cwd = w[at++];
  std::size_t n = std::strtoul(w[at++].c_str(), nullptr, 10);
  if (at + n >= w.size()) return false;
  r.argv.assign(w.begin() + long(at), w.begin() + long(at + n));
  at += n;
  std::size_t m = std::strtoul(w[at++].c_str(), nullptr, 10);
  if (at + m > w.size()) return false;
  r.env.assign(w.begin() + long(at), w.begin() + long(at + m));
  return !r.argv.empty();
}

// Module names as the kernel keeps them: a file usb-storage.ko is the
// module usb_storage, and rmmod takes either spelling.
std::string module_name(std::string s) {
  std::size_t slash = s.rfind('/');
  if (slash != std::string::npos) s = s.substr(slash + 1);
  for (const char* ext : {".ko.so", ".ko"})
    if (s.size() > std::strlen(ext) && s.compare(s.size() - std::strlen(ext), std::string::npos, ext) == 0) {
      s.resize(s.size() - std::strlen(ext));
      break;
    }
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

// The box's modules that this project does not build, and what each uses.
const std::map<std::string, std::string> kOtherModules = {
    {"usb_storage", ""}, {"g_file_storage", "pelmo3_udc"}, {"pelmox_ehci_hcd", ""}, {"pelmo3_udc", ""}};

struct Modules {
  std::mutex m;
  std::map<std::string, ksim::Loaded> ours;
  std::set<std::string> others;
  int copies = 0;
} g_mods;

std::string quoted(const std::string& w) {
  if (!w.empty() && w.find_first_of(" \t\n'\"\\$`") == std::string::npos) return w;
  std::string q = "'";
  for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void log_run(const std::string& box, const std::string& tool, const Request& r) {
  char stamp[32];
  std::uint64_t us = ksim::now_ns() / 1000;
  std::snprintf(stamp, sizeof stamp, "%llu.%06llu ", static_cast<unsigned long long>(us / 1000000),
                static_cast<unsigned long long>(us % 1000000));
  std::string a = stamp + std::string("argv:"), e = stamp + std::string("env:");
  for (const std::string& w : r.argv) a += " " + quoted(w);
  for (const std::string& w : r.env) e += " " + quoted(w);
  ::mkdir((box + "/log").c_str(), 0755);
  box::append_file(box::log_path(box, tool), a + "\n" + e + "\n");
  // Both tools' runs in the order they came (the clock may not move
  // between two runs of a program that runs them in turn).
  box::append_file(box::log_path(box, "modtools"), stamp + a.substr(std::strlen(stamp) + 6) + "\n");
}

int scripted_errno(const std::string& box, const std::string& tool, const std::string& name) {
  for (std::string op : {tool + ":" + name, tool})
    if (auto effect = box::take_fault(box, "modtools", op, 0)) return box::fault_errno(*effect);
  return 0;
}

// The file as the box sees it: the box's own folder first (BOX/lib/modules,
// BOX/tmp for /tmp), then the machine's path.
std::string box_path(const std::string& box, const std::string& cwd, const std::string& p) {
  std::string abs = !p.empty() && p[0] == '/' ? p : cwd + "/" + p;
  struct stat st;
  if (abs.rfind("/tmp/", 0) == 0 && ::stat((box + abs).c_str(), &st) == 0) return box + abs;
  if (::stat((box + abs).c_str(), &st) == 0) return box + abs;
  return abs;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// insmod's own words for init_module's errors.
std::string moderror(int err) {
  switch (err) {
    case ENOEXEC:
      return "Invalid module format";
    case ENOENT:
      return "Unknown symbol in module";
    case ESRCH:
      return "Module has wrong symbol version";
    case EINVAL:
      return "Invalid parameters";
  }
  return std::strerror(err);
}

void save_state(const std::string& box) {
  std::string s;
  for (auto& [name, m] : g_mods.ours) s += name + " " + std::to_string(ksim::use_count(m)) + "\n";
  for (const std::string& name : g_mods.others) {
    int users = 0;
    for (const std::string& o : g_mods.others) users += kOtherModules.at(o) == name;
    s += name + " " + std::to_string(users) + "\n";
  }
  box::write_file(box + "/state/modules", s);
}

long insmod(const std::string& box, const Request& r, std::string& out) {
  if (r.argv.size() < 2) {
    out = "Usage: insmod filename [args]\n";
    return 1;
  }
  const std::string& file = r.argv[1];
  std::string name = module_name(file);
  auto fail = [&](const std::string& why) {
    out = "insmod: error inserting '" + file + "': -1 " + why + "\n";
    return 1L;
  };
  if (int err = scripted_errno(box, "insmod", name)) return fail(moderror(err));
  std::lock_guard<std::mutex> lk(g_mods.m);
  if (auto other = kOtherModules.find(name); other != kOtherModules.end()) {
    if (g_mods.others.count(name)) return fail(std::strerror(EEXIST));
    if (!other->second.empty() && !g_mods.others.count(other->second)) {
      ksim::kernel_message("<4>" + name + ": Unknown symbol used by a module of " + other->second + "\n");
      return fail(moderror(ENOENT));
    }
    g_mods.others.insert(name);
    save_state(box);
    return 0;
  }
  std::string path = box_path(box, r.cwd, file);
  if (!exists(path) && exists(path + ".so")) path += ".so";
  if (!exists(path)) {
    out = "insmod: can't read '" + file + "': " + std::strerror(ENOENT) + "\n";
    return 1;
  }
  if (g_mods.ours.count(name)) return fail(std::strerror(EEXIST));
  // A private copy: a module unloaded while a caller still runs its code
  // stays mapped, and the next load must get static data of its own.
  std::string copy = box + "/run/modules";
  ::mkdir(copy.c_str(), 0755);
  copy += "/" + name + "." + std::to_string(++g_mods.copies) + ".ko.so";
  auto bytes = box::read_file(path);
  if (!bytes || !box::write_file(copy, *bytes)) return fail(std::strerror(EIO));
  std::vector<std::string> params(r.argv.begin() + 2, r.argv.end());
  ksim::Loaded m;
  long rc;
  try {
    rc = ksim::load(copy, params, m);
  } catch (const std::exception& e) {
    ::unlink(copy.c_str());
    out = "insmod: error inserting '" + file + "': -1 " + moderror(ENOEXEC) + "\n";
    return 1;
  }
  ::unlink(copy.c_str());
  if (rc != 0) return fail(moderror(int(rc == ksim::kHung ? EIO : -rc)));
  g_mods.ours[ksim::name_of(m)] = m;
  save_state(box);
  return 0;
}

long rmmod(const std::string& box, const Request& r, std::string& out) {
  if (r.argv.size() < 2) {
    out = "Usage: rmmod [-fw] modulename ...\n";
    return 1;
  }
  long status = 0;
  for (std::size_t i = 1; i < r.argv.size(); ++i) {
    if (r.argv[i][0] == '-') continue;
    std::string name = module_name(r.argv[i]);
    if (int err = scripted_errno(box, "rmmod", name)) {
      out += "ERROR: Removing '" + name + "': " + std::strerror(err) + "\n";
      status = 1;
      continue;
    }
    std::lock_guard<std::mutex> lk(g_mods.m);
    if (g_mods.others.count(name)) {
      std::string users;
      for (const std::string& o : g_mods.others)
        if (kOtherModules.at(o) == name) users += (users.empty() ? "" : ",") + o;
      if (!users.empty()) {
        out += "ERROR: Module " + name + " is in use by " + users + "\n";
        status = 1;
        continue;
      }
      g_mods.others.erase(name);
      save_state(box);
      continue;
    }
    auto it = g_mods.ours.find(name);
    if (it == g_mods.ours.end()) {
      out += "ERROR: Module " + name + " does not exist in /proc/modules\n";
      status = 1;
      continue;
    }
    if (ksim::use_count(it->second) > 0) {
      out += "ERROR: Module " + name + " is in use\n";
      status = 1;
      continue;
    }
    ksim::stop(it->second);
    retire(it->second);
    g_mods.ours.erase(it);
    save_state(box);
  }
  return status;
}

}  // namespace

bool install_tools(const std::string& box, std::string& why) {
  std::string text = kModtool;
  text.replace(text.find("%BOX%"), 5, box);
  ::mkdir((box + "/sbin").c_str(), 0755);
  for (const char* tool : {"insmod", "rmmod"}) {
    std::string path = box + "/sbin/" + tool;
    if (!box::write_file(path, text) || ::chmod(path.c_str(), 0755) != 0) {
      why = "cannot write " + path;
      return false;
    }
  }
  return true;
}

long run_tool(const std::string& box, const std::string& data, std::string& out) {
  Request r;
  if (!parse(data, r)) {
    out = "kproc: a module tool's request was cut short\n";
    return 1;
  }
  std::string tool = r.argv[0].substr(r.argv[0].rfind('/') + 1);
  log_run(box, tool, r);
  if (tool == "insmod") return insmod(box, r, out);
  if (tool == "rmmod") return rmmod(box, r, out);
  out = "kproc: no such module tool: " + tool + "\n";
  return 1;
}

}  // namespace kproc
