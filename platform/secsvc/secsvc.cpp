// Stand-in for the box's closed cipher-service library libsecsvc.so: the
// fifteen Crypto* functions over five sessions and a pool of cipher contexts,
// each context with its own key schedule and chaining state. The ciphers run
// on OpenSSL's low-level functions (never EVP, which would route back into the
// engine that calls this library).
//
// The service takes key and IV bytes in reverse order (last byte first), as
// the engine hands them over. Every call is logged, and any call can be made
// to fail once with a chosen result (secsvc_sim.h).
#define OPENSSL_SUPPRESS_DEPRECATED
#include "secsvc_sim.h"

#include <openssl/aes.h>
#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/rc4.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

// C linkage keeps the names unmangled for lookup by dlsym, and default visibility exports them
// even when the build hides symbols.
#define SECSVC_EXPORT extern "C" __attribute__((visibility("default")))

namespace secsvc {
namespace {

// These numbers cross the C interface as return values, so renumbering them changes what callers
// see.
enum Result : int {
  kOk = 0,
  kFailure = 1,
  kUnsupported = 2,
  kBadArgument = 3,
  kNoResources = 4,
  kBadHandle = 5,
};

// Modes are compared as whole values and not tested bit by bit: 3, which is kCbc | kOfb, is
// refused by mode_supported().
enum Mode : uint32_t { kEcb = 0, kCbc = 1, kOfb = 2, kCfb = 4, kRc4 = 8 };

enum class Family : uint8_t { none, aes, des, tdes, rc4 };

constexpr int kSessions = 5;
constexpr int kContexts = 32;       // ids 1..32; 0 is never handed out
constexpr size_t kLogLimit = 4096;  // oldest calls are dropped beyond this
// Sizes both the stored key and the temporary one in init_context(), so key_length_fits() must not
// accept anything longer.
constexpr size_t kMaxKey = 32;
constexpr size_t kMaxIv = 16;

// The 20-byte parameter record of CryptoInitialize and CryptoTerminate.
struct Parameters {
  // CryptoInitialize copies the whole record in and out, so the reserved bytes go back to the
  // caller unchanged.
  uint8_t reserved0[8];
  int32_t session_idx;
  uint8_t reserved1[8];
};
// 8 + 4 + 8 bytes leave no padding; a layout change stops the build before it can shift
// session_idx for callers.
static_assert(sizeof(Parameters) == 20 && offsetof(Parameters, session_idx) == 8);

// One slot of the pool. Its chaining state lasts from Init to clear, so successive cipher calls
// continue a single stream. The as_given copies only serve the secsvc_sim_context_* queries; the
// ciphers work from the schedules and iv.
struct Context {
  bool live = false;
  Family family = Family::none;
  uint32_t mode = 0;
  uint32_t mode_bits = 0;
  bool decrypt = false;
  AES_KEY aes{};
  // Single DES uses the first schedule only, triple DES all three.
  DES_key_schedule des[3]{};
  RC4_KEY rc4{};
  // Held in cipher order, the reverse of iv_as_given, and advanced by each chained call.
  uint8_t iv[kMaxIv]{};
  int num = 0;  // position inside the feedback block (OFB, CFB)
  uint8_t key_as_given[kMaxKey]{};
  int key_len = 0;
  uint8_t iv_as_given[kMaxIv]{};
  int iv_len = 0;
};

// Stays queued until the named function is called or the service is reset; several faults for one
// name are served in the order they were added.
struct Fault {
  std::string function;
  int result;
};

// All shared state sits behind this one lock. Helpers that take a Service& expect the caller to
// hold it and must not take it themselves, since std::mutex is not recursive.
struct Service {
  std::mutex lock;
  std::array<bool, kSessions> session_open{};
  std::array<Context, kContexts> contexts{};
  std::deque<secsvc_sim_call> log;
  std::deque<Fault> faults;
};

// Never destroyed: like the real library, the service outlives the exit
// handlers, during which OpenSSL may still release the engine that uses it.
Service& service() {
  static Service* s = new Service;
  return *s;
}

// The cleanse erases key material in a way the compiler may not drop as a dead store. The
// assignment then restores the defaults, and live being false returns the slot to the pool.
void wipe(Context& c) {
  OPENSSL_cleanse(&c, sizeof c);
  c = Context{};
}

secsvc_sim_call call_record(const char* function) {
  secsvc_sim_call call{};
  // At most 23 characters are copied into the zeroed record, so the name stays terminated.
  std::strncpy(call.function, function, sizeof call.function - 1);
  return call;
}

// Passes result through so that a caller can log and return in one expression. Once the log is
// full, each new call moves the remaining entries down by one index.
int record(Service& s, secsvc_sim_call call, int result) {
  call.result = result;
  if (s.log.size() == kLogLimit) s.log.pop_front();
  s.log.push_back(call);
  return result;
}

// A pending fault for `function` is used up and reported through `result`.
bool take_fault(Service& s, std::string_view function, int& result) {
  auto it = std::find_if(s.faults.begin(), s.faults.end(), [&](const Fault& f) { return f.function == function; });
  if (it == s.faults.end()) return false;
  result = it->result;
  s.faults.erase(it);
  return true;
}

// Bytes 01 02 03 become 03 02 01. The two buffers must not overlap.
void reverse_into(uint8_t* dst, const uint8_t* src, int len) { std::reverse_copy(src, src + len, dst); }

// Ids are one above the array index, so id 1 is contexts[0]. The pointer is good only while the
// lock is held, because a clear may free the slot and an Init reuse it.
Context* context_by_id(Service& s, uint32_t id) {
  if (id < 1 || id > kContexts || !s.contexts[id - 1].live) return nullptr;
  return &s.contexts[id - 1];
}

int block_size(Family f) { return f == Family::aes ? AES_BLOCK_SIZE : f == Family::rc4 ? 1 : 8; }

bool mode_supported(Family f, uint32_t mode) {
  switch (f) {
    case Family::aes:
      return mode == kEcb || mode == kCbc || mode == kOfb || mode == kCfb;
    case Family::des:
    case Family::tdes:
      return mode == kEcb || mode == kCbc;
    case Family::rc4:
      return mode == kRc4;
    case Family::none:
      break;
  }
  return false;
}

// Lengths are in bytes. The DES sizes include the parity bits, so triple DES takes three full
// 8-byte keys.
bool key_length_fits(Family f, int len) {
  switch (f) {
    case Family::aes:
      return len == 16 || len == 24 || len == 32;
    case Family::des:
      return len == 8;
    case Family::tdes:
      return len == 24;
    case Family::rc4:
      return len >= 1 && len <= static_cast<int>(kMaxKey);
    case Family::none:
      break;
  }
  return false;
}

// For the other modes an IV passed to Init is ignored and the context's iv_len stays 0.
bool needs_iv(uint32_t mode) { return mode == kCbc || mode == kOfb || mode == kCfb; }

// Family, mode and direction must already be set in the context, as they choose the schedule; the
// key is expected in cipher order.
void schedule_key(Context& c, const uint8_t* key, int len) {
  switch (c.family) {
    case Family::aes:
      // OFB and CFB run the block cipher forwards in both directions, so a decrypting context in
      // those modes still needs the encryption schedule.
      if (c.decrypt && (c.mode == kEcb || c.mode == kCbc))
        AES_set_decrypt_key(key, len * 8, &c.aes);
      else
        AES_set_encrypt_key(key, len * 8, &c.aes);
      break;
    case Family::des:
    case Family::tdes:
      for (int i = 0; i < len / 8; ++i) {
        DES_cblock part;
        std::memcpy(part, key + 8 * i, 8);
        // The unchecked call takes keys with wrong parity and weak keys as they are.
        DES_set_key_unchecked(&part, &c.des[i]);
        OPENSSL_cleanse(part, sizeof part);
      }
      break;
    case Family::rc4:
      RC4_set_key(&c.rc4, len, key);
      break;
    case Family::none:
      break;
  }
}

// Common body of the Init functions. The order of the checks decides the result when several
// things are wrong: a queued fault comes first, then missing pointers, mode, key length and
// direction, IV, and last a full pool. *context_id is input and output, and is overwritten only on
// success.
int init_context(const char* function, Family family, uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv,
                 int iv_len, uint8_t decrypt, uint32_t* context_id) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  secsvc_sim_call call = call_record(function);
  call.mode = mode;
  call.key_len = key_len;
  call.iv_len = iv_len;
  call.decrypt = decrypt;
  // Has to be read before the new id replaces it; it also runs ahead of the null check, hence its
  // own test.
  call.context_in = context_id ? *context_id : 0;
  int faulted;
  if (take_fault(s, function, faulted)) return record(s, call, faulted);
  if (!context_id || !key) return record(s, call, kBadArgument);
  if (!mode_supported(family, mode)) return record(s, call, kUnsupported);
  // Bounds the copies further down: a negative or oversized key_len is refused before it becomes a
  // memcpy length.
  if (!key_length_fits(family, key_len) || decrypt > 1) return record(s, call, kBadArgument);
  // The IV must be exactly one block, 16 bytes for AES and 8 for DES and triple DES.
  if (needs_iv(mode) && (!iv || iv_len != block_size(family))) return record(s, call, kBadArgument);

  // The lowest free slot is taken, so ids come back quickly: with 1 and 2 live, clearing 1 makes
  // the next Init return 1. The argument checks come earlier, so a refused call uses up no slot.
  auto slot = std::find_if(s.contexts.begin(), s.contexts.end(), [](const Context& c) { return !c.live; });
  if (slot == s.contexts.end()) return record(s, call, kNoResources);

  Context& c = *slot;
  c.live = true;
  c.family = family;
  c.mode = mode;
  c.mode_bits = *context_id;
  c.decrypt = decrypt != 0;
  std::memcpy(c.key_as_given, key, key_len);
  c.key_len = key_len;
  // The reversal spans the whole key. For triple DES the last eight bytes given, themselves
  // reversed, therefore become the first DES key.
  uint8_t real_key[kMaxKey];
  reverse_into(real_key, key, key_len);
  schedule_key(c, real_key, key_len);
  OPENSSL_cleanse(real_key, sizeof real_key);
  if (needs_iv(mode)) {
    std::memcpy(c.iv_as_given, iv, iv_len);
    c.iv_len = iv_len;
    reverse_into(c.iv, iv, iv_len);
  }
  *context_id = static_cast<uint32_t>(slot - s.contexts.begin()) + 1;
  call.context_out = *context_id;
  return record(s, call, kOk);
}

// ECB and CBC rely on run_cipher() having checked for whole blocks. OFB and CFB take any length
// and keep their place in num: a first call of 20 bytes leaves it at 4, and the next call goes on
// from there.
void run_aes(Context& c, const uint8_t* in, uint8_t* out, size_t len) {
  const int enc = c.decrypt ? AES_DECRYPT : AES_ENCRYPT;
  switch (c.mode) {
    case kEcb:
      for (size_t i = 0; i < len; i += AES_BLOCK_SIZE) AES_ecb_encrypt(in + i, out + i, &c.aes, enc);
      break;
    case kCbc:
      // OpenSSL writes the last ciphertext block back to c.iv, which is what chains one call to
      // the next.
      AES_cbc_encrypt(in, out, len, &c.aes, c.iv, enc);
      break;
    case kOfb:
      AES_ofb128_encrypt(in, out, len, &c.aes, c.iv, &c.num);
      break;
    case kCfb:
      AES_cfb128_encrypt(in, out, len, &c.aes, c.iv, &c.num, enc);
      break;
  }
}

void run_des(Context& c, const uint8_t* in, uint8_t* out, size_t len) {
  const int enc = c.decrypt ? DES_DECRYPT : DES_ENCRYPT;
  const bool triple = c.family == Family::tdes;
  if (c.mode == kCbc) {
    // DES uses only the first 8 of the 16 IV bytes. The ncbc variant is needed for single DES
    // because DES_cbc_encrypt does not update the IV, so a second call would restart the chain.
    auto* ivec = reinterpret_cast<DES_cblock*>(c.iv);
    if (triple)
      DES_ede3_cbc_encrypt(in, out, static_cast<long>(len), &c.des[0], &c.des[1], &c.des[2], ivec, enc);
    else
      DES_ncbc_encrypt(in, out, static_cast<long>(len), &c.des[0], ivec, enc);
    return;
  }
  // Each block goes through local copies, so the input is fully read before the output is written
  // and both may be the same buffer.
  for (size_t i = 0; i < len; i += 8) {
    DES_cblock block_in, block_out;
    std::memcpy(block_in, in + i, 8);
    if (triple)
      DES_ecb3_encrypt(&block_in, &block_out, &c.des[0], &c.des[1], &c.des[2], enc);
    else
      DES_ecb_encrypt(&block_in, &block_out, &c.des[0], enc);
    std::memcpy(out + i, block_out, 8);
  }
}

// The handle packs the session above the low byte and the context id in it: 0x205 is session 2,
// context 5. Faults and refusals return before any cipher runs, so the chaining state is untouched
// and the call can be repeated.
int run_cipher(const char* function, Family family, bool decrypt, const uint8_t* in, uint8_t* out, int length,
               uint32_t handle) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  secsvc_sim_call call = call_record(function);
  call.session = static_cast<int>(handle >> 8);
  call.handle = handle;
  call.length = length;
  int faulted;
  if (take_fault(s, function, faulted)) return record(s, call, faulted);
  const uint32_t session = handle >> 8;
  // Sessions and contexts are checked separately: a live context works with any open session,
  // whichever one was open at its Init.
  if (session >= kSessions || !s.session_open[session]) return record(s, call, kBadHandle);
  Context* c = context_by_id(s, handle & 0xff);
  if (!c) return record(s, call, kBadHandle);
  // The direction is fixed at Init, and this holds for RC4 too, although its two directions are
  // the same operation.
  if (c->family != family || c->decrypt != decrypt) return record(s, call, kUnsupported);
  // A zero length is accepted even with null buffers.
  if (length < 0 || (length > 0 && (!in || !out))) return record(s, call, kBadArgument);
  const bool blockwise = c->mode == kEcb || c->mode == kCbc;
  // No padding is added: 20 bytes are refused for AES in CBC mode but accepted in OFB.
  if (blockwise && length % block_size(family) != 0) return record(s, call, kBadArgument);

  const auto len = static_cast<size_t>(length);
  switch (family) {
    case Family::aes:
      run_aes(*c, in, out, len);
      break;
    case Family::des:
    case Family::tdes:
      run_des(*c, in, out, len);
      break;
    case Family::rc4:
      RC4(&c->rc4, len, in, out);
      break;
    case Family::none:
      return record(s, call, kFailure);
  }
  return record(s, call, kOk);
}

// Returns the number of bytes copied, cut to room: a 16-byte key with room for 8 yields its first
// 8 bytes as given. A live context without an IV gives 0, which differs from the -1 for an unknown
// id. These queries are not logged.
int context_bytes(uint32_t id, uint8_t* out, size_t room, bool key) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  const Context* c = context_by_id(s, id);
  if (!c) return -1;
  const int len = key ? c->key_len : c->iv_len;
  const uint8_t* src = key ? c->key_as_given : c->iv_as_given;
  const int n = std::min(len, static_cast<int>(room));
  std::memcpy(out, src, n);
  return n;
}

}  // namespace
}  // namespace secsvc

using namespace secsvc;

SECSVC_EXPORT int CryptoInitialize(void* parameters) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  secsvc_sim_call call = call_record("CryptoInitialize");
  int faulted;
  if (take_fault(s, "CryptoInitialize", faulted)) return record(s, call, faulted);
  if (!parameters) return record(s, call, kBadArgument);
  // Takes the lowest closed session; with all five open the call ends in kNoResources.
  auto free_session = std::find(s.session_open.begin(), s.session_open.end(), false);
  if (free_session == s.session_open.end()) return record(s, call, kNoResources);
  *free_session = true;
  Parameters p{};
  // The record is copied because the untyped pointer may not be aligned for Parameters.
  std::memcpy(&p, parameters, sizeof p);
  p.session_idx = static_cast<int32_t>(free_session - s.session_open.begin());
  std::memcpy(parameters, &p, sizeof p);
  call.session = p.session_idx;
  return record(s, call, kOk);
}

SECSVC_EXPORT int CryptoTerminate(void* parameters) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  secsvc_sim_call call = call_record("CryptoTerminate");
  Parameters p{};
  // With a null pointer the record stays zeroed, so the refused call is logged with session 0.
  if (parameters) std::memcpy(&p, parameters, sizeof p);
  call.session = p.session_idx;
  int faulted;
  if (take_fault(s, "CryptoTerminate", faulted)) return record(s, call, faulted);
  if (!parameters) return record(s, call, kBadArgument);
  if (p.session_idx < 0 || p.session_idx >= kSessions || !s.session_open[p.session_idx])
    return record(s, call, kBadHandle);
  // Contexts stay live after this; each needs its own CryptoClearContext.
  s.session_open[p.session_idx] = false;
  return record(s, call, kOk);
}

// Takes the bare context id and not a cipher handle: 0x205 is above 32 and gives kBadHandle.
SECSVC_EXPORT int CryptoClearContext(uint32_t context_id) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  secsvc_sim_call call = call_record("CryptoClearContext");
  call.context_in = context_id;
  int faulted;
  if (take_fault(s, "CryptoClearContext", faulted)) return record(s, call, faulted);
  Context* c = context_by_id(s, context_id);
  if (!c) return record(s, call, kBadHandle);
  wipe(*c);
  return record(s, call, kOk);
}

// #name turns the exported name into the string used for the log and for fault matching, so these
// cannot drift apart.
#define SECSVC_INIT(name, family)                                                                       \
  SECSVC_EXPORT int name(uint32_t mode, const uint8_t* key, int key_len, const uint8_t* iv, int iv_len, \
                         uint8_t decrypt, uint32_t* context_id) {                                       \
    return init_context(#name, family, mode, key, key_len, iv, iv_len, decrypt, context_id);            \
  }

#define SECSVC_CIPHER(name, family, decrypt)                                             \
  SECSVC_EXPORT int name(const uint8_t* in, uint8_t* out, int length, uint32_t handle) { \
    return run_cipher(#name, family, decrypt, in, out, length, handle);                  \
  }

SECSVC_INIT(CryptoAesInit, Family::aes)
SECSVC_INIT(CryptoTdesInit, Family::tdes)
SECSVC_INIT(CryptoDesInit, Family::des)
SECSVC_INIT(CryptoRc4Init, Family::rc4)
SECSVC_CIPHER(CryptoAesEncrypt, Family::aes, false)
SECSVC_CIPHER(CryptoAesDecrypt, Family::aes, true)
SECSVC_CIPHER(CryptoTdesEncrypt, Family::tdes, false)
SECSVC_CIPHER(CryptoTdesDecrypt, Family::tdes, true)
SECSVC_CIPHER(CryptoDesEncrypt, Family::des, false)
SECSVC_CIPHER(CryptoDesDecrypt, Family::des, true)
SECSVC_CIPHER(CryptoRc4Encrypt, Family::rc4, false)
#ifndef SECSVC_WITHOUT_RC4_DECRYPT
SECSVC_CIPHER(CryptoRc4Decrypt, Family::rc4, true)
#endif

SECSVC_EXPORT void secsvc_sim_reset(void) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  s.session_open.fill(false);
  // Free slots are wiped as well; ids handed out earlier stop being valid.
  for (Context& c : s.contexts) wipe(c);
  s.log.clear();
  s.faults.clear();
}

SECSVC_EXPORT void secsvc_sim_fail_next(const char* function, int result) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  // The name is copied into the queue, so the caller's string need not outlive the call. A result
  // of 0 is possible too: the next Init then reports success but leaves *context_id as it was.
  s.faults.push_back({function, result});
}

SECSVC_EXPORT size_t secsvc_sim_log_size(void) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  return s.log.size();
}

// Index 0 is the oldest call still held. The entry is copied out under the lock, so later calls do
// not change what the caller received.
SECSVC_EXPORT int secsvc_sim_log_entry(size_t index, secsvc_sim_call* call) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  if (index >= s.log.size() || !call) return -1;
  *call = s.log[index];
  return 0;
}

SECSVC_EXPORT int secsvc_sim_context_key(uint32_t context_id, uint8_t* out, size_t room) {
  return context_bytes(context_id, out, room, true);
}

SECSVC_EXPORT int secsvc_sim_context_iv(uint32_t context_id, uint8_t* out, size_t room) {
  return context_bytes(context_id, out, room, false);
}

SECSVC_EXPORT int secsvc_sim_open_sessions(void) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  return static_cast<int>(std::count(s.session_open.begin(), s.session_open.end(), true));
}

SECSVC_EXPORT int secsvc_sim_live_contexts(void) {
  Service& s = service();
  std::lock_guard guard(s.lock);
  return static_cast<int>(std::count_if(s.contexts.begin(), s.contexts.end(), [](const Context& c) { return c.live; }));
}
