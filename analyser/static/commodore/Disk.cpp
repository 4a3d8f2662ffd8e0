#include "analyser/static/commodore/Disk.hpp"

#include "storage/disk/Controller.hpp"
#include "storage/disk/Disk.hpp"
#include "storage/disk/encodings/CommodoreGCR.hpp"
#include "storage/tape/parsers/Commodore.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

using namespace Analyser::Static::Commodore;

namespace {

constexpr int ClockRate = 4'000'000;
constexpr int CyclesPerRevolution = ClockRate / 5; // 300 rpm.
constexpr int CyclesPerStep = 64;                  // A few bits' worth; they queue.

constexpr int Sync = 0x3ff;
constexpr int HeaderBlockID = 0x08;
constexpr int DataBlockID = 0x07;

// The most sectors the drive's format puts on a track, by track number (from 1): the outer tracks,
// being longer, hold more. The drive's DOS refuses a link to any other sector.
constexpr int sectors_in_track(int track) {
	if(track < 18) return 21;
	if(track < 25) return 19;
	if(track < 31) return 18;
	return 17;
}

// The speed zone of a track as the drive's format lays it out.
constexpr unsigned zone_of_track(int track) {
	if(track < 18) return 3;
	if(track < 25) return 2;
	if(track < 31) return 1;
	return 0;
}

// A bit's event is its value.
enum class Event : uint8_t { Zero = 0, One = 1, IndexHole };

// The drive and its data separator: bits and index holes queue up in the order the drive gives them,
// while it runs a few cycles at a time.
class Head final : public Storage::Disk::Controller {
public:
	explicit Head(std::vector<Event> &events) : Storage::Disk::Controller(Cycles(ClockRate)), events_(events) {
		emplace_drive(ClockRate, 300, 2);
		set_drive(1);
		get_drive().set_motor_on(true);
	}

	void set_bit_length_for(int track) {
		set_expected_bit_length(Storage::Encodings::CommodoreGCR::length_of_a_bit_in_time_zone(zone_of_track(track)));
	}

private:
	void process_input_bit(int value) override { events_.push_back(value ? Event::One : Event::Zero); }
	void process_input_zeros(int64_t count) override {
		// A GCR recording never holds more than two 0s together: runs too short to pay for an insert.
		for(int64_t c = 0; c < count; ++c)
			events_.push_back(Event::Zero);
	}
	void process_index_hole() override { events_.push_back(Event::IndexHole); }

	std::vector<Event> &events_;
};

// Reads sectors as the 1540/1541's read electronics see them: ten-bit groups out of a data separator,
// a sync being ten or more 1 bits, then a header block (0x08) or a data block (0x07). Every sector
// decoded is kept, so that no sector is read from the disk twice.
//
// The bits are taken one at a time, so the reading state is kept here, apart from the drive and its
// virtual calls, and the drive is run only when every bit it gave has been taken.
class CommodoreGCRParser {
public:
	struct Sector {
		uint8_t sector = 0, track = 0;
		std::array<uint8_t, 256> data{};
	};

	CommodoreGCRParser() {
		sector_cache_.max_load_factor(1.0f);
		head_.set_bit_length_for(1);
	}

	void set_disk(const std::shared_ptr<Storage::Disk::Disk> &disk) {
		disk_ = disk;
		head_.get_drive().set_disk(disk);
	}

	// Steps a whole track at a time; the head starts over track 1.
	void seek_to_track(uint8_t track) {
		if(track == track_) return;
		const int direction = track > track_ ? 1 : -1;
		for(int c = std::abs(int(track) - int(track_)); c > 0; --c) {
			head_.get_drive().step(Storage::Disk::HeadPosition(direction));
		}
		track_ = track;
		head_.set_bit_length_for(track);
	}

	// The sector of that number on the current track, or null.
	const Sector *get_sector(uint8_t sector) {
		if(const auto cached = sector_cache_.find(key(track_, sector)); cached != sector_cache_.end()) {
			return cached->second.get();
		}

		// Once a whole revolution of a track has been read, anything not found is not there. A track the
		// disk doesn't have isn't read at all: all the drive would find there is the noise of an
		// unformatted surface.
		if(fully_read_tracks_.count(track_)) return nullptr;
		if(!disk_->get_track_at_position(Storage::Disk::Track::Address(0, Storage::Disk::HeadPosition(track_ - 1)))) {
			fully_read_tracks_.insert(track_);
			return nullptr;
		}

		const Sector *const first = get_next_sector();
		if(!first) {
			fully_read_tracks_.insert(track_);
			return nullptr;
		}
		if(first->sector == sector) return first;
		while(true) {
			const Sector *const next = get_next_sector();
			if(!next || next->sector == first->sector) {
				fully_read_tracks_.insert(track_);
				return nullptr;
			}
			if(next->sector == sector) return next;
		}
	}

private:
	static uint16_t key(uint8_t track, uint8_t sector) { return uint16_t((track << 8) | sector); }

	// Takes the next bit or index hole, if the drive gives one within a few cycles.
	void step() {
		if(next_event_ == events_.size()) {
			// Everything queued has been taken: the queue starts over.
			events_.clear();
			next_event_ = 0;
			head_.run_for(Cycles(CyclesPerStep));
			cycles_run_ += CyclesPerStep;
			if(events_.empty()) return;
		}
		take(events_[next_event_++]);
	}

	void take(Event event) {
		if(event == Event::IndexHole) {
			++index_count_;
			return;
		}
		shift_register_ = ((shift_register_ << 1) | int(event)) & 0x3ff;
		++bit_count_;
	}

	// Runs until `bits` more bits have arrived, or (should the drive deliver none) a revolution has
	// passed.
	void run_for_bits(int bits) {
		bit_count_ = 0;
		const int64_t limit = cycles_run_ + CyclesPerRevolution;
		while(bit_count_ < bits && cycles_run_ < limit) {
			if(next_event_ == events_.size()) {
				step();
				continue;
			}

			// What is queued is taken as step would take it, event by event, but in one loop: the cycle
			// count, and so the limit, moves only when the drive runs, and no more events are taken than
			// bits are still wanted, so none is taken that step would not have taken.
			const size_t end = std::min(events_.size(), next_event_ + size_t(bits - bit_count_));
			for(; next_event_ < end; ++next_event_)
				take(events_[next_event_]);
		}
	}

	int get_next_byte() {
		run_for_bits(10);
		return Storage::Encodings::CommodoreGCR::decode_ten_bits(shift_register_);
	}

	// Moves to the start of the next block and answers its first byte, giving up once `limit` index
	// holes have passed.
	int proceed_to_next_block(int limit) {
		if(shift_register_ != Sync) {
			// Two index holes, or as long as they would take on a disk that gives none.
			const int holes = index_count_ + 2;
			const int64_t cycles = cycles_run_ + 2 * CyclesPerRevolution;
			while(shift_register_ != Sync && index_count_ < holes && cycles_run_ < cycles)
				step();
			if(shift_register_ != Sync) return 0xff;
		}

		while(shift_register_ == Sync && index_count_ < limit)
			step();

		bit_count_ = 0;
		while(bit_count_ < 9 && index_count_ < limit)
			step();
		return Storage::Encodings::CommodoreGCR::decode_ten_bits(shift_register_);
	}

	// The next good sector to pass under the head within two revolutions, or null.
	const Sector *get_next_sector() {
		const int limit = index_count_ + 2;
		const int64_t cycle_limit = cycles_run_ + 3 * CyclesPerRevolution;
		while(index_count_ < limit && cycles_run_ < cycle_limit) {
			if(proceed_to_next_block(limit) != HeaderBlockID) continue;

			const int checksum = get_next_byte(), sector = get_next_byte(), track = get_next_byte();
			const int id_low = get_next_byte(), id_high = get_next_byte();
			if(((sector ^ track ^ id_low ^ id_high) & 0xff) != (checksum & 0xff)) continue;

			int block;
			do {
				block = proceed_to_next_block(limit);
			} while(block != DataBlockID && index_count_ < limit && cycles_run_ < cycle_limit);
			if(block != DataBlockID) return nullptr;

			auto candidate = std::make_unique<Sector>();
			candidate->sector = uint8_t(sector);
			candidate->track = uint8_t(track);
			uint8_t parity = 0;
			for(auto &byte : candidate->data) {
				byte = uint8_t(get_next_byte());
				parity ^= byte;
			}
			if(uint8_t(get_next_byte()) != parity) continue;

			auto &entry = sector_cache_[key(track_, candidate->sector)];
			if(!entry) entry = std::move(candidate);
			return entry.get();
		}
		return nullptr;
	}

	std::shared_ptr<Storage::Disk::Disk> disk_;
	std::vector<Event> events_;
	size_t next_event_ = 0;
	Head head_{events_};
	int shift_register_ = 0;
	int index_count_ = 0;
	int bit_count_ = 0;
	uint8_t track_ = 1;
	int64_t cycles_run_ = 0;
	std::unordered_map<uint16_t, std::unique_ptr<Sector>> sector_cache_;
	std::set<uint8_t> fully_read_tracks_;
};

constexpr size_t EntrySize = 32;

} // namespace

std::vector<File> Analyser::Static::Commodore::GetFiles(const std::shared_ptr<Storage::Disk::Disk> &disk) {
	std::vector<File> files;
	if(!disk) return files;

	CommodoreGCRParser parser;
	parser.set_disk(disk);

	// A link to a track the disk doesn't have, or to a sector the track can't hold, ends a chain.
	const int last_track = disk->get_maximum_head_position().as_int();
	const auto is_on_disk = [&](int track, int sector) {
		return track >= 1 && track <= last_track && sector < sectors_in_track(track);
	};
	const auto sector_at = [&](int track, int sector) -> const CommodoreGCRParser::Sector * {
		if(!is_on_disk(track, sector)) return nullptr;
		parser.seek_to_track(uint8_t(track));
		return parser.get_sector(uint8_t(sector));
	};

	// The directory: its sectors' contents, end to end.
	std::vector<uint8_t> directory;
	{
		std::set<std::pair<int, int>> visited;
		int track = 18, sector = 1;
		while(visited.emplace(track, sector).second) {
			const auto *const contents = sector_at(track, sector);
			if(!contents) break;
			directory.insert(directory.end(), contents->data.begin(), contents->data.end());
			track = contents->data[0];
			sector = contents->data[1];
			if(!track) break;
		}
	}

	// Every file's sectors together can't be more than the disk holds; a directory whose files
	// share sectors can't multiply the work.
	int sectors_left = 0;
	for(int track = 1; track <= last_track; track++)
		sectors_left += sectors_in_track(track);

	for(size_t entry = 0; entry + EntrySize <= directory.size(); entry += EntrySize) {
		const uint8_t *const record = &directory[entry];

		File file;
		switch(record[2] & 7) {
		case 1:
			file.type = File::DataSequence;
			break;
		case 2:
			file.type = File::RelocatableProgram;
			break;
		case 3:
			file.type = File::User;
			break;
		default:
			continue; // Deleted, relative, or no file at all.
		}
		file.raw_name.assign(record + 5, record + 21);
		file.name = Storage::Tape::Commodore::petscii_to_wstring(file.raw_name.data(), 16, false);

		int track = record[3], sector = record[4];
		const int blocks = record[30] | (record[31] << 8);
		if(!blocks && track) continue;
		if(!blocks || !track) {
			files.push_back(std::move(file));
			continue;
		}

		std::set<std::pair<int, int>> visited;
		bool is_first = true, is_complete = false;
		while(visited.emplace(track, sector).second && sectors_left > 0) {
			--sectors_left;
			const auto *const contents = sector_at(track, sector);
			if(!contents) break;

			const auto &data = contents->data;
			if(is_first) file.starting_address = uint16_t(data[2] | (data[3] << 8));
			const size_t start = is_first ? 4 : 2;
			is_first = false;

			if(data[0]) {
				file.data.insert(file.data.end(), data.begin() + ptrdiff_t(start), data.end());
				track = data[0];
				sector = data[1];
				continue;
			}

			// The last sector: its second byte is the index of its last byte in use.
			const size_t last = data[1];
			if(last >= start) {
				file.data.insert(file.data.end(), data.begin() + ptrdiff_t(start), data.begin() + ptrdiff_t(last + 1));
			}
			is_complete = true;
			break;
		}
		if(!is_complete) {
			if(sectors_left <= 0) break;
			continue;
		}

		file.ending_address = uint16_t(std::min<size_t>(size_t(file.starting_address) + file.data.size(), 0xffff));
		files.push_back(std::move(file));
	}

	return files;
}
