#include "storage/disk/formats/NIB.hpp"

#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

using namespace Storage::Disk;

namespace {
constexpr size_t FileSize = NIB::TrackBytes * NIB::TrackCount;

// Whether every byte has its top bit set, as every disk byte has; tested 32 bytes at a time, their top
// bits gathered in one word first.
bool all_disk_bytes(const std::vector<uint8_t> &bytes) {
	constexpr uint64_t TopBits = 0x8080'8080'8080'8080;
	size_t index = 0;
	for(; index + 32 <= bytes.size(); index += 32) {
		uint64_t words[4];
		std::memcpy(words, &bytes[index], sizeof(words));
		if((words[0] & words[1] & words[2] & words[3] & TopBits) != TopBits) return false;
	}
	for(; index + 8 <= bytes.size(); index += 8) {
		uint64_t word;
		std::memcpy(&word, &bytes[index], sizeof(word));
		if((word & TopBits) != TopBits) return false;
	}
	return std::all_of(bytes.begin() + ptrdiff_t(index), bytes.end(), [](uint8_t byte) { return byte & 0x80; });
}
} // namespace

NIB::NIB(const std::string &file_name) : file_(file_name) {
	refuse_larger_than(FileSize, file_.size(), "Apple II nibble image", false);
	if(file_.size() != FileSize) throw Error::InvalidFormat;
	if(!all_disk_bytes(file_.read(0, FileSize))) throw Error::InvalidFormat;
}

Track::Address NIB::whole_track_address(Track::Address address) const {
	return Track::Address(address.head, HeadPosition(address.position.as_int()));
}

PCMSegment NIB::segment_from_bytes(const std::vector<uint8_t> &track) {
	// The last four bytes of the first run of at least four 0xFF bytes become sync bytes. Runs are
	// measured round the end of the track, but never further than once round it.
	const size_t length = track.size();
	size_t syncs_end = 0, syncs = 0;
	for(size_t start = 0; start < length; ++start) {
		size_t run = 0;
		while(run < length && track[(start + run) % length] == 0xff)
			++run;
		if(run < 4) continue;
		syncs_end = start + run;
		syncs = 4;
		break;
	}
	// The sync bytes are the four before syncs_end, counted round the end of the track; in track order.
	std::array<size_t, 4> sync_bytes{};
	for(size_t sync = 0; sync < syncs; ++sync)
		sync_bytes[sync] = (syncs_end + 2 * length - 1 - sync) % length;
	std::sort(sync_bytes.begin(), sync_bytes.begin() + ptrdiff_t(syncs));

	// Every byte at eight cells, most significant bit first, eight bytes to a word between the syncs; a
	// sync byte has two zeros after it.
	PCMSegment segment;
	segment.data.reserve(length * 8 + syncs * 2);
	size_t index = 0;
	const auto bytes_to = [&](size_t end) {
		for(; index + 8 <= end; index += 8) {
			uint64_t word;
			std::memcpy(&word, &track[index], sizeof(word));
			if constexpr(std::endian::native == std::endian::little) word = __builtin_bswap64(word);
			segment.data.append_bits(word, 64);
		}
		for(; index < end; ++index)
			segment.data.append_bits(track[index], 8);
	};
	for(size_t sync = 0; sync < syncs; ++sync) {
		bytes_to(sync_bytes[sync]);
		segment.data.append_bits(uint64_t(track[index]) << 2, 10);
		++index;
	}
	bytes_to(length);
	return segment;
}

std::vector<uint8_t> NIB::bytes_from_bits(const BitString &bits) {
	// The card's shift register passes over zeros until a 1 reaches it, and that 1 and the seven bits
	// after it make a byte. A byte the bits end inside never fills the register.
	auto [bytes, ends] = Storage::Encodings::AppleGCR::disk_bytes(bits);
	const size_t count = std::min(bytes.size(), TrackBytes + 1);

	// A sync byte is an 0xFF that took ten bits. The byte after a run of them takes ten too, but it
	// starts a field: padding after it would part it from the rest of the field's prologue.
	std::optional<size_t> sync_end;
	for(size_t index = 0; index < count; ++index) {
		const size_t bits_taken = ends[index] - (index ? ends[index - 1] : 0);
		if(bits_taken == 10 && bytes[index] == 0xff) {
			sync_end = index + 1;
			break;
		}
	}

	// A short track is lengthened where a sync field already is, so the padding reads as more sync.
	if(bytes.size() > TrackBytes) {
		bytes.resize(TrackBytes);
	} else {
		bytes.insert(bytes.begin() + ptrdiff_t(sync_end.value_or(0)), TrackBytes - bytes.size(), 0xff);
	}
	return bytes;
}

std::unique_ptr<Track> NIB::get_track_at_position(Track::Address address) {
	if(address.head != 0 || address.position < HeadPosition() || address.position >= HeadPosition(TrackCount) ||
	   (address.position.as_quarter() & 3) == 3) {
		return nullptr;
	}
	const auto bytes = file_.read(size_t(address.position.as_int()) * TrackBytes, TrackBytes);
	return std::make_unique<PCMTrack>(segment_from_bytes(bytes));
}

void NIB::set_tracks(const std::map<Track::Address, std::unique_ptr<Track>> &tracks) {
	std::map<size_t, std::vector<uint8_t>> patches;
	for(const auto &[address, track] : tracks) {
		if(!track || address.head != 0 || address.position < HeadPosition() ||
		   address.position >= HeadPosition(TrackCount)) {
			continue;
		}
		patches[size_t(address.position.as_int()) * TrackBytes] =
		    bytes_from_bits(serialise_track(*track, Storage::Time(1, 50000)).data);
	}
	if(!patches.empty()) file_.write(patches);
}
