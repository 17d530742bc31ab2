// SPI NOR flash chips as their datasheets describe them, clocked bit by
// bit in SPI mode 0 so that every host (controller, bus host, bit-banged
// pins) drives the same model.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "spi.h"

namespace chipsim {

// When a dual or quad I/O read's mode byte keeps the chip in continuous
// read mode (its next frame starting with the address).
enum class ContinuousRule : std::uint8_t {
  None,
  UpperNibbleA,   // M7..M4 = 1010
  Bits54Are10,    // M5..M4 = 10
  NibblesDiffer,  // M7..M4 != M3..M0 (performance-enhance mode)
};

struct SpiNorType {
  std::uint32_t jedec;
  const char* part;
  unsigned size_shift;  // log2 of the array size in bytes
  std::uint8_t res_id;  // electronic signature after 0xAB
  bool sr2;             // second status register (0x35, two-byte WRSR)
  int qe_bit;           // Quad Enable in SR2 << 8 | SR1; -1: none
  bool erase4k;         // 0x20
  bool fast_read;       // 0x0B
  bool dual_output;     // 0x3B
  bool dual_io;         // 0xBB
  bool quad_io;         // 0xEB (needs QE)
  bool hpm;             // 0xA3 high-performance mode
  ContinuousRule dual_cont, quad_cont;
  // Typical busy and recovery times in nanoseconds.
  std::uint64_t t_pp, t_se, t_be, t_ce, t_w, t_res;
};

// Every chip the flash driver knows, plus one it does not.
std::span<const SpiNorType> spinor_types();
const SpiNorType* spinor_type(std::uint32_t jedec);

struct SpiFrame {
  std::uint8_t opcode = 0;
  bool continuous = false;  // began without an opcode
  bool has_addr = false;
  std::uint32_t addr = 0;
  int mode = -1;           // mode byte of a dual or quad I/O read
  std::uint8_t width = 1;  // data lines of the data phase
  std::uint32_t out_bytes = 0;
  std::vector<std::uint8_t> in;  // data bytes written (status, page)
  std::uint32_t clocks = 0;
  ps_t start = 0, end = 0;
  std::string note;  // why a frame was ignored
};

class SpiNor : public SpiDevice {
 public:
  explicit SpiNor(const SpiNorType& type);

  const SpiNorType& type;
  std::vector<std::uint8_t> mem;
  std::uint8_t sr1 = 0, sr2 = 0;
  bool deep_power_down = false;
  bool high_performance = false;
  // Test knobs: a wedged chip never finishes a write; times are divided.
  bool wedged = false;
  unsigned time_div = 1;
  std::vector<SpiFrame> frames;
  std::uint64_t status_writes = 0;

  std::uint16_t status_word() const { return std::uint16_t(sr2 << 8 | sr1); }
  bool qe() const { return type.qe_bit >= 0 && ((status_word() >> type.qe_bit) & 1); }
  bool busy(ps_t t) const { return wedged || t < busy_until_; }
  std::uint8_t read_sr1(ps_t t);

  void select(ps_t t) override;
  void deselect(ps_t t) override;
  Lines outputs() const override { return out_; }
  void rising(std::uint8_t levels, ps_t t) override;
  void falling(ps_t t) override;

 private:
  enum class Phase : std::uint8_t { Idle, Cmd, Addr, Mode, Dummy, DataIn, DataOut, Ignore };
  enum class Source : std::uint8_t { Sr1, Sr2, Jedec, Res, Array };

  void on_byte(std::uint8_t b, ps_t t);
  void on_opcode(std::uint8_t op, ps_t t);
  void after_addr();
  void start_out(Source src, unsigned width);
  void ignore(const char* why);
  std::uint8_t next_out(ps_t t);
  void execute(ps_t t);
  void finish_write(ps_t t, std::uint64_t ns);
  bool may_write(const char* what);
  std::uint32_t mask() const { return std::uint32_t(mem.size() - 1); }

  Phase phase_ = Phase::Idle;
  unsigned width_ = 1;
  unsigned inbits_ = 0;
  std::uint8_t shift_ = 0;
  unsigned addr_bytes_ = 0;
  unsigned dummy_ = 0;
  Source src_ = Source::Array;
  unsigned out_width_ = 1;
  std::uint8_t out_byte_ = 0;
  unsigned out_left_ = 0;
  unsigned out_index_ = 0;
  std::uint32_t read_addr_ = 0;
  Lines out_{};
  SpiFrame f_;
  bool selected_ = false;
  bool cont_ = false;
  std::uint8_t cont_op_ = 0;
  ps_t busy_until_ = 0;
  ps_t ready_at_ = 0;  // after release from deep power-down
  bool wel_clear_pending_ = false;
  std::array<std::int16_t, 256> page_{};
};

}  // namespace chipsim
