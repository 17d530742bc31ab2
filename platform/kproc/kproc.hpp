// The box's kernel process (kproc.cpp): the parts its units share.
#pragma once

#include <cstddef>
#include <string>

#include "kernel_protocol.hpp"
#include "ksim.h"

namespace kproc {

using kproto::recv_msg;
using kproto::send_msg;

// BOX/chip: the chip's models and board values (chip.cpp).
bool setup_chip(const std::string& box, std::string& why);
// The clock and standby module's lines of BOX/chip (clock_chip.cpp): 1
// taken, 0 not one of them, -1 refused (why says how it is written).
int clock_chip_line(const std::string& key, const std::string& a, const std::string& b, const std::string& c,
                    const std::string& d, std::string& why);
// BOX/log/panel.log: the panel's text whenever it changed around a call
// of the switching program.
void watch_panel(const std::string& box);

// /sbin/insmod and /sbin/rmmod of the box (modtools.cpp): the request
// holds the argument vector and the environment; the result is the
// tool's exit status, out what it printed (standard error).
// Puts the tools into BOX/sbin.
bool install_tools(const std::string& box, std::string& why);
long run_tool(const std::string& box, const std::string& request, std::string& out);

// A stopped module's code is unmapped once no call runs inside it.
void retire(ksim::Loaded& m);

}  // namespace kproc
