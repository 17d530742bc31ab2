// Boot-environment stores for tests, made and read with the box's own tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bvartest {

struct entry {
  std::string key;
  std::string value;  // the text, or hexadecimal digits for a binary value
  bool binary = false;
};

// The tool's line for an entry ("txt 5 key hello").
std::string entry_line(const entry& e);

struct tool_result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the tool on the host with args; box (when not empty) becomes its
// BOXSIM_DIR, stdin_text its standard input.
tool_result run_tool(const std::vector<std::string>& args, const std::string& box = "",
                     const std::string& stdin_text = "");

// A 131072-byte block holding a store of these entries.
std::vector<uint8_t> make_store(const std::vector<entry>& entries);

// The tool's dump of a block, sorted; empty with ok false when it fails.
std::vector<std::string> sorted_dump(const std::vector<uint8_t>& block, bool* ok = nullptr);

// Copies the tool into the box as /bin/setbvar2_mipsel.
void install_tool(const std::string& box);

void remove_tree(const std::string& dir);

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace bvartest
