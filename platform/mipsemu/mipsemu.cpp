/*
 * Runs MIPS32 code on a Unicorn core: the constructor opens the engine, maps memory and installs
 * hooks, load() copies an ELF object's segments in and collects symbol addresses, and call() fills
 * the registers and runs until the return address is reached. While code runs, Unicorn enters the
 * static hook functions with the Machine pointer, and they count instructions, feed the callbacks
 * and append to the logs. A symbol can be looked up only after load() has read it. Most failures
 * throw through check(), whereas start() hands the emulator's error code back.
 */
#include "mipsemu.h"

#include <elf.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mipsemu {

namespace {

constexpr uint32_t kPage = 0x1000;
// Has to stay a power of two, because on_code() aligns addresses by masking with kLine - 1.
constexpr uint32_t kLine = 32;
constexpr uint32_t kOpPref = 0x33;
constexpr uint32_t kHintPrepareForStore = 30;
constexpr uint32_t kStatusMX = 1u << 24;  // DSP ASE enable

void check(uc_err err, const char* what) {
  if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// With 4 KiB pages 0x12345 goes down to 0x12000 and up to 0x13000; an address already on a
// boundary is left as it is by both helpers.
uint32_t page_down(uint32_t a) { return a & ~(kPage - 1); }
uint32_t page_up(uint32_t a) { return (a + kPage - 1) & ~(kPage - 1); }

// Copies with memcpy because an offset in the file need not be aligned for T. The bytes are taken
// in host order, so a little-endian host is assumed.
template <typename T>
T at(const std::vector<uint8_t>& file, size_t offset) {
  if (offset + sizeof(T) > file.size()) throw std::runtime_error("truncated ELF file");
  T v;
  std::memcpy(&v, file.data() + offset, sizeof v);
  return v;
}

}  // namespace

Machine::Machine(Cpu cpu, bool dsp_enabled, Layout layout) {
  check(uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &uc_), "uc_open");
  // Unicorn accepts a CPU model only before the engine is initialised, which the first mapping or
  // register access brings about, so this follows uc_open directly.
  check(uc_ctl_set_cpu_model(uc_, cpu == Cpu::k74Kf ? UC_CPU_MIPS32_74KF : UC_CPU_MIPS32_24KF), "cpu model");
  if (layout == Layout::Library) {
    check(uc_mem_map(uc_, kDataBase, kDataSize, UC_PROT_ALL), "map data");
    // One extra page is mapped above kStackTop because an o32 callee may spill its register
    // arguments into the 16 bytes starting at the incoming sp.
    check(uc_mem_map(uc_, kStackTop - kStackSize, kStackSize + kPage, UC_PROT_ALL), "map stack");
    check(uc_mem_map(uc_, kReturnAddress, kPage, UC_PROT_ALL), "map return page");
  }
  if (dsp_enabled) {
    // The bit is or-ed in so that the model's other Status bits survive.
    uint32_t status = reg(UC_MIPS_REG_CP0_STATUS);
    set_reg(UC_MIPS_REG_CP0_STATUS, status | kStatusMX);
  }
  uc_hook code_hook, write_hook, read_hook;
  // A begin of 1 above an end of 0 makes Unicorn apply the hook to all addresses. The hooks keep
  // this as their user data, so the object must not move while the engine is open.
  check(uc_hook_add(uc_, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::on_code), this, 1, 0),
        "code hook");
  check(uc_hook_add(uc_, &write_hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Machine::on_write), this, 1, 0),
        "write hook");
  check(uc_hook_add(uc_, &read_hook, UC_HOOK_MEM_READ, reinterpret_cast<void*>(&Machine::on_read), this, 1, 0),
        "read hook");
}

Machine::~Machine() {
  if (uc_) uc_close(uc_);
}

void Machine::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto eh = at<Elf32_Ehdr>(file, 0);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS32 ||
      eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_machine != EM_MIPS)
    throw std::runtime_error(path + ": not a 32-bit little-endian MIPS object");

  for (int i = 0; i < eh.e_phnum; ++i) {
    const auto ph = at<Elf32_Phdr>(file, eh.e_phoff + static_cast<size_t>(i) * eh.e_phentsize);
    if (ph.p_type != PT_LOAD) continue;
    // A segment at 0x1F00 with 0x300 bytes in memory ends at 0x2200, so the range 0x1000 to 0x3000
    // is mapped.
    const uint32_t begin = page_down(ph.p_vaddr), end = page_up(ph.p_vaddr + ph.p_memsz);
    uc_mem_map(uc_, begin, end - begin, UC_PROT_ALL);  // may overlap the previous segment's last page
    if (ph.p_filesz && ph.p_offset + ph.p_filesz <= file.size())
      write(ph.p_vaddr, file.data() + ph.p_offset, ph.p_filesz);
    // These bounds limit where on_code() decodes pref; instructions outside them are still counted
    // and reported.
    if (ph.p_flags & PF_X) {
      text_begin_ = ph.p_vaddr;
      text_end_ = ph.p_vaddr + ph.p_memsz;
    }
  }

  for (int i = 0; i < eh.e_shnum; ++i) {
    const auto sh = at<Elf32_Shdr>(file, eh.e_shoff + static_cast<size_t>(i) * eh.e_shentsize);
    if (sh.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol section, sh_link is the index of the string table section that holds
    // its names.
    const auto strtab = at<Elf32_Shdr>(file, eh.e_shoff + static_cast<size_t>(sh.sh_link) * eh.e_shentsize);
    for (uint32_t off = 0; off + sizeof(Elf32_Sym) <= sh.sh_size; off += sizeof(Elf32_Sym)) {
      const auto sym = at<Elf32_Sym>(file, sh.sh_offset + off);
      // Undefined entries are imports that have no address in this object.
      if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
      const char* name = reinterpret_cast<const char*>(file.data() + strtab.sh_offset + sym.st_name);
      symbols_[name] = sym.st_value;
    }
  }
}

uint32_t Machine::symbol(const std::string& name) const {
  const auto it = symbols_.find(name);
  if (it == symbols_.end()) throw std::runtime_error("no symbol " + name);
  return it->second;
}

CallResult Machine::call(uint32_t fn, std::initializer_list<uint32_t> args, uint64_t max_instructions) {
  if (args.size() > 4) throw std::invalid_argument("at most four register arguments");
  // The loop relies on the constants for a0 to a3 being consecutive. With two arguments a2 and a3
  // keep whatever the previous run left there.
  int r = UC_MIPS_REG_A0;
  for (uint32_t a : args) set_reg(r++, a);
  set_reg(UC_MIPS_REG_T9, fn);  // PIC entry: gp is computed from t9
  set_reg(UC_MIPS_REG_RA, kReturnAddress);
  set_reg(UC_MIPS_REG_SP, kStackTop);
  executed_ = 0;
  const uc_err err = uc_emu_start(uc_, fn, kReturnAddress, 0, max_instructions);
  if (err != UC_ERR_OK) throw std::runtime_error("call faulted: " + std::string(uc_strerror(err)));
  // Unicorn also reports UC_ERR_OK when the instruction count runs out, so the hook's counter
  // tells the cases apart. With a budget of 100, a run of 99 instructions passes and one of 100
  // throws.
  if (executed_ >= max_instructions) throw std::runtime_error("call did not return within the instruction budget");
  return {reg(UC_MIPS_REG_V0), executed_};
}

void Machine::map_ram(uint32_t phys, uint32_t size) { check(uc_mem_map(uc_, phys, size, UC_PROT_ALL), "map ram"); }

void Machine::map_mmio(uint32_t phys, uint32_t size, MmioRead read, MmioWrite write) {
  // Each handler pair has its own allocation, so the pointer given to Unicorn stays valid when
  // mmio_ grows.
  mmio_.push_back(std::make_unique<Mmio>(Mmio{std::move(read), std::move(write)}));
  Mmio* m = mmio_.back().get();
  check(uc_mmio_map(uc_, phys, size, &Machine::on_mmio_read, m, &Machine::on_mmio_write, m), "map mmio");
}

// The offset is relative to the start of the mapped region: with a region at 0x1000, a load from
// 0x1010 arrives as 0x10.
uint64_t Machine::on_mmio_read(uc_struct*, uint64_t off, unsigned size, void* mmio) {
  return static_cast<Mmio*>(mmio)->read(static_cast<uint32_t>(off), static_cast<int>(size));
}

void Machine::on_mmio_write(uc_struct*, uint64_t off, unsigned size, uint64_t value, void* mmio) {
  static_cast<Mmio*>(mmio)->write(static_cast<uint32_t>(off), static_cast<uint32_t>(value), static_cast<int>(size));
}

int Machine::start(uint32_t pc, uint32_t until, uint64_t max_instructions) {
  executed_ = 0;
  return uc_emu_start(uc_, pc, until, 0, max_instructions);
}

void Machine::stop() { uc_emu_stop(uc_); }

void Machine::jump(uint32_t pc) { set_reg(UC_MIPS_REG_PC, pc); }

void Machine::write(uint32_t addr, const void* data, size_t len) {
  check(uc_mem_write(uc_, addr, data, len), "mem write");
}

void Machine::read(uint32_t addr, void* data, size_t len) { check(uc_mem_read(uc_, addr, data, len), "mem read"); }

std::vector<uint8_t> Machine::read(uint32_t addr, size_t len) {
  std::vector<uint8_t> v(len);
  read(addr, v.data(), len);
  return v;
}

uint32_t Machine::reg(int uc_reg) {
  uint32_t v = 0;
  check(uc_reg_read(uc_, uc_reg, &v), "reg read");
  return v;
}

void Machine::set_reg(int uc_reg, uint32_t value) { check(uc_reg_write(uc_, uc_reg, &value), "reg write"); }

// Only switches the filling on: on_code() logs prepared lines even without it. A later call
// replaces the fill byte.
void Machine::discard_prepared_lines(uint8_t fill) {
  discard_ = true;
  fill_ = fill;
}

// Runs before the instruction executes, so a prepared line already holds the fill when the stores
// that follow reach it.
void Machine::on_code(uc_struct* uc, uint64_t address, uint32_t size, void* self_ptr) {
  auto* self = static_cast<Machine*>(self_ptr);
  ++self->executed_;
  if (self->on_insn_) self->on_insn_(static_cast<uint32_t>(address), size);
  if (address < self->text_begin_ || address >= self->text_end_) return;
  uint32_t insn = 0;
  if (uc_mem_read(uc, address, &insn, sizeof insn) != UC_ERR_OK || (insn >> 26) != kOpPref ||
      ((insn >> 16) & 31) != kHintPrepareForStore)
    return;
  uint32_t base = 0;
  uc_reg_read(uc, UC_MIPS_REG_0 + static_cast<int>((insn >> 21) & 31), &base);
  const uint32_t line = (base + static_cast<uint32_t>(static_cast<int16_t>(insn & 0xFFFF))) & ~(kLine - 1);
  self->prepared_.push_back(line);
  if (self->discard_) {
    uint8_t garbage[kLine];
    std::memset(garbage, self->fill_, sizeof garbage);
    uc_mem_write(uc, line, garbage, sizeof garbage);  // unmapped lines are simply not claimed
  }
}

// Sees only stores made by emulated code; the fill in on_code() goes through uc_mem_write and does
// not show up here.
void Machine::on_write(uc_struct*, int, uint64_t address, int size, int64_t, void* self_ptr) {
  auto* self = static_cast<Machine*>(self_ptr);
  if (self->on_access_) self->on_access_(static_cast<uint32_t>(address), size, true);
  if (self->log_writes_) self->writes_.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(size)});
}

void Machine::on_read(uc_struct*, int, uint64_t address, int size, int64_t, void* self_ptr) {
  auto* self = static_cast<Machine*>(self_ptr);
  if (self->on_access_) self->on_access_(static_cast<uint32_t>(address), size, false);
  if (self->log_reads_) self->reads_.push_back({static_cast<uint32_t>(address), static_cast<uint32_t>(size)});
}

}  // namespace mipsemu
