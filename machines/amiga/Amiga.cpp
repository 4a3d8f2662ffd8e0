/*
 * Builds an Amiga from a target description, routes device accesses to the CIAs, the custom chips
 * or autoconfig, and connects CIA-A's port A to the LED, overlay, disk, mouse and joystick.
 * Construction loads the ROM before linking the devices and inserting media. The CIAs and the disk
 * controller are brought up to date before they are touched, so each access sees the present
 * state.
 */
#include "machines/amiga/Amiga.hpp"

#include "machines/amiga/ConcreteMachine.hpp"

#include "analyser/static/amiga/Target.hpp"
#include "rom/ROMCatalogue.hpp"
#include "utility/MemoryPacker.hpp"

#include <algorithm>

using namespace Amiga;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// The cast gives null for a null target as well as for another machine's, so both return
	// nullptr; missing ROMs throw instead.
	const auto *const amiga_target = dynamic_cast<const Analyser::Static::Amiga::Target *>(target);
	if(!amiga_target) return nullptr;
	return std::make_unique<ConcreteMachine>(*amiga_target, rom_fetcher);
}

namespace {

// The one ROM a Kickstart choice asks for; anything unknown gets the A500's 1.3.
ROM::Name kickstart_name(Analyser::Static::Amiga::Target::KickstartVersion version) {
	const int value = int(version);
	// The name is found by offset alone, so both enumerations must keep the same order: 0 gives
	// AmigaKickstart10, 9 the name nine places on.
	if(value < 0 || value > 9) return ROM::Name::AmigaA500Kickstart13;
	return ROM::Name(value + int(ROM::Name::AmigaKickstart10));
}

} // namespace

ConcreteMachine::ConcreteMachine(const Analyser::Static::Amiga::Target &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher)
    : processor_(*this), memory_(target.chip_ram, target.fast_ram),
      chipset_(memory_.chip_ram.data(), memory_.chip_ram.size()), cia_a_(cia_a_handler_), cia_b_(cia_b_handler_),
      keyboard_(cia_a_.serial_input) {
	joysticks_.emplace_back(std::make_unique<Joystick>());

	const ROM::Name name = kickstart_name(target.kickstart);
	const ROM::Request request(name);
	auto roms = rom_fetcher(request);
	// Must precede the lookup below, which dereferences what it finds unchecked.
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
	std::vector<uint16_t> words;
	const std::vector<uint8_t> &image = roms.find(name)->second;
	Memory::PackBigEndianWords(image, words);
	std::copy_n(words.begin(), std::min(words.size(), memory_.kickstart.size()), memory_.kickstart.begin());
	if(image.size() > MemoryMap::RegionSize) memory_.map_large_kickstart();

	chipset_.set_peripherals(this);
	update_keyboard_line();
	disk_controller_.set_clocking_hint_observer(&chipset_);
	set_clock_rate(ClockRate);
	insert_media(target.media);
}

ConcreteMachine::~ConcreteMachine() {
	chipset_.set_peripherals(nullptr);
	disk_controller_.set_clocking_hint_observer(nullptr);
}

// MARK: - Devices.

void ConcreteMachine::perform_device_access(uint32_t address, Microcycle::OperationT operation, uint16_t &value) {
	const bool is_read = operation & Microcycle::Read;
	const bool is_word = operation & Microcycle::SelectWord;

	// The CIAs: A12 low selects CIA-A on the low byte lane, A13 low CIA-B on the high.
	if((address & 0xe0'0000) == 0xa0'0000) {
		// A8 to A11 pick the register: 0xbfe001 has A12 low and A13 high, so it is CIA-A's
		// register 0; 0xbfd100 is CIA-B's register 1.
		const int reg = int(address >> 8) & 0xf;
		const bool select_a = !(address & 0x1000), select_b = !(address & 0x2000);
		catch_up_cias();
		if(is_read) {
			uint16_t result = 0xffff;
			if(select_a) result = uint16_t(0xff00 | cia_a_.read(reg));
			// The AND merges the lanes when both CIAs are selected; an unselected one leaves its
			// lane at 0xff.
			if(select_b) result &= uint16_t((cia_b_.read(reg) << 8) | 0x00ff);
			if(is_word) {
				value = result;
			} else {
				value = uint16_t((value & 0xff00) | ((address & 1) ? result & 0xff : result >> 8));
			}
		} else {
			if(select_a) cia_a_.write(reg, uint8_t(value));
			if(select_b) cia_b_.write(reg, uint8_t(is_word ? value >> 8 : value));
		}
		// Reads publish too, since reading a 6526's interrupt register clears it.
		publish_cia_state();
		return;
	}

	// The custom registers, on both byte lanes.
	const uint32_t register_address = is_word ? address : address ^ 1;
	if(register_address >= 0xdf'f000 && register_address <= 0xdf'f1be) {
		if(is_read) {
			const uint16_t result = chipset_.read(address & 0x1fe);
			if(is_word) {
				value = result;
			} else {
				value = uint16_t((value & 0xff00) | ((address & 1) ? result & 0xff : result >> 8));
			}
		} else {
			// A byte is written on both halves of the word, 0x5a as 0x5a5a, whichever address it
			// was sent to.
			chipset_.write(address & 0x1fe, is_word ? value : uint16_t((value & 0xff) * 0x0101));
		}
		return;
	}

	if((address & 0xff'0000) == 0xe8'0000) {
		memory_.perform_autoconfig(address, operation, value);
		return;
	}

	// Nothing answers.
	if(is_read) value = is_word ? 0xffff : uint16_t(value | 0x00ff);
}

void ConcreteMachine::CIAAHandler::set_port_output(MOS::MOS6526::Port port, uint8_t value) {
	if(port != MOS::MOS6526::Port::A) return;
	if(machine.activity_observer_) machine.activity_observer_->set_led_status("Power", !(value & 0x02));
	machine.memory_.set_overlay(value & 0x01);
}

uint8_t ConcreteMachine::CIAAHandler::get_port_input(MOS::MOS6526::Port port) {
	if(port != MOS::MOS6526::Port::A) return 0xff;
	// The disk lines, the left mouse button on bit 6 and the joystick's fire on bit 7.
	machine.sync_disk();
	// Inputs are active low, so the AND lets each source pull down its own bits. The joystick's
	// bit 6 moves to bit 7 and bit 0 is refilled with 1: 0xbf becomes 0x7f.
	return uint8_t(machine.disk_controller_.get_status() & machine.mouse_.get_cia_button() &
	               ((machine.joystick().get_cia_button() << 1) | 1));
}

// MARK: - Media and activity.

bool ConcreteMachine::insert_media(const Analyser::Static::Media &media) {
	sync_disk();
	return disk_controller_.insert(media);
}

void ConcreteMachine::set_activity_observer(Activity::Observer *observer) {
	activity_observer_ = observer;
	if(observer) observer->register_led("Power", 1);
	sync_disk();
	disk_controller_.set_activity_observer(observer);
}
