// The Apple II's I/O page, driven through the bus as the processor drives it: keyboard reads and the
// strobe per model, the IIe's status reads, the speaker, the video switches and when the video is
// brought up to date, the floating bus, vertical blank, the push buttons and paddle timers.

#include "AppleIIFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace AppleIITest;
using Key = Inputs::Keyboard::Key;

template <typename M> void press(M &machine, Key key, char value = 0) {
	machine.get_keyboard().set_key_pressed(key, value, true, false);
}
template <typename M> void release(M &machine, Key key, char value = 0) {
	machine.get_keyboard().set_key_pressed(key, value, false, false);
}

} // namespace

TEST(AppleIIBus, KeyboardReadsAndTheStrobeByModel) {
	auto iie = make_machine<Model::IIe>();
	auto ii = make_machine<Model::II>();
	for(auto *keyboard : {&iie->get_keyboard(), &ii->get_keyboard()})
		keyboard->set_key_pressed(Key::A, 0, true, false);

	// $C000 returns the latch with its strobe, however often it is read; $C001..$C00F the same
	// character under the floating bus's bit 7.
	EXPECT_EQ(read(*iie, 0xc000), 0xe1);
	EXPECT_EQ(read(*iie, 0xc000), 0xe1);
	EXPECT_EQ(read(*ii, 0xc000), 0xc1);
	EXPECT_EQ(read(*iie, 0xc00d) & 0x7f, 0x61);

	// A read of $C010 clears the strobe; on the IIe it answers whether a key is down.
	EXPECT_EQ(read(*iie, 0xc010), 0xe1);
	EXPECT_EQ(read(*iie, 0xc000), 0x61);
	const uint8_t floating = read(*ii, 0xc010);
	EXPECT_EQ(read(*ii, 0xc000), 0x41);
	(void)floating;
	release(*iie, Key::A);
	EXPECT_EQ(read(*iie, 0xc010), 0x61);

	// A write clears it too.
	press(*ii, Key::B);
	write(*ii, 0xc010, 0);
	EXPECT_EQ(read(*ii, 0xc000), 0x42);

	// On the II and II+ $C011..$C01F are the keyboard too, strobe and all.
	press(*ii, Key::C);
	EXPECT_EQ(read(*ii, 0xc018), 0xc3);
	EXPECT_EQ(read(*ii, 0xc01f), 0xc3);
}

TEST(AppleIIBus, TheIIesStatusReadsAnswerTheSwitchesAsThrown) {
	auto machine = make_machine<Model::EnhancedIIe>();
	press(*machine, Key::Z);
	struct Case {
		uint16_t status, on, off;
	};
	// Written switches, then the read ones; each read carries the key's character below bit 7.
	const Case written[] = {{0xc013, 0xc003, 0xc002}, {0xc014, 0xc005, 0xc004}, {0xc015, 0xc007, 0xc006},
	                        {0xc016, 0xc009, 0xc008}, {0xc017, 0xc00b, 0xc00a}, {0xc018, 0xc001, 0xc000},
	                        {0xc01e, 0xc00f, 0xc00e}, {0xc01f, 0xc00d, 0xc00c}};
	for(const auto &test : written) {
		write(*machine, test.on, 0);
		EXPECT_EQ(read(*machine, test.status), 0xfa) << std::hex << test.status;
		write(*machine, test.off, 0);
		EXPECT_EQ(read(*machine, test.status), 0x7a) << std::hex << test.status;
		// Reading a switch's address throws nothing.
		read(*machine, test.on);
		EXPECT_EQ(read(*machine, test.status), 0x7a) << std::hex << test.status;
	}
	const Case touched[] = {
	    {0xc01a, 0xc051, 0xc050}, {0xc01b, 0xc053, 0xc052}, {0xc01c, 0xc055, 0xc054}, {0xc01d, 0xc057, 0xc056}};
	for(const auto &test : touched) {
		read(*machine, test.on);
		EXPECT_EQ(read(*machine, test.status), 0xfa) << std::hex << test.status;
		write(*machine, test.off, 0);
		EXPECT_EQ(read(*machine, test.status), 0x7a) << std::hex << test.status;
	}
	// Annunciator 3 reads back at $C07F, with the floating bus below it.
	read(*machine, 0xc05e);
	EXPECT_TRUE(read(*machine, 0xc07f) & 0x80);
	read(*machine, 0xc05f);
	EXPECT_FALSE(read(*machine, 0xc07f) & 0x80);
}

TEST(AppleIIBus, A80STOREWriteReachesMemoryAndVideoAtOnce) {
	auto machine = make_machine<Model::IIe>();
	write(*machine, 0xc001, 0);
	EXPECT_TRUE(machine->auxiliary_switches().switches().store_80);
	EXPECT_TRUE(machine->video().internal().store_80);
	EXPECT_TRUE(read(*machine, 0xc018) & 0x80);
	read(*machine, 0xc000);
	EXPECT_TRUE(machine->video().external().store_80);
	// $C018 answers the switch as thrown even while the video has yet to act on a delayed one.
	write(*machine, 0xc00d, 0);
	EXPECT_TRUE(read(*machine, 0xc01f) & 0x80);
}

TEST(AppleIIBus, TheSpeakerFlipsOnEveryAccess) {
	auto machine = make_machine<Model::IIplus>();
	const auto level = [&] { return machine->speaker_toggle().get_output(); };
	EXPECT_EQ(level(), 0);
	read(*machine, 0xc030);
	EXPECT_EQ(level(), 1);
	write(*machine, 0xc030, 0);
	EXPECT_EQ(level(), 0);
	read(*machine, 0xc03f);
	EXPECT_EQ(level(), 1);
	read(*machine, 0xc040);
	EXPECT_EQ(level(), 1);
}

TEST(AppleIIBus, TheVideoIsBroughtUpToDateOnlyWhereItMustBe) {
	auto machine = make_machine<Model::IIplus>();
	const auto owed = [&] { return machine->cycles_since_video_update(); };
	read(*machine, 0x1000);
	write(*machine, 0x6000, 0);
	EXPECT_EQ(owed(), 2) << "reads and writes of undisplayed memory leave it owed";
	read(*machine, 0xc000);
	read(*machine, 0xc060);
	EXPECT_EQ(owed(), 4) << "and so do the keyboard and reads that no switch change waits for";
	write(*machine, 0x4000, 0);
	EXPECT_EQ(owed(), 0) << "a write to displayed memory draws what came before it";
	read(*machine, 0xc051);
	EXPECT_EQ(owed(), 0) << "as does a video switch";
	read(*machine, 0x1000);
	read(*machine, 0xc060);
	EXPECT_EQ(owed(), 0) << "and a floating read while a switch change is still on its way";
}

namespace {

// Reads plain memory until the next read's floating value is the video's fetch at `row`, `column`:
// the fetch runs 25 cycles ahead of the position the video has reached plus the cycles it is owed.
template <typename M> void run_to_fetch(M &machine, int row, int column) {
	const int target = row * 65 + column;
	for(int c = 0; c < 17030; ++c) {
		const int64_t ahead = machine.cycles_since_video_update() + 1 + machine.video().column() + 25;
		const int fetch = int(((machine.video().row() + ahead / 65) % 262) * 65 + ahead % 65);
		if(fetch == target) return;
		read(machine, 0xbfff);
	}
	FAIL() << "the raster never reached row " << row << ", column " << column;
}

} // namespace

TEST(AppleIIBus, UnansweredReadsFindTheByteTheVideoFetches) {
	// The fetch addresses, worked out by hand from the raster: columns 0..24 are horizontal blanking, where
	// the II (not the IIe) fetches text and low resolution $1000 higher; rows 192..261 fetch rows of the
	// text or graphics area again, eight columns early.
	struct Case {
		const char *name;
		bool high_resolution;
		int row, column;
		uint16_t iie_address, ii_address;
	};
	static constexpr Case cases[] = {
	    {"text, shown", false, 0, 30, 0x0405, 0x0405},
	    {"text, row 100", false, 100, 40, 0x0637, 0x0637},
	    {"text, horizontal blanking", false, 0, 10, 0x0471, 0x1471},
	    {"text, both blankings", false, 200, 10, 0x04e9, 0x14e9},
	    {"text, vertical blanking", false, 258, 30, 0x07fd, 0x07fd},
	    {"high resolution, shown", true, 9, 40, 0x248f, 0x248f},
	    {"high resolution, horizontal blanking", true, 9, 10, 0x24f1, 0x24f1},
	};
	const auto check = [](auto &machine, bool is_iie) {
		for(const auto &test : cases) {
			SCOPED_TRACE(std::string(test.name) + (is_iie ? " on the IIe" : " on the II"));
			// Text or high resolution page 1, mixed off; then the wanted byte, the other model's and the
			// neighbours all distinct from each other and from the rest of memory.
			read(machine, test.high_resolution ? 0xc050 : 0xc051);
			read(machine, 0xc052);
			read(machine, 0xc054);
			read(machine, test.high_resolution ? 0xc057 : 0xc056);
			uint8_t *const ram = machine.ram();
			std::fill(ram, ram + 0xc000, 0x00);
			const uint16_t address = is_iie ? test.iie_address : test.ii_address;
			const uint16_t other = is_iie ? test.ii_address : test.iie_address;
			ram[address - 1] = 0x11;
			ram[address + 1] = 0x22;
			if(other != address) ram[other] = 0x5a;
			ram[address] = 0xa5;
			run_to_fetch(machine, test.row, test.column);
			EXPECT_EQ(read(machine, 0xc060), 0xa5);
			// A slot area with no card floats the same way.
			run_to_fetch(machine, test.row, test.column);
			EXPECT_EQ(read(machine, 0xc600), 0xa5);
		}
	};
	check(*make_machine<Model::II>(), false);
	check(*make_machine<Model::IIe>(), true);
}

TEST(AppleIIBus, VerticalBlankReadsAtC019OnTheIIe) {
	auto machine = make_machine<Model::IIe>();
	press(*machine, Key::A);
	const auto &video = machine->video();
	int displayed = 0, blank = 0;
	for(int c = 0; c < 17030; ++c) {
		// The status looks 25 cycles ahead of the raster position, as the floating bus does.
		const int64_t ahead = machine->cycles_since_video_update() + 1;
		const int row = int((video.row() + (video.column() + ahead + 25) / 65) % 262);
		const uint8_t value = read(*machine, 0xc019);
		EXPECT_EQ(bool(value & 0x80), row < 192) << row;
		(value & 0x80) ? ++displayed : ++blank;
		ASSERT_EQ(value & 0x7f, 0x61);
	}
	EXPECT_EQ(displayed, 192 * 65);
	EXPECT_EQ(blank, 70 * 65);

	// On the II it is the keyboard.
	auto ii = make_machine<Model::II>();
	press(*ii, Key::A);
	EXPECT_EQ(read(*ii, 0xc019), 0xc1);
}

TEST(AppleIIBus, PaddlesTimeInProportionToTheirAxes) {
	// Cycles for which $C064 + n reads 1 after $C070, at a few axis positions: about 2820 × the value.
	struct Case {
		float value;
		int cycles;
	};
	for(const auto &test : {Case{0.5f, 1410}, Case{0.0f, 0}, Case{1.0f, 2820}, Case{0.1f, 282}}) {
		auto machine = make_machine<Model::IIplus>();
		auto &stick = *machine->get_joysticks()[1];
		stick.set_input_value(Inputs::Joystick::Input(Inputs::Joystick::Input::Horizontal), test.value);
		read(*machine, 0xc070);
		int timing = 0;
		while(timing < 4000 && (read(*machine, 0xc066) & 0x80))
			++timing;
		EXPECT_NEAR(timing, test.cycles, 2) << test.value;
	}

	// A trigger while a channel runs does not restart it; one after it has run out does.
	auto machine = make_machine<Model::IIplus>();
	read(*machine, 0xc070);
	for(int c = 0; c < 200; ++c)
		read(*machine, 0x1000);
	read(*machine, 0xc070);
	int timing = 201;
	while(read(*machine, 0xc064) & 0x80)
		++timing;
	EXPECT_NEAR(timing, 1410, 2);
	read(*machine, 0xc070);
	EXPECT_TRUE(read(*machine, 0xc064) & 0x80);

	// Left alone, every channel runs out and stays out.
	for(int c = 0; c < 5000; ++c)
		read(*machine, 0x1000);
	for(uint16_t channel = 0xc064; channel < 0xc068; ++channel)
		EXPECT_FALSE(read(*machine, channel) & 0x80);
}

TEST(AppleIIBus, APaddleChargedInALumpTimesToTheCycleAsOneChargedCycleByCycle) {
	// The one-shot's charge as a sum rounded at each cycle, as the timers have always added it up; a
	// channel is timing while that is within its axis. Each axis's last timing cycle must be the same
	// whether the pair counts cycles one by one or takes them in a lump.
	const auto last_timing_cycle = [](float axis) {
		float charge = 0.0f;
		int cycle = 0;
		while(!(charge > axis) && cycle < 5000) {
			charge = std::min(charge + 1.0f / 2820.0f, 1.1f);
			++cycle;
		}
		return cycle - 1;
	};
	for(const float value : {0.0f, 0.25f, 0.5f, 0.7071f, 1.0f}) {
		Apple::II::JoystickPair pair;
		pair.get_joysticks()[0]->set_input_value(Inputs::Joystick::Input(Inputs::Joystick::Input::Horizontal), value);
		pair.access_c070();
		const int last = last_timing_cycle(1.0f - pair.joystick(0).axes[0]);
		Apple::II::JoystickPair one_by_one;
		one_by_one.get_joysticks()[0]->set_input_value(Inputs::Joystick::Input(Inputs::Joystick::Input::Horizontal),
		                                               value);
		one_by_one.access_c070();
		for(int c = 0; c < last; ++c)
			one_by_one.update_charge();
		pair.update_charge(last);
		EXPECT_TRUE(pair.analogue_channel_is_timing(0)) << value;
		EXPECT_TRUE(one_by_one.analogue_channel_is_timing(0)) << value;
		pair.update_charge(1);
		one_by_one.update_charge();
		EXPECT_FALSE(pair.analogue_channel_is_timing(0)) << value;
		EXPECT_FALSE(one_by_one.analogue_channel_is_timing(0)) << value;
	}
}

TEST(AppleIIBus, PushButtonsAndTheApples) {
	using Input = Inputs::Joystick::Input;
	struct Case {
		size_t stick, button;
		uint16_t address; // 0: none
	};
	const Case cases[] = {{0, 0, 0xc061}, {0, 1, 0xc062}, {0, 2, 0xc063}, {1, 0, 0xc063},
	                      {1, 1, 0xc062}, {1, 2, 0xc061}, {0, 3, 0},      {1, 3, 0}};
	for(const auto &test : cases) {
		auto machine = make_machine<Model::II>();
		machine->get_joysticks()[test.stick]->set_input(Input(Input::Fire, test.button), true);
		for(uint16_t address = 0xc061; address <= 0xc063; ++address)
			EXPECT_EQ(bool(read(*machine, address) & 0x80), address == test.address)
			    << test.stick << " " << test.button << " " << std::hex << address;
	}

	auto iie = make_machine<Model::IIe>();
	press(*iie, Key::LeftAlt);
	EXPECT_TRUE(read(*iie, 0xc061) & 0x80);
	EXPECT_FALSE(read(*iie, 0xc062) & 0x80);
	release(*iie, Key::LeftAlt);
	press(*iie, Key::RightAlt);
	EXPECT_FALSE(read(*iie, 0xc061) & 0x80);
	EXPECT_TRUE(read(*iie, 0xc062) & 0x80);
}
