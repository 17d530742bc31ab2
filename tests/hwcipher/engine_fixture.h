// Loads the engine the way an OpenSSL application does (the dynamic engine
// with SO_PATH) and reaches the stand-in service's controls through the
// library the engine itself loaded.
#pragma once

#define OPENSSL_SUPPRESS_DEPRECATED
#include "secsvc_sim.h"

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hwcipher_test {

struct ServiceSim {
  secsvc_sim_reset_fn reset = nullptr;
  secsvc_sim_fail_next_fn fail_next = nullptr;
  secsvc_sim_log_size_fn log_size = nullptr;
  secsvc_sim_log_entry_fn log_entry = nullptr;
  secsvc_sim_context_bytes_fn context_key = nullptr;
  secsvc_sim_context_bytes_fn context_iv = nullptr;
  secsvc_sim_count_fn open_sessions = nullptr;
  secsvc_sim_count_fn live_contexts = nullptr;

  // The service as the engine loaded it; false when it is not loaded.
  bool attach() {
    void* h = dlopen("libsecsvc.so", RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    reset = reinterpret_cast<secsvc_sim_reset_fn>(dlsym(h, "secsvc_sim_reset"));
    fail_next = reinterpret_cast<secsvc_sim_fail_next_fn>(dlsym(h, "secsvc_sim_fail_next"));
    log_size = reinterpret_cast<secsvc_sim_log_size_fn>(dlsym(h, "secsvc_sim_log_size"));
    log_entry = reinterpret_cast<secsvc_sim_log_entry_fn>(dlsym(h, "secsvc_sim_log_entry"));
    context_key = reinterpret_cast<secsvc_sim_context_bytes_fn>(dlsym(h, "secsvc_sim_context_key"));
    context_iv = reinterpret_cast<secsvc_sim_context_bytes_fn>(dlsym(h, "secsvc_sim_context_iv"));
    open_sessions = reinterpret_cast<secsvc_sim_count_fn>(dlsym(h, "secsvc_sim_open_sessions"));
    live_contexts = reinterpret_cast<secsvc_sim_count_fn>(dlsym(h, "secsvc_sim_live_contexts"));
    dlclose(h);
    return reset && fail_next && log_size && log_entry && context_key && context_iv && open_sessions && live_contexts;
  }

  std::vector<secsvc_sim_call> calls(const std::string& function) const {
    std::vector<secsvc_sim_call> out;
    secsvc_sim_call c;
    for (size_t i = 0; i < log_size(); ++i)
      if (log_entry(i, &c) == 0 && function == c.function) out.push_back(c);
    return out;
  }
};

// The engine bound through OpenSSL's dynamic loader, not yet initialised.
inline ENGINE* load_engine() {
  ENGINE* e = ENGINE_by_id("dynamic");
  if (!e) return nullptr;
  if (!ENGINE_ctrl_cmd_string(e, "SO_PATH", HWCIPHER_ENGINE_PATH, 0) ||
      !ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0)) {
    ENGINE_free(e);
    return nullptr;
  }
  return e;
}

// An initialised engine and the service it opened.
class HwcipherEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e = load_engine();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(ENGINE_init(e), 1);
    ASSERT_TRUE(sim.attach());
    ERR_clear_error();
  }

  void TearDown() override {
    if (e) {
      ENGINE_finish(e);
      ENGINE_free(e);
    }
  }

  // A cipher context keyed through the engine; null when the init failed.
  EVP_CIPHER_CTX* keyed(const EVP_CIPHER* soft, const unsigned char* key, const unsigned char* iv, int enc) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (EVP_CipherInit_ex(ctx, soft, e, key, iv, enc) != 1) {
      EVP_CIPHER_CTX_free(ctx);
      return nullptr;
    }
    return ctx;
  }

  ENGINE* e = nullptr;
  ServiceSim sim;
};

}  // namespace hwcipher_test
