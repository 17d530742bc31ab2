#include "fw_bvar.hpp"

#include "fw_block.hpp"
#include "upgrade.hpp"

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bvar {
namespace {

using upgrade::STEP_FAILED;

constexpr int kCommandSize = 1024;
constexpr int kLineSize = 5120;
constexpr int kMaxKept = 2;
constexpr int kMacDigits = 12;
constexpr const char* kTempFiles[] = {BVAR_OLD_BIN, BVAR_OLD_TXT, BVAR_NEW_BIN, BVAR_NEW_TXT};

// A fresh, empty file of our own at path: whatever was there before (a
// stale file, a symlink) is removed first, and O_EXCL | O_NOFOLLOW refuse
// anything that appears in between. Returns the descriptor or -1.
int create_fresh(const char* path) {
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Readies the file that a shell redirection then truncates and fills.
bool prepare_output(const char* path) {
  int fd = create_fresh(path);
  if (fd < 0) {
    printf("Cannot create '%s': %s\n", path, strerror(errno));
    return false;
  }
  close(fd);
  return true;
}

// A child's wait status as one number: its exit status, 128 + the signal
// that ended it, or -1 when it could not be run.
int status_of(int wait_status) {
  if (wait_status == -1) return -1;
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

int run_shell(const char* command) {
  // Flushed before the child starts, so that our buffered messages come out ahead of its output.
  fflush(stdout);
  return status_of(system(command));
}

// Runs a command line that holds fixed texts only; 0 or 1.
int run_checked(const char* command) {
  int status = run_shell(command);
  if (status == 0) return 0;
  printf("Command '%s' failed with status %d\n", command, status);
  return 1;
}

// The tool's command line for a kept key: the tool, -f, the new block,
// -b, -k, the key, -v, the value and the end. Fixed in size, so that
// setting a key allocates nothing.
constexpr int kMaxToolArgs = 9;
struct tool_args {
  const char* argv[kMaxToolArgs];
  int count = 0;
  void add(const char* word) {
    assert(count < kMaxToolArgs - 1);
    argv[count++] = word;
    argv[count] = nullptr;
  }
};

// Runs the tool with argv as it stands, no shell in between.
int run_tool(tool_args& args) {
  fflush(stdout);
  pid_t pid;
  int err = posix_spawn(&pid, BVAR_TOOL_PATH, nullptr, nullptr, const_cast<char* const*>(args.argv), environ);
  if (err != 0) {
    errno = err;
    perror("posix_spawn(setbvar2_mipsel)");
    return 127;
  }
  int wait_status;
  while (waitpid(pid, &wait_status, 0) < 0)
    if (errno != EINTR) return -1;
  return status_of(wait_status);
}

// The tool's command line as it reads in a shell, for messages: the
// options as they are, their values in single quotes (a quote in a value
// as '\'').
void command_text(const tool_args& args, char* out, size_t size) {
  size_t at = 0;
  auto put = [&](const char* text) {
    if (at + 1 < size) at += static_cast<size_t>(snprintf(out + at, size - at, "%s", text));
  };
  put(args.argv[0]);
  bool value = false;  // the word is the value of the option before it
  for (int n = 1; n < args.count; ++n) {
    const char* word = args.argv[n];
    put(value ? " '" : " ");
    for (const char* c = word; *c; ++c) {
      const char one[2] = {*c, '\0'};
      put(value && *c == '\'' ? "'\\''" : one);
    }
    if (value) put("'");
    value = !value && (strcmp(word, "-f") == 0 || strcmp(word, "-k") == 0 || strcmp(word, "-v") == 0);
  }
}

// An Ethernet address is complete with twelve hexadecimal digits in it,
// whatever separates them; a '/' marks a placeholder, never an address.
bool mac_is_complete(const char* value) {
  if (!*value || strchr(value, '/')) return false;
  int digits = 0;
  for (const char* c = value; *c; ++c) digits += isxdigit(static_cast<unsigned char>(*c)) ? 1 : 0;
  // 00:11:22:33:44:55 has twelve digits and passes; with its last pair gone it has ten and fails.
  return digits >= kMacDigits;
}

struct kept_keys {
  bvar_kept_key keys[kMaxKept];
  int count = 0;

  void add(const char* key, const char* value, bool binary) {
    // There is no bounds check: the array has room for kMaxKept keys, and read_kept_keys adds at
    // most two. A third add needs a larger kMaxKept.
    bvar_kept_key& k = keys[count++];
    snprintf(k.key, sizeof k.key, "%s", key);
    snprintf(k.value, sizeof k.value, "%s", value);
    k.binary = binary ? 1 : 0;
  }
};

int dump_or_fail(const char* block_file, const char* text_file, const char* code) {
  return bvar_tool_dump_sorted(block_file, text_file) == 0 ? 0 : upgrade::fail_code_close_all(code, STEP_FAILED);
}

// The box's values of the kept keys, read from its block; -1 after Y04.
int read_kept_keys(kept_keys& kept) {
  char mac[sizeof(bvar_kept_key::value)];
  if (bvar_tool_get_key(BVAR_OLD_BIN, "a.eth_mac", mac, sizeof mac) != 0) {
    puts("[process_zbvar] Warning: original a.eth_mac not found");
  } else {
    bool complete = mac_is_complete(mac);
    printf("[process_zbvar] original a.eth_mac = '%s' (complete=%s)\n", mac, complete ? "YES" : "NO");
    if (complete) kept.add("a.eth_mac", mac, false);
  }
  char timing[sizeof(bvar_kept_key::value)];
  if (bvar_tool_get_key(BVAR_OLD_BIN, "a.pb_timing0", timing, sizeof timing) != 0)
    return upgrade::fail_code_close_all("Y04", STEP_FAILED);
  printf("[process_zbvar] original a.pb_timing0 = '%s'\n", timing);
  kept.add("a.pb_timing0", timing, true);
  return 0;
}

void unset_kept_keys(const kept_keys& kept) {
  for (int n = 0; n < kept.count; ++n) {
    const char* key = kept.keys[n].key;
    printf("Ignoring key '%s' when comparing\n", key);
    // A failed unset is only a warning, because a block may lack the key.
    if (bvar_tool_unset_key(BVAR_OLD_BIN, key) != 0)
      printf("[process_zbvar] Warning: old bvar does not contain key '%s'\n", key);
    if (bvar_tool_unset_key(BVAR_NEW_BIN, key) != 0)
      printf("[process_zbvar] Warning: new bvar does not contain key '%s'\n", key);
  }
}

// Writes the box's values into the new block; -1 after Y08.
int set_kept_keys(const kept_keys& kept) {
  for (int n = 0; n < kept.count; ++n) {
    const bvar_kept_key& k = kept.keys[n];
    printf("Setting key '%s' value '%s' %s to new bvar\n", k.key, k.value, k.binary ? "(binary)" : "(text)");
    tool_args args;
    for (const char* word : {BVAR_TOOL_PATH, "-f", BVAR_NEW_BIN}) args.add(word);
    if (k.binary) args.add("-b");
    for (const char* word : {"-k", k.key, "-v", k.value}) args.add(word);
    int status = run_tool(args);
    if (status != 0) {
      char text[kCommandSize];
      command_text(args, text, sizeof text);
      printf("Command '%s' failed with status %d\n", text, status);
      return upgrade::fail_code_close_all("Y08", STEP_FAILED);
    }
  }
  return 0;
}

// Loads the patched new block into the state's bvar block; -1 after E10
// or E11.
int load_new_block() {
  int fd = open(BVAR_NEW_BIN, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (!f) {
    int rc = upgrade::fail_errno_close_all("E10", STEP_FAILED);
    if (fd >= 0) close(fd);
    return rc;
  }
  if (fread(g_upgrade_state->bvar_block, FW_BLOCK_SIZE, 1, f) != 1) {
    int rc = upgrade::fail_errno_close_all("E11", STEP_FAILED);
    fclose(f);
    return rc;
  }
  fclose(f);
  return 1;
}

int merge(mtd_device* window, int block, unsigned char* box_block) {
  int got = mtd_device_read(window, block, box_block, 1);
  if (got < 0) return 0;
  if (got == 0) return upgrade::fail_code_close_all("Y03", STEP_FAILED);
  if (write_buffer_to_file(box_block, FW_BLOCK_SIZE, BVAR_OLD_BIN) != 0) return -1;
  if (dump_or_fail(BVAR_OLD_BIN, BVAR_OLD_TXT, "Y33") != 0) return -1;
  printf("The valid zbvar found in block %d\n", block);

  kept_keys kept;
  if (read_kept_keys(kept) != 0) return -1;

  if (write_buffer_to_file(g_upgrade_state->bvar_block, FW_BLOCK_SIZE, BVAR_NEW_BIN) != 0) return -1;
  if (dump_or_fail(BVAR_NEW_BIN, BVAR_NEW_TXT, "Y05") != 0) return -1;

  unset_kept_keys(kept);
  if (dump_or_fail(BVAR_NEW_BIN, BVAR_NEW_TXT, "Y06") != 0) return -1;
  if (dump_or_fail(BVAR_OLD_BIN, BVAR_OLD_TXT, "Y07") != 0) return -1;

  char diff[kCommandSize];
  snprintf(diff, sizeof diff, "diff %s %s", BVAR_OLD_TXT, BVAR_NEW_TXT);
  printf("[process_zbvar] running %s\n", diff);
  if (run_shell(diff) == 0) {
    puts("[process_zbvar] zbvar is the same, keeping old one");
    memcpy(g_upgrade_state->bvar_block, box_block, FW_BLOCK_SIZE);
    return 1;
  }

  if (set_kept_keys(kept) != 0) return -1;
  if (dump_or_fail(BVAR_NEW_BIN, BVAR_NEW_TXT, "Y32") != 0) return -1;
  return load_new_block();
}

}  // namespace
}  // namespace bvar

extern "C" {

int process_zbvar(mtd_device* window, int block) {
  assert(g_upgrade_state && g_upgrade_state->bvar_block);
  // The box's copy needs a block as the file's block does (Y10).
  fw_block box_block;
  int result = box_block ? bvar::merge(window, block, box_block.data())
                         : upgrade::fail_errno_close_all("Y10", upgrade::STEP_FAILED);
  for (const char* path : bvar::kTempFiles)
    if (file_exists(path)) remove(path);
  return result;
}

int bvar_tool_dump_sorted(const char* block_file, const char* text_file) {
  char command[bvar::kCommandSize];
  snprintf(command, sizeof command, "%s -f '%s' > '%s'", BVAR_TOOL_PATH, block_file, BVAR_DUMP_TMP);
  // The dump and the sort run as two commands so that each exit status is checked; a shell pipe
  // would report only the sort's.
  if (!bvar::prepare_output(BVAR_DUMP_TMP) || bvar::run_checked(command) != 0) return 1;
  // Sorting from the third field on gives both blocks a common order, so the order of keys inside
  // a block does not show up as a difference.
  snprintf(command, sizeof command, "sort -k 3 '%s' > '%s'", BVAR_DUMP_TMP, text_file);
  if (!bvar::prepare_output(text_file) || bvar::run_checked(command) != 0) return 1;
  remove(BVAR_DUMP_TMP);
  return 0;
}

int bvar_tool_get_key(const char* block_file, const char* key, char* out, int size) {
  char command[bvar::kCommandSize];
  snprintf(command, sizeof command, "%s -f '%s' -k '%s'", BVAR_TOOL_PATH, block_file, key);
  fflush(stdout);
  FILE* tool = popen(command, "r");
  if (!tool) {
    perror("popen(setbvar2_mipsel)");
    return 1;
  }
  char line[bvar::kLineSize];
  if (!fgets(line, sizeof line, tool)) line[0] = '\0';
  // The rest is not needed, but the tool must not die writing it.
  for (char rest[512]; fgets(rest, sizeof rest, tool);) {
  }
  int status = bvar::status_of(pclose(tool));
  size_t len = strlen(line);
  if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
  if (status != 0) {
    printf("Command '%s' failed with status %d (%s)\n", command, status, line);
    return 1;
  }
  const char* value = line;
  // The value is what follows the third blank: "a b c d e" gives "d e", with later blanks kept. A
  // line with fewer blanks gives an empty value and still counts as success.
  for (int blanks = 0; blanks < 3 && value; ++blanks) {
    value = strchr(value, ' ');
    if (value) ++value;
  }
  snprintf(out, static_cast<size_t>(size), "%s", value ? value : "");
  return 0;
}

int bvar_tool_unset_key(const char* block_file, const char* key) {
  char command[bvar::kCommandSize];
  snprintf(command, sizeof command, "%s -f '%s' -u -k '%s'", BVAR_TOOL_PATH, block_file, key);
  return bvar::run_checked(command);
}

int write_buffer_to_file(const void* buffer, int length, const char* path) {
  int fd = bvar::create_fresh(path);
  FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (!f) {
    int rc = upgrade::fail_errno_close_all("E05");
    if (fd >= 0) close(fd);
    return rc;
  }
  if (fwrite(buffer, static_cast<size_t>(length), 1, f) != 1) {
    int rc = upgrade::fail_errno_close_all("E06");
    fclose(f);
    return rc;
  }
  if (fclose(f) != 0) return upgrade::fail_errno_close_all("E07");
  return 0;
}

int file_exists(const char* path) {
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  fclose(f);
  return 1;
}

}  // extern "C"
