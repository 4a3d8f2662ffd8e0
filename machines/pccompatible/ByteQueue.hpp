#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace PCCompatible {

// A byte queue of fixed size, as a keyboard's buffer is: a byte that finds it full is dropped, the way a
// real keyboard's buffer overruns.
class ByteQueue {
public:
	static constexpr size_t Capacity = 16;

	bool empty() const { return count_ == 0; }
	size_t size() const { return count_; }
	void clear() { first_ = count_ = 0; }
	void push(uint8_t value) {
		if(count_ == Capacity) return;
		bytes_[(first_ + count_) % Capacity] = value;
		++count_;
	}
	uint8_t pop() {
		const uint8_t value = bytes_[first_];
		first_ = (first_ + 1) % Capacity;
		--count_;
		return value;
	}

private:
	std::array<uint8_t, Capacity> bytes_{};
	size_t first_ = 0, count_ = 0;
};

} // namespace PCCompatible
