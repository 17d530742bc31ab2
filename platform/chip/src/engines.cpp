// The media engines' side of the pause handshake. A running engine's
// heartbeat word counts up once a beat; when the pause word turns 1 it
// answers with 1 in its acknowledge word, and after the pause word is 0
// again and the resume register is written it takes the 1 back, each
// answer after its latency. Stuck engines leave out one of the answers.
#include "chip_models.h"
#include "clkchip.h"

namespace chipsim {
namespace {

struct EngineState {
  MediaEngines eng;
  std::array<std::uint32_t, MediaEngines::kWindowSize / 4> words{};  // the window's plain words
  std::uint32_t resume_reg = 0;
  bool pause_word = false;
  ps_t pause_at = 0, resume_at = 0;  // the last request of each kind
  bool pause_seen = false, resume_seen = false;
};

EngineState g_eng;

const MediaEngines::Engine* engine_at(std::uint32_t reg, bool* heartbeat) {
  for (const MediaEngines::Engine& e : g_eng.eng.engine) {
    if (e.heartbeat == reg) return *heartbeat = true, &e;
    if (e.ack == reg) return *heartbeat = false, &e;
  }
  return nullptr;
}

std::uint32_t heartbeat(const MediaEngines::Engine& e, std::size_t index) {
  std::uint32_t seed = 0x1000u * std::uint32_t(index + 1);
  if (e.mode == EngineMode::Stopped) return seed;
  return seed + std::uint32_t(now() / g_eng.eng.beat);
}

bool acknowledged_pause(const MediaEngines::Engine& e) {
  const EngineState& s = g_eng;
  if (!s.pause_seen || now() < s.pause_at + s.eng.ack_latency) return false;
  switch (e.mode) {
    case EngineMode::Stopped:
    case EngineMode::NoPauseAck:
      return false;
    case EngineMode::NoResumeAck:
      return true;
    case EngineMode::Alive:
      break;
  }
  bool resumed = s.resume_seen && s.resume_at > s.pause_at && now() >= s.resume_at + s.eng.ack_latency;
  return !resumed;
}

std::uint32_t window_read(std::uint32_t off, int width) {
  std::uint32_t reg = MediaEngines::kWindow + (off & ~3u), w = g_eng.words[off / 4];
  bool hb;
  if (const MediaEngines::Engine* e = engine_at(reg, &hb)) {
    if (e->mode != EngineMode::Stopped)
      w = hb ? heartbeat(*e, std::size_t(e - g_eng.eng.engine.data())) : acknowledged_pause(*e) ? 1 : 0;
  }
  return word_part(w, off, width);
}

void window_write(std::uint32_t off, std::uint32_t v, int width) {
  std::uint32_t& w = g_eng.words[off / 4];
  w = word_merge(w, off, v, width);
  if (MediaEngines::kWindow + (off & ~3u) != MediaEngines::kPause) return;
  bool pause = w != 0;
  if (pause && !g_eng.pause_word) {
    g_eng.pause_seen = true;
    g_eng.pause_at = now();
    g_eng.eng.pauses.push_back({now(), 0});
  }
  g_eng.pause_word = pause;
}

// The resume register wakes the engines once the pause word is 0.
void resume_write(std::uint32_t off, std::uint32_t v, int width) {
  g_eng.resume_reg = word_merge(g_eng.resume_reg, off, v, width);
  if (g_eng.pause_word || !g_eng.pause_seen) return;
  g_eng.resume_seen = true;
  g_eng.resume_at = now();
  if (!g_eng.eng.pauses.empty() && !g_eng.eng.pauses.back().resumed) g_eng.eng.pauses.back().resumed = now();
}

}  // namespace

void MediaEngines::set_all(EngineMode m) {
  for (Engine& e : engine) e.mode = m;
}

MediaEngines& engines() { return g_eng.eng; }

void install_engines() {
  g_eng = EngineState{};
  map(MediaEngines::kWindow, MediaEngines::kWindowSize, "media-engines", window_read, window_write);
  map(
      MediaEngines::kResume, 4, "engine-resume",
      [](std::uint32_t off, int width) { return word_part(g_eng.resume_reg, off, width); }, resume_write);
}

void install_chip_models() {
  install_clockgen();
  install_dram();
  install_wake_blocks();
  install_ocm();
  install_engines();
  install_other_cpu();
  install_watchdog();
  install_uir_blocks();
  install_binout_emu();
}

}  // namespace chipsim
