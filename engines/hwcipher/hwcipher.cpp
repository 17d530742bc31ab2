// OpenSSL dynamic engine "hwcipher": binding, life cycle, the "SO_PATH"
// control, the engine's error tables and the modular exponentiation of its
// DSA method. RSA and DH run wholly in OpenSSL's software; the ciphers run on
// the cipher service (hwcipher_ciphers.cpp).
#include "crypto_interface.h"
#include "hwcipher_internal.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace hwcipher {
namespace {

constexpr const char* kEngineId = "hwcipher";
constexpr const char* kEngineName = "hwcipher hardware engine support";
constexpr const char* kErrorFile = "e_hwcipher";
constexpr int kModExpMaxBits = 2176;

constexpr int kCmdSoPath = ENGINE_CMD_BASE;
// The command number is part of the engine's interface to applications, so a different base stops
// the build.
static_assert(kCmdSoPath == 200);

enum Function : int {
  kFnCtrl = 100,
  kFnFinish = 101,
  kFnGetConnection = 102,
  kFnInit = 103,
  kFnModExp = 104,
  kFnModExpCrt = 105,
  kFnRand = 106,
  kFnRsaModExp = 107,
};

enum Reason : int {
  kAlreadyLoaded = 100,
  kCloseHandlesFailed = 101,
  kConnectionsInUse = 102,
  kCtrlCommandNotImplemented = 103,
  kFinalizeFailed = 104,
  kGetHandleFailed = 105,
  kGetRandomFailed = 106,
  kInitFailure = 107,
  kMissingKeyComponents = 108,
  kModExpCrtFailed = 109,
  kModExpFailed = 110,
  kNotLoaded = 111,
  kOk = 112,
  kReturnConnectionFailed = 113,
  kSetBnCallbackFailure = 114,
  kUnitFailure = 115,
  kSizeTooLargeOrTooSmall = 116,
};

struct FunctionName {
  int code;
  const char* name;
};

// OpenSSL 3.0 keeps no function strings: the name travels with each error.
constexpr std::array<FunctionName, 8> kFunctionNames = {{
    {kFnCtrl, "HWCIPHER_CTRL"},
    {kFnFinish, "HWCIPHER_FINISH"},
    {kFnGetConnection, "HWCIPHER_GET_CONNECTION"},
    {kFnInit, "HWCIPHER_INIT"},
    {kFnModExp, "HWCIPHER_MOD_EXP"},
    {kFnModExpCrt, "HWCIPHER_MOD_EXP_CRT"},
    {kFnRand, "HWCIPHER_RAND"},
    {kFnRsaModExp, "HWCIPHER_RSA_MOD_EXP"},
}};

// ERR_load_strings adds the library code into these entries, so they stay writable.
ERR_STRING_DATA hwcipher_str_reasons[] = {
    {ERR_PACK(0, 0, kAlreadyLoaded), "already loaded"},
    {ERR_PACK(0, 0, kCloseHandlesFailed), "close handles failed"},
    {ERR_PACK(0, 0, kConnectionsInUse), "connections in use"},
    {ERR_PACK(0, 0, kCtrlCommandNotImplemented), "ctrl command not implemented"},
    {ERR_PACK(0, 0, kFinalizeFailed), "finalize failed"},
    {ERR_PACK(0, 0, kGetHandleFailed), "get handle failed"},
    {ERR_PACK(0, 0, kGetRandomFailed), "get random failed"},
    {ERR_PACK(0, 0, kInitFailure), "init failure"},
    {ERR_PACK(0, 0, kMissingKeyComponents), "missing key components"},
    {ERR_PACK(0, 0, kModExpCrtFailed), "mod exp crt failed"},
    {ERR_PACK(0, 0, kModExpFailed), "mod exp failed"},
    {ERR_PACK(0, 0, kNotLoaded), "not loaded"},
    {ERR_PACK(0, 0, kOk), "ok"},
    {ERR_PACK(0, 0, kReturnConnectionFailed), "return connection failed"},
    {ERR_PACK(0, 0, kSetBnCallbackFailure), "setbncallback failure"},
    {ERR_PACK(0, 0, kSizeTooLargeOrTooSmall), "size too large or too small"},
    {ERR_PACK(0, 0, kUnitFailure), "unit failure"},
    {0, nullptr},
};

const ENGINE_CMD_DEFN hwcipher_cmd_defns[] = {
    {kCmdSoPath, "SO_PATH", "Specifies the path to the 'hwcipher' shared library", ENGINE_CMD_FLAG_STRING},
    {0, nullptr, nullptr, 0},
};

char* hwcipher_so_path;
void* hwcipher_dso;
int hwcipher_lib_error_code;
int hwcipher_error_init = 1;
RSA_METHOD* hwcipher_rsa;
DSA_METHOD* hwcipher_dsa;
DH_METHOD* hwcipher_dh;
// Successful binds not yet undone by hwcipher_destroy; the method objects and cipher records live
// until it returns to 0.
int hwcipher_bound_engines;

void take_error_library() {
  if (hwcipher_lib_error_code == 0) hwcipher_lib_error_code = ERR_get_next_error_library();
}

const char* function_name(int code) {
  auto it =
      std::find_if(kFunctionNames.begin(), kFunctionNames.end(), [&](const FunctionName& f) { return f.code == code; });
  return it == kFunctionNames.end() ? "HWCIPHER" : it->name;
}

void ERR_HWCIPHER_error(int function, int reason, const char* file, int line) {
  take_error_library();
  ERR_new();
  ERR_set_debug(file, line, function_name(function));
  ERR_set_error(hwcipher_lib_error_code, reason, nullptr);
}

#define HWCIPHERerr(f, r) ERR_HWCIPHER_error((f), (r), kErrorFile, __LINE__)

// How OpenSSL's DSO layer names a library given without a folder.
std::string library_file_name(const char* name) {
  if (std::strchr(name, '/')) return name;
  return std::string("lib") + name + ".so";
}

int hwcipher_mod_exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx) {
  // The unit's limit: larger moduli are computed in software all the same.
  if (BN_num_bits(m) > kModExpMaxBits) HWCIPHERerr(kFnModExp, kSizeTooLargeOrTooSmall);
  return BN_mod_exp(r, a, p, m, ctx);
}

int hwcipher_mod_exp_dsa(DSA* dsa, BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                         BN_MONT_CTX* m_ctx) {
  return hwcipher_mod_exp(r, a, p, m, ctx);
}

int hwcipher_dsa_mod_exp(DSA* dsa, BIGNUM* rr, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* a2, const BIGNUM* p2,
                         const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* in_mont) {
  BIGNUM* t = BN_new();
  const bool ok =
      t && hwcipher_mod_exp(rr, a1, p1, m, ctx) && hwcipher_mod_exp(t, a2, p2, m, ctx) && BN_mod_mul(rr, rr, t, m, ctx);
  BN_free(t);
  return ok ? 1 : 0;
}

bool make_methods() {
  if (!hwcipher_rsa) hwcipher_rsa = RSA_meth_new("HWCIPHER RSA method", 0);
  if (!hwcipher_dsa) hwcipher_dsa = DSA_meth_dup(DSA_get_default_method());
  if (!hwcipher_dh) hwcipher_dh = DH_meth_new("HWCIPHER DH method", 0);
  return hwcipher_rsa && hwcipher_dsa && hwcipher_dh;
}

void free_methods() {
  RSA_meth_free(hwcipher_rsa);
  DSA_meth_free(hwcipher_dsa);
  DH_meth_free(hwcipher_dh);
  hwcipher_rsa = nullptr;
  hwcipher_dsa = nullptr;
  hwcipher_dh = nullptr;
}

bool fill_methods() {
  const RSA_METHOD* rsa = RSA_PKCS1_OpenSSL();
  const DH_METHOD* dh = DH_OpenSSL();
  return RSA_meth_set_pub_enc(hwcipher_rsa, RSA_meth_get_pub_enc(rsa)) &&
         RSA_meth_set_pub_dec(hwcipher_rsa, RSA_meth_get_pub_dec(rsa)) &&
         RSA_meth_set_priv_enc(hwcipher_rsa, RSA_meth_get_priv_enc(rsa)) &&
         RSA_meth_set_priv_dec(hwcipher_rsa, RSA_meth_get_priv_dec(rsa)) &&
         RSA_meth_set_mod_exp(hwcipher_rsa, RSA_meth_get_mod_exp(rsa)) &&
         RSA_meth_set_bn_mod_exp(hwcipher_rsa, RSA_meth_get_bn_mod_exp(rsa)) &&
         DSA_meth_set_mod_exp(hwcipher_dsa, hwcipher_dsa_mod_exp) &&
         DSA_meth_set_bn_mod_exp(hwcipher_dsa, hwcipher_mod_exp_dsa) &&
         DH_meth_set_generate_key(hwcipher_dh, DH_meth_get_generate_key(dh)) &&
         DH_meth_set_compute_key(hwcipher_dh, DH_meth_get_compute_key(dh)) &&
         DH_meth_set_bn_mod_exp(hwcipher_dh, DH_meth_get_bn_mod_exp(dh));
}

void load_error_strings() {
  take_error_library();
  if (hwcipher_error_init) {
    hwcipher_error_init = 0;
    ERR_load_strings(hwcipher_lib_error_code, hwcipher_str_reasons);
  }
}

void unload_error_strings() {
  if (!hwcipher_error_init) {
    ERR_unload_strings(hwcipher_lib_error_code, hwcipher_str_reasons);
    hwcipher_error_init = 1;
  }
}

// Opens a service session for the engine, or keeps the one it already has
// so that init and finish cycles do not use up the service's sessions.
hwcipher_session* bind_service_session(ENGINE* e) {
  if (hwcipher_session* s = hwcipher_engine_session(e)) return s;
  crypto_parameters parameters{};
  if (CryptoInitialize(&parameters) != 0 || parameters.session_idx < 0 || parameters.session_idx >= kSessionCount) {
    CryptoTerminate(&parameters);
    return nullptr;
  }
  hwcipher_session& s = hwcipher_sessions[parameters.session_idx];
  s.session_index = parameters.session_idx;
  if (!ENGINE_set_ex_data(e, kSessionSlot, &s)) {
    CryptoTerminate(&parameters);
    return nullptr;
  }
  return &s;
}

int hwcipher_init(ENGINE* e) {
  puts("Starting crypto engine...");
  hwcipher_session* s = bind_service_session(e);
  if (!s) return 0;
  printf("hwcipher_init: parameters.session_idx %d.\n", s->session_index);

  if (hwcipher_dso) {
    HWCIPHERerr(kFnInit, kAlreadyLoaded);
    dlclose(hwcipher_dso);
    hwcipher_dso = nullptr;
    return 0;
  }
  const std::string file = library_file_name(hwcipher_so_path ? hwcipher_so_path : kEngineId);
  hwcipher_dso = dlopen(file.c_str(), RTLD_NOW);
  if (!hwcipher_dso) {
    HWCIPHERerr(kFnInit, kNotLoaded);
    return 0;
  }
  // Only an engine whose init succeeded lends its extra-data slots to the
  // ciphers: a failed init of another engine leaves them with this one.
  hwcipher_engine = e;
  return 1;
}

int hwcipher_finish(ENGINE* e) {
  puts("hwcipher_finish:");
  OPENSSL_free(hwcipher_so_path);
  hwcipher_so_path = nullptr;
  if (!hwcipher_dso) {
    HWCIPHERerr(kFnFinish, kNotLoaded);
    return 0;
  }
  if (dlclose(hwcipher_dso) != 0) {
    HWCIPHERerr(kFnFinish, kUnitFailure);
    return 0;
  }
  hwcipher_dso = nullptr;
  return 1;
}

int hwcipher_destroy(ENGINE* e) {
  if (auto* s = static_cast<hwcipher_session*>(ENGINE_get_ex_data(e, kSessionSlot))) {
    printf("hwcipher_destroy: session_index %d.\n", s->session_index);
    crypto_parameters parameters{};
    parameters.session_idx = s->session_index;
    if (CryptoTerminate(&parameters) != 0) return 0;
    ENGINE_set_ex_data(e, kSessionSlot, nullptr);
  }
  if (hwcipher_engine == e) hwcipher_engine = nullptr;
  // OpenSSL leaves an engine whose init failed inside ENGINE_set_default in
  // its method tables, and frees it all the same; a later lookup would call
  // into the unloaded engine. When OpenSSL destroys the engine under its
  // engine lock (its own table and list clean-up), these calls find the
  // lock taken and change nothing, as that clean-up needs.
  ENGINE_unregister_ciphers(e);
  ENGINE_unregister_RSA(e);
  ENGINE_unregister_DSA(e);
  ENGINE_unregister_DH(e);
  OPENSSL_free(hwcipher_so_path);
  hwcipher_so_path = nullptr;
  unload_error_strings();
  if (hwcipher_bound_engines > 0 && --hwcipher_bound_engines == 0) {
    hwcipher_free_ciphers();
    free_methods();
  }
  return 1;
}

int hwcipher_ctrl(ENGINE* e, int cmd, long i, void* p, void (*f)(void)) {
  if (cmd != kCmdSoPath) {
    HWCIPHERerr(kFnCtrl, kCtrlCommandNotImplemented);
    return 0;
  }
  if (!p) {
    HWCIPHERerr(kFnCtrl, ERR_R_PASSED_NULL_PARAMETER);
    return 0;
  }
  if (hwcipher_dso) {
    HWCIPHERerr(kFnCtrl, kAlreadyLoaded);
    return 0;
  }
  OPENSSL_free(hwcipher_so_path);
  hwcipher_so_path = OPENSSL_strdup(static_cast<const char*>(p));
  return hwcipher_so_path ? 1 : 0;
}

int bind_helper(ENGINE* e, const char* id) {
  puts("bind_helper: load hwcipher engine.");
  if (id && std::strcmp(id, kEngineId) != 0) return 0;
  if (!make_methods()) return 0;
  if (!ENGINE_set_id(e, kEngineId) || !ENGINE_set_name(e, kEngineName) || !ENGINE_set_RSA(e, hwcipher_rsa) ||
      !ENGINE_set_DSA(e, hwcipher_dsa) || !ENGINE_set_DH(e, hwcipher_dh) || !ENGINE_set_ciphers(e, hwcipher_ciphers) ||
      !ENGINE_set_init_function(e, hwcipher_init) || !ENGINE_set_destroy_function(e, hwcipher_destroy) ||
      !ENGINE_set_finish_function(e, hwcipher_finish) || !ENGINE_set_ctrl_function(e, hwcipher_ctrl) ||
      !ENGINE_set_cmd_defns(e, hwcipher_cmd_defns))
    return 0;
  if (!fill_methods()) return 0;
  load_error_strings();
  ++hwcipher_bound_engines;
  return 1;
}

}  // namespace
}  // namespace hwcipher

extern "C" HWCIPHER_EXPORT unsigned long v_check(unsigned long v) {
  return v >= OSSL_DYNAMIC_OLDEST ? OSSL_DYNAMIC_VERSION : 0;
}

extern "C" HWCIPHER_EXPORT int bind_engine(ENGINE* e, const char* id, const dynamic_fns* fns) {
  // A host whose libcrypto is another copy hands over its heap (OpenSSL 3.0
  // has no lock, extra-data or error implementations left to share). When
  // our copy has allocated already it cannot take the host's heap, and an
  // engine on two heaps would free what the other allocated: refuse.
  if (ENGINE_get_static_state() != fns->static_state) {
    if (!CRYPTO_set_mem_functions(fns->mem_fns.malloc_fn, fns->mem_fns.realloc_fn, fns->mem_fns.free_fn)) return 0;
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  }
  return hwcipher::bind_helper(e, id);
}
