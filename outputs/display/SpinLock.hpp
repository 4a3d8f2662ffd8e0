#pragma once

#include <atomic>
#include <thread>

namespace Outputs::Display {

// A one-byte lock for sections no longer than a copy. It spins on plain reads, so a waiting core does not
// hammer the cache line, and after a short while gives its time slice away: a renderer that holds the
// lock through a long update must not make the emulation thread burn a whole core waiting for it.
class SpinLock {
public:
	void lock() {
		while(flag_.exchange(true, std::memory_order_acquire)) {
			int spins = 0;
			while(flag_.load(std::memory_order_relaxed)) {
				if(++spins < SpinsBeforeYield) {
#if defined(__x86_64__) || defined(__i386__)
					__builtin_ia32_pause();
#endif
				} else {
					std::this_thread::yield();
				}
			}
		}
	}
	bool try_lock() { return !flag_.exchange(true, std::memory_order_acquire); }
	void unlock() { flag_.store(false, std::memory_order_release); }

private:
	static constexpr int SpinsBeforeYield = 128;
	std::atomic<bool> flag_{false};
};

} // namespace Outputs::Display
