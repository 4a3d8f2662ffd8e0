// The Apple II's memory map, driven through the machine's bus as the processor drives it: the language
// card's switch sequences, the IIe's auxiliary memory (RAMRD, RAMWRT, ALTZP, 80STORE with PAGE2 and
// HIRES), its internal ROM (INTCXROM, SLOTC3ROM and the INTC8ROM latch) and what RESET puts back.
//
// The system ROM here is one of the test's own that holds in each byte the high byte of its address,
// so a read says which ROM page answered.

#include "AppleIIFixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace AppleIITest;
using Key = Inputs::Keyboard::Key;

// A system ROM whose every byte is its address's page: $D0 at $D000, $C1 at $C100 on the IIe.
std::vector<uint8_t> page_rom(bool is_iie) {
	std::vector<uint8_t> image(is_iie ? 32768 : 12288);
	const size_t base = is_iie ? 0x8000 : 0xd000;
	for(size_t offset = 0; offset < image.size(); ++offset)
		image[offset] = uint8_t((base + offset) >> 8);
	return image;
}

template <Model model> auto machine_with_page_rom() {
	constexpr bool is_iie = model == Model::IIe || model == Model::EnhancedIIe;
	return make_machine<model>(test_roms(page_rom(is_iie)));
}

struct Access {
	bool is_write;
	uint16_t address;
};
constexpr Access R(uint16_t address) { return {false, address}; }
constexpr Access W(uint16_t address) { return {true, address}; }

template <typename M> void perform(M &machine, const std::vector<Access> &accesses) {
	for(const auto &access : accesses) {
		if(access.is_write) {
			write(machine, access.address, 0);
		} else {
			read(machine, access.address);
		}
	}
}

} // namespace

TEST(AppleIIMemory, TheLanguageCardSwitchSequences) {
	enum class Reads { ROM, Bank1, Bank2 };
	enum class Writes { None, Bank1, Bank2 };
	struct Case {
		const char *name;
		std::vector<Access> accesses;
		Reads reads;
		Writes writes;
	};
	const Case cases[] = {
	    {"at power-on", {}, Reads::ROM, Writes::Bank2},
	    {"$C080: RAM, writes off", {R(0xc080)}, Reads::Bank2, Writes::None},
	    {"one read of $C081 after $C080", {R(0xc080), R(0xc081)}, Reads::ROM, Writes::None},
	    {"two reads of $C081", {R(0xc080), R(0xc081), R(0xc081)}, Reads::ROM, Writes::Bank2},
	    {"a write between two reads", {R(0xc080), R(0xc081), W(0xc081), R(0xc081)}, Reads::ROM, Writes::None},
	    {"and one read more", {R(0xc080), R(0xc081), W(0xc081), R(0xc081), R(0xc081)}, Reads::ROM, Writes::Bank2},
	    {"an even address between", {R(0xc080), R(0xc081), R(0xc082), R(0xc081)}, Reads::ROM, Writes::None},
	    {"writes never enable", {R(0xc080), W(0xc083), W(0xc083)}, Reads::Bank2, Writes::None},
	    {"$C083 twice", {R(0xc080), R(0xc083), R(0xc083)}, Reads::Bank2, Writes::Bank2},
	    {"$C08B twice: bank 1", {R(0xc08b), R(0xc08b)}, Reads::Bank1, Writes::Bank1},
	    {"$C08F twice, its repeat", {R(0xc08f), R(0xc08f)}, Reads::Bank1, Writes::Bank1},
	    {"$C082: ROM, writes off", {R(0xc082)}, Reads::ROM, Writes::None},
	    {"$C089 twice: ROM, writes to bank 1", {R(0xc089), R(0xc089)}, Reads::ROM, Writes::Bank1},
	    {"elsewhere between the reads", {R(0xc080), R(0xc081), R(0x1000), R(0xc081)}, Reads::ROM, Writes::Bank2},
	};
	const auto check = [&](auto &machine, const Case &test) {
		SCOPED_TRACE(test.name);
		perform(machine, test.accesses);
		uint8_t *const ram = machine.ram();
		ram[0xd000] = 0x22; // bank 2's $D000
		ram[0xc000] = 0x11; // bank 1's, kept at $C000 of the 64 KB
		ram[0xe000] = 0x33; // common to both banks
		const uint8_t expected_read = test.reads == Reads::ROM ? 0xd0 : test.reads == Reads::Bank1 ? 0x11 : 0x22;
		EXPECT_EQ(read(machine, 0xd000), expected_read);
		EXPECT_EQ(read(machine, 0xe000), test.reads == Reads::ROM ? 0xe0 : 0x33);
		write(machine, 0xd000, 0x77);
		EXPECT_EQ(ram[0xd000], test.writes == Writes::Bank2 ? 0x77 : 0x22);
		EXPECT_EQ(ram[0xc000], test.writes == Writes::Bank1 ? 0x77 : 0x11);
	};
	for(const auto &test : cases) {
		auto ii = machine_with_page_rom<Model::IIplus>();
		check(*ii, test);
		auto iie = machine_with_page_rom<Model::EnhancedIIe>();
		check(*iie, test);
		// The IIe reads the card's state back at $C011 (bank 2) and $C012 (RAM).
		EXPECT_EQ(bool(read(*iie, 0xc011) & 0x80), iie->language_card().state().bank2);
		EXPECT_EQ(bool(read(*iie, 0xc012) & 0x80), test.reads != Reads::ROM) << test.name;
	}
}

TEST(AppleIIMemory, AuxiliaryMemoryByRAMRDRAMWRTAnd80STOREWithPAGE2AndHIRES) {
	enum Bank { Main, Aux };
	struct Case {
		const char *name;
		std::vector<Access> switches;
		Bank text_read, text_write, hires_read, base_read, base_write;
	};
	const Case cases[] = {
	    {"power-on", {}, Main, Main, Main, Main, Main},
	    {"RAMRD", {W(0xc003)}, Aux, Main, Aux, Aux, Main},
	    {"RAMWRT", {W(0xc005)}, Main, Aux, Main, Main, Aux},
	    {"PAGE2 alone banks nothing", {R(0xc055)}, Main, Main, Main, Main, Main},
	    {"80STORE, PAGE2", {W(0xc001), R(0xc055)}, Aux, Aux, Main, Main, Main},
	    {"80STORE, PAGE2, HIRES", {W(0xc001), R(0xc055), R(0xc057)}, Aux, Aux, Aux, Main, Main},
	    {"80STORE, PAGE1, RAMRD", {W(0xc001), W(0xc003), R(0xc054)}, Main, Main, Aux, Aux, Main},
	    {"80STORE, PAGE1, HIRES, RAMRD", {W(0xc001), W(0xc003), R(0xc057)}, Main, Main, Main, Aux, Main},
	    {"and 80STORE off again", {W(0xc001), R(0xc055), W(0xc000)}, Main, Main, Main, Main, Main},
	    {"reads of the switches change nothing", {R(0xc001), R(0xc003), R(0xc005)}, Main, Main, Main, Main, Main},
	};
	for(const auto &test : cases) {
		SCOPED_TRACE(test.name);
		auto machine = machine_with_page_rom<Model::IIe>();
		perform(*machine, test.switches);
		uint8_t *const main = machine->ram(), *const aux = machine->aux_ram();
		for(const uint16_t address : {0x0400, 0x2000, 0x1000}) {
			main[address] = 0x4d;
			aux[address] = 0x41;
		}
		const auto read_bank = [&](uint16_t address) { return read(*machine, address) == 0x41 ? Aux : Main; };
		const auto write_bank = [&](uint16_t address) {
			write(*machine, address, 0x99);
			return aux[address] == 0x99 ? Aux : Main;
		};
		EXPECT_EQ(read_bank(0x0400), test.text_read);
		EXPECT_EQ(read_bank(0x2000), test.hires_read);
		EXPECT_EQ(read_bank(0x1000), test.base_read);
		EXPECT_EQ(write_bank(0x0400), test.text_write);
		EXPECT_EQ(write_bank(0x1000), test.base_write);

		// The II and II+ have no such switches.
		auto ii = machine_with_page_rom<Model::IIplus>();
		perform(*ii, test.switches);
		ii->aux_ram()[0x1000] = 0x41;
		ii->ram()[0x1000] = 0x4d;
		EXPECT_EQ(read(*ii, 0x1000), 0x4d);
		EXPECT_EQ(read(*ii, 0x0400), ii->ram()[0x0400]);
	}
}

TEST(AppleIIMemory, ALTZPMovesZeroPageStackAndLanguageCard) {
	auto machine = machine_with_page_rom<Model::IIe>();
	uint8_t *const main = machine->ram(), *const aux = machine->aux_ram();
	read(*machine, 0xc080); // language card RAM, bank 2
	for(const uint16_t address : {0x0080, 0x01ff, 0xd000, 0xf000}) {
		main[address] = 0x4d;
		aux[address] = 0x41;
	}
	const auto all_read = [&](uint8_t expected) {
		for(const uint16_t address : {0x0080, 0x01ff, 0xd000, 0xf000})
			EXPECT_EQ(read(*machine, address), expected) << std::hex << address;
	};
	all_read(0x4d);
	write(*machine, 0xc009, 0);
	all_read(0x41);
	EXPECT_TRUE(read(*machine, 0xc016) & 0x80);
	EXPECT_EQ(read(*machine, 0x0200), main[0x0200]) << "page 2 stays in main memory";
	const uint8_t *const zero_page = machine->read_page(0);
	write(*machine, 0xc009, 0);
	EXPECT_EQ(machine->read_page(0), zero_page);
	write(*machine, 0xc008, 0);
	all_read(0x4d);
	EXPECT_FALSE(read(*machine, 0xc016) & 0x80);
}

TEST(AppleIIMemory, TheIIesInternalROMAndItsLatch) {
	auto machine = machine_with_page_rom<Model::IIe>();
	// At power-on no page of $C100..$CFFF is mapped, not even the internal $C3 page.
	for(size_t page = 0xc0; page < 0xd0; ++page)
		EXPECT_EQ(machine->read_page(page), nullptr) << std::hex << page;

	// INTCXROM: all of $C100..$CFFF, reads only; $C0xx stays I/O.
	write(*machine, 0xc007, 0);
	for(const uint16_t address : {0xc100, 0xc2ff, 0xc300, 0xc400, 0xc7ff, 0xc800, 0xcffe})
		EXPECT_EQ(read(*machine, address), address >> 8) << std::hex << address;
	write(*machine, 0xc100, 0x12);
	EXPECT_EQ(read(*machine, 0xc100), 0xc1);
	EXPECT_EQ(machine->read_page(0xc0), nullptr);
	EXPECT_TRUE(read(*machine, 0xc015) & 0x80);

	// SLOTC3ROM off with INTCXROM off: only $C3 is internal; touching it latches $C800..$CFFF in. (The
	// reads above touched it already: $CFFF lets go.)
	read(*machine, 0xcfff);
	write(*machine, 0xc006, 0);
	write(*machine, 0xc00a, 0);
	EXPECT_FALSE(read(*machine, 0xc015) & 0x80);
	EXPECT_FALSE(read(*machine, 0xc017) & 0x80);
	EXPECT_EQ(machine->read_page(0xc1), nullptr);
	EXPECT_EQ(machine->read_page(0xc8), nullptr);
	EXPECT_EQ(read(*machine, 0xc3a0), 0xc3);
	EXPECT_EQ(read(*machine, 0xc800), 0xc8);
	EXPECT_EQ(read(*machine, 0xcfff), 0xcf) << "$CFFF itself still reads the internal ROM";
	EXPECT_EQ(machine->read_page(0xc8), nullptr) << "and then lets go of $C800..$CFFF";

	// SLOTC3ROM on: $C3 belongs to slot 3, and touching it latches nothing.
	write(*machine, 0xc00b, 0);
	EXPECT_TRUE(read(*machine, 0xc017) & 0x80);
	EXPECT_EQ(machine->read_page(0xc3), nullptr);
	read(*machine, 0xc300);
	EXPECT_EQ(machine->read_page(0xc8), nullptr);

	// A write to $C3xx while the page is unmapped but SLOTC3ROM is off maps it in there and then.
	auto fresh = machine_with_page_rom<Model::IIe>();
	EXPECT_EQ(fresh->read_page(0xc3), nullptr);
	write(*fresh, 0xc300, 0);
	EXPECT_NE(fresh->read_page(0xc3), nullptr);
	EXPECT_NE(fresh->read_page(0xc8), nullptr);
}

TEST(AppleIIMemory, TheIIAndIIPlusLeaveTheSlotsAlone) {
	auto machine = machine_with_page_rom<Model::II>();
	perform(*machine, {W(0xc007), W(0xc00a), W(0xc300), R(0xc300), W(0xc009), W(0xc003)});
	for(size_t page = 0xc0; page < 0xd0; ++page)
		EXPECT_EQ(machine->read_page(page), nullptr) << std::hex << page;
	EXPECT_EQ(machine->read_page(0x00), machine->ram());
	EXPECT_EQ(machine->read_page(0x10), machine->ram() + 0x1000);
	EXPECT_EQ(read(*machine, 0xd000), 0xd0);
}

TEST(AppleIIMemory, ReleasingResetPutsTheIIesSwitchesBack) {
	auto machine = machine_with_page_rom<Model::IIe>();
	perform(*machine, {W(0xc003), W(0xc005), W(0xc009), W(0xc007), W(0xc001), R(0xc08b), R(0xc08b)});
	auto &keyboard = machine->get_keyboard();
	keyboard.set_key_pressed(Key::Home, 0, true, false);
	EXPECT_TRUE(machine->auxiliary_switches().switches().read_auxiliary_memory) << "until the key comes up";
	keyboard.set_key_pressed(Key::Home, 0, false, false);

	const auto &switches = machine->auxiliary_switches().switches();
	EXPECT_FALSE(switches.read_auxiliary_memory || switches.write_auxiliary_memory || switches.alternative_zero_page ||
	             switches.internal_CX_rom || switches.store_80);
	EXPECT_EQ(machine->read_page(0x00), machine->ram());
	EXPECT_EQ(machine->read_page(0x10), machine->ram() + 0x1000);
	EXPECT_EQ(machine->write_page(0x10), machine->ram() + 0x1000);
	EXPECT_EQ(machine->read_page(0xc1), nullptr);
	EXPECT_EQ(machine->read_page(0xc4), nullptr);
	EXPECT_EQ(machine->read_page(0xc8), nullptr);
	EXPECT_NE(machine->read_page(0xc3), nullptr) << "the internal $C3 page comes back";
	// The language card keeps bank 1, read and write, now in main memory.
	EXPECT_FALSE(machine->language_card().state().bank2);
	EXPECT_TRUE(machine->language_card().state().read);
	EXPECT_EQ(machine->read_page(0xd0), machine->ram() + 0xc000);

	// On a II, the slots keep $C100..$CFFF.
	auto ii = machine_with_page_rom<Model::II>();
	ii->get_keyboard().set_key_pressed(Key::Home, 0, true, false);
	ii->get_keyboard().set_key_pressed(Key::Home, 0, false, false);
	EXPECT_EQ(ii->read_page(0xc3), nullptr);
}
