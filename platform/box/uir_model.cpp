/*
 * Plays a text script back as two infrared receiver devices timed on the virtual clock. Opening
 * parses the whole script and skips the entries counted as taken; reads and signal deliveries then
 * move the position and the time base together and save the new count, so a later open carries on
 * from there. Each delay counts from the moment the previous entry was taken, not from a fixed
 * start. The driver's values live in box files rather than in the open receiver. Both device
 * tables share their handlers except open, which selects the receiver's name.
 */
#include "uir_model.hpp"

#include "box_files.hpp"
#include "device.hpp"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <unistd.h>

namespace box {
namespace {

// The receiver number indexes this table directly, so n must be 0 or 1.
constexpr const char* kNames[] = {"uir0", "uir1"};
// Caps a record at 1024 words, header included, and a raw entry at 4096 bytes.
constexpr size_t kMaxRecordBytes = 4096;
constexpr size_t kShortReadBytes = 8;
constexpr int64_t kIdleStepUs = 3600LL * 1000000;

// The driver's requests: _IO('U', n) in the MIPS layout.
constexpr unsigned long kRequestBase = 0x20005500;
// The order is the request number: even numbers set, odd ones get, and half the number picks the
// value. Request 0x20005503 is number 3: a get of value 1, the time-out.
enum class request : unsigned { set_denoise, get_denoise, set_timeout, get_timeout, set_substract, get_substract };
constexpr const char* kValueNames[] = {"denoise", "timeout", "substract"};

enum class entry_kind { record, raw, signal, bad };

struct entry {
  int64_t delay_us = 0;
  // A line with an unknown keyword stays bad but keeps its place in the script; a read takes it as
  // 0 bytes.
  entry_kind kind = entry_kind::bad;
  std::string bytes;  // record or raw
  int signal = 0;
};

struct receiver {
  std::string box;
  const char* name;
  std::vector<entry> script;
  size_t next = 0;      // first entry not yet taken
  int64_t base_us = 0;  // when the previous entry was taken
  bool nonblocking = false;
};

void log(const receiver& r, const std::string& text) { log_line(r.box, r.name, text); }

std::string words_to_bytes(const std::vector<uint32_t>& words) {
  std::string b(words.size() * 4, '\0');
  std::memcpy(b.data(), words.data(), b.size());
  return b;
}

// Base 0 accepts hex and octal as well: 0x100 gives 256 and 010 gives 8.
uint32_t parse_time(const std::string& word) {
  if (word == "now") return static_cast<uint32_t>(vclock_now_us() / 1000);
  return static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 0));
}

// Records stamped "now" take the time at which they are read.
entry parse_entry(const std::string& line) {
  std::istringstream in(line);
  entry e;
  std::string word;
  in >> word;
  if (!word.empty() && word[0] == '+') {
    e.delay_us = std::atoll(word.c_str() + 1) * 1000;
    in >> word;
  }
  if (word == "record" || word == "raw") {
    e.kind = word == "record" ? entry_kind::record : entry_kind::raw;
    std::string rest;
    std::getline(in, rest);
    e.bytes = rest;  // decoded when taken, so that "now" is the read time
  } else if (word == "signal") {
    e.kind = entry_kind::signal;
    in >> e.signal;
  }
  return e;
}

// Four header words come first: the total word count, time, xtal and 0. The text "1000 27 9000
// 4500" gives 6, 1000, 27, 0, 9000, 4500, which is 24 bytes. Durations are read as decimal up to
// the first word that is not a number.
std::string record_bytes(const std::string& text) {
  std::istringstream in(text);
  std::string time, xtal;
  in >> time >> xtal;
  std::vector<uint32_t> words{0, parse_time(time), static_cast<uint32_t>(std::strtoul(xtal.c_str(), nullptr, 0)), 0};
  unsigned long d;
  while (in >> d && words.size() < kMaxRecordBytes / 4) words.push_back(static_cast<uint32_t>(d));
  words[0] = static_cast<uint32_t>(words.size());
  return words_to_bytes(words);
}

// Characters that are not hex digits are dropped, so bytes may be spaced apart, and an odd last
// digit is ignored: "0a 1b 2" gives two bytes. The 0 of a 0x prefix would count as a digit.
std::string raw_bytes(const std::string& text) {
  std::string hex, out;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  for (size_t i = 0; i + 1 < hex.size() && out.size() < kMaxRecordBytes; i += 2)
    out += static_cast<char>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
  return out;
}

std::string taken_path(const receiver& r) { return state_path(r.box, r.name, "taken"); }

void save_taken(const receiver& r) { write_file(taken_path(r), std::to_string(r.next) + "\n"); }

bool due(const receiver& r) {
  return r.next < r.script.size() && vclock_now_us() >= r.base_us + r.script[r.next].delay_us;
}

// A due signal entry is delivered as soon as anyone looks at the device.
void deliver_signals(receiver& r) {
  // Stops at the first entry that is not a signal, so signals never overtake a record scripted
  // before them.
  while (due(r) && r.script[r.next].kind == entry_kind::signal) {
    const int sig = r.script[r.next].signal;
    // The entry is marked as taken and saved before the raise, since the signal may end the
    // process; the next open would otherwise deliver it again.
    r.next++;
    r.base_us = vclock_now_us();
    save_taken(r);
    log(r, "signal " + std::to_string(sig));
    ::raise(sig);
  }
}

// Returns 0 for no fault, a negative errno, or 1 when a caller that passed word gets "short" or
// "empty" in it. Callers therefore test for f < 0.
int fault(const receiver& r, const char* op, long long target, std::string* word = nullptr) {
  auto effect = take_fault(r.box, r.name, op, target);
  if (!effect) return 0;
  log(r, std::string("fault ") + op + " " + *effect);
  if (word && (*effect == "short" || *effect == "empty")) {
    *word = *effect;
    return 1;
  }
  return -fault_errno(*effect);
}

// Keys missing from the text keep the value passed in, which lets callers layer one source over
// another.
uir_values parse_values(const std::string& text, uir_values v) {
  v.denoise = static_cast<uint32_t>(config_value(text, "denoise").value_or(v.denoise));
  v.timeout = static_cast<uint32_t>(config_value(text, "timeout").value_or(v.timeout));
  v.substract = static_cast<uint32_t>(config_value(text, "substract").value_or(v.substract));
  return v;
}

std::string values_text(const uir_values& v) {
  return "denoise " + std::to_string(v.denoise) + "\ntimeout " + std::to_string(v.timeout) + "\nsubstract " +
         std::to_string(v.substract) + "\n";
}

// Later layers win: built-in defaults, then the config file, then the values saved by a set
// request.
uir_values load_values(const std::string& box, const char* name) {
  uir_values v = parse_values(read_file(dev_config_path(box, name)).value_or(""), uir_values{});
  if (auto saved = read_file(state_path(box, name, "values"))) v = parse_values(*saved, v);
  return v;
}

uint32_t* value_slot(uir_values& v, unsigned which) {
  uint32_t* slots[] = {&v.denoise, &v.timeout, &v.substract};
  return slots[which];
}

// Returns a descriptor or a negative errno. The state is handed out only on success and then
// belongs to the caller until uir_close frees it.
int open_receiver(const std::string& box, int flags, void** state, int n) {
  auto* r = new receiver;
  r->box = box;
  r->name = kNames[n];
  if (int f = fault(*r, "open", -1); f < 0) {
    delete r;
    return f;
  }
  for (const auto& line : read_lines(state_path(box, r->name, "script")))
    if (!line.empty() && line[0] != '#') r->script.push_back(parse_entry(line));
  r->next = static_cast<size_t>(std::atoll(read_file(taken_path(*r)).value_or("0").c_str()));
  r->base_us = vclock_now_us();
  r->nonblocking = (flags & O_NONBLOCK) != 0;
  // The descriptor only supplies a real number; the data comes from the script.
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    delete r;
    return -errno;
  }
  char line[48];
  std::snprintf(line, sizeof line, "open flags 0x%x", static_cast<unsigned>(flags));
  log(*r, line);
  *state = r;
  return fd;
}

int uir0_open(const std::string& box, int flags, void** state) { return open_receiver(box, flags, state, 0); }
int uir1_open(const std::string& box, int flags, void** state) { return open_receiver(box, flags, state, 1); }

// A blocking read waits on the virtual clock for the next entry; with the
// script used up it waits until the box's time limit ends the program.
bool wait_for_entry(receiver& r) {
  // Signals go first in each round, so one scripted ahead of a record is raised before the read
  // takes that record.
  for (;;) {
    deliver_signals(r);
    if (due(r)) return true;
    if (r.nonblocking) return false;
    // Advances by just the time left: base 1000, delay 250000 and now 51000 give 200000.
    if (r.next < r.script.size())
      vclock_advance_us(r.base_us + r.script[r.next].delay_us - vclock_now_us());
    else
      vclock_advance_us(kIdleStepUs);
  }
}

ssize_t uir_read(void* st, int fd, void* buf, size_t count) {
  auto& r = *static_cast<receiver*>(st);
  std::string mode;
  if (int f = fault(r, "read", -1, &mode); f < 0) {
    errno = -f;
    return -1;
  }
  // An "empty" read returns before any waiting and takes no entry, so the next read still gets the
  // record.
  if (mode == "empty") {
    log(r, "read 0 bytes");
    return 0;
  }
  if (!wait_for_entry(r)) {
    errno = EAGAIN;
    return -1;
  }
  const entry& e = r.script[r.next];
  std::string bytes = e.kind == entry_kind::record ? record_bytes(e.bytes) : raw_bytes(e.bytes);
  // The entry is used up whole, even when the buffer or a "short" fault cuts off its end.
  r.next++;
  r.base_us = vclock_now_us();
  save_taken(r);
  if (mode == "short" && bytes.size() > kShortReadBytes) bytes.resize(kShortReadBytes);
  const size_t n = bytes.size() < count ? bytes.size() : count;
  std::memcpy(buf, bytes.data(), n);
  log(r, "read " + std::to_string(n) + " bytes");
  return static_cast<ssize_t>(n);
}

int uir_ioctl(void* st, int fd, unsigned long req, uintptr_t arg) {
  auto& r = *static_cast<receiver*>(st);
  const unsigned long nr = req - kRequestBase;
  if (req < kRequestBase || nr > static_cast<unsigned long>(request::get_substract)) {
    char line[48];
    std::snprintf(line, sizeof line, "unknown request 0x%lx", req);
    log(r, line);
    return -ENOTTY;
  }
  if (int f = fault(r, "ioctl", static_cast<long long>(nr)); f < 0) return f;
  // Loaded afresh for each request, so a set made through one open shows in another.
  uir_values v = load_values(r.box, r.name);
  const unsigned which = static_cast<unsigned>(nr / 2);
  uint32_t* slot = value_slot(v, which);
  const bool is_get = nr % 2 == 1;
  // For a get, arg is the address to fill; for a set, it is the value itself.
  if (is_get) {
    if (!arg) return -EFAULT;
    std::memcpy(reinterpret_cast<void*>(arg), slot, sizeof *slot);
    log(r, std::string("get ") + kValueNames[which] + " " + std::to_string(*slot));
    return 0;
  }
  *slot = static_cast<uint32_t>(arg);
  // All three values are saved, so after the first set the config file no longer decides any of
  // them.
  write_file(state_path(r.box, r.name, "values"), values_text(v));
  log(r, std::string("set ") + kValueNames[which] + " " + std::to_string(*slot));
  return 0;
}

// Polling also raises signals that are due, so it can change the script position.
short uir_poll(void* st, int fd, short events) {
  auto& r = *static_cast<receiver*>(st);
  deliver_signals(r);
  return (events & POLLIN) && due(r) ? POLLIN : 0;
}

// Gives an absolute virtual time, possibly already past, or -1 when the script is used up. A
// signal entry's time is reported like a record's.
int64_t uir_ready_at(void* st, int fd) {
  auto& r = *static_cast<receiver*>(st);
  return r.next < r.script.size() ? r.base_us + r.script[r.next].delay_us : -1;
}

int uir_close(void* st, int fd) {
  auto* r = static_cast<receiver*>(st);
  log(*r, "close");
  delete r;
  return 0;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other sources
// link to it.
extern const device_model uir0_device = {"/dev/uir0", "uir0",  uir0_open, uir_read, nullptr,
                                         uir_ioctl,   nullptr, uir_close, uir_poll, uir_ready_at};
extern const device_model uir1_device = {"/dev/uir1", "uir1",  uir1_open, uir_read, nullptr,
                                         uir_ioctl,   nullptr, uir_close, uir_poll, uir_ready_at};

// Writes the config file only; values saved by an earlier set still take precedence.
bool uir_create(const std::string& box, int n, const uir_values& values) {
  return write_file(dev_config_path(box, kNames[n]), values_text(values));
}

// The script is read at open, so a receiver that is already open does not see entries added here.
bool uir_feed(const std::string& box, int n, const std::vector<std::string>& entries) {
  std::string text;
  for (const auto& e : entries) text += e + "\n";
  return append_file(state_path(box, kNames[n], "script"), text);
}

// Builds a line that parse_entry reads back: time 1000, xtal 27, durations 9000 and 4500 and delay
// 50 give "+50 record 1000 27 9000 4500". A zero delay leaves out the prefix.
std::string uir_record_entry(uint32_t time_ms, uint32_t xtal, const std::vector<uint32_t>& durations,
                             uint32_t delay_ms) {
  std::string s = delay_ms ? "+" + std::to_string(delay_ms) + " " : "";
  s += "record " + std::to_string(time_ms) + " " + std::to_string(xtal);
  for (uint32_t d : durations) s += " " + std::to_string(d);
  return s;
}

uir_values uir_read_values(const std::string& box, int n) { return load_values(box, kNames[n]); }

}  // namespace box
