#include "outputs/renderers/DrawnScans.hpp"

#include <algorithm>
#include <cstring>

namespace vy_brm {

void DrawnScans::reset(int rows) {
	const size_t count = size_t(std::max(rows, 0));
	for(auto &starting : starting_) {
		for(Scan *scan = starting.first; scan;) {
			Scan *const next = scan->next_in_row;
			release(*scan);
			scan = next;
		}
	}
	starting_.assign(count, {});
	rows_.assign(count, {});
	open_row_ = 0;
}

size_t DrawnScans::storage_of(const Scan *scan) const { return scan->samples.capacity(); }

size_t DrawnScans::storage_of(int32_t set) const {
	size_t bytes = 0;
	for(const Kept &kept : kept_sets_[size_t(set)].slots)
		bytes += kept.code.capacity() * sizeof(uint32_t);
	return bytes;
}

void DrawnScans::give_up_storage(Scan *scan) { std::vector<uint8_t>().swap(scan->samples); }

void DrawnScans::give_up_storage(int32_t set) {
	for(Kept &kept : kept_sets_[size_t(set)].slots)
		std::vector<uint32_t>().swap(kept.code);
}

template <typename Item> void DrawnScans::push_free(FreeList<Item> &list, Item item) {
	list.items.push_back(item);
	list.bytes += storage_of(item);
}

template <typename Item> Item DrawnScans::pop_free(FreeList<Item> &list) {
	const Item item = list.items.back();
	list.items.pop_back();
	list.bytes -= storage_of(item);
	list.emptied = std::min(list.emptied, list.items.size());
	return item;
}

template <typename Item>
void DrawnScans::free_storage(FreeList<Item> &list, size_t &used, size_t bound, size_t wanted) {
	// The longest forgotten go first: the most recently forgotten are the likeliest to be taken again.
	for(; used + wanted > bound && list.emptied < list.items.size(); ++list.emptied) {
		const Item item = list.items[list.emptied];
		const size_t bytes = storage_of(item);
		give_up_storage(item);
		used -= bytes;
		list.bytes -= bytes;
	}
}

DrawnScans::Scan *DrawnScans::new_record() {
	if(!free_records_.items.empty()) {
		++records_in_use_;
		return pop_free(free_records_);
	}
	if(records_ == MaximumScans) return nullptr;
	if(records_ == blocks_.size() * BlockSize) blocks_.push_back(std::make_unique<Scan[]>(BlockSize));
	++records_in_use_;
	return &blocks_.back()[records_++ % BlockSize];
}

void DrawnScans::release(Scan &scan) {
	if(scan.kept >= 0) {
		KeptSet &set = kept_sets_[size_t(scan.kept)];
		for(Kept &kept : set.slots)
			kept.paint = 0;
		push_free(free_kept_sets_[set.size_class], scan.kept);
		scan.kept = -1;
	}
	if(scan.pass == pass_) --met_;
	scan.pass = 0;
	scan.paint = 0;
	scan.next_in_row = nullptr;
	push_free(free_records_, &scan);
	--records_in_use_;
}

bool DrawnScans::make_room(size_t &used, size_t bound, size_t wanted, bool samples) {
	// Storage of forgotten scans goes first; what scans in use hold stays theirs.
	if(used + wanted <= bound) return true;
	if(samples) {
		free_storage(free_records_, used, bound, wanted);
	} else {
		for(auto &list : free_kept_sets_) {
			if(list.bytes) free_storage(list, used, bound, wanted);
		}
		if(used + wanted > bound) free_stale_storage(wanted);
	}
	return used + wanted <= bound;
}

void DrawnScans::free_stale_storage(size_t wanted) {
	if(fruitless_sweep_pass_ == pass_ || kept_sets_.empty()) return;
	for(size_t visited = 0; visited < kept_sets_.size(); visited++) {
		stale_sweep_ = (stale_sweep_ + 1) % kept_sets_.size();
		for(Kept &kept : kept_sets_[stale_sweep_].slots) {
			if(!is_stale(kept)) continue;
			pixel_bytes_ -= kept.code.capacity() * sizeof(uint32_t);
			std::vector<uint32_t>().swap(kept.code);
			kept.paint = 0;
		}
		if(pixel_bytes_ + wanted <= MaximumPixelBytes) return;
	}
	fruitless_sweep_pass_ = pass_;
}

DrawnScans::Scan *DrawnScans::remember(int row, const Shape &shape, const uint8_t *samples, size_t length) {
	if(row < 0 || size_t(row) >= starting_.size()) return nullptr;
	Starting &starting = starting_[size_t(row)];

	// Scans come in the order they came last time: the search starts after the one found last.
	const auto matches = [&](const Scan *scan) { return scan->left == shape.left && scan->right == shape.right; };
	Scan *found = nullptr;
	for(Scan *scan = starting.resume ? starting.resume : starting.first; scan && !found; scan = scan->next_in_row) {
		if(matches(scan)) found = scan;
	}
	for(Scan *scan = starting.first; scan && scan != starting.resume && !found; scan = scan->next_in_row) {
		if(matches(scan)) found = scan;
	}
	if(found) {
		// Met twice in one pass: the second is painted as it comes.
		if(found->pass == pass_) return nullptr;
		starting.resume = found->next_in_row;
	} else {
		if(starting.count >= MaximumScansPerRow) return nullptr;
		found = new_record();
		if(!found) return nullptr;
		found->left = shape.left;
		found->right = shape.right;
		found->paint = 0;
		(starting.last ? starting.last->next_in_row : starting.first) = found;
		starting.last = found;
		++starting.count;
		starting.resume = nullptr;
	}

	Scan &scan = *found;
	const bool same_samples = scan.paint && scan.sample_span == shape.sample_span && scan.samples.size() == length &&
	                          !memcmp(scan.samples.data(), samples, length);
	scan.first_sample = shape.first_sample;
	scan.low = shape.low;
	if(scan.pass != pass_) ++met_;
	scan.pass = pass_;
	if(same_samples && scan.variant == shape.variant) return &scan;

	if(same_samples) {
		// The same samples in another variant: one met lately takes its paint again, and the one left joins
		// the earlier ones, the least recent of which drops out.
		const Scan::Earlier left{scan.variant, scan.paint};
		size_t slot = scan.earlier.size() - 1;
		for(size_t c = 0; c < scan.earlier.size(); c++) {
			if(scan.earlier[c].paint && scan.earlier[c].variant == shape.variant) {
				slot = c;
				break;
			}
		}
		const Scan::Earlier returning = scan.earlier[slot];
		for(size_t c = slot; c > 0; c--)
			scan.earlier[c] = scan.earlier[c - 1];
		scan.earlier[0] = left;
		scan.variant = shape.variant;
		scan.paint = returning.paint && returning.variant == shape.variant ? returning.paint : next_paint_++;
		return &scan;
	}

	// New samples. A record is forgotten rather than left with a partial copy.
	const size_t had = scan.samples.capacity();
	if(length > had && !make_room(sample_bytes_, MaximumSampleBytes, length - had, true)) {
		Scan *before = nullptr;
		for(Scan *other = starting.first; other != &scan; other = other->next_in_row)
			before = other;
		unlink(starting, &scan, before);
		return nullptr;
	}
	scan.samples.assign(samples, samples + length);
	sample_bytes_ += scan.samples.capacity() - had;
	scan.sample_span = shape.sample_span;
	scan.variant = shape.variant;
	scan.paint = next_paint_++;
	scan.earlier.fill({});
	if(scan.kept >= 0) {
		// No paint of the old samples can come back.
		for(Kept &kept : kept_sets_[size_t(scan.kept)].slots)
			kept.paint = 0;
	}
	return &scan;
}

bool DrawnScans::kept_pixels(const Scan &scan, size_t count, uint32_t *pixels) {
	if(scan.kept < 0) return false;
	for(Kept &kept : kept_sets_[size_t(scan.kept)].slots) {
		if(kept.paint != scan.paint || kept.count != count) continue;
		kept.used = ++pixels_used_;
		kept.pass = pass_;
		const uint32_t *word = kept.code.data();
		for(uint32_t *pixel = pixels, *const end = pixels + count; pixel < end;) {
			const uint32_t run = *word & 0x7fff'ffff;
			if(*word++ & 0x8000'0000) {
				std::fill(pixel, pixel + run, *word++);
			} else {
				memcpy(pixel, word, run * sizeof(uint32_t));
				word += run;
			}
			pixel += run;
		}
		return true;
	}
	return false;
}

namespace {

// Cuts `count` pixels into runs of one colour at least `Shortest` long, and the stretches between them. A
// run that long spans two neighbouring multiples of half its length, so only those are compared until two
// match; a stretch of detail costs a comparison per half run.
constexpr size_t Shortest = 64, Step = Shortest / 2;
struct Segment {
	uint32_t first, length;
	bool fill;
};
// At most a run and a stretch for every Shortest pixels, and a stretch more.
constexpr size_t LongestKept = 2048;
using Segments = std::array<Segment, 2 * (LongestKept / Shortest) + 2>;

size_t runs_of(const uint32_t *pixels, size_t count, Segments &segments) {
	size_t used = 0, done = 0; // Pixels before `done` are in segments.
	for(size_t at = 0; at + Step < count; at += Step) {
		const uint32_t colour = pixels[at];
		if(pixels[at + Step] != colour || at < done) continue;
		size_t first = at, end = at + 1;
		while(end < count && pixels[end] == colour)
			++end;
		while(first > done && pixels[first - 1] == colour)
			--first;
		if(end - first < Shortest) continue;
		if(first > done) segments[used++] = Segment{uint32_t(done), uint32_t(first - done), false};
		segments[used++] = Segment{uint32_t(first), uint32_t(end - first), true};
		done = end;
		// The next run's pair of samples lies at or past this run's end.
		at = (end + Step - 1) / Step * Step - Step;
	}
	if(done < count) segments[used++] = Segment{uint32_t(done), uint32_t(count - done), false};
	return used;
}

} // namespace

bool DrawnScans::grow(Kept &kept, size_t words, uint8_t size_class) {
	std::vector<uint32_t> &code = kept.code;
	if(words <= code.capacity()) return true;
	// Grown in steps of eight words and by half again at least, so that a slot settles after a growth or two
	// as the detail of the scans it serves comes and goes; never past the most that the code of as many
	// pixels as the widest scan of its set's class can take, a count and all the pixels.
	const size_t had = code.capacity() * sizeof(uint32_t);
	const size_t grown = std::min(std::max((words + 7) & ~size_t(7), code.capacity() * 3 / 2),
	                              (size_t(size_class) + 1) * ClassWidth + 1);
	if(!make_room(pixel_bytes_, MaximumPixelBytes, grown * sizeof(uint32_t) - had, false)) return false;
	std::vector<uint32_t> larger;
	larger.reserve(grown);
	code.swap(larger);
	pixel_bytes_ += code.capacity() * sizeof(uint32_t) - had;
	return true;
}

void DrawnScans::keep_pixels(Scan &scan, const uint32_t *pixels, size_t count) {
	if(!count) return;
	// Sets go round the scans that come and go, keeping their storage: each goes only to scans within
	// ClassWidth columns of the width it was first used for, so that a narrow scan never holds on to a wide
	// one's storage, nor a wide one grows what a narrow one left.
	if(count > LongestKept) return;
	const auto size_class = uint8_t((count - 1) / ClassWidth);
	if(scan.kept >= 0 && kept_sets_[size_t(scan.kept)].size_class != size_class) {
		push_free(free_kept_sets_[kept_sets_[size_t(scan.kept)].size_class], scan.kept);
		scan.kept = -1;
	}
	if(scan.kept < 0) {
		auto &sets = free_kept_sets_[size_class];
		if(!sets.items.empty()) {
			scan.kept = pop_free(sets);
		} else if(kept_sets_.size() < MaximumScans) {
			scan.kept = int32_t(kept_sets_.size());
			kept_sets_.emplace_back().size_class = size_class;
		} else {
			// No more sets than scans: one forgotten in another class changes class, giving up its storage.
			// There is one, as this scan has none and no more scans than sets are in use.
			for(auto &other : free_kept_sets_) {
				if(other.items.empty()) continue;
				scan.kept = pop_free(other);
				break;
			}
			if(scan.kept < 0) return;
			pixel_bytes_ -= storage_of(scan.kept);
			give_up_storage(scan.kept);
			kept_sets_[size_t(scan.kept)].size_class = size_class;
		}
		for(Kept &kept : kept_sets_[size_t(scan.kept)].slots)
			kept.paint = 0;
	}
	KeptSet &set = kept_sets_[size_t(scan.kept)];

	// A run of one colour is a count and the colour; a stretch between runs is a count and its pixels.
	Segments segments;
	const size_t used = runs_of(pixels, count, segments);
	size_t words = 0;
	for(size_t c = 0; c < used; c++)
		words += segments[c].fill ? 2 : 1 + segments[c].length;

	// The pixels go to a slot no paint uses (or a stale one) whose storage fits them, the closest fit; failing
	// that, a slot's storage grows: an unused one, else the least recently used. Where the bound on kept pixels forbids
	// that, they go to the least recently used slot that fits them, or are not kept.
	const auto fits = [&](const Kept &kept) { return kept.code.capacity() >= words; };
	Kept *victim = nullptr;
	const auto unused = [&](const Kept &kept) { return !kept.paint || is_stale(kept); };
	for(Kept &kept : set.slots) {
		if(unused(kept) && fits(kept) && (!victim || kept.code.capacity() < victim->code.capacity())) victim = &kept;
	}
	if(!victim) {
		Kept *grown = nullptr;
		for(Kept &kept : set.slots) {
			if(!grown || (unused(kept) && (!unused(*grown) || kept.code.capacity() > grown->code.capacity())) ||
			   (!unused(kept) && !unused(*grown) && kept.used < grown->used))
				grown = &kept;
		}
		if(grow(*grown, words, size_class)) {
			victim = grown;
		} else {
			for(Kept &kept : set.slots) {
				if(fits(kept) && (!victim || kept.used < victim->used)) victim = &kept;
			}
			if(!victim) return;
		}
	}
	victim->paint = 0;
	std::vector<uint32_t> &code = victim->code;
	code.resize(words);

	uint32_t *word = code.data();
	for(size_t c = 0; c < used; c++) {
		const Segment &segment = segments[c];
		if(segment.fill) {
			*word++ = 0x8000'0000 | segment.length;
			*word++ = pixels[segment.first];
		} else {
			*word++ = segment.length;
			memcpy(word, pixels + segment.first, segment.length * sizeof(uint32_t));
			word += segment.length;
		}
	}
	victim->paint = scan.paint;
	victim->count = count;
	victim->used = ++pixels_used_;
	victim->pass = pass_;
}

void DrawnScans::unlink(Starting &starting, Scan *scan, Scan *before) {
	(before ? before->next_in_row : starting.first) = scan->next_in_row;
	if(starting.last == scan) starting.last = before;
	if(starting.resume == scan) starting.resume = scan->next_in_row;
	--starting.count;
	release(*scan);
}

void DrawnScans::forget_unmet() {
	// A picture that stands still meets every scan it remembers: then there is nothing to look for.
	const bool all_met = met_ == records_in_use_;
	met_ = 0;
	if(all_met) {
		for(auto &starting : starting_)
			starting.resume = nullptr;
		return;
	}
	for(auto &starting : starting_) {
		Scan *before = nullptr;
		for(Scan *scan = starting.first; scan;) {
			Scan *const next = scan->next_in_row;
			if(scan->pass != pass_) {
				unlink(starting, scan, before);
			} else {
				before = scan;
			}
			scan = next;
		}
		starting.resume = nullptr;
	}
}

} // namespace vy_brm
