// The box's kernel process (kproc.cpp): the parts its units share.
#pragma once

#include <cstddef>
#include <string>

#include "kernel_protocol.hpp"
#include "ksim.h"

namespace kproc {

bool send_msg(int fd, const kproto::Msg& m, const void* data, std::size_t len);
bool recv_msg(int fd, kproto::Msg& m, std::string& data);

// BOX/chip: the chip's models and board values (chip.cpp).
bool setup_chip(const std::string& box, std::string& why);

// /sbin/insmod and /sbin/rmmod of the box (modtools.cpp): the request
// holds the argument vector and the environment; the result is the
// tool's exit status, out what it printed (standard error).
// Puts the tools into BOX/sbin.
bool install_tools(const std::string& box, std::string& why);
long run_tool(const std::string& box, const std::string& request, std::string& out);

// A stopped module's code is unmapped once no call runs inside it.
void retire(ksim::Loaded& m);

}  // namespace kproc
