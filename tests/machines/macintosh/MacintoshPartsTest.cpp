// The compact Macintosh's video timing, drive-speed accumulator and keyboard on their own, and what its
// factory makes of a target for another machine.

#include "analyser/static/appleiigs/Target.hpp"
#include "analyser/static/macintosh/Target.hpp"
#include "machines/MachineForTarget.hpp"
#include "machines/macintosh/Audio.hpp"
#include "machines/macintosh/Keyboard.hpp"
#include "machines/macintosh/Macintosh.hpp"
#include "machines/macintosh/Video.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Apple::Macintosh;

TEST(MacintoshVideo, RasterQuestions) {
	Video video;
	struct Case {
		int64_t position;
		bool vsync;
		int64_t until_change;
	};
	for(const Case test : {
	        Case{0, false, 248'512},
	        Case{248'512, true, 2'112},    // line 353 begins vertical sync
	        Case{250'624, false, 258'368}, // line 356 ends it
	        Case{260'479, false, 248'513},
	    }) {
		SCOPED_TRACE(testing::Message() << "position " << test.position);
		Video raster;
		raster.run_for(HalfCycles(test.position));
		EXPECT_EQ(raster.vsync(), test.vsync);
		EXPECT_EQ(raster.time_until_vsync_change().as_integral(), test.until_change);
	}

	// The display fetches during the 512 pixel half-cycles of lines 0 to 341, wrapping into the next frame.
	EXPECT_TRUE(video.is_outputting(HalfCycles(511)));
	EXPECT_FALSE(video.is_outputting(HalfCycles(512)));
	EXPECT_FALSE(video.is_outputting(HalfCycles(342 * 704)));
	EXPECT_TRUE(video.is_outputting(HalfCycles(260'480 + 10'000)));

	// The sound's line counter runs 44 half-cycles behind.
	EXPECT_EQ(video.get_audio_position(), (std::pair<int, int>{660, 369}));
	video.run_for(HalfCycles(44));
	EXPECT_EQ(video.get_audio_position(), (std::pair<int, int>{0, 0}));
}

struct SpeedRecorder : public DriveSpeedAccumulator::Delegate {
	virtual ~SpeedRecorder() = default;
	void set_drive_speed(DriveSpeedAccumulator *, float rpm) override { speeds.push_back(rpm); }
	std::vector<float> speeds;
};

TEST(MacintoshAudio, DriveSpeedFromTwentyPulseWidths) {
	struct Case {
		uint8_t low_byte;
		float rpm;
	};
	for(const Case test : {Case{0x00, -65.12f}, Case{0x12, 462.88f}, Case{0x2d, 392.48f}, Case{0x52, 462.88f}}) {
		SCOPED_TRACE(testing::Message() << "low byte " << int(test.low_byte));
		DriveSpeedAccumulator accumulator;
		SpeedRecorder recorder;
		accumulator.set_delegate(&recorder);
		for(int sample = 0; sample < 39; ++sample)
			accumulator.add_sample(test.low_byte);
		ASSERT_EQ(recorder.speeds.size(), 1u) << "one report per twenty";
		EXPECT_NEAR(recorder.speeds[0], test.rpm, 0.01f);
	}
}

TEST(MacintoshAudio, LevelsComeFromTheSoundBufferAtLineEnds) {
	Video video;
	DriveSpeedAccumulator accumulator;
	Audio audio(15'667'200, video, accumulator);
	// A 128K's RAM: the main sound buffer's word L at byte 0x1FD00 + 2L.
	std::vector<uint16_t> ram(0x1'0000);
	for(size_t line = 0; line < 370; ++line)
		ram[0xfe80 + line] = uint16_t((line + 1) << 8);
	audio.set_ram(ram.data(), 0xffff);
	audio.run_for(HalfCycles(43));
	EXPECT_EQ(audio.sample_level(), 0) << "not yet at the line's end";
	audio.run_for(HalfCycles(1));
	EXPECT_EQ(audio.sample_level(), 1) << "word 0";
	ram[0xfe80] = 0x0900;
	audio.run_for(HalfCycles(704));
	EXPECT_EQ(audio.sample_level(), 9) << "that was line 369: the frame's wrap restarts the buffer at word 0";
	audio.run_for(HalfCycles(704 * 2));
	EXPECT_EQ(audio.sample_level(), 3);
	audio.set_use_alternate_buffer(true);
	audio.run_for(HalfCycles(704));
	EXPECT_EQ(audio.sample_level(), 0) << "the alternate buffer";
}

// Drives the keyboard's line as the VIA would, step by step.
struct Line {
	Keyboard keyboard;
	int steps = 0;
	void run(int count) {
		keyboard.run_for(count);
		steps += count;
	}
	// Sends `command` (seven bits) and answers whether the keyboard took it.
	bool send(int command) {
		keyboard.set_input(false);
		bool previous_clock = keyboard.get_clock();
		int shifted = 0;
		while(shifted < 8 && steps < 1'000'000) {
			run(1);
			const bool clock = keyboard.get_clock();
			if(previous_clock && !clock) {
				++shifted;
				keyboard.set_input((command << shifted) & 0x80);
			}
			previous_clock = clock;
		}
		keyboard.set_input(true);
		return shifted == 8;
	}
	int receive(int limit = 30'000) {
		bool previous_clock = keyboard.get_clock();
		int value = 0, bits = 0;
		for(int step = 0; step < limit && bits < 8; ++step) {
			run(1);
			const bool clock = keyboard.get_clock();
			if(!previous_clock && clock) {
				value = (value << 1) | (keyboard.get_data() ? 1 : 0);
				++bits;
			}
			previous_clock = clock;
		}
		run(40);
		return bits == 8 ? value : -1;
	}
};

TEST(MacintoshKeyboard, CommandsAndAnswers) {
	struct Case {
		int command, answer;
	};
	for(const Case test : {Case{0x16, 0x13}, Case{0x36, 0x7d}, Case{0x14, 0x7b}, Case{0x00, 0x7b}}) {
		SCOPED_TRACE(testing::Message() << "command " << test.command);
		Line line;
		ASSERT_TRUE(line.send(test.command));
		EXPECT_EQ(line.receive(), test.answer);
	}

	// Inquiry waits 25,000 steps for a key before answering Null; a key pressed meanwhile comes at once.
	Line line;
	line.send(0x10);
	const int before = line.steps;
	EXPECT_EQ(line.receive(), 0x7b);
	EXPECT_GT(line.steps - before, 25'000);
	line.send(0x10);
	line.run(1000);
	line.keyboard.enqueue_key_state(0x133, true);
	EXPECT_EQ(line.receive(), 0x79) << "the keypad prefix first";
	line.send(0x14);
	EXPECT_EQ(line.receive(), 0x33);
}

TEST(MacintoshKeyboard, ACommandNeverEndedIsDropped) {
	Line line;
	line.keyboard.set_input(false);
	line.run(320 + 1000);
	EXPECT_TRUE(line.keyboard.is_idle());
	ASSERT_TRUE(line.send(0x16));
	EXPECT_EQ(line.receive(), 0x13);
}

TEST(MacintoshKeyboard, Mapper) {
	KeyboardMapper mapper;
	using Key = Inputs::Keyboard::Key;
	struct Case {
		Key key;
		uint16_t code;
	};
	for(const Case test :
	    {Case{Key::A, 0x01}, Case{Key::Left, 0x10d}, Case{Key::KeypadPlus, 0x10d}, Case{Key::LeftShift, 0x71},
	     Case{Key::RightShift, 0x71}, Case{Key::Keypad7, 0x133}, Case{Key::Escape, 0xfffe}, Case{Key::F1, 0xfffe},
	     Case{Key::LeftControl, 0xfffe}, Case{Key::Help, 0xfffe}}) {
		EXPECT_EQ(mapper.mapped_key_for_key(test.key), test.code) << int(test.key);
	}
}

// Only a Macintosh target builds a Macintosh. Any other, even one that names the Macintosh as its
// machine, builds nothing and asks for no ROM, and the machine factory reports a failed build.
TEST(MacintoshFactory, BuildsOnlyFromAMacintoshTarget) {
	int requests = 0;
	const ROMMachine::ROMFetcher fetcher = [&requests](const ROM::Request &) {
		++requests;
		return ROM::Map();
	};
	const Analyser::Static::AppleIIgs::Target iigs;
	EXPECT_EQ(Apple::Macintosh::Machine::create(&iigs, fetcher), nullptr);
	const Analyser::Static::Target bare(Analyser::Machine::Macintosh);
	EXPECT_EQ(Apple::Macintosh::Machine::create(&bare, fetcher), nullptr);
	::Machine::Error error = ::Machine::Error::None;
	EXPECT_EQ(::Machine::create_for_target(&bare, fetcher, &error), nullptr);
	EXPECT_EQ(error, ::Machine::Error::ROMError);
	EXPECT_EQ(requests, 0);

	// A Macintosh target is built, and asks for its ROM (missing here).
	const Analyser::Static::Macintosh::Target macintosh;
	EXPECT_EQ(::Machine::create_for_target(&macintosh, fetcher, &error), nullptr);
	EXPECT_EQ(error, ::Machine::Error::MissingROMs);
	EXPECT_GT(requests, 0);
}

} // namespace
