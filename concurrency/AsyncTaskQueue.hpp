#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Concurrency {

// Runs closures, in the order they were enqueued, on one worker thread that the queue owns.
//
// The emulation thread is the producer: sound chips enqueue their register writes, speakers their
// filtering work, disk holders their write-backs. Because audio-side state only ever changes inside
// closures, it is touched by the worker alone.
//
// `perform_on_enqueue` picks the wake-up rule. An immediate queue wakes the worker for every enqueue;
// a deferred queue lets closures pile up until `perform`, a flush, `stop`, or the 1000th pending
// closure, so a machine that writes a sound register on nearly every bus cycle does not wake a thread
// each time. The other two parameters exist only so that every owner names the same two types.
template <bool perform_on_enqueue, bool = true, typename = void> class AsyncTaskQueue {
public:
	using Action = std::function<void()>;

	// Closures that pile up on a deferred queue wake the worker at this count.
	static constexpr size_t DeferredWakeCount = 1000;

	AsyncTaskQueue() : thread_([this] { run_worker(); }) {}
	~AsyncTaskQueue() { stop(); }

	AsyncTaskQueue(const AsyncTaskQueue &) = delete;
	AsyncTaskQueue &operator=(const AsyncTaskQueue &) = delete;

	void enqueue(Action action) {
		size_t pending;
		{
			std::lock_guard lock(mutex_);
			actions_.push_back(std::move(action));
			pending = actions_.size();
		}
		wake_after_enqueue(pending);
	}

	// Wakes the worker if anything is pending.
	void perform() {
		std::lock_guard lock(mutex_);
		if(!actions_.empty()) condition_.notify_one();
	}

	// Returns once every closure enqueued before the call has run. Sleeps while it waits.
	// Never call on a stopped queue: the marker would never run.
	void lock_flush() {
		const uint64_t ticket = enqueue_marker([this](uint64_t reached) {
			{
				std::lock_guard lock(flush_mutex_);
				flushed_ = reached;
			}
			// The condition variable belongs to the queue, not to the waiter, so a waiter that has
			// already returned cannot leave this notification pointing at a dead object.
			flush_condition_.notify_all();
		});
		std::unique_lock lock(flush_mutex_);
		flush_condition_.wait(lock, [&] { return flushed_ >= ticket; });
	}

	// As `lock_flush`, but busy-waits: for a chip that must read audio-side state back at once.
	void spin_flush() {
		const uint64_t ticket =
		    enqueue_marker([this](uint64_t reached) { spun_.store(reached, std::memory_order_release); });
		while(spun_.load(std::memory_order_acquire) < ticket) {
			std::this_thread::yield();
		}
	}

	// Runs everything already enqueued, then ends and joins the worker. Harmless when repeated.
	void stop() {
		if(!thread_.joinable()) return;
		size_t pending;
		{
			std::lock_guard lock(mutex_);
			actions_.push_back([this] { should_quit_ = true; });
			pending = actions_.size();
		}
		wake_after_enqueue(pending);
		if constexpr(!perform_on_enqueue) perform();
		thread_.join();
	}

private:
	// Appends a marker that reports its ticket once it runs. Tickets are issued under the action
	// mutex so that they reach the worker in ascending order even with several callers.
	template <typename Report> uint64_t enqueue_marker(Report report) {
		uint64_t ticket;
		size_t pending;
		{
			std::lock_guard lock(mutex_);
			ticket = ++tickets_issued_;
			actions_.push_back([report, ticket] { report(ticket); });
			pending = actions_.size();
		}
		wake_after_enqueue(pending);
		if constexpr(!perform_on_enqueue) perform();
		return ticket;
	}

	void wake_after_enqueue(size_t pending) {
		if constexpr(perform_on_enqueue) {
			condition_.notify_one();
		} else {
			if(pending >= DeferredWakeCount) condition_.notify_one();
		}
	}

	void run_worker() {
		std::vector<Action> batch;
		while(!should_quit_) {
			{
				std::unique_lock lock(mutex_);
				condition_.wait(lock, [this] { return !actions_.empty(); });
				// Swapping hands the queue the batch list's spare capacity, so steady-state
				// enqueueing does not allocate.
				actions_.swap(batch);
			}
			// A batch always runs to its end, even past the quit closure.
			for(auto &action : batch)
				action();
			batch.clear();
		}
	}

	// Closures waiting for the worker; guarded by `mutex_`.
	std::vector<Action> actions_;
	// Written and read by the worker only.
	bool should_quit_ = false;
	std::mutex mutex_;
	std::condition_variable condition_;

	// Flush bookkeeping: tickets are issued under `mutex_`; `flushed_` under `flush_mutex_`.
	uint64_t tickets_issued_ = 0;
	std::mutex flush_mutex_;
	std::condition_variable flush_condition_;
	uint64_t flushed_ = 0;
	std::atomic<uint64_t> spun_ = 0;

	// Last, so that everything above exists before the worker starts.
	std::thread thread_;
};

} // namespace Concurrency
