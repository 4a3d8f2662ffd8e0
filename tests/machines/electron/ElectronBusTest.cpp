// The memory map, paging, the gate array's registers and the slot layout, one bus cycle at a time.

#include "ElectronFixture.hpp"

using namespace ElectronTest;

namespace {

// A MOS whose every byte is the low byte of its offset, so that a read shows which offset it came from.
std::vector<uint8_t> marked_os() {
	std::vector<uint8_t> os(16384);
	// Each byte is the low byte of the offset XORed with its high byte, so the same position in
	// neighbouring pages differs: offset 0x3cc8 holds 0xc8 ^ 0x3c = 0xf4.
	for(size_t c = 0; c < os.size(); ++c)
		os[c] = uint8_t(c ^ (c >> 8));
	return os;
}

Target target_with(bool dfs, bool sideways_ram = false, bool ap6 = false) {
	Target target;
	target.has_dfs = dfs;
	target.has_sideways_ram = sideways_ram;
	target.has_ap6_rom = ap6;
	return target;
}

// Builds a one-segment cartridge filled with a single value. The segment's end is exclusive, so
// 8192 bytes run from 0x8000 up to 0xa000.
std::shared_ptr<Storage::Cartridge::Cartridge> cartridge(uint8_t fill, size_t size = 16384) {
	std::vector<Storage::Cartridge::Cartridge::Segment> segments;
	segments.emplace_back(0x8000, int64_t(0x8000 + size), std::vector<uint8_t>(size, fill));
	return std::make_shared<Storage::Cartridge::Cartridge>(std::move(segments));
}

// The tests recognise a ROM by its contents: the fixture's images read back as the number of their
// ROM::Name.
constexpr uint8_t BASICByte = uint8_t(ROM::Name::AcornBASICII);

} // namespace

TEST(ElectronBus, InterruptStatusAndMask) {
	auto machine = make_machine(Target(), roms(marked_os()));
	// This has to be the first status read, because reading drops bit 1: 0xa2 here, then 0xa0
	// through the mirror at 0xfe30.
	EXPECT_EQ(read(*machine, 0xfe00), 0xa2);
	EXPECT_EQ(read(*machine, 0xfe30), 0xa0) << "every address with low nibble 0 is the status; power-on is gone";

	// Only the real-time clock enabled: its condition sets the master bit until cleared through 0xFE05.
	write(*machine, 0xfe00, 0x08);
	EXPECT_EQ(machine->interrupt_mask(), 0x08);
	EXPECT_FALSE(machine->interrupt_status() & 0x01);
	// ROM reads just pass the time. A field is 40,000 cycles at 2 MHz, so 50,000 is enough to
	// reach a clock tick, and the limit stops the loop if none comes. The condition looks at the
	// status through the accessor, not the bus, so polling is not itself a register read.
	for(int c = 0; c < 50'000 && !(machine->interrupt_status() & 0x08); ++c)
		read(*machine, 0xc000);
	// Bit 3 is the clock's condition and bit 0 the master bit; both must be set now and both gone
	// after the clear.
	EXPECT_EQ(machine->interrupt_status() & 0x09, 0x09);
	write(*machine, 0xfe05, 0x20);
	EXPECT_EQ(machine->interrupt_status() & 0x09, 0x00);
	EXPECT_EQ(machine->paged_slot(), 0) << "an interrupt clear pages nothing";

	write(*machine, 0xfe00, 0xff);
	// Bit 0 of the written value is not kept in the mask, so 0xff reads back as 0xfe.
	EXPECT_EQ(machine->interrupt_mask(), 0xfe);
	EXPECT_TRUE(machine->interrupt_status() & 0x01) << "bit 7 is always set, so a mask with it holds IRQ";
}

TEST(ElectronBus, PagingOverlaysAndTheKeyboard) {
	auto machine = make_machine(target_with(false, true), roms(marked_os()));

	// Slot 3 is sideways RAM; a write there ignores the overlays.
	write(*machine, 0xfe05, 0x03);
	write(*machine, 0x8000, 0x3c);
	EXPECT_EQ(read(*machine, 0x8000), 0x3c);

	struct Step {
		uint8_t page;
		uint8_t expected;
	};
	// The order matters, since each step depends on what the one before left paged. BASIC stays
	// enabled when slot 3 is chosen, and the two are ANDed on the bus; paging slot 12 drops BASIC,
	// after which slot 3 reads back unmixed.
	const Step steps[] = {
	    {0x0a, BASICByte},        // BASIC
	    {0x03, 0x3c & BASICByte}, // slot 3, still ANDed with BASIC
	    {0x0c, 0xff},             // slot 12: empty... (sideways RAM, 0xFF)
	    {0x03, 0x3c},             // slot 3 alone
	};
	for(const auto &step : steps) {
		write(*machine, 0xfe05, step.page);
		EXPECT_EQ(read(*machine, 0x8000), step.expected) << "after paging " << int(step.page);
	}

	// The keyboard: address lines 0..13 low select columns; rows read in the low four bits.
	write(*machine, 0xfe05, 0x08);
	EXPECT_EQ(read(*machine, 0xbffe), 0xf0);
	machine->set_key_state(Electron::Key::Space, true); // column 0, row 8
	// A key code holds the column in its high nibble and the row's bit in its low nibble, so 0xc4
	// is column 12 with row bit 4.
	machine->set_key_state(0xc4, true);                 // A: column 12, row 4
	EXPECT_EQ(read(*machine, 0xbffe), 0xf8);
	EXPECT_EQ(read(*machine, 0xbfff), 0xf0) << "no column selected";
	// All fourteen lines are low at 0x8000, so the rows of both held keys are ORed: 8 | 4 gives
	// 0xfc.
	EXPECT_EQ(read(*machine, 0x8000), 0xfc) << "every column at once";
	EXPECT_EQ(read(*machine, uint16_t(0xbfff & ~(1 << 12))), 0xf4);

	// Writing 0x1C clears display end without paging.
	write(*machine, 0xfe05, 0x1c);
	EXPECT_EQ(machine->paged_slot(), 8);
}

TEST(ElectronBus, ExpansionPageAndROMReads) {
	const auto os = marked_os();
	for(const bool dfs : {false, true}) {
		SCOPED_TRACE(dfs);
		auto machine = make_machine(target_with(dfs), roms(os));
		EXPECT_EQ(read(*machine, 0xfcc0), dfs ? 0x01 : 0xff);
		for(const uint16_t address : {0xfcc1, 0xfcc2, 0xfcc3, 0xfc40, 0xfc41, 0xfc42, 0xfc43, 0xfc00})
			EXPECT_EQ(read(*machine, address), 0xff) << std::hex << address;
		// Just past the disc registers the page shows the OS ROM again. The offset into the image
		// is the address less 0xc000, hence 0x3cc8.
		EXPECT_EQ(read(*machine, 0xfcc8), os[0x3cc8]);
		EXPECT_EQ(read(*machine, 0xfe01), os[0x3e01]);
		// A write here must leave the ROM byte as it was.
		write(*machine, 0xfe01, 0x00);
		EXPECT_EQ(read(*machine, 0xfe01), os[0x3e01]);
		EXPECT_EQ(read(*machine, 0xfd12), os[0x3d12]);
		EXPECT_EQ(read(*machine, 0xfffc), os[0x3ffc]);
		EXPECT_EQ(machine->has_disc_interface(), dfs);

		// The helper overwrites the cost on each read instead of adding to it, so the second ROM
		// read still gives 1.
		int64_t cost = 0;
		read(*machine, 0xd000, &cost);
		EXPECT_EQ(cost, 1);
		read(*machine, 0x9000, &cost);
		EXPECT_EQ(cost, 1);
		read(*machine, 0xfe00, &cost);
		// The register read takes longer than a ROM read, and either length is accepted because
		// the test does not fix the cycle on which it starts.
		EXPECT_TRUE(cost == 2 || cost == 3);
	}
}

TEST(ElectronBus, SlotLayoutAndCartridges) {
	{
		// Nothing optional: BASIC in 10, 11 reads as BASIC, the keyboard in 8 and 9, the rest 0xFF.
		auto machine = make_machine(Target(), roms(marked_os()));
		for(uint8_t slot = 0; slot < 16; ++slot) {
			// Slot 12 is paged first to drop any BASIC or keyboard overlay from the previous pass,
			// which would otherwise be ANDed into this slot's value.
			write(*machine, 0xfe05, 0x0c);
			write(*machine, 0xfe05, slot);
			const uint8_t expected = slot == 8 || slot == 9 ? 0xf0 : (slot == 10 || slot == 11) ? BASICByte : 0xff;
			// The address works out as 0x8000, which selects every keyboard column; no key is
			// held, so slots 8 and 9 read 0xf0.
			EXPECT_EQ(read(*machine, 0xbfff & ~0x3fff), expected) << "slot " << int(slot);
			// Slot 11 reads as BASIC yet does not count as present, and neither do the keyboard's
			// two slots.
			EXPECT_EQ(machine->slot_is_present(slot), slot == 10);
		}

		// Cartridges from slot 12 upward, wrapping.
		Analyser::Static::Media media;
		// Fill values 0x40 to 0x45 tell the six cartridges apart, so the reads below also prove
		// the order in which slots are handed out.
		for(uint8_t c = 0; c < 6; ++c)
			media.cartridges.push_back(cartridge(uint8_t(0x40 + c)));
		EXPECT_TRUE(machine->insert_media(media));
		const int slots[] = {12, 13, 14, 15, 0, 1};
		for(uint8_t c = 0; c < 6; ++c) {
			write(*machine, 0xfe05, 0x0c);
			write(*machine, 0xfe05, uint8_t(slots[c]));
			EXPECT_EQ(read(*machine, 0x8123), 0x40 + c);
			EXPECT_FALSE(machine->slot_is_writable(size_t(slots[c])));
		}
	}
	{
		// DFS and sideways RAM: the DFS in slot 0 is ROM, RAM everywhere else but 8, 9 and 10.
		auto machine = make_machine(target_with(true, true), roms(marked_os()));
		for(size_t slot = 0; slot < 16; ++slot) {
			const bool free_slot = slot == 8 || slot == 9;
			EXPECT_EQ(machine->slot_is_present(slot), !free_slot) << slot;
			EXPECT_EQ(machine->slot_is_writable(slot), !free_slot && slot != 10 && slot != 0) << slot;
		}
		const std::pair<uint8_t, uint8_t> read_only[] = {{0x00, uint8_t(ROM::Name::Acorn1770DFS)}, {0x0a, BASICByte}};
		for(const auto &[slot, contents] : read_only) {
			write(*machine, 0xfe05, 0x0c);
			write(*machine, 0xfe05, slot);
			// The write is tried before the read, so a slot wrongly left writable would show 0x99
			// instead of its ROM byte.
			write(*machine, 0x8000, 0x99);
			EXPECT_EQ(read(*machine, 0x8000), contents) << "slot " << int(slot) << " is ROM";
		}
		write(*machine, 0xfe05, 0x0c);
		write(*machine, 0xfe05, 0x01);
		write(*machine, 0x8000, 0x99);
		EXPECT_EQ(read(*machine, 0x8000), 0x99) << "sideways RAM takes writes";

		Analyser::Static::Media media;
		// Sideways RAM has taken every other spare slot, so 8 and 9 are the last two free. This
		// pair fills them, and a third cartridge must be refused.
		media.cartridges = {cartridge(0x51), cartridge(0x52)};
		EXPECT_TRUE(machine->insert_media(media));
		EXPECT_TRUE(machine->slot_is_present(8));
		EXPECT_TRUE(machine->slot_is_present(9));
		media.cartridges = {cartridge(0x53)};
		EXPECT_FALSE(machine->insert_media(media)) << "no slot left";
	}
	{
		// Both ADFS ROMs: slots 4 and 5 for the E00 one, 6 for Acorn's, each ROM, and the disc interface.
		Target target;
		target.has_acorn_adfs = target.has_pres_adfs = true;
		auto machine = make_machine(target, roms(marked_os()));
		EXPECT_TRUE(machine->has_disc_interface());
		for(const size_t slot : {4, 5, 6}) {
			EXPECT_TRUE(machine->slot_is_present(slot)) << slot;
			EXPECT_FALSE(machine->slot_is_writable(slot)) << slot;
		}
	}
	{
		// An 8 KB image fills both halves of its slot.
		auto machine = make_machine(target_with(false, false, true), roms(marked_os()));
		Analyser::Static::Media media;
		media.cartridges = {cartridge(0x61, 8192)};
		machine->insert_media(media);
		write(*machine, 0xfe05, 0x0f);
		// Slot 15 holds the AP6 ROM. Reading at 0x8000 and 0xa000 checks both halves, as the
		// cartridge in slot 12 is checked below.
		EXPECT_EQ(read(*machine, 0x8000), uint8_t(ROM::Name::AcornAdvancedPlus6));
		EXPECT_EQ(read(*machine, 0xa000), uint8_t(ROM::Name::AcornAdvancedPlus6));
		write(*machine, 0xfe05, 0x0c);
		EXPECT_EQ(read(*machine, 0x8000), 0x61);
		EXPECT_EQ(read(*machine, 0xa000), 0x61);
	}
}

TEST(ElectronBus, MissingROMsAreReported) {
	const auto fetcher = [](const ROM::Request &) { return ROM::Map{}; };
	EXPECT_THROW(make_machine(Target(), fetcher), ROMMachine::Error);
	// Supplies the full set of ROMs less the DFS, to show that its absence matters only to a
	// target that asks for it.
	auto without_dfs = [](const ROM::Request &request) {
		auto map = roms(marked_os())(request);
		map.erase(ROM::Name::Acorn1770DFS);
		return map;
	};
	EXPECT_NO_THROW(make_machine(Target(), without_dfs));
	EXPECT_THROW(make_machine(target_with(true), without_dfs), ROMMachine::Error);
}

TEST(ElectronBus, FastLoadingReplacesOnlyOpcodeFetches) {
	auto os = marked_os();
	auto machine = make_machine(Target(), roms(os));

	// Issues a real opcode fetch, which the machine tells apart from the plain read used
	// elsewhere, even at the same address.
	const auto fetch = [&](uint16_t address) {
		uint8_t value = 0xff;
		machine->perform_bus_cycle(CPU::MOS6502Esque::BusOperation::OpcodeFetch, address, &value);
		return value;
	};
	set_fast_loading(*machine, true);
	EXPECT_EQ(fetch(0xf4e5), os[0x34e5]) << "not without a tape";

	Analyser::Static::Media media;
	auto tape = std::make_shared<RecordedTape>();
	tape->tone(100);
	media.tapes.push_back(tape);
	machine->insert_media(media);
	// 0xea is the 6502's NOP. It replaces the ROM byte only now that fast loading is on and a tape
	// is in; the earlier fetch had the setting but no tape.
	EXPECT_EQ(fetch(0xf4e5), 0xea);
	EXPECT_EQ(fetch(0xfa52), 0xea);
	EXPECT_EQ(read(*machine, 0xf4e5), os[0x34e5]) << "an operand read is the ROM's";
	// The tape stays in, so this shows that the setting alone brings the ROM's byte back.
	set_fast_loading(*machine, false);
	EXPECT_EQ(fetch(0xf4e5), os[0x34e5]);
}

TEST(ElectronBus, KeysAndTypingDelays) {
	auto machine = make_machine(Target(), roms(marked_os()));
	// At 2 MHz a cycle is two half cycles, so these delays are 0.5 and 0.375 seconds, and the
	// typing interval below is 30 ms.
	EXPECT_EQ(machine->get_typer_delay(U"*RUN"), HalfCycles(2'000'000));
	EXPECT_EQ(machine->get_typer_delay(U"RUN"), HalfCycles(1'500'000));
	EXPECT_EQ(machine->get_typer_frequency(), HalfCycles(120'000));

	// F1 is Func with 1; releasing it lets Func go even if its own key is held.
	machine->set_key_state(Electron::Key::Func, true);
	machine->set_key_state(Electron::Key::F1, true);
	EXPECT_EQ(machine->key_columns()[13], 0x02);
	EXPECT_EQ(machine->key_columns()[12], 0x01);
	machine->set_key_state(Electron::Key::F1, false);
	EXPECT_EQ(machine->key_columns()[13], 0x00);
	// The function keys have consecutive codes, so F1 + 9 is F10.
	machine->set_key_state(uint16_t(Electron::Key::F1 + 9), true);
	EXPECT_EQ(machine->key_columns()[3], 0x01) << "F10 is Func with 0";
	machine->clear_all_keys();
	for(const uint8_t column : machine->key_columns())
		EXPECT_EQ(column, 0);
	machine->set_key_state(0xe1, true); // column 14: no such key
	for(const uint8_t column : machine->key_columns())
		EXPECT_EQ(column, 0);

	EXPECT_EQ(machine->effect_of_file_change("anything.ssd"),
	          MachineTypes::MediaChangeObserver::ChangeEffect::RestartMachine);

	// The start-up delay applies to a machine that has not run yet; after 10 ms it is zero, even
	// for the same string.
	machine->run_for(0.01);
	EXPECT_EQ(machine->get_typer_delay(U"*RUN"), HalfCycles(0));
}

TEST(ElectronBus, TheShiftRestartHoldsShiftUntilTheDiscControllerIsLookedAt) {
	Target target = target_with(true);
	target.boot_holding_shift = true;
	auto machine = make_machine(target, roms(marked_os()));
	// One read costs one cycle here, so 999,000 stop just short of half a second at 2 MHz, and the
	// next 2,000 cross the 1,000,000 mark.
	for(int c = 0; c < 999'000; ++c)
		read(*machine, 0xc000);
	EXPECT_EQ(machine->key_columns()[13], 0);
	for(int c = 0; c < 2'000; ++c)
		read(*machine, 0xc000);
	EXPECT_EQ(machine->key_columns()[13], 0x08) << "half a second on, the restart holds Shift";
	EXPECT_TRUE(machine->processor().is_resetting());
	// Clearing the keys must not release the Shift held by the restart, or it could be lost before
	// the DFS looks for it.
	machine->clear_all_keys();
	EXPECT_EQ(machine->key_columns()[13], 0x08);
	// Reading a disc controller register ends the hold. Clearing the keys again afterwards must
	// not bring it back.
	read(*machine, 0xfcc4);
	EXPECT_EQ(machine->key_columns()[13], 0x00);
	machine->clear_all_keys();
	EXPECT_EQ(machine->key_columns()[13], 0x00);
}

TEST(ElectronBus, TheCapsLEDAndOptions) {
	struct Observer : public Activity::Observer {
		std::vector<std::pair<std::string, bool>> changes;
		// Registration is logged as an unlit change, so one list captures both kinds of call in
		// order.
		void register_led(std::string_view name, uint8_t) override { changes.emplace_back(std::string(name), false); }
		void set_led_status(std::string_view name, bool lit) override { changes.emplace_back(std::string(name), lit); }
	} observer;
	auto machine = make_machine(Target(), roms(marked_os()));
	machine->set_activity_observer(&observer);
	write(*machine, 0xfe07, 0x80);
	write(*machine, 0xfe07, 0x86);
	write(*machine, 0xfe07, 0x06);
	// The first two entries come from attaching the observer: the registration, then the current
	// state. The three writes follow, lit when bit 7 is set: 0x80 and 0x86 light it, 0x06 does
	// not. The repeated lit entry shows that a write is reported even when nothing changes.
	const std::vector<std::pair<std::string, bool>> expected = {
	    {"CAPS", false}, {"CAPS", false}, {"CAPS", true}, {"CAPS", true}, {"CAPS", false}};
	EXPECT_EQ(observer.changes, expected);
	machine->set_activity_observer(nullptr);

	auto options = machine->get_options();
	// The cast is unchecked and relies on this machine returning its own Options type.
	auto *const electron_options = static_cast<Electron::Machine::Options *>(options.get());
	EXPECT_FALSE(electron_options->quick_load);
	electron_options->output = Configurable::Display::CompositeMonochrome;
	electron_options->quick_load = true;
	machine->set_options(options);
	// The options are fetched again so that the values checked are those the machine reports after
	// set_options.
	const auto read_back = machine->get_options();
	EXPECT_EQ(static_cast<Electron::Machine::Options *>(read_back.get())->output,
	          Configurable::Display::CompositeMonochrome);
	EXPECT_TRUE(static_cast<Electron::Machine::Options *>(read_back.get())->quick_load);
}
