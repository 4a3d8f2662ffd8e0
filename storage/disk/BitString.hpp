#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace Storage::Disk {

// A string of bits packed 64 to a word, the first bit in the most significant bit of the first word:
// the cells of a track, in the order the head meets them. Bits past the end of the last word are kept
// at zero, so whole words compare, search and copy without masking.
//
// Besides the word operations that building and reading tracks want (append another string or the low
// bits of a value, slice, rotate, find the next 1), it offers the small part of std::vector<bool>'s
// surface that code walking cells one at a time uses, and converts to and from std::vector<bool>.
class BitString {
public:
	using Word = uint64_t;
	static constexpr size_t WordBits = 64;

	BitString() = default;
	BitString(size_t count, bool value) { resize(count, value); }
	BitString(std::initializer_list<bool> bits);
	BitString(const std::vector<bool> &bits); // NOLINT: implicit, as a drop-in for std::vector<bool>.
	template <std::input_iterator Iterator> BitString(Iterator first, Iterator last) {
		for(; first != last; ++first)
			push_back(bool(*first));
	}

	operator std::vector<bool>() const; // NOLINT: implicit, as a drop-in for std::vector<bool>.

	// MARK: - Size.

	size_t size() const noexcept { return size_; }
	bool empty() const noexcept { return !size_; }
	void clear() noexcept {
		words_.clear();
		size_ = 0;
	}
	void reserve(size_t bits) { words_.reserve(words_for(bits)); }
	void resize(size_t bits, bool value = false);
	void assign(size_t count, bool value) {
		clear();
		resize(count, value);
	}

	// MARK: - Single bits.

	bool test(size_t index) const noexcept { return (words_[index >> 6] >> (63 - (index & 63))) & 1; }
	bool operator[](size_t index) const noexcept { return test(index); }
	void set(size_t index) noexcept { words_[index >> 6] |= Word(1) << (63 - (index & 63)); }
	void set(size_t index, bool value) noexcept {
		const Word mask = Word(1) << (63 - (index & 63));
		if(value)
			words_[index >> 6] |= mask;
		else
			words_[index >> 6] &= ~mask;
	}

	// A writable bit, as std::vector<bool> hands out.
	class Reference {
	public:
		Reference(BitString &owner, size_t index) noexcept : owner_(owner), index_(index) {}
		operator bool() const noexcept { return owner_.test(index_); }
		Reference &operator=(bool value) noexcept {
			owner_.set(index_, value);
			return *this;
		}
		Reference &operator=(const Reference &rhs) noexcept { return *this = bool(rhs); }

	private:
		BitString &owner_;
		size_t index_;
	};
	Reference operator[](size_t index) noexcept { return Reference(*this, index); }

	// Sets or clears bits `first` up to but not including `end`.
	void fill(size_t first, size_t end, bool value) noexcept;

	bool back() const noexcept { return test(size_ - 1); }

	void push_back(bool value) {
		if(!(size_ & 63)) words_.push_back(0);
		if(value) words_.back() |= Word(1) << (63 - (size_ & 63));
		++size_;
	}

	// MARK: - Words at a time.

	// Appends the low `count` bits of `value` (0 to 64 of them), most significant first.
	void append_bits(Word value, int count) {
		if(count <= 0) return;
		if(count < 64) value &= (Word(1) << count) - 1;
		const int used = int(size_ & 63);
		if(!used) {
			words_.push_back(value << (64 - count));
		} else if(used + count <= 64) {
			words_.back() |= value << (64 - used - count);
		} else {
			words_.back() |= value >> (used + count - 64);
			words_.push_back(value << (128 - used - count));
		}
		size_ += size_t(count);
	}

	// `count` bits (0 to 64) from `first`, the first in the most significant of the low `count` bits of
	// the result. Bits past the end read as 0.
	Word bits_at(size_t first, int count) const noexcept {
		if(count <= 0) return 0;
		const size_t word = first >> 6;
		const int offset = int(first & 63);
		if(word >= words_.size()) return 0;
		Word value = words_[word] << offset;
		if(offset && word + 1 < words_.size()) value |= words_[word + 1] >> (64 - offset);
		return value >> (64 - count);
	}

	void append(const BitString &other) { append(other, 0, other.size_); }

	// Appends `count` bits of `other` from `first`; the range must lie within `other`.
	void append(const BitString &other, size_t first, size_t count);

	BitString slice(size_t first, size_t count) const {
		BitString result;
		result.append(*this, first, count);
		return result;
	}

	// Moves the last n bits (modulo the size) to the front.
	void rotate_right(size_t n);

	// The index of the first 1 at or after `from`, or size() if there is none.
	size_t find_next_set(size_t from) const noexcept {
		while(from < size_) {
			const Word word = words_[from >> 6] & (~Word(0) >> (from & 63));
			if(word) return (from & ~size_t(63)) + size_t(std::countl_zero(word));
			from = (from | 63) + 1;
		}
		return size_;
	}

	// Every bit, packed as described above; the last word's unused bits are 0.
	const std::vector<Word> &words() const noexcept { return words_; }

	friend bool operator==(const BitString &lhs, const BitString &rhs) noexcept {
		return lhs.size_ == rhs.size_ && lhs.words_ == rhs.words_;
	}
	friend bool operator==(const BitString &lhs, const std::vector<bool> &rhs) { return lhs.equals(rhs); }

	// MARK: - Iteration, for reading.

	class const_iterator {
	public:
		using iterator_category = std::random_access_iterator_tag;
		using value_type = bool;
		using difference_type = std::ptrdiff_t;
		using pointer = void;
		using reference = bool;

		const_iterator() = default;
		const_iterator(const BitString *owner, size_t index) noexcept : owner_(owner), index_(index) {}

		bool operator*() const noexcept { return owner_->test(index_); }
		bool operator[](difference_type offset) const noexcept {
			return owner_->test(size_t(difference_type(index_) + offset));
		}
		const_iterator &operator++() noexcept {
			++index_;
			return *this;
		}
		const_iterator operator++(int) noexcept {
			auto copy = *this;
			++index_;
			return copy;
		}
		const_iterator &operator--() noexcept {
			--index_;
			return *this;
		}
		const_iterator operator--(int) noexcept {
			auto copy = *this;
			--index_;
			return copy;
		}
		const_iterator &operator+=(difference_type offset) noexcept {
			index_ = size_t(difference_type(index_) + offset);
			return *this;
		}
		const_iterator &operator-=(difference_type offset) noexcept { return *this += -offset; }
		friend const_iterator operator+(const_iterator it, difference_type offset) noexcept { return it += offset; }
		friend const_iterator operator+(difference_type offset, const_iterator it) noexcept { return it += offset; }
		friend const_iterator operator-(const_iterator it, difference_type offset) noexcept { return it -= offset; }
		friend difference_type operator-(const const_iterator &lhs, const const_iterator &rhs) noexcept {
			return difference_type(lhs.index_) - difference_type(rhs.index_);
		}
		friend bool operator==(const const_iterator &lhs, const const_iterator &rhs) noexcept {
			return lhs.index_ == rhs.index_;
		}
		friend auto operator<=>(const const_iterator &lhs, const const_iterator &rhs) noexcept {
			return lhs.index_ <=> rhs.index_;
		}

		size_t index() const noexcept { return index_; }

	private:
		const BitString *owner_ = nullptr;
		size_t index_ = 0;
	};
	using iterator = const_iterator;

	const_iterator begin() const noexcept { return {this, 0}; }
	const_iterator end() const noexcept { return {this, size_}; }

	// Inserts `count` copies of `value`, or the bits from `first` to `last`, before `position`.
	void insert(const_iterator position, size_t count, bool value);
	template <std::input_iterator Iterator> void insert(const_iterator position, Iterator first, Iterator last) {
		splice(position.index(), BitString(first, last));
	}

private:
	static size_t words_for(size_t bits) noexcept { return (bits + 63) >> 6; }

	bool equals(const std::vector<bool> &bits) const;

	// Inserts `bits` before bit `index`.
	void splice(size_t index, const BitString &bits);

	std::vector<Word> words_;
	size_t size_ = 0;
};

} // namespace Storage::Disk
