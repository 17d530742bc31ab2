// A MIPS32 little-endian CPU (Unicorn) that loads a mipsel shared object at
// its link address and calls its functions as an o32 caller would. It
// stands in for the box's core where qemu-user cannot show what matters:
// prepare-for-store (pref 30) really discarding a cache line, instruction
// counts, and what a routine writes and preserves.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct uc_struct;

namespace mipsemu {

enum class Cpu { k24Kf, k74Kf };

// Fixed places of the emulated address space.
constexpr uint32_t kDataBase = 0x10000000;
constexpr uint32_t kDataSize = 0x01000000;  // 16 MiB of caller data
constexpr uint32_t kStackTop = 0x30000000;  // initial sp, 8-byte aligned
constexpr uint32_t kStackSize = 0x00010000;
constexpr uint32_t kReturnAddress = 0x40000000;

struct CallResult {
  uint32_t v0 = 0;
  uint64_t instructions = 0;
};

// Library: the caller data, stack and return pages above are mapped and
// objects are loaded at their link addresses. Bare: nothing is mapped; the
// user maps memory and devices at physical addresses (kseg0 and kseg1
// reach the same physical pages) and runs code with start().
enum class Layout { Library, Bare };

class Machine {
 public:
  Machine(Cpu cpu, bool dsp_enabled, Layout layout = Layout::Library);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Maps the object's loadable segments at their link addresses (the base
  // is 0, so its GOT needs no relocation) and reads its dynamic symbols.
  void load(const std::string& path);
  uint32_t symbol(const std::string& name) const;
  bool has_symbol(const std::string& name) const { return symbols_.count(name) != 0; }

  // Calls fn with up to four word arguments and sp at kStackTop; throws when the call faults
  // or does not return within the instruction budget.
  CallResult call(uint32_t fn, std::initializer_list<uint32_t> args, uint64_t max_instructions = 50'000'000);
  CallResult call(const std::string& name, std::initializer_list<uint32_t> args,
                  uint64_t max_instructions = 50'000'000) {
    return call(symbol(name), args, max_instructions);
  }

  // ---- bare machines
  using MmioRead = std::function<uint32_t(uint32_t off, int size)>;
  using MmioWrite = std::function<void(uint32_t off, uint32_t value, int size)>;
  void map_ram(uint32_t phys, uint32_t size);
  void map_mmio(uint32_t phys, uint32_t size, MmioRead read, MmioWrite write);
  // Called before every instruction with its address and size (2 or 4).
  void on_instruction(std::function<void(uint32_t addr, uint32_t size)> fn) { on_insn_ = std::move(fn); }
  // Called for every data load and store the code makes (RAM and devices).
  void on_access(std::function<void(uint32_t addr, int size, bool write)> fn) { on_access_ = std::move(fn); }
  // Runs from pc until the core fetches at until, stop() is called or
  // max_instructions have run; returns the emulator's error (UC_ERR_OK 0)
  // and counts the instructions in executed().
  int start(uint32_t pc, uint32_t until, uint64_t max_instructions);
  void stop();
  uint64_t executed() const { return executed_; }
  // Moves the core on to pc from inside an instruction callback: the
  // instruction being looked at is not run.
  void jump(uint32_t pc);

  void write(uint32_t addr, const void* data, size_t len);
  void read(uint32_t addr, void* data, size_t len);
  std::vector<uint8_t> read(uint32_t addr, size_t len);
  uint32_t reg(int uc_reg);
  void set_reg(int uc_reg, uint32_t value);

  // Models pref 30 as the core does it: the line is claimed without being
  // read, so it holds garbage until stored to. Every prepared line is
  // filled with fill and logged.
  void discard_prepared_lines(uint8_t fill);
  const std::vector<uint32_t>& prepared_lines() const { return prepared_; }

  // Logs the address and size of every store, and of every data load, the
  // called code makes (instruction fetches are not loads).
  struct Access {
    uint32_t addr;
    uint32_t size;
  };
  using Write = Access;
  void log_writes(bool on) { log_writes_ = on; }
  const std::vector<Access>& writes() const { return writes_; }
  void log_reads(bool on) { log_reads_ = on; }
  const std::vector<Access>& reads() const { return reads_; }
  void clear_logs() {
    prepared_.clear();
    writes_.clear();
    reads_.clear();
  }

 private:
  static void on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self);
  static void on_write(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);
  static void on_read(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* self);

  struct Mmio {
    MmioRead read;
    MmioWrite write;
  };
  static uint64_t on_mmio_read(uc_struct* uc, uint64_t off, unsigned size, void* mmio);
  static void on_mmio_write(uc_struct* uc, uint64_t off, unsigned size, uint64_t value, void* mmio);

  uc_struct* uc_ = nullptr;
  std::vector<std::unique_ptr<Mmio>> mmio_;
  std::function<void(uint32_t, uint32_t)> on_insn_;
  std::function<void(uint32_t, int, bool)> on_access_;
  std::map<std::string, uint32_t> symbols_;
  uint32_t text_begin_ = 0, text_end_ = 0;
  bool discard_ = false;
  uint8_t fill_ = 0;
  bool log_writes_ = false;
  bool log_reads_ = false;
  uint64_t executed_ = 0;
  std::vector<uint32_t> prepared_;
  std::vector<Access> writes_;
  std::vector<Access> reads_;
};

}  // namespace mipsemu
