/*
 * Checks that program files are recognised from their bytes, turned into pulses and read back
 * unchanged. Each playback test writes a file to a temporary directory, opens it as a tape and
 * either inspects the raw pulses or lets a parser rebuild the bytes from them. The parser has a
 * quicker route, taking whole bytes from the producer's own description, so two tests compare that
 * route with plain pulses and prove that it is used. The last test skips tapes and puts byte
 * vectors straight to the recogniser, on both sides of its limits.
 */
#include "storage/tape/formats/ZX80O81P.hpp"
#include "storage/tape/parsers/ZX8081.hpp"

#include "TemporaryDirectory.hpp"
#include "storage/tape/PulseFixtures.hpp"
#include "storage/tape/ZX8081Programs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>

using namespace Storage::Tape;
using namespace ZX8081Programs;
using Storage::Data::ZX8081::file_from_data;

TEST(ZX80O81P, ProgramsPlayBackThroughTheTapeParser) {
	TemporaryDirectory directory;
	struct Case {
		const char *name;
		std::vector<uint8_t> file;
		std::vector<uint8_t> expected;
		TargetPlatform::IntType platform;
		bool is_zx81;
	};
	// A ".p" file holds no name, yet the tape carries one, so the bytes expected back are the file
	// with 0x80 in front. That byte is a whole name: its top bit marks the last character and the
	// rest, 0, is a space, hence the L" " checked below.
	const auto p = zx81_program(300);
	const auto o = zx80_program(200);
	std::vector<uint8_t> p_with_name = {0x80};
	p_with_name.insert(p_with_name.end(), p.begin(), p.end());
	// The upper case in "game.P" is deliberate: the extension must be matched whatever its case.
	const std::vector<Case> cases = {
	    {"game.P", p, p_with_name, 0x1000'0000, true},
	    {"game.81", p, p_with_name, 0x1000'0000, true},
	    {"game.o", o, o, 0x0800'0000, false},
	    {"game.80", o, o, 0x0800'0000, false},
	};

	for(const auto &test : cases) {
		const auto path = directory.write(test.name, test.file);
		ZX80O81P tape(path.string());
		EXPECT_EQ(tape.target_platforms(), test.platform) << test.name;

		auto serialiser = tape.serialiser();
		ZX8081::Parser parser;
		const auto file = parser.get_next_file(*serialiser);
		ASSERT_TRUE(file) << test.name;
		EXPECT_EQ(file->data, test.expected) << test.name;
		EXPECT_EQ(file->is_zx81, test.is_zx81) << test.name;
		if(test.is_zx81) {
			EXPECT_EQ(file->name, L" ");
		}
		// The closing quiet must not be taken for another file.
		EXPECT_FALSE(parser.get_next_file(*serialiser)) << test.name;
	}

	// One byte under the smallest ZX80 file accepted; the constructor itself must refuse it.
	const auto short_o = directory.write("short.o", zx80_program(39));
	EXPECT_THROW(ZX80O81P{short_o.string()}, ZX80O81P::Error);
}

TEST(ZX80O81P, SignalShape) {
	TemporaryDirectory directory;
	const auto path = directory.write("game.o", zx80_program(40));
	ZX80O81P tape(path.string());
	auto serialiser = tape.format_serialiser();
	const auto pulses = TapeFixtures::all_pulses(*serialiser);

	// A second of quiet; then per bit a 1.3ms gap and 4 or 9 pulses of 150us high and 150us low; then
	// another second of quiet.
	EXPECT_EQ(pulses.front().length, Storage::Time(1, 1));
	EXPECT_EQ(pulses.back().length, Storage::Time(1, 1));
	EXPECT_EQ(pulses[1].length, Storage::Time(13, 10'000));
	EXPECT_EQ(pulses[2].type, Tape::Pulse::High);
	// Times are fractions of a second: 3 / 20,000 is 150us, as 13 / 10,000 is 1.3ms.
	EXPECT_EQ(pulses[2].length, Storage::Time(3, 20'000));
	EXPECT_EQ(pulses[3].type, Tape::Pulse::Low);
	// The first byte is 0x11: bits 0, 0, 0, 1, ...
	EXPECT_EQ(pulses[10].length, Storage::Time(13, 10'000));
	size_t ones = 0, zeros = 0;
	for(const auto &byte : zx80_program(40))
		for(int bit = 0; bit < 8; bit++)
			((byte >> bit) & 1 ? ones : zeros)++;
	// A 1 is a gap and nine pairs, 19 pulses; a 0 is a gap and four pairs, 9. The 2 are the quiet
	// stretches at either end.
	EXPECT_EQ(pulses.size(), 2 + ones * 19 + zeros * 9);
}

TEST(ZX80O81P, PulsesTakenInBatchesAreThoseTakenOneByOne) {
	TemporaryDirectory directory;
	ZX80O81P tape(directory.write("game.o", zx80_program(40)).string());
	size_t ones = 0, zeros = 0;
	for(const auto &byte : zx80_program(40))
		for(int bit = 0; bit < 8; bit++)
			((byte >> bit) & 1 ? ones : zeros)++;
	// The batch sizes run from a single pulse to many bytes; 152 is exactly one byte of eight 1s,
	// 8 * 19.
	EXPECT_EQ(TapeFixtures::expect_batches_match_single_pulses(tape, {1, 5, 64, 152, 1000}), 2 + ones * 19 + zeros * 9);
}

TEST(ZX80O81P, FilesReadFromTheBytesAheadAreThoseReadFromThePulses) {
	// The tape read by the parser, which passes over whole recorded bytes as the producer describes
	// them, against the same pulses from a tape that can describe nothing: the same files, found at the
	// same places, with the tape's limit falling anywhere, even inside a file or on its last pulse.
	TemporaryDirectory directory;
	// A fixed seed gives the same noise on every run, so a failure can be repeated.
	std::mt19937 random(81);
	// A ".p81" file carries its own name: here an empty one.
	std::vector<uint8_t> noisy = {0x80};
	for(const uint8_t byte : zx81_program(3'000))
		noisy.push_back(byte);
	// The name and the 85 bytes of system variables end at index 85, so noise from 100 on leaves
	// intact what the file is recognised by.
	for(size_t c = 100; c < noisy.size(); c++)
		noisy[c] = uint8_t(random());
	const std::vector<std::pair<const char *, std::vector<uint8_t>>> files = {
	    {"game.p", zx81_program(85)},
	    {"game.o", zx80_program(200)},
	    {"noisy.p81", noisy},
	    {"ones.81",
	     [] {
		     auto bytes = zx81_program(400);
		     // Bytes of 0xff are the longest on tape, at 152 pulses each.
		     std::fill(bytes.begin() + 90, bytes.end(), 0xff);
		     return bytes;
	     }()},
	};

	for(const auto &[name, bytes] : files) {
		ZX80O81P tape(directory.write(name, bytes).string());
		TapeFixtures::PulseTape pulses;
		pulses.pulses = TapeFixtures::all_pulses(*tape.format_serialiser());
		const uint64_t total = pulses.pulses.size();

		// The limits lie past the end, on it, just short of it and well inside. In "ones.81",
		// total - 150 stops three pulses into the last byte. The shortest tape here has over 6,000
		// pulses, so no subtraction wraps and 3,000 and 100 always cut a file short.
		for(const uint64_t limit : {Storage::Tape::TapeSerialiser::NoLimit, total + 1, total, total - 1, total - 2,
		                            total - 150, total / 2, total / 3 + 7, uint64_t(3'000), uint64_t(100)}) {
			// What can be observed after one read: a shortcut must leave the serialiser where
			// hearing the pulses would, not just return the same bytes.
			struct Read {
				std::optional<std::vector<uint8_t>> data;
				uint64_t offset;
				Tape::Pulse last;
				bool at_end;
			};
			// Each call makes its own serialiser and parser, so both sources are read from the
			// start with nothing carried over.
			const auto read = [&](Tape &source) {
				auto serialiser = source.limited_serialiser(limit);
				ZX8081::Parser parser;
				std::vector<Read> reads;
				while(reads.size() < 4) {
					const auto data = parser.get_next_file_data(*serialiser);
					// A failed read is recorded before the loop ends, so the position it leaves is
					// compared too. Braces evaluate left to right: the offset and last pulse are
					// noted before is_at_end is handed the serialiser.
					reads.push_back(
					    {data, serialiser->get_offset(), serialiser->get_last_pulse(), parser.is_at_end(*serialiser)});
					if(!data) break;
				}
				return reads;
			};
			const auto fast = read(tape), slow = read(pulses);
			// The loop below indexes both lists by the length of one, so a mismatch has to stop
			// the test here.
			ASSERT_EQ(fast.size(), slow.size()) << name << " " << limit;
			for(size_t c = 0; c < fast.size(); c++) {
				EXPECT_EQ(fast[c].data, slow[c].data) << name << " " << limit << " " << c;
				EXPECT_EQ(fast[c].offset, slow[c].offset) << name << " " << limit << " " << c;
				EXPECT_EQ(fast[c].last.type, slow[c].last.type) << name << " " << limit << " " << c;
				EXPECT_EQ(fast[c].last.length, slow[c].last.length) << name << " " << limit << " " << c;
				EXPECT_EQ(fast[c].at_end, slow[c].at_end) << name << " " << limit << " " << c;
			}
			if(limit == Storage::Tape::TapeSerialiser::NoLimit) {
				ASSERT_TRUE(fast.front().data) << name;
				// ".p" and ".81" files are played with an empty name in front.
				EXPECT_EQ(fast.front().data->size(), bytes.size() + (tape.target_platforms() == 0x1000'0000 ? 1 : 0))
				    << name;
			}
		}
	}
}

TEST(ZX80O81P, TheParserTakesRecordedBytesFromTheirDescription) {
	// A producer that plays one set of bytes but describes another shows which bytes the parser took
	// from the description: all but the first, whose pulses it was still hearing when a batch ended.
	class Misdescribed final : public FormatSerialiser, public ZX8081ByteProducer {
	public:
		Misdescribed(std::vector<uint8_t> played, std::vector<uint8_t> described)
		    : played_(std::move(played)), described_(std::move(described)) {}

		Tape::Pulse get_next_pulse() override {
			if(queue_.empty()) refill();
			const auto pulse = queue_.front();
			queue_.erase(queue_.begin());
			return pulse;
		}
		size_t get_next_pulses(Tape::Pulse *pulses, size_t count) override {
			// Each batch ends with its byte.
			size_t taken = 0;
			// The first pulse is taken before the test, since an empty queue_ on entry only means
			// that the next item has yet to be filled in.
			do {
				pulses[taken++] = get_next_pulse();
			} while(taken < count && !queue_.empty());
			return taken;
		}
		void reset() override {}
		bool is_at_end() const override { return next_ > played_.size() + 1 && queue_.empty(); }
		std::span<const uint8_t> bytes_ahead() const override {
			// Bytes can be offered only on a byte boundary, after the opening quiet and before the
			// closing one. With next_ at 2, the description starts from the second byte.
			// described_ must be as long as played_ for the offset to hold.
			if(!queue_.empty() || !next_ || next_ > played_.size()) return {};
			return std::span<const uint8_t>(described_).subspan(next_ - 1);
		}
		// Relies on queue_ being empty, as it is whenever bytes_ahead offers anything. Skipping
		// all of them leaves next_ on the closing quiet.
		void skip_bytes(size_t count) override { next_ += count; }

	private:
		void refill() {
			// A second of quiet before and after the bytes.
			if(!next_ || next_ == played_.size() + 1) {
				queue_.emplace_back(Tape::Pulse::Low, Storage::Time(1, 1));
				++next_;
				return;
			}
			const uint8_t byte = played_[next_++ - 1];
			// Highest bit first, as on a real tape.
			for(int bit = 7; bit >= 0; bit--) {
				queue_.push_back(BitGap);
				for(int c = (byte >> bit) & 1 ? 9 : 4; c; c--) {
					queue_.push_back(PulseHigh);
					queue_.push_back(PulseLow);
				}
			}
		}
		std::vector<uint8_t> played_, described_;
		std::vector<Tape::Pulse> queue_;
		size_t next_ = 0;
	};

	// The two values differ, so each byte read back shows which route it came by.
	const std::vector<uint8_t> played(50, 0x00), described(50, 0xa5);
	TapeSerialiser serialiser(std::make_unique<Misdescribed>(played, described));
	ZX8081::Parser parser;
	const auto data = parser.get_next_file_data(serialiser);
	ASSERT_TRUE(data);
	ASSERT_EQ(data->size(), 50u);
	EXPECT_EQ((*data)[0], 0x00);
	for(size_t c = 1; c < data->size(); c++)
		EXPECT_EQ((*data)[c], 0xa5) << c;
}

TEST(ZX8081Files, RecognitionRules) {
	struct Case {
		const char *name;
		std::vector<uint8_t> data;
		bool accepted;
		bool is_zx81;
	};
	auto named = [](std::vector<uint8_t> name, const std::vector<uint8_t> &program) {
		name.insert(name.end(), program.begin(), program.end());
		return name;
	};
	// Writes a 16-bit value low byte first, at any index: the ZX80 case below uses it at 8 to
	// overwrite VARS, not E_LINE.
	auto with_e_line = [](std::vector<uint8_t> data, size_t index, uint16_t e_line) {
		data[index] = uint8_t(e_line);
		data[index + 1] = uint8_t(e_line >> 8);
		return data;
	};
	// ZX81 memory is saved from 0x4009, so after a one-byte name index 12 is address 0x4014,
	// E_LINE. A 100-byte program ends at 0x4009 + 100, and the rejected edit line is one past
	// that.
	const std::vector<Case> cases = {
	    {"ZX81 file of exactly name + 85 bytes", named({0x80}, zx81_program(85)), true, true},
	    {"ZX81 with a three-letter name", named({0x26, 0x27, 0xa8}, zx81_program(100)), true, true},
	    {"ZX81 one byte short of the system variables", named({0x80}, zx81_program(84)), false, false},
	    {"ZX81 whose edit line lies beyond the file",
	     with_e_line(named({0x80}, zx81_program(100)), 12, uint16_t(0x4009 + 101)), false, false},
	    {"ZX80 file of 40 bytes", zx80_program(40), true, false},
	    {"ZX80 file of 39 bytes", zx80_program(39), false, false},
	    {"ZX80 with VARS after E_LINE", with_e_line(zx80_program(60), 8, 0x7000), false, false},
	    {"too short for either", std::vector<uint8_t>(11, 0x80), false, false},
	};
	for(const auto &test : cases) {
		const auto file = file_from_data(test.data);
		EXPECT_EQ(bool(file), test.accepted) << test.name;
		if(file) {
			EXPECT_EQ(file->is_zx81, test.is_zx81) << test.name;
		}
	}

	const auto file = file_from_data(named({0x26, 0x27, 0xa8}, zx81_program(100)));
	ASSERT_TRUE(file);
	// 0xa8 is 0x28, the letter C, with the top bit that ends the name; the bit must be stripped
	// before the character is looked up.
	EXPECT_EQ(file->name, L"ABC");
}
