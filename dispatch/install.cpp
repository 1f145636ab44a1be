#include "install.h"

#include <thread>

#include "plait.h"
#include "tables.h"

namespace plait_dispatch {

namespace {

// The first caller to claim the decision writes the tables; every other first
// caller waits until kernels_installed publishes their final state. Atomics
// only, so the library needs nothing beyond the C runtime.
constinit std::atomic<bool> decision_claimed{false};

// Processors from this level on have SSE2, all the vector kernels need.
constexpr int kVectorLevel = 20;

void install_vector_kernels() {
    byte_enc_table[2] = byte_encode_2_vec;
    byte_enc_table[4] = byte_encode_4_vec;
    byte_enc_table[8] = byte_encode_8_vec;
    byte_dec_table[2] = byte_decode_2_vec;
    byte_dec_table[4] = byte_decode_4_vec;
    byte_dec_table[8] = byte_decode_8_vec;
    nibble_enc_table[2] = nibble_encode_2_vec;
    nibble_enc_table[4] = nibble_encode_4_vec;
    nibble_enc_table[8] = nibble_encode_8_vec;
    nibble_dec_table[2] = nibble_decode_2_vec;
    nibble_dec_table[4] = nibble_decode_4_vec;
    nibble_dec_table[8] = nibble_decode_8_vec;
}

}  // namespace

void decide_installation(int level) {
    if (decision_claimed.exchange(true, std::memory_order_acq_rel)) {
        // Another first caller is deciding; that takes microseconds.
        while (kernels_installed.load(std::memory_order_acquire) == 0)
            std::this_thread::yield();
        return;
    }
    // A given level decides this once and is never stored as the level.
    if (level == 0) level = current_cpu_level.load(std::memory_order_relaxed);
    if (level == 0) level = cpu_level_detect();
    if (level >= kVectorLevel) install_vector_kernels();
    kernels_installed.store(1, std::memory_order_release);
}

}  // namespace plait_dispatch

extern "C" void transpose_init(int level) {
    plait_dispatch::install_once(level);
}
