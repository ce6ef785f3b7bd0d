// A buffer between guard bytes, for handing to code under test: the guards
// are poisoned so that AddressSanitizer reports any access to them, and are
// checked afterwards for writes that escaped it (a build without it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FILMSIM_FUZZ_POISON 1
#endif
#endif

namespace filmsim::fuzz {

class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;

    /// `size` bytes of `fill`, after kGuard + `offset` guard bytes (an offset
    /// moves the data off its alignment) and before kGuard more.
    GuardedBuffer(size_t size, uint8_t fill, size_t offset = 0)
        : m_size(size), m_before(kGuard + offset), m_bytes(m_before + m_size + kGuard, kGuardByte)
    {
        std::memset(pixels(), fill, m_size);
        poison(true);
    }
    ~GuardedBuffer() { poison(false); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    uint8_t* pixels() { return m_bytes.data() + m_before; }
    size_t size() const { return m_size; }
    /// Where the data starts in snapshot().
    size_t before() const { return m_before; }

    /// The whole allocation, guards included, for comparing before and after.
    std::vector<uint8_t> snapshot()
    {
        poison(false);
        std::vector<uint8_t> copy = m_bytes;
        poison(true);
        return copy;
    }

    bool guardsIntact()
    {
        const std::vector<uint8_t> all = snapshot();
        for (size_t i = 0; i < m_before; ++i) {
            if (all[i] != kGuardByte)
                return false;
        }
        for (size_t i = m_before + m_size; i < all.size(); ++i) {
            if (all[i] != kGuardByte)
                return false;
        }
        return true;
    }

private:
    void poison(bool on)
    {
#if defined(FILMSIM_FUZZ_POISON)
        uint8_t* base = m_bytes.data();
        if (on) {
            ASAN_POISON_MEMORY_REGION(base, m_before);
            ASAN_POISON_MEMORY_REGION(base + m_before + m_size, kGuard);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(base, m_bytes.size());
        }
#else
        (void)on;
#endif
    }

    size_t m_size;
    size_t m_before;
    std::vector<uint8_t> m_bytes;
};

}  // namespace filmsim::fuzz
