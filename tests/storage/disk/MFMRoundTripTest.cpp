/*
 * Builds tracks from known sectors and checks that the same sectors come back, whether a parser
 * decodes the track or a simulated controller reads it through a spinning drive. A small state
 * machine turns the controller's events into sectors on reading, and on formatting queues a whole
 * track at an index hole. The parser tests also check which results are kept, shared between
 * parsers or read anew after a track changes. The last test compares overlong tracks cell for cell
 * with a separately encoded expectation. The disks live in memory, and a controller does its work
 * only while run_for advances its clock.
 */
#include "DiskFixtures.hpp"
#include "DriveClock.hpp"
#include "storage/disk/PCMTrack.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/controller/MFMController.hpp"
#include "storage/disk/encodings/MFM/Encoder.hpp"
#include "storage/disk/encodings/MFM/Parser.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace Storage::Disk;
using namespace Storage::Encodings::MFM;

namespace {

using namespace DriveClock;

// 300 rpm is five revolutions a second, so one takes 8,000,000 / 5 = 1,600,000 cycles, the same as
// Revolution.
constexpr int CyclesPerRevolution = ClockRate / 5; // 300 rpm.

// A disk whose only track is track 0 of side 0.
std::shared_ptr<DiskFixtures::MemoryDisk> one_track_disk(std::shared_ptr<Track> track) {
	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	disk->tracks[Track::Address(0, HeadPosition(0))] = std::move(track);
	return disk;
}

// Filled in two stages: the address, size and header CRC result when an ID field ends, the rest
// when the data field after it ends.
struct ReadSector {
	Sector::Address address{};
	uint8_t size = 0;
	std::vector<uint8_t> data;
	bool header_crc_ok = false;
	bool data_crc_ok = false;
	bool is_deleted = false;
};

// The least of a floppy controller: finds ID fields and data fields, checks their CRCs, and can
// format a track the way an 8272 does.
class TestController final : public MFMController {
public:
	TestController() : MFMController(Cycles(ClockRate)) {
		emplace_drive(ClockRate, 300, 1);
		set_drive(1);
	}

	Drive &drive() { return get_drive(); }

	// High density uses the double-density encoding with 1 µs cells, or 8 cycles each at this
	// clock, so it needs its bit length set as well as the flag.
	void set_density(Density density) {
		set_is_double_density(density != Density::Single);
		if(density == Density::High) set_expected_bit_length(Storage::Time(1, 1000000));
	}

	// Reads for two revolutions.
	std::vector<ReadSector> read_track() {
		sectors_.clear();
		state_ = State::Scanning;
		set_data_mode(Scanning);
		// A sector that is already under way when reading starts is caught on the next pass, so
		// two revolutions are run. Sectors can therefore appear twice in the result, and callers
		// must allow for that.
		run_for(Cycles(2 * CyclesPerRevolution + 1000));
		return sectors_;
	}

	// Writes a whole track from the next index hole, then reads nothing until the write is over.
	void format_track(const std::vector<Sector> &sectors) {
		// Only a pointer is kept, and it is followed when the index hole arrives during the run
		// below, so the vector must outlive this call.
		to_format_ = &sectors;
		state_ = State::AwaitingIndexToFormat;
		// Up to one revolution goes on waiting for the index hole and the write itself must fit in
		// another. Eight 512-byte double-density sectors with their gaps take about 81,000 of the
		// 100,000 cells.
		run_for(Cycles(3 * CyclesPerRevolution));
		// A fatal assertion returns from this function only; the calling test carries on after it.
		ASSERT_EQ(state_, State::Idle) << "the write didn't complete";
	}

	std::vector<std::pair<Storage::Encodings::MFM::Shifter::Token, uint8_t>> tokens;
	bool record_tokens = false;

private:
	// Reading cycles through Scanning, ReadingID, Scanning and ReadingData for each sector.
	// Formatting goes from AwaitingIndexToFormat through Formatting to Idle, where tokens have no
	// effect.
	enum class State { Idle, Scanning, ReadingID, ReadingData, AwaitingIndexToFormat, Formatting };

	void process_event(int event) override {
		// The event is a set of flags, and & binds tighter than &&, so this tests the flag and
		// then the state. An index hole in another state falls through, so that a token in the
		// same call is still handled.
		if(event & int(Event::IndexHole) && state_ == State::AwaitingIndexToFormat) {
			write_format();
			return;
		}
		// write_format queues the whole track in one go, so the first DataWritten marks the end of
		// the track and not of a single byte.
		if(event & int(Event::DataWritten) && state_ == State::Formatting) {
			end_writing();
			set_data_mode(Scanning);
			state_ = State::Idle;
			return;
		}
		if(!(event & int(Event::Token))) return;

		const auto token = get_latest_token();
		if(record_tokens) tokens.emplace_back(token.type, token.byte_value);
		using TokenType = Storage::Encodings::MFM::Shifter::Token;
		switch(state_) {
		default:
			break;

		case State::Scanning:
			if(token.type == TokenType::ID) {
				state_ = State::ReadingID;
				bytes_.clear();
				// A data mark counts only when an ID field has come before it; without one there
				// would be no address or length to read it with.
				set_data_mode(Reading);
			} else if((token.type == TokenType::Data || token.type == TokenType::DeletedData) && has_id_) {
				state_ = State::ReadingData;
				is_deleted_ = token.type == TokenType::DeletedData;
				bytes_.clear();
				set_data_mode(Reading);
			}
			break;

		case State::ReadingID:
			if(token.type != TokenType::Byte) break;
			bytes_.push_back(token.byte_value);
			// Four bytes of track, side, sector and size, then two of CRC.
			if(bytes_.size() == 6) {
				// Starting from a blank record keeps data and flags of the previous sector out of
				// this one. An ID field with no data after it is simply replaced by the next.
				id_ = ReadSector{};
				id_.address = {bytes_[0], bytes_[1], bytes_[2]};
				id_.size = bytes_[3];
				// A CRC run over a field and its own stored CRC comes to zero when they agree. A
				// mismatch is recorded but the ID is still accepted, which is how the data of a
				// sector with a bad header gets read.
				id_.header_crc_ok = !get_crc_generator().get_value();
				has_id_ = true;
				state_ = State::Scanning;
				set_data_mode(Scanning);
			}
			break;

		case State::ReadingData:
			if(token.type != TokenType::Byte) break;
			bytes_.push_back(token.byte_value);
			// The size code gives 128 << size data bytes, and two CRC bytes follow: code 2 ends at
			// 512 + 2 = 514. The mask keeps the shift to 7 at most, or 16,384 bytes.
			if(bytes_.size() == (size_t(128) << (id_.size & 7)) + 2) {
				id_.data.assign(bytes_.begin(), bytes_.end() - 2);
				id_.data_crc_ok = !get_crc_generator().get_value();
				id_.is_deleted = is_deleted_;
				sectors_.push_back(id_);
				// One ID serves one data field, so a second data mark is ignored until another ID
				// has been read.
				has_id_ = false;
				state_ = State::Scanning;
				set_data_mode(Scanning);
			}
			break;
		}
	}

	// Runs inside a single event call, so the bytes pile up in the write queue and go to the disk
	// as the clock advances afterwards. Only the first sample of each sector is used, and the CRC
	// error flags are not consulted. The gap lengths here have to agree with those the format test
	// gives its encoder.
	void write_format() {
		state_ = State::Formatting;
		set_data_mode(Writing);
		begin_writing(true, false);
		write_start_of_track();
		for(const auto &sector : *to_format_) {
			write_id_joiner();
			write_byte(sector.address.track);
			write_byte(sector.address.side);
			write_byte(sector.address.sector);
			write_byte(sector.size);
			write_crc();
			write_id_data_joiner(sector.is_deleted, false);
			for(const auto byte : sector.samples[0])
				write_byte(byte);
			write_crc();
			write_n_bytes(get_is_double_density() ? 40 : 20, get_is_double_density() ? 0x4e : 0xff);
		}
	}

	State state_ = State::Idle;
	const std::vector<Sector> *to_format_ = nullptr;
	std::vector<uint8_t> bytes_;
	ReadSector id_;
	bool has_id_ = false;
	bool is_deleted_ = false;
	std::vector<ReadSector> sectors_;
};

// Each byte is c * seed + index cut to eight bits: with seed 37, byte 7 of the second sector is
// 259 + 1 = 260, stored as 4. The address says track 7 wherever the track is put, so lookups that
// succeed go by the position on the disk and not by the recorded track number.
std::vector<Sector> make_sectors(int count, uint8_t size, uint8_t seed) {
	std::vector<Sector> sectors(static_cast<size_t>(count), Sector{});
	for(int index = 0; index < count; index++) {
		auto &sector = sectors[size_t(index)];
		sector.address = {uint8_t(7), uint8_t(0), uint8_t(index + 1)};
		sector.size = size;
		sector.samples.emplace_back(size_t(128) << size);
		for(size_t c = 0; c < sector.samples[0].size(); c++) {
			sector.samples[0][c] = uint8_t(c * seed + index);
		}
	}
	return sectors;
}

} // namespace

TEST(MFMRoundTrip, EncodedTracksReadBackThroughDriveControllerAndParser) {
	const struct {
		Density density;
		int sectors;
		uint8_t size;
	} cases[] = {
	    {Density::Single, 10, 0},
	    {Density::Double, 9, 2},
	    {Density::High, 18, 2},
	};

	for(const auto &test : cases) {
		auto sectors = make_sectors(test.sectors, test.size, 37);
		// These indexes are sectors 4, 6 and 7, so each case needs at least seven sectors.
		sectors[3].has_data_crc_error = true;
		sectors[5].has_header_crc_error = true;
		sectors[6].is_deleted = true;

		auto disk = one_track_disk(TrackWithSectors(test.density, sectors));

		// Through the sector parser.
		Parser parser(test.density, disk.get());
		for(const auto &sector : sectors) {
			const auto found = parser.sector(0, 0, sector.address.sector);
			ASSERT_NE(found, nullptr) << int(test.density) << " sector " << int(sector.address.sector);
			EXPECT_EQ(found->samples, sector.samples);
			EXPECT_EQ(found->is_deleted, sector.is_deleted);
		}
		// Side 1 has no track on this disk.
		EXPECT_EQ(parser.sector(0, 1, 1), nullptr);

		// Through a drive and a controller, CRCs checked.
		TestController controller;
		controller.set_density(test.density);
		controller.drive().set_disk(disk);
		controller.drive().set_motor_on(true);
		const auto read = controller.read_track();

		// The second revolution repeats sectors, and try_emplace keeps the first reading of each
		// number.
		std::map<int, ReadSector> by_number;
		for(const auto &sector : read)
			by_number.try_emplace(sector.address.sector, sector);
		ASSERT_EQ(by_number.size(), sectors.size()) << int(test.density);
		for(const auto &sector : sectors) {
			const auto &found = by_number[sector.address.sector];
			EXPECT_EQ(found.data, sector.samples[0]);
			EXPECT_EQ(found.header_crc_ok, !sector.has_header_crc_error) << int(sector.address.sector);
			EXPECT_EQ(found.data_crc_ok, !sector.has_data_crc_error) << int(sector.address.sector);
			EXPECT_EQ(found.is_deleted, sector.is_deleted);
		}
	}
}

TEST(MFMRoundTrip, ControllerFormatsATrackThatReadsBack) {
	for(const bool is_double_density : {false, true}) {
		const auto sectors = make_sectors(is_double_density ? 8 : 5, is_double_density ? 2 : 1, 11);
		// With 0.2 s to a revolution, 100,000 cells are 2 µs each and 50,000 are 4 µs.
		auto disk = one_track_disk(std::make_shared<PCMTrack>(is_double_density ? 100000u : 50000u));

		TestController controller;
		controller.set_density(is_double_density ? Density::Double : Density::Single);
		controller.drive().set_disk(disk);
		controller.drive().set_motor_on(true);
		controller.format_track(sectors);
		EXPECT_TRUE(disk->has_written());

		const auto read = controller.read_track();
		// Formatting ran for three whole revolutions from a fresh drive, so reading starts back at
		// the index hole and sector 1 comes first. Extra sectors from the second pass follow and
		// are not compared.
		ASSERT_GE(read.size(), sectors.size()) << is_double_density;
		for(size_t c = 0; c < sectors.size(); c++) {
			EXPECT_EQ(read[c].address.sector, sectors[c].address.sector);
			EXPECT_TRUE(read[c].header_crc_ok);
			EXPECT_TRUE(read[c].data_crc_ok);
			EXPECT_EQ(read[c].data, sectors[c].samples[0]);
		}

		Parser parser(is_double_density ? Density::Double : Density::Single, disk.get());
		const auto *first = parser.sector(0, 0, 1);
		ASSERT_NE(first, nullptr);
		EXPECT_EQ(first->samples[0], sectors[0].samples[0]);

		// Cell for cell, clocks and marks included, the recording is what the encoders produce for
		// the same format.
		BitString expected;
		auto encoder = is_double_density ? GetMFMEncoder(expected) : GetFMEncoder(expected);
		const uint8_t gap = is_double_density ? 0x4e : 0xff;
		encoder->add_bytes(is_double_density ? 80 : 40, gap);
		encoder->add_bytes(is_double_density ? 12 : 6, 0x00);
		encoder->add_index_address_mark();
		encoder->add_bytes(is_double_density ? 50 : 26, gap);
		for(const auto &sector : sectors) {
			encoder->add_bytes(is_double_density ? 12 : 6, 0x00);
			encoder->add_ID_address_mark();
			for(const uint8_t byte : {sector.address.track, sector.address.side, sector.address.sector, sector.size}) {
				encoder->add_byte(byte);
			}
			encoder->add_crc(false);
			encoder->add_bytes(is_double_density ? 22 : 11, gap);
			encoder->add_bytes(is_double_density ? 12 : 6, 0x00);
			encoder->add_data_address_mark();
			for(const auto byte : sector.samples[0])
				encoder->add_byte(byte);
			encoder->add_crc(false);
			encoder->add_bytes(is_double_density ? 40 : 20, gap);
		}
		const auto recorded = serialise_track(*disk->get_track_at_position(Track::Address(0, HeadPosition(0))),
		                                      Storage::Time(1, is_double_density ? 100000 : 50000));
		// The search leaves out the first 16 cells, which are one encoded byte of the opening gap,
		// and accepts a match at any position on the track.
		EXPECT_NE(std::search(recorded.data.begin(), recorded.data.end(), expected.begin() + 16, expected.end()),
		          recorded.data.end())
		    << is_double_density;
	}
}

TEST(MFMRoundTrip, ParserTriesEveryDensityAndCachesByAddress) {
	auto disk = std::make_shared<DiskFixtures::MemoryDisk>();
	const auto fm = make_sectors(4, 0, 3);
	auto mfm = make_sectors(5, 1, 5);
	disk->tracks[Track::Address(1, HeadPosition(5))] = TrackWithSectors(Density::Single, fm);
	disk->tracks[Track::Address(0, HeadPosition(5))] = TrackWithSectors(Density::Double, mfm);

	Parser parser(disk);
	ASSERT_NE(parser.sector(1, 5, 4), nullptr);
	EXPECT_EQ(parser.sector(1, 5, 4)->samples, fm[3].samples);
	// Side 1 was given four sectors and side 0 five, so a mix-up of the sides would find a sector
	// here.
	EXPECT_EQ(parser.sector(1, 5, 5), nullptr);
	ASSERT_NE(parser.sector(0, 5, 5), nullptr);
	EXPECT_EQ(parser.sector(0, 5, 5)->samples, mfm[4].samples);
	EXPECT_EQ(parser.sectors_on_track(0, 6), nullptr);
	// This is the size code, 1 for 256 bytes, not a count of sectors.
	EXPECT_EQ(parser.sectors_on_track(0, 5)->size, 1);

	// A parser keeps what it read: later changes to the disk are not seen.
	const auto *before = parser.sector(0, 5, 1);
	disk->tracks[Track::Address(0, HeadPosition(5))] = TrackWithSectors(Density::Double, std::vector<Sector>{});
	EXPECT_EQ(parser.sector(0, 5, 1), before);
}

TEST(MFMRoundTrip, ParsersOfOneDiskShareSectorsWhileTheTrackStaysAsItWas) {
	// Each analyser of a file makes its own parser: what one finds on a track serves the next, for the
	// same densities only, until a drive patches the track; a track with weak sectors is read afresh.
	const auto sectors_of = [](uint8_t seed) { return make_sectors(5, 1, seed); };
	auto disk = one_track_disk(TrackWithSectors(Density::Double, sectors_of(3)));
	const Track::Address address(0, HeadPosition(0));

	Parser first(Density::Double, disk);
	const Sector *const found = first.sector(0, 0, 2);
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(found->samples, sectors_of(3)[1].samples);
	// The temporary parser is gone by the end of this statement, so equal pointers mean the sector
	// itself is shared. The pointer stays valid because the first parser is still alive.
	EXPECT_EQ(Parser(Density::Double, disk).sector(0, 0, 2), found);
	EXPECT_EQ(Parser(Density::Single, disk).sector(0, 0, 2), nullptr);
	Parser every(disk);
	ASSERT_NE(every.sector(0, 0, 2), nullptr);
	EXPECT_EQ(every.sector(0, 0, 2)->samples, found->samples);

	// A drive writes the whole track anew, in place.
	const auto rewritten = TrackWithSectors(Density::Double, sectors_of(9));
	// Patching through this reference leaves the same Track object on the disk, so the object's
	// identity alone can't show that its contents changed.
	auto &track = dynamic_cast<PCMTrack &>(*disk->tracks[address]);
	track.add_segment(Storage::Time(0, 1), dynamic_cast<const PCMTrack &>(*rewritten).event_sources().front().segment(),
	                  true);
	Parser later(Density::Double, disk);
	const Sector *const after = later.sector(0, 0, 2);
	ASSERT_NE(after, nullptr);
	EXPECT_EQ(after->samples, sectors_of(9)[1].samples);
	EXPECT_EQ(first.sector(0, 0, 2), found);
	EXPECT_EQ(found->samples, sectors_of(3)[1].samples);

	// Weak bits: two readings that differ in every byte of sector 2.
	auto weak = sectors_of(5);
	auto differing = weak[1].samples[0];
	// Any non-zero mask makes each byte differ from the first reading.
	for(auto &byte : differing)
		byte ^= 0x5a;
	weak[1].samples.push_back(differing);
	disk->tracks[address] = TrackWithSectors(Density::Double, weak);
	// The data is returned as a copy because the parser ends with the call. A sector that isn't
	// found gives an empty vector both times, which fails the comparison below as a shared reading
	// would.
	const auto read_weak = [&] {
		Parser parser(Density::Double, disk);
		const Sector *const sector = parser.sector(0, 0, 2);
		return sector && !sector->samples.empty() ? sector->samples[0] : std::vector<uint8_t>{};
	};
	EXPECT_NE(read_weak(), read_weak());
}

TEST(MFMRoundTrip, ATrackOfMoreThanARevolutionIsCutAfterItsFirstCells) {
	// Sectors declaring far more data than a revolution holds, as a damaged or hostile image may: the
	// gaps halve away and the track keeps the first 110,000 cells of the sectors recorded back to back,
	// weak cells marked where readings differ, whatever lies past that point.
	const auto bytes = [](size_t count, uint8_t seed) {
		// Since index * 37 repeats every 256 bytes, the shifted term is added to tell the blocks
		// apart: with seed 3, byte 0 is 3 but byte 256 is 11.
		std::vector<uint8_t> result(count);
		for(size_t index = 0; index < count; ++index)
			result[index] = uint8_t(seed + index * 37 + (index >> 5));
		return result;
	};
	const auto make_sector = [](uint8_t number, uint8_t size, std::vector<std::vector<uint8_t>> samples) {
		Sector result;
		result.address = {1, 0, number};
		result.size = size;
		result.samples = std::move(samples);
		return result;
	};
	auto weak = bytes(8192, 3);
	// Two bits differ in bytes 100, 601, 1102 and so on; the bytes between are the same in both
	// readings and must not be marked weak.
	for(size_t index = 100; index < weak.size(); index += 501)
		weak[index] ^= 0x24;

	struct Case {
		const char *name;
		std::vector<Sector> sectors;
	};
	const Case cases[] = {
	    // A short reading padded with zeros, then weak data across the cut, then a sector past it.
	    {"weak across the cut",
	     {make_sector(1, 2, {bytes(300, 1)}), make_sector(2, 6, {bytes(8192, 3), weak}),
	      make_sector(3, 5, {bytes(4096, 9)})}},
	    // One reading across the cut, then weak data wholly past it.
	    {"weak past the cut", {make_sector(1, 7, {bytes(16384, 5)}), make_sector(2, 6, {bytes(8192, 3), weak})}},
	};

	// At 16 cells a byte this is 6,875 bytes, which falls inside the 8,192 data bytes of the first
	// case's second sector and the 16,384 of the second case's first.
	constexpr size_t Cut = 110'000;
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		BitString cells, weak_cells;
		auto encoder = GetMFMEncoder(cells, &weak_cells);
		encoder->add_index_address_mark();
		for(const auto &sector : test.sectors) {
			encoder->add_ID_address_mark();
			for(const uint8_t byte : {sector.address.track, sector.address.side, sector.address.sector, sector.size})
				encoder->add_byte(byte);
			encoder->add_crc(false);
			encoder->add_data_address_mark();
			const auto &first = sector.samples[0];
			// The second argument marks the bits in which the two readings differ; with a single
			// reading it is zero.
			for(size_t index = 0; index < first.size(); ++index)
				encoder->add_byte(first[index],
				                  sector.samples.size() > 1 ? first[index] ^ sector.samples[1][index] : 0);
			// The zeros go in before the CRC, so it covers them too: 300 bytes in a 512-byte
			// sector get 212. A sample must not be longer than its declared size, or this unsigned
			// subtraction would wrap.
			encoder->add_bytes((size_t(128) << sector.size) - first.size(), 0x00);
			encoder->add_crc(false);
		}
		// Were the encoding shorter than this, the resize would pad it instead of cutting it, and
		// the case would no longer test the cut.
		ASSERT_GT(cells.size(), Cut);
		cells.resize(Cut);
		weak_cells.resize(Cut, false);

		const auto track = TrackWithSectors(Density::Double, test.sectors);
		const auto &segment = dynamic_cast<const PCMTrack &>(*track).event_sources().front().segment();
		EXPECT_EQ(segment.data, cells);
		// No weak cells may be marked by an empty mask.
		BitString marked = segment.fuzzy_mask;
		marked.resize(Cut, false);
		EXPECT_EQ(marked, weak_cells);
	}
}
