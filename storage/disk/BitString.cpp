#include "storage/disk/BitString.hpp"

#include <algorithm>
#include <cstring>

using namespace Storage::Disk;

BitString::BitString(std::initializer_list<bool> bits) {
	reserve(bits.size());
	for(const bool bit : bits)
		push_back(bit);
}

BitString::BitString(const std::vector<bool> &bits) {
	reserve(bits.size());
	for(const bool bit : bits)
		push_back(bit);
}

BitString::operator std::vector<bool>() const {
	std::vector<bool> bits(size_, false);
	for(size_t index = find_next_set(0); index < size_; index = find_next_set(index + 1))
		bits[index] = true;
	return bits;
}

bool BitString::equals(const std::vector<bool> &bits) const {
	return size_ == bits.size() && std::equal(bits.begin(), bits.end(), begin());
}

void BitString::resize(size_t bits, bool value) {
	if(bits <= size_) {
		words_.resize(words_for(bits));
		size_ = bits;
		// Keep the bits past the end at zero.
		if(size_ & 63) words_.back() &= ~(~Word(0) >> (size_ & 63));
		return;
	}

	if(!value) {
		// The unused bits of the last word are already zero.
		words_.resize(words_for(bits), 0);
		size_ = bits;
		return;
	}

	// Fill out the last word, then whole words, then trim the new last word.
	if(size_ & 63) words_.back() |= ~Word(0) >> (size_ & 63);
	words_.resize(words_for(bits), ~Word(0));
	size_ = bits;
	if(size_ & 63) words_.back() &= ~(~Word(0) >> (size_ & 63));
}

void BitString::fill(size_t first, size_t end, bool value) noexcept {
	end = std::min(end, size_);
	if(first >= end) return;

	// A partial first and last word, masked, and the whole words between them set in one go: a drive
	// clears spans of hundreds of thousands of cells when it patches a write into a track.
	const auto apply = [&](size_t word, Word mask) {
		if(value)
			words_[word] |= mask;
		else
			words_[word] &= ~mask;
	};
	const size_t first_word = first >> 6, last_word = (end - 1) >> 6;
	const Word head = ~Word(0) >> (first & 63);
	const Word tail = (end & 63) ? ~(~Word(0) >> (end & 63)) : ~Word(0);
	if(first_word == last_word) {
		apply(first_word, head & tail);
		return;
	}
	apply(first_word, head);
	std::memset(words_.data() + first_word + 1, value ? 0xff : 0x00, (last_word - first_word - 1) * sizeof(Word));
	apply(last_word, tail);
}

void BitString::append(const BitString &other, size_t first, size_t count) {
	reserve(size_ + count);
	if(!(size_ & 63) && !(first & 63)) {
		// Aligned: whole words copy straight across, and the tail is masked by append_bits.
		const size_t whole = count >> 6;
		const auto source = other.words_.begin() + std::ptrdiff_t(first >> 6);
		words_.insert(words_.end(), source, source + std::ptrdiff_t(whole));
		size_ += whole << 6;
		first += whole << 6;
		count -= whole << 6;
	}
	while(count) {
		const int chunk = int(std::min<size_t>(count, 64));
		append_bits(other.bits_at(first, chunk), chunk);
		first += size_t(chunk);
		count -= size_t(chunk);
	}
}

void BitString::rotate_right(size_t n) {
	if(!size_) return;
	n %= size_;
	if(!n) return;
	BitString rotated = slice(size_ - n, n);
	rotated.append(*this, 0, size_ - n);
	*this = std::move(rotated);
}

void BitString::insert(const_iterator position, size_t count, bool value) {
	if(position.index() == size_) {
		resize(size_ + count, value);
		return;
	}
	splice(position.index(), BitString(count, value));
}

void BitString::splice(size_t index, const BitString &bits) {
	if(index == size_) {
		append(bits);
		return;
	}
	BitString result = slice(0, index);
	result.append(bits);
	result.append(*this, index, size_ - index);
	*this = std::move(result);
}
