// SPI clocks per byte that the driver spends on a 1 MiB read, per read
// mode, beside the bus's own limit (8, 4 and 2 clocks a byte).
#include <cstdio>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chipsim.h"
#include "cpuspi.h"
#include "pbspi.h"
#include "ksim.h"
#include "spinor_chip.h"

namespace {

constexpr std::uint32_t kSize = 1u << 20;

struct Mode {
    const char* name;
    unsigned request;
    double limit;
};

constexpr Mode kModes[] = {
    {"single", 0x20005204, 8},
    {"dual", 0x20005206, 4},
    {"quad", 0x20005207, 2},
};

}  // namespace

int main()
{
    ksim::reset();
    chipsim::reset();
    chipsim::CpuSpi& spi = chipsim::cpuspi_install();
    chipsim::PbSpi& pb = chipsim::pbspi_install();
    chipsim::SpiNor chip(*chipsim::spinor_type(0xef4015)), pb_chip(*chipsim::spinor_type(0xef4015));
    chip.time_div = pb_chip.time_div = 1000;
    spi.cs[0].dev = &chip;
    pb.cs[0].dev = &pb_chip;
    chipsim::set_logging(false);

    ksim::Loaded mod;
    if (ksim::load(SPINOR_MODULE, {}, mod) != 0) return 1;
    unsigned major = 0;
    std::sscanf(ksim::log().c_str() + ksim::log().rfind("PELMOX spinor ("), "PELMOX spinor (%u", &major);
    ksim::uaddr buf = ksim::user_alloc(kSize), param = ksim::user_alloc(12);
    std::uint32_t rw[3] = {0, kSize, buf};
    std::memcpy(ksim::user_mem(param, 12), rw, 12);

    struct Attachment {
        const char* name;
        unsigned minor;
        std::uint64_t (*clocks)();
    } attachments[] = {
        {"CPU SPI controller", 0, [] { return chipsim::cpuspi().clocks(); }},
        {"peripheral-bus host", 3, [] { return chipsim::pbspi().clocks(); }},
    };
    std::printf("W25Q16BV, half SCLK period 1, 1 MiB read\n");
    std::printf("%-20s %-8s %14s %12s %12s\n", "attachment", "mode", "clocks/byte", "bus limit", "MB/s (sim)");
    for (const Attachment& at : attachments) {
        file* f = nullptr;
        ksim::open(major, at.minor, &f);
        ksim::uaddr init = ksim::user_alloc(8);
        std::uint32_t rec[2] = {1, 0};
        std::memcpy(ksim::user_mem(init, 8), rec, 8);
        if (ksim::ioctl(f, 0x20005200, init) != 0) return 1;
        for (const Mode& m : kModes) {
            ksim::ioctl(f, m.request, param);   // settle the mode switch
            std::uint64_t c0 = at.clocks();
            chipsim::ps_t t0 = chipsim::now();
            if (ksim::ioctl(f, m.request, param) != 0) return 1;
            double clocks = double(at.clocks() - c0) / kSize;
            double secs = double(chipsim::now() - t0) / 1e12;
            std::printf("%-20s %-8s %14.3f %12.0f %12.2f\n", at.name, m.name, clocks, m.limit, kSize / secs / 1e6);
        }
        ksim::close(f);
    }
    ksim::unload(mod);
    return 0;
}
