// Controls of the stand-in cipher service, for tests only. They are exported
// beside the service's fifteen functions and reached through the handle of the
// already loaded library (dlopen with RTLD_NOLOAD), never by linking it.
#ifndef SECSVC_SIM_H
#define SECSVC_SIM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One service call as the service saw it. Key and IV bytes are not logged.
struct secsvc_sim_call {
  char function[24];
  int result;
  int session;    // Initialize/Terminate: the session; cipher calls: handle >> 8
  uint32_t mode;  // Init: the mode code
  int key_len;
  int iv_len;
  uint8_t decrypt;
  uint32_t context_in;   // Init: *context_id on entry (the mode bits); Clear: the id
  uint32_t context_out;  // Init: the id handed back
  uint32_t handle;       // cipher calls
  int length;            // cipher calls
};

void secsvc_sim_reset(void);
// The next call of `function` returns `result` without doing anything else.
void secsvc_sim_fail_next(const char* function, int result);
size_t secsvc_sim_log_size(void);
int secsvc_sim_log_entry(size_t index, struct secsvc_sim_call* call);
// The key or IV bytes of a live context exactly as its Init call passed them;
// the length copied, or -1 for no such context.
int secsvc_sim_context_key(uint32_t context_id, uint8_t* out, size_t room);
int secsvc_sim_context_iv(uint32_t context_id, uint8_t* out, size_t room);
int secsvc_sim_open_sessions(void);
int secsvc_sim_live_contexts(void);

typedef void (*secsvc_sim_reset_fn)(void);
typedef void (*secsvc_sim_fail_next_fn)(const char*, int);
typedef size_t (*secsvc_sim_log_size_fn)(void);
typedef int (*secsvc_sim_log_entry_fn)(size_t, struct secsvc_sim_call*);
typedef int (*secsvc_sim_context_bytes_fn)(uint32_t, uint8_t*, size_t);
typedef int (*secsvc_sim_count_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
