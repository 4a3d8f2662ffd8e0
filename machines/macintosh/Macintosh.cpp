#include "machines/macintosh/Macintosh.hpp"

#include "machines/macintosh/ConcreteMachine.hpp"

#include "rom/ROMCatalogue.hpp"
#include "storage/MassStorage/Encodings/MacintoshVolume.hpp"
#include "storage/MassStorage/MassStorageDevice.hpp"
#include "utility/MemoryFill.hpp"
#include "utility/MemoryPacker.hpp"

#include <algorithm>

using namespace Apple::Macintosh;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	const auto *const mac_target = dynamic_cast<const Analyser::Static::Macintosh::Target *>(target);
	if(!mac_target) return nullptr;
	switch(mac_target->model) {
	case Model::Mac512k:
		return std::make_unique<ConcreteMachine<Model::Mac512k>>(*mac_target, rom_fetcher);
	case Model::Mac512ke:
		return std::make_unique<ConcreteMachine<Model::Mac512ke>>(*mac_target, rom_fetcher);
	case Model::MacPlus:
		return std::make_unique<ConcreteMachine<Model::MacPlus>>(*mac_target, rom_fetcher);
	default:
		return std::make_unique<ConcreteMachine<Model::Mac128k>>(*mac_target, rom_fetcher);
	}
}

namespace {

// The SCSI bus and the 5380 count half-cycles of the processor's clock.
constexpr int SCSIClockRate = 2 * 7'833'600;
constexpr int HardDiskID = 6;

} // namespace

template <Model model>
ConcreteMachine<model>::ConcreteMachine(const Analyser::Static::Macintosh::Target &target,
                                        const ROMMachine::ROMFetcher &rom_fetcher)
    : MachineTypes::MappedKeyboardMachine({Inputs::Keyboard::Key::LeftShift, Inputs::Keyboard::Key::RightShift,
                                           Inputs::Keyboard::Key::LeftAlt, Inputs::Keyboard::Key::RightAlt,
                                           Inputs::Keyboard::Key::LeftMeta, Inputs::Keyboard::Key::RightMeta}),
      processor_(*this), iwm_(ClockRate), audio_(SCSIClockRate, video_, drive_speed_accumulator_),
      via_port_handler_(*this), via_(via_port_handler_), scsi_bus_(SCSIClockRate), scsi_(scsi_bus_, SCSIClockRate),
      hard_drive_(scsi_bus_, HardDiskID), drives_{DoubleDensityDrive(ClockRate, Traits.is_800k),
                                                  DoubleDensityDrive(ClockRate, Traits.is_800k)},
      mouse_(1) {
	ram_.resize(Traits.ram_size / 2);
	video_.set_ram(ram_.data(), RAMMask >> 1);
	audio_.set_ram(ram_.data(), RAMMask >> 1);

	const ROM::Request request(Traits.rom);
	auto roms = rom_fetcher(request);
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;
	rom_.resize(0x1'0000);
	const auto &image = roms.find(Traits.rom)->second;
	std::vector<uint8_t> padded(image.begin(), image.begin() + std::min<size_t>(image.size(), 0x2'0000));
	padded.resize(0x2'0000, 0xff);
	Memory::PackBigEndianWords(padded, rom_.data());

	// RAM wakes up holding whatever it holds.
	Memory::FillWithRandom(ram_.data(), ram_.size() * sizeof(uint16_t));

	iwm_.flush();
	iwm_.peek().set_drive(0, &drives_[0]);
	iwm_.peek().set_drive(1, &drives_[1]);
	if(!Traits.is_800k) drive_speed_accumulator_.set_delegate(this);

	scc_.set_delegate(this);
	update_interrupt_input();
	if constexpr(Traits.has_scsi) {
		scsi_bus_.set_clocking_hint_observer(this);
		clocking_preference_did_change(&scsi_bus_, scsi_bus_.get_clocking_preference());
	}

	// CA1 starts at the video's present level.
	vsync_presented_ = video_.vsync();
	via_.set_control_line_input(MOS::MOS6522::Port::A, MOS::MOS6522::Line::One, !vsync_presented_);
	time_until_video_event_ = video_.time_until_vsync_change().as_integral();

	set_clock_rate(ClockRate);
	insert_media(target.media);
	setup_memory_map();
}

template <Model model> ConcreteMachine<model>::~ConcreteMachine() {
	iwm_.flush();
	iwm_.peek().set_drive(0, nullptr);
	iwm_.peek().set_drive(1, nullptr);
}

// MARK: - Memory map.

template <Model model> void ConcreteMachine<model>::setup_memory_map() {
	set_rom_is_overlay(true);

	// From 0x800000 up, the same for every model: 1 MB per device, the VIA and phase counter in halves.
	const auto fill = [&](uint32_t start, uint32_t end, BusDevice device) {
		std::fill(memory_map_.begin() + (start >> 17), memory_map_.begin() + (end >> 17), device);
	};
	fill(0x80'0000, 0x90'0000, BusDevice::Unmapped);
	fill(0x90'0000, 0xa0'0000, BusDevice::SCCRead);
	fill(0xa0'0000, 0xb0'0000, BusDevice::Unmapped);
	fill(0xb0'0000, 0xc0'0000, BusDevice::SCCWrite);
	fill(0xc0'0000, 0xd0'0000, BusDevice::Unmapped);
	fill(0xd0'0000, 0xe0'0000, BusDevice::IWM);
	fill(0xe0'0000, 0xe8'0000, BusDevice::Unmapped);
	fill(0xe8'0000, 0xf0'0000, BusDevice::VIA);
	fill(0xf0'0000, 0xf8'0000, BusDevice::PhaseCounter);
	fill(0xf8'0000, 0x100'0000, BusDevice::Unmapped);
}

template <Model model> void ConcreteMachine<model>::set_rom_is_overlay(bool is_overlay) {
	rom_is_overlay_ = is_overlay;
	const auto fill = [&](uint32_t start, uint32_t end, BusDevice device) {
		std::fill(memory_map_.begin() + (start >> 17), memory_map_.begin() + (end >> 17), device);
	};

	if constexpr(Traits.has_scsi) {
		// The Plus decodes in 128 KB blocks: with the overlay, ROM in the first four even blocks of
		// every 2 MB below 0x580000 (0x000000, 0x040000, 0x080000, 0x0C0000 and likewise), nothing
		// in between or in each second megabyte.
		if(is_overlay) {
			for(uint32_t block = 0; block < 0x58'0000; block += 0x2'0000) {
				memory_map_[block >> 17] = (block & 0x12'0000) ? BusDevice::Unmapped : BusDevice::ROM;
			}
		} else {
			fill(0x00'0000, 0x40'0000, BusDevice::RAM);
			for(uint32_t block = 0x40'0000; block < 0x58'0000; block += 0x2'0000) {
				memory_map_[block >> 17] =
				    (block < 0x4e'0000 && !(block & 0x2'0000)) ? BusDevice::ROM : BusDevice::Unmapped;
			}
		}
		fill(0x58'0000, 0x60'0000, BusDevice::SCSI);
	} else {
		fill(0x00'0000, 0x10'0000, is_overlay ? BusDevice::ROM : BusDevice::RAM);
		fill(0x10'0000, 0x20'0000, is_overlay ? BusDevice::Unmapped : BusDevice::RAM);
		fill(0x20'0000, 0x30'0000, is_overlay ? BusDevice::ROM : BusDevice::RAM);
		fill(0x30'0000, 0x40'0000, is_overlay ? BusDevice::Unmapped : BusDevice::RAM);
		fill(0x40'0000, 0x50'0000, BusDevice::ROM);
		fill(0x50'0000, 0x60'0000, BusDevice::Unmapped);
	}
	fill(0x60'0000, 0x80'0000, is_overlay ? BusDevice::RAM : BusDevice::Unmapped);
}

// MARK: - The VIA's ports.

template <Model model> void VIAPortHandler<model>::set_port_output(MOS::MOS6522::Port port, uint8_t value, uint8_t) {
	auto &m = machine_;
	if(port == MOS::MOS6522::Port::A) {
		//	6  0: the alternate screen buffer
		//	5  the IWM's SEL line
		//	4  the start-up overlay
		//	3  0: the alternate sound buffer
		//	2-0  sound volume
		m.iwm_->set_select(value & 0x20);
		m.update_video();
		m.video_.set_use_alternate_screen_buffer(!(value & 0x40));
		m.set_rom_is_overlay(value & 0x10);
		m.audio_.set_use_alternate_buffer(!(value & 0x08));
		m.audio_.set_volume(value & 7);
	} else {
		//	7  1: sound off
		//	2  clock enable (high resets its serial interface)
		//	1  clock serial clock
		//	0  clock serial data
		m.clock_.set_lines(value & 7);
		m.audio_.set_enabled(!(value & 0x80));
	}
}

template <Model model> uint8_t VIAPortHandler<model>::get_port_input(MOS::MOS6522::Port port) {
	auto &m = machine_;
	if(port == MOS::MOS6522::Port::A) return 0x00;

	//	6  1 while no pixels are being fetched
	//	5, 4  the mouse's y and x secondary quadrature channels
	//	3  0 while the mouse button is down
	//	0  the clock's data output
	return uint8_t((m.video_.is_outputting(HalfCycles(m.time_since_video_update_)) ? 0x00 : 0x40) |
	               (m.mouse_.get_secondary_channel(1) ? 0x20 : 0x00) |
	               (m.mouse_.get_secondary_channel(0) ? 0x10 : 0x00) |
	               ((m.mouse_.get_button_mask() & 1) ? 0x00 : 0x08) | (m.clock_.data_output() ? 0x01 : 0x00));
}

template <Model model>
void VIAPortHandler<model>::set_control_line_output(MOS::MOS6522::Port port, MOS::MOS6522::Line line, bool level) {
	// CB2 is the keyboard's data line.
	if(port == MOS::MOS6522::Port::B && line == MOS::MOS6522::Line::Two) machine_.keyboard_.set_input(level);
}

template <Model model> void VIAPortHandler<model>::set_interrupt_status(bool) { machine_.update_interrupt_input(); }

// MARK: - Media, activity and options.

template <Model model> bool ConcreteMachine<model>::insert_media(const Analyser::Static::Media &media) {
	bool taken = false;
	media.for_each_disk([&](size_t drive, const auto &disk) {
		if(drive >= 2) return;
		iwm_.flush();
		drives_[drive].set_disk(disk);
		taken = true;
	});
	if(!media.mass_storage_devices.empty()) {
		// Only the Plus can reach it, but every model keeps it. A bare volume is told it is on SCSI
		// before it serves a block, so that it shows the map and driver a SCSI disk needs.
		const auto &device = media.mass_storage_devices.front();
		if(auto *const volume = device->get_volume()) {
			volume->set_drive_type(Storage::MassStorage::Encodings::Macintosh::DriveType::SCSI);
		}
		hard_drive_.set_storage(device);
		taken = true;
	}
	return taken;
}

template <Model model> void ConcreteMachine<model>::eject_media(MediaSlot slot) {
	if(slot.kind == MediaSlot::Kind::Disk && slot.index < 2) {
		iwm_.flush();
		drives_[slot.index].set_disk(nullptr);
	} else if(slot.kind == MediaSlot::Kind::MassStorage && slot.index == 0) {
		hard_drive_.set_storage(nullptr);
	}
}

// The IWM's internal drive is disk drive 0, its external one disk drive 1; the SCSI disk is the hard disk.
template <Model model>
std::optional<MachineTypes::MediaSlot> ConcreteMachine<model>::activity_slot(std::string_view name) const {
	for(size_t drive = 0; drive < std::size(Apple::IWM::DriveNames); ++drive) {
		if(name == Apple::IWM::DriveNames[drive]) return MediaSlot{MediaSlot::Kind::Disk, drive};
	}
	return MediaTarget::activity_slot(name);
}

template <Model model> void ConcreteMachine<model>::set_activity_observer(Activity::Observer *observer) {
	iwm_.flush();
	iwm_.peek().set_activity_observer(observer);
	if constexpr(Traits.has_scsi) scsi_bus_.set_activity_observer(observer);
}

template <Model model> std::unique_ptr<Reflection::Struct> ConcreteMachine<model>::get_options() {
	auto options = std::make_unique<Options>();
	options->quick_boot = quick_boot_;
	return options;
}

template <Model model> void ConcreteMachine<model>::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	if(!options) return;
	quick_boot_ = options->quick_boot;
	if constexpr(Traits.patches_memory_check) {
		// The Plus ROM's start-up takes the top of its memory test from the long word at 0x2AE;
		// 0x00400000 there lets it skip the test.
		if(quick_boot_) {
			ram_[0x2ae >> 1] = 0x0040;
			ram_[0x2b0 >> 1] = 0x0000;
		}
	}
}

template class Apple::Macintosh::ConcreteMachine<Model::Mac128k>;
template class Apple::Macintosh::ConcreteMachine<Model::Mac512k>;
template class Apple::Macintosh::ConcreteMachine<Model::Mac512ke>;
template class Apple::Macintosh::ConcreteMachine<Model::MacPlus>;
template class Apple::Macintosh::VIAPortHandler<Model::Mac128k>;
template class Apple::Macintosh::VIAPortHandler<Model::Mac512k>;
template class Apple::Macintosh::VIAPortHandler<Model::Mac512ke>;
template class Apple::Macintosh::VIAPortHandler<Model::MacPlus>;
