/*
 * Builds the machine and carries out its processor's memory accesses. Plain memory goes through
 * tables of four 16 KB page pointers; the processor port, the 0xFD00-0xFEFF area and the TED
 * registers are decoded by hand and passed to the timers, interrupts, video, audio, serial port or
 * tape. Paging swaps pointers and copies nothing, so the ROM images must be in place before the
 * first reset. Some reads also look at the code being run, to press PLAY or begin skipping a tape
 * wait, while the LOAD trap stands in for a whole kernel routine.
 */
#include "machines/plus4/Plus4.hpp"

#include "machines/plus4/ConcreteMachine.hpp"

#include "configurable/StandardOptions.hpp"
#include "storage/TargetPlatforms.hpp"
#include "storage/tape/parsers/Commodore.hpp"

#include <algorithm>

namespace Commodore::Plus4 {

namespace {
// About two seconds at the 1541's 1 MHz, run before the machine itself takes a step.
constexpr int DriveStartUpCycles = 2'000'000;
// One quarter of the address space: the page tables are indexed with address & 0x3fff, so each
// image must hold all 16384 bytes.
constexpr size_t ROMSize = 16384;
} // namespace

// MARK: - Construction.

ConcreteMachine::ConcreteMachine(const Analyser::Static::Commodore::Plus4Target &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher)
    : processor_(*this), interrupts_(*this), timers_(interrupts_), video_(ted_pages_, interrupts_, *this),
      audio_(audio_queue_), slot_audio_(audio_), speaker_(slot_audio_) {
	set_clock_rate(MasterClock);
	speaker_.set_input_rate(float(MasterClock) / float(Commodore::Plus4::SlotAudio::TicksPerSample));
	// The TED's voices pulse between silence and their volume: every tone sits above zero. The sound
	// leaves through a capacitor that takes that offset away, its corner below the lowest tone the
	// voices make (about 270 Hz).
	speaker_.set_output_coupling(10.0f);

	ROM::Request request = ROM::Request(ROM::Name::Plus4BASIC) && ROM::Request(ROM::Name::Plus4KernelPALv5);
	// The drive's ROM joins the request only when there is a drive, so a machine without one can
	// start when that ROM is missing.
	if(target.has_c1541)
		request = request && Commodore::C1540::Machine::rom_request(Commodore::C1540::Personality::C1541);
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

	// Validation has passed, so find() can be dereferenced. These two images are moved out of the
	// map, which still supplies the drive below.
	kernel_ = std::move(roms.find(ROM::Name::Plus4KernelPALv5)->second);
	basic_ = std::move(roms.find(ROM::Name::Plus4BASIC)->second);
	// Pads a short image with 0xff and cuts a long one. This has to precede soft_reset, which
	// keeps pointers into both vectors that a later resize could invalidate.
	kernel_.resize(ROMSize, 0xff);
	basic_.resize(ROMSize, 0xff);

	soft_reset();

	if(target.has_c1541) {
		drive_ = std::make_unique<Commodore::C1540::Machine>(Commodore::C1540::Personality::C1541, roms);
		drive_->set_serial_bus(serial_bus_);
		Commodore::Serial::attach_port_and_bus(&serial_port_, &serial_bus_);
		// The drive joins the bus before this run, so its start-up code already sees the serial
		// lines.
		drive_->run_for(Cycles(DriveStartUpCycles));
	}

	tape_.set_clocking_hint_observer(this);
	joysticks_.emplace_back(std::make_unique<Joystick>());
	joysticks_.emplace_back(std::make_unique<Joystick>());
	// Must follow the drive's construction, because insert_media passes over disks while drive_ is
	// null.
	insert_media(target.media);
	if(!target.load_command.empty()) {
		std::u32string command = U" ";
		command.append(target.load_command.begin(), target.load_command.end());
		type_string(command);
	}
}

// The body runs before any member is destroyed, so the queue is flushed while audio_ and speaker_
// still exist.
ConcreteMachine::~ConcreteMachine() { audio_queue_.lock_flush(); }

// Restores the memory map without clearing RAM. Writes go to RAM in all four quarters, whatever is
// paged in for reading, and the TED's view starts as RAM throughout.
void ConcreteMachine::soft_reset() {
	processor_.request_reset();
	for(size_t quarter = 0; quarter < 4; quarter++) {
		write_pages_[quarter] = &ram_[quarter * 0x4000];
		ted_pages_[quarter] = &ram_[quarter * 0x4000];
	}
	read_pages_[0] = &ram_[0];
	read_pages_[1] = &ram_[0x4000];
	page_roms(true);
}

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// The cast also gives null for a null target, so both a missing target and another machine's
	// return nullptr. Missing ROMs come out as the constructor's exception instead.
	const auto *const plus4_target = dynamic_cast<const Analyser::Static::Commodore::Plus4Target *>(target);
	if(!plus4_target) return nullptr;
	return std::make_unique<ConcreteMachine>(*plus4_target, rom_fetcher);
}

// MARK: - Memory map.

void ConcreteMachine::page_roms(bool in) {
	roms_paged_ = in;
	// Only reads change; a write to 0x8000 or above still lands in the RAM underneath. With ROMs
	// in, 0xC123 reads quarter 3, offset 0x0123, of the kernel.
	read_pages_[2] = in ? basic_.data() : &ram_[0x8000];
	read_pages_[3] = in ? kernel_.data() : &ram_[0xc000];
}

uint8_t ConcreteMachine::read(uint16_t address) {
	if(address < 2) {
		if(!address) return port_direction_;
		// The value is taken before the trap looks at the program, so arming a skip does not alter
		// what this read returns.
		const uint8_t value = read_port();
		edge_wait_trap();
		return value;
	}
	if(address < 0xfd00 || address >= 0xff40) return read_pages_[address >> 14][address & 0x3fff];

	if(address < 0xff00) {
		// The 6529 and 6551 sockets are empty on this board; the 0xFDD0 and 0xFDF0 ranges float to the last
		// byte on the bus, the address's high byte.
		if((address & 0xfff0) == 0xfdd0 || (address & 0xfff0) == 0xfdf0) return 0xfd;
		if((address & 0xfff0) == 0xfd10) {
			// The trap runs first because it may press PLAY, and this same read then already
			// answers 0xfb.
			play_key_trap();
			return play_held_ ? 0xfb : 0xff; // Cassette sense: bit 2 low while PLAY is down.
		}
		return 0xff;
	}

	const auto pc = processor_.registers().pc;
	// Only accesses by the program's own code count as evidence: code running from paged-in ROM,
	// or from pages 0x04 and 0x07, is left out of the confidence score.
	const bool counts = !((pc >= 0x8000 && roms_paged_) || (pc >> 8) == 0x04 || (pc >> 8) == 0x07);
	if(address >= 0xff20 && address < 0xff3e) {
		if(counts) confidence_.add_miss();
		return 0xff;
	}
	if(counts) confidence_.add_hit();

	const int reg = address & 0x3f;
	switch(reg) {
	case 0x00:
	case 0x01:
	case 0x02:
	case 0x03:
	case 0x04:
	case 0x05:
		return timers_.read(reg);
	case 0x08:
		return keyboard_value();
	case 0x09:
		return interrupts_.status_register();
	case 0x0a:
		// The raster compare has nine bits, so the shift leaves bit 8 in bit 0; bits 5 and 7 read
		// as 1.
		return uint8_t((video_.raster_compare() >> 8) | interrupts_.mask() | 0xa0);
	case 0x0e:
	case 0x0f:
	case 0x11:
		return ted_stored_[size_t(reg - 0x0e)];
	case 0x10:
		return uint8_t(ted_stored_[2] | 0xfc);
	case 0x12:
		return uint8_t(ted_stored_[4] | 0xc0);
	case 0x13:
		// Bit 0 is not stored: it reports whether the processor currently sees ROM, which is why
		// the write below masks it off.
		return uint8_t(ted_stored_[5] | (roms_paged_ ? 1 : 0));
	case 0x3e:
	case 0x3f:
		return 0x00;
	default:
		return video_.read(reg);
	}
}

void ConcreteMachine::write(uint16_t address, uint8_t value) {
	if(address < 2) {
		(address ? port_output_ : port_direction_) = value;
		update_port();
		return;
	}
	if(address < 0xfd00 || address >= 0xff40) {
		write_pages_[address >> 14][address & 0x3fff] = value;
		return;
	}
	if(address < 0xff00) {
		if((address & 0xfff0) == 0xfd30) keyboard_latch_ = value;
		return;
	}

	const auto pc = processor_.registers().pc;
	const bool counts = !((pc >= 0x8000 && roms_paged_) || (pc >> 8) == 0x04 || (pc >> 8) == 0x07);
	if(address >= 0xff20 && address < 0xff3e) {
		if(counts) confidence_.add_miss();
		return;
	}
	if(counts) confidence_.add_hit();

	const int reg = address & 0x3f;
	switch(reg) {
	case 0x00:
	case 0x01:
	case 0x02:
	case 0x03:
	case 0x04:
	case 0x05:
		timers_.write(reg, value);
		break;
	case 0x08:
		// Writes of 0 pace typed text: each moves the typer on by one step, and once it has
		// nothing left the keys are released and the typer is dropped.
		if(typer_ && !value && !typer_->type_next_character()) {
			clear_all_keys();
			typer_.reset();
		}
		joystick_latch_ = value;
		break;
	case 0x09:
		// Sources are cleared by writing ones: 0x02 drops a pending raster interrupt and leaves
		// the timers' bits alone.
		interrupts_.clear(value);
		break;
	case 0x0a:
		interrupts_.set_mask(value);
		video_.write(reg, value);
		break;
	case 0x07:
		video_.write(reg, value);
		update_audio();
		break;
	case 0x0e:
	case 0x0f:
	case 0x10:
	case 0x11:
		ted_stored_[size_t(reg - 0x0e)] = value;
		update_audio();
		if(reg == 0x0e) audio_.set_frequency_low<0>(value);
		if(reg == 0x0f) audio_.set_frequency_low<1>(value);
		if(reg == 0x10) audio_.set_frequency_high<1>(value);
		if(reg == 0x11) audio_.set_control(value);
		break;
	case 0x12:
		ted_stored_[4] = value & 0x3f;
		video_.write(reg, value);
		// Bit 2 selects ROM or RAM for the TED alone, apart from the processor's paging. The video
		// holds a reference to this table, so its next fetch uses the new pointers.
		ted_pages_[2] = (value & 0x04) ? basic_.data() : &ram_[0x8000];
		ted_pages_[3] = (value & 0x04) ? kernel_.data() : &ram_[0xc000];
		update_audio();
		audio_.set_frequency_high<0>(value);
		break;
	case 0x13:
		ted_stored_[5] = value & 0xfe;
		video_.write(reg, value);
		break;
	case 0x3e:
		page_roms(true);
		break;
	case 0x3f:
		page_roms(false);
		break;
	default:
		video_.write(reg, value);
		break;
	}
}

// MARK: - The processor port.

uint8_t ConcreteMachine::read_port() {
	using Line = Commodore::Serial::Line;
	// The drive must reach the present before its lines are sampled, or the processor would see
	// stale levels.
	catch_up_drive();
	uint8_t inputs = tape_.get_input() ? 0x00 : 0x10; // The cassette's read line, inverted.
	if(serial_port_.input_high(Line::Data)) inputs |= 0x80;
	if(serial_port_.input_high(Line::Clock)) inputs |= 0x40;
	// Input bits show the lines and output bits read back the latch. With direction 0x0f, latch
	// 0x08 and inputs 0xd0, the result is 0xd0 | 0x08 = 0xd8.
	return uint8_t((inputs & ~port_direction_) | (port_output_ & port_direction_));
}

void ConcreteMachine::update_port() {
	using Line = Commodore::Serial::Line;
	// An output bit holding 1, or an input, pulls its line low through the port's inverting drivers.
	const uint8_t released = uint8_t(port_direction_ & ~port_output_);
	const auto catch_up = [this] { catch_up_drive(); };
	// With direction 0x0f and latch 0x01, `released` is 0x0e: Data is passed true, Clock and
	// Attention false.
	serial_port_.set_line(Line::Data, !(released & 0x01), catch_up);
	serial_port_.set_line(Line::Clock, !(released & 0x02), catch_up);
	serial_port_.set_line(Line::Attention, !(released & 0x04), catch_up);
	update_motor();
}

// MARK: - Keyboard.

uint8_t ConcreteMachine::keyboard_value() const {
	uint8_t keys = 0;
	for(size_t line = 0; line < 8; line++)
		if(!(keyboard_latch_ & (1 << line))) keys |= key_states_[line];
	uint8_t value = uint8_t(~keys);

	// The joysticks share the directions' bits with the keys; each has its own fire bit, joystick 0's
	// in bit 7 and joystick 1's in bit 6.
	if(!(joystick_latch_ & 0x02)) value &= static_cast<const Joystick &>(*joysticks_[0]).state | 0x40;
	// ORing in the other stick's fire bit keeps it at 1, so this stick cannot pull it low.
	if(!(joystick_latch_ & 0x04)) value &= static_cast<const Joystick &>(*joysticks_[1]).state | 0x80;
	return value;
}

// MARK: - Media.

bool ConcreteMachine::insert_media(const Analyser::Static::Media &media) {
	// Only the first tape is used, and below only the disk meant for drive 0.
	if(!media.tapes.empty()) tape_.set_tape(media.tapes.front(), TargetPlatform::Plus4);
	if(drive_) {
		media.for_each_disk([&](size_t drive, const auto &disk) {
			if(!drive) drive_->set_disk(disk);
		});
	}
	return true;
}

void ConcreteMachine::eject_media(MediaSlot slot) {
	if(slot.kind == MediaSlot::Kind::Tape) tape_.set_tape(nullptr, TargetPlatform::Plus4);
	if(slot == MediaSlot{MediaSlot::Kind::Disk, 0} && drive_) drive_->set_disk(nullptr);
}

// MARK: - Options.

std::unique_ptr<Reflection::Struct> ConcreteMachine::get_options() {
	auto options = std::make_unique<Options>();
	const int display = int(get_display_type());
	// Display types other than 1 and 2 are reported as S-Video, since the options offer just two
	// outputs.
	options->output = (display == 1 || display == 2) ? Configurable::Display(display) : Configurable::Display::SVideo;
	options->quick_load = quick_load_;
	return options;
}

void ConcreteMachine::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	// Options of another machine's type, or null, leave every setting as it was.
	if(!options) return;
	const int display = int(options->output);
	set_display_type((display >= 1 && display <= 3) ? Outputs::Display::DisplayType(display)
	                                                : Outputs::Display::DisplayType::RGB);
	quick_load_ = options->quick_load;
}

} // namespace Commodore::Plus4

namespace Commodore::Plus4 {

// MARK: - Tape traps.

namespace {
// The kernel's wait for PLAY: AND #$04 / BNE back to the read of the cassette sense.
constexpr uint8_t PlayWait[] = {0x29, 0x04, 0xd0, 0xf4};
// Its waits for each edge: BIT $01 / BNE * / BIT $01 / BEQ *, or the other way round.
constexpr uint8_t EdgeWaits[2][8] = {{0x24, 0x01, 0xd0, 0xfc, 0x24, 0x01, 0xf0, 0xfc},
                                     {0x24, 0x01, 0xf0, 0xfc, 0x24, 0x01, 0xd0, 0xfc}};
} // namespace

// Presses PLAY when the running code is the kernel's wait for it. The sense then reads 0xfb, AND
// #$04 gives zero and the BNE falls through. Other code that polls the sense changes nothing here.
void ConcreteMachine::play_key_trap() {
	if(play_held_) return;
	const uint16_t pc = processor_.registers().pc;
	for(int index = 0; index < 4; index++) {
		const uint16_t address = uint16_t(pc + index);
		if(read_pages_[address >> 14][address & 0x3fff] != PlayWait[index]) return;
	}
	play_held_ = true;
	update_motor();
}

void ConcreteMachine::edge_wait_trap() {
	// The accumulator must hold 0x10, the cassette read bit that BIT $01 tests; otherwise the loop
	// is not waiting for a tape edge.
	if(skipping_ || !quick_load_ || tape_.is_at_end() || processor_.registers().a != 0x10) return;
	const uint16_t pc = processor_.registers().pc;
	for(const auto &pattern : EdgeWaits) {
		bool matches = true;
		for(int index = 0; index < 8 && matches; index++) {
			// The program counter is already past the two-byte BIT, so the pattern starts at pc -
			// 2. The read goes through the page table, so it sees whichever of ROM or RAM is
			// executing.
			const uint16_t address = uint16_t(pc - 2 + index);
			matches = read_pages_[address >> 14][address & 0x3fff] == pattern[index];
		}
		if(matches) {
			skipping_ = true;
			skipped_cycles_ = 0;
			skip_start_ = uint16_t(pc - 2);
			// One past the eighth byte: with pc at 0xE812 the range is 0xE810 up to, but not
			// including, 0xE818.
			skip_end_ = uint16_t(pc + 6);
			return;
		}
	}
}

// In place of the kernel's tape LOAD: the first file on the tape whose name begins with the name asked for
// goes straight into memory, and the routine returns at once.
uint8_t ConcreteMachine::kernel_load_trap(uint8_t opcode) {
	// Set even if the trap then gives up, so that the kernel's own routine finds PLAY down.
	// Returning `opcode` unchanged lets that routine run.
	play_held_ = true;
	update_motor();

	auto *const serialiser = tape_.get_serialiser();
	if(!serialiser) return opcode;

	// The kernel compares as many bytes as the name it was given has, so a shorter name is a prefix and an
	// empty one matches every file.
	std::vector<uint8_t> name(ram_[0xab]);
	const uint16_t name_address = uint16_t(ram_[0xaf] | (ram_[0xb0] << 8));
	for(size_t index = 0; index < name.size(); index++)
		name[index] = ram_[uint16_t(name_address + index)];

	// Kept so that a failed search can put the tape back where the kernel's routine expects to
	// begin.
	const uint64_t offset = serialiser->get_offset();
	Storage::Tape::Commodore::Parser parser(TargetPlatform::Plus4);
	std::unique_ptr<Storage::Tape::Commodore::Header> header;
	std::unique_ptr<Storage::Tape::Commodore::Data> data;
	while(!parser.is_at_end(*serialiser)) {
		header = parser.get_next_header(*serialiser);
		if(!header || !header->parity_was_valid) continue;
		if(name.size() > header->raw_name.size() || !std::equal(name.begin(), name.end(), header->raw_name.begin()))
			continue;
		data = parser.get_next_data(*serialiser);
		if(data && data->parity_was_valid) break;
		// Data that fails parity is dropped so that reaching the end of the tape afterwards still
		// counts as a failure; the search goes on with the next header.
		data.reset();
	}
	if(!data) {
		serialiser->set_offset(offset);
		return opcode;
	}

	// The length passed is the room from 0x0333 to the end of RAM.
	header->serialise(&ram_[0x0333], ram_.size() - 0x0333);
	ram_[0xf8] = 0;
	auto &registers = processor_.registers();
	// A nonzero byte at 0xAD takes the address from the tape header; zero takes the caller's X and
	// Y, so X = 0x01 and Y = 0x10 load at 0x1001.
	const uint16_t load_address = ram_[0xad] ? header->starting_address : uint16_t(registers.x | (registers.y << 8));
	for(const size_t low : {0xb2, 0xb4, 0xb6}) {
		ram_[low] = uint8_t(load_address);
		ram_[low + 1] = uint8_t(load_address >> 8);
	}
	// A 16-bit address wraps from 0xFFFF to 0 and so stays inside RAM. The bytes go to RAM
	// directly, even beneath paged-in ROM.
	uint16_t address = load_address;
	for(const uint8_t byte : data->data)
		ram_[address++] = byte;
	if(!data->data.empty()) ram_[0xa7] = data->data.back();
	// The end address is one past the last byte: 0x200 bytes from 0x1001 end at 0x1201, stored low
	// byte first and returned in X and Y as well.
	ram_[0x9d] = uint8_t(address);
	ram_[0x9e] = uint8_t(address >> 8);
	ram_[0x90] = 0;
	ram_[0x93] = 0;

	// The kernel's own timing thresholds, as it would have measured them, in TED timer steps.
	const double rate = double(MasterClock) / (video_.is_ntsc() ? 16.0 : 20.0);
	// Three quarters of the average wave, in timer steps: at 1,000,000 steps a second, 0.0004 s
	// gives 300. This needs the parser that has just read the file, since its averages come from
	// that tape.
	const auto threshold = [&](Storage::Tape::Commodore::WaveType type) {
		return uint16_t(double(parser.get_average_wave_length(int(type))) * rate * 0.75);
	};
	const uint16_t shortest = threshold(Storage::Tape::Commodore::WaveType::Short);
	const uint16_t medium = threshold(Storage::Tape::Commodore::WaveType::Medium);
	ram_[0x7b8] = uint8_t(shortest);
	ram_[0x7b9] = uint8_t(shortest >> 8);
	ram_[0x7ba] = ram_[0x7bc] = uint8_t(medium);
	ram_[0x7bb] = ram_[0x7bd] = uint8_t(medium >> 8);

	registers.a = 0xa2;
	registers.x = uint8_t(address);
	registers.y = uint8_t(address >> 8);
	// Carry clear is the kernel's sign of a successful LOAD.
	registers.flags.carry = 0;
	// Run in place of the routine's first instruction, this returns to the caller of LOAD using
	// the address already on the stack.
	return 0x60; // RTS
}

} // namespace Commodore::Plus4
