#include "concurrency/AsyncTaskQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Deferred = Concurrency::AsyncTaskQueue<false, true, void>;
using Immediate = Concurrency::AsyncTaskQueue<true, true, void>;

// Waits, with a generous deadline, for a count that another thread raises.
bool wait_for_count(const std::atomic<int> &count, int target) {
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while(count.load() < target) {
		if(std::chrono::steady_clock::now() > deadline) return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	return true;
}

template <typename Queue> void expect_runs_in_order_on_one_worker() {
	Queue queue;
	std::vector<int> order;
	std::thread::id worker;
	bool one_thread = true;
	for(int c = 0; c < 5000; c++) {
		queue.enqueue([&, c] {
			if(!c) worker = std::this_thread::get_id();
			one_thread &= worker == std::this_thread::get_id();
			order.push_back(c);
		});
	}
	queue.lock_flush();
	ASSERT_EQ(order.size(), 5000u);
	for(int c = 0; c < 5000; c++)
		ASSERT_EQ(order[size_t(c)], c);
	EXPECT_TRUE(one_thread);
	EXPECT_NE(worker, std::this_thread::get_id());
}

} // namespace

TEST(AsyncTaskQueueThreaded, ClosuresRunInOrderOnOneWorker) {
	expect_runs_in_order_on_one_worker<Immediate>();
	expect_runs_in_order_on_one_worker<Deferred>();
}

TEST(AsyncTaskQueueThreaded, DeferredQueueWakesAtAThousandPending) {
	Deferred queue;
	std::atomic<int> ran = 0;
	std::vector<int> order;
	// A worker that is between batches takes whatever is pending without being woken, so let it
	// finish starting up and go to sleep first.
	queue.lock_flush();
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	for(int c = 0; c < 999; c++)
		queue.enqueue([&, c] {
			order.push_back(c);
			++ran;
		});

	// Nothing has woken the worker: give it ample opportunity to run anything it wrongly took.
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	EXPECT_EQ(ran.load(), 0);

	queue.enqueue([&] {
		order.push_back(999);
		++ran;
	});
	ASSERT_TRUE(wait_for_count(ran, 1000));
	for(int c = 0; c < 1000; c++)
		EXPECT_EQ(order[size_t(c)], c);
}

TEST(AsyncTaskQueueThreaded, PerformAndFlushesWakeADeferredQueue) {
	Deferred queue;
	std::atomic<int> ran = 0;

	queue.perform(); // nothing pending: harmless
	queue.enqueue([&] { ++ran; });
	queue.perform();
	ASSERT_TRUE(wait_for_count(ran, 1));

	// Never performed: the flush alone must get these run before it returns.
	for(int c = 0; c < 10; c++)
		queue.enqueue([&] { ++ran; });
	queue.lock_flush();
	EXPECT_EQ(ran.load(), 11);

	int audio_side = 0;
	queue.enqueue([&] { audio_side = 42; });
	queue.spin_flush();
	EXPECT_EQ(audio_side, 42);
}

TEST(AsyncTaskQueueThreaded, FlushesFromSeveralThreadsEachSeeTheirOwnWork) {
	// Each flush is answered through state the queue owns, so a caller that returns and unwinds its
	// stack while the worker is still signalling leaves nothing dangling.
	Deferred queue;
	auto flusher = [&queue](bool spin) {
		for(int c = 0; c < 500; c++) {
			int value = 0;
			queue.enqueue([&value, c] { value = c + 1; });
			spin ? queue.spin_flush() : queue.lock_flush();
			ASSERT_EQ(value, c + 1);
		}
	};
	std::thread a(flusher, false), b(flusher, true);
	flusher(false);
	a.join();
	b.join();
}

TEST(AsyncTaskQueueThreaded, DestructionRunsWhatWasQueuedAndDropsWhatCameAfter) {
	std::atomic<int> ran = 0;
	{
		Deferred queue;
		for(int c = 0; c < 10; c++)
			queue.enqueue([&] { ++ran; });
	}
	EXPECT_EQ(ran.load(), 10);

	auto token = std::make_shared<int>(0);
	{
		Immediate queue;
		queue.enqueue([&] { ++ran; });
		queue.stop();
		queue.stop(); // a second stop joins nothing and changes nothing
		EXPECT_EQ(ran.load(), 11);

		queue.enqueue([&ran, token] { ++ran; });
		EXPECT_EQ(token.use_count(), 2);
	}
	EXPECT_EQ(ran.load(), 11);
	EXPECT_EQ(token.use_count(), 1);
}
