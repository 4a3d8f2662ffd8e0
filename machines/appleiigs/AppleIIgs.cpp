/*
 * Builds the Apple IIgs and carries out its accesses to the I/O page. The constructor gathers the
 * ROMs, sizes RAM, shares that RAM with the memory map and the video, and attaches the drives
 * before it inserts media. After that, `io_access` routes each register to the component behind it
 * and hands addresses from C080 up to `slot_access`; a true result marks the access as slow.
 * Components run behind the processor, so a register's owner is brought up to date before it is
 * read or changed. `quick_load_block` can replace the ROM's 3.5-inch block read, using
 * `sector_location` and `bit_length` to find and decode the sector.
 */
#include "machines/appleiigs/AppleIIgs.hpp"

#include "machines/appleiigs/ConcreteMachine.hpp"

#include "rom/ROMCatalogue.hpp"
#include "storage/disk/TrackSerialiser.hpp"
#include "storage/disk/encodings/AppleGCR.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <iterator>

using namespace Apple::IIgs;

std::unique_ptr<Machine> Machine::create(const Analyser::Static::Target *target,
                                         const ROMMachine::ROMFetcher &rom_fetcher) {
	// The cast doubles as the type check: a null target, or one for another machine, gives a null
	// result. Missing ROMs are reported differently, by an exception from the constructor.
	const auto *const iigs_target = dynamic_cast<const Analyser::Static::AppleIIgs::Target *>(target);
	if(!iigs_target) return nullptr;
	return std::make_unique<ConcreteMachine>(*iigs_target, rom_fetcher);
}

namespace {

// The parameter RAM as a machine leaves the factory: rows of 16 bytes.
constexpr uint8_t default_parameter_ram[256] = {
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0d, 0x06, 0x02, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x07, 0x06, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x0f, 0x06, 0x06, 0x00, 0x05, 0x06, //
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03, 0x02, 0x02, 0x02, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, //
    0x07, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, //
    0x0e, 0x0f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, //
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd, 0x96, 0x57, 0x3c, //
};

size_t ram_size(Analyser::Static::AppleIIgs::Target::MemoryModel model) {
	using MemoryModel = Analyser::Static::AppleIIgs::Target::MemoryModel;
	// Both larger sizes carry 0x2'0000 bytes (128 KB) on top of the expansion: 1 MB is 0x10'0000 +
	// 0x2'0000 = 0x12'0000. The constructor gives the last 128 KB of whatever is returned here to
	// the video, so no size may be smaller than that.
	switch(model) {
	case MemoryModel::TwoHundredAndFiftySixKB:
		return 0x4'0000;
	case MemoryModel::OneMB:
		return 0x12'0000;
	default:
		return 0x82'0000;
	}
}

// Where each ROM's 3.5-inch block-read routine begins.
int32_t block_read_entry(Analyser::Static::AppleIIgs::Target::Model model) {
	using Model = Analyser::Static::AppleIIgs::Target::Model;
	switch(model) {
	case Model::ROM00:
		return 0xff'686e;
	case Model::ROM01:
		return 0xff'597a;
	default:
		return 0xff'3fc7;
	}
}

// Bits 6..0 of a byte in reverse order.
uint8_t reverse_seven_bits(uint8_t byte) {
	// Bit n lands in bit 6 - n, so 0x01 becomes 0x40 and 0x03 becomes 0x60. Bit 7 is not looked at
	// and comes out as 0.
	uint8_t result = 0;
	for(int bit = 0; bit < 7; ++bit) {
		if(byte & (1 << bit)) result |= uint8_t(1 << (6 - bit));
	}
	return result;
}

} // namespace

// MARK: - Construction.

ConcreteMachine::ConcreteMachine(const Analyser::Static::AppleIIgs::Target &target,
                                 const ROMMachine::ROMFetcher &rom_fetcher)
    : MachineTypes::MappedKeyboardMachine({Inputs::Keyboard::Key::LeftShift, Inputs::Keyboard::Key::RightShift,
                                           Inputs::Keyboard::Key::LeftAlt, Inputs::Keyboard::Key::RightAlt,
                                           Inputs::Keyboard::Key::LeftMeta, Inputs::Keyboard::Key::RightMeta}),
      model_(target.model), m65816_(*this), memory_(target.model == Model::ROM03),
      iwm_(DriveClock), drives35_{Apple::Macintosh::DoubleDensityDrive(DriveClock, true),
                                  Apple::Macintosh::DoubleDensityDrive(DriveClock, true)},
      drives525_{Apple::Disk::DiskIIDrive(DriveClock), Apple::Disk::DiskIIDrive(DriveClock)},
      sound_glu_(float(MasterClock) / 16.0f) {
	set_clock_rate(MasterClock);
	std::copy(std::begin(default_parameter_ram), std::end(default_parameter_ram), &clock_.parameter_ram(0));

	// The ROM name is found by adding the model's number to the ROM00 name, so the two
	// enumerations must list the models in the same order, without gaps.
	const auto system_name = ROM::Name(int(ROM::Name::AppleIIgsROM00) + int(model_));
	const ROM::Request request = ROM::Request(system_name) && ROM::Request(ROM::Name::AppleIIEnhancedECharacter) &&
	                             ROM::Request(ROM::Name::AppleIIgsMicrocontrollerROM03);
	auto roms = rom_fetcher(request);
	// This check must come before the `find` calls below: they dereference their results at once,
	// which is sound only while all three requested ROMs are present.
	if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

	rom_ = roms.find(system_name)->second;
	// Cuts the image down to whole 64 KB banks, or pads a shorter one with zeros to one bank. An
	// image of 0x2'1000 bytes would keep 0x2'0000 of them.
	rom_.resize(std::max<size_t>(0x1'0000, rom_.size() & ~size_t(0xffff)));

	{
		// Character ROMs are found in two bit orders: one with the leftmost dot in bit 0 is turned
		// round so that it sits in bit 6.
		auto &characters = video_->character_rom();
		characters = roms.find(ROM::Name::AppleIIEnhancedECharacter)->second;
		if((characters.size() > 0x122) && (characters[0x121] == 0x3c || characters[0x122] == 0x3c)) {
			for(auto &byte : characters)
				byte = reverse_seven_bits(uint8_t(byte >> 1));
		}
	}
	adb_glu_.set_microcontroller_rom(roms.find(ROM::Name::AppleIIgsMicrocontrollerROM03)->second);

	// RAM takes its final size here, before its address is handed out. A later resize could move
	// the vector's storage and leave the video with a dangling pointer; the random fill further
	// down writes in place and so does no harm.
	ram_.resize(ram_size(target.memory_model));
	memory_.set_storage(ram_, rom_);
	// The video gets the last 128 KB of the block, whatever the memory model. With 256 KB fitted
	// that begins at offset 0x4'0000 - 0x2'0000 = 0x2'0000.
	video_->set_internal_ram(ram_.data() + ram_.size() - 0x2'0000);

	// Going through the setter, rather than just storing the value, also attaches drives to the
	// IWM. Bit 6 is set in 0xff, so the machine starts with the 3.5-inch pair.
	set_disk_register(0xff);

	// RAM wakes up holding whatever it holds.
	Memory::FillWithRandom(ram_.data(), ram_.size());

	// The register is adjusted first, so that `update_slowed` and the memory map both start from
	// the value that C036 will read back.
	if(model_ != Model::ROM03) speed_register_ &= ~0x40;
	update_slowed();
	memory_.set_speed_register(speed_register_);

	insert_media(target.media);
}

ConcreteMachine::~ConcreteMachine() {
	// The IWM is brought up to date while its drives are still attached, then made to let go of
	// them. It holds plain pointers to drives this machine owns, and must not be left with them
	// while the members are destroyed.
	iwm_.flush();
	iwm_.peek().set_drive(0, nullptr);
	iwm_.peek().set_drive(1, nullptr);
}

// MARK: - Output.

void ConcreteMachine::flush_output(int outputs) {
	if(outputs & int(Output::Video)) video_.flush();
	// `outputs` is a set of bits, so one call may flush both. Sound needs two steps: the time owed
	// is first passed to the GLU by `run_sound`, and then the GLU's own output is flushed.
	if(outputs & int(Output::Audio)) {
		run_sound();
		sound_glu_.flush();
	}
}

void ConcreteMachine::set_scan_target(Outputs::Display::ScanTarget *target) { video_.peek().set_scan_target(target); }

Outputs::Display::ScanStatus ConcreteMachine::get_scan_status() {
	// The video counts its own cycles, at half the master clock.
	auto status = video_.peek().get_scan_status();
	// One video cycle is two master clock cycles, so each duration doubles when it is counted in
	// master clocks. The gradient is a duration as well and scales with them.
	status.field_duration *= 2;
	status.field_duration_gradient *= 2;
	status.retrace_duration *= 2;
	return status;
}

void ConcreteMachine::set_display_type(Outputs::Display::DisplayType display_type) {
	video_->set_display_type(display_type);
}

Outputs::Display::DisplayType ConcreteMachine::get_display_type() const { return video_.peek().get_display_type(); }

Outputs::Speaker::Speaker *ConcreteMachine::get_speaker() { return &sound_glu_.speaker().speaker(); }

// MARK: - Input.

void ConcreteMachine::set_key_state(uint16_t key, bool is_pressed) {
	adb_glu_.keyboard().set_key_pressed(key, is_pressed);
}

void ConcreteMachine::clear_all_keys() { adb_glu_.keyboard().clear_all_keys(); }

std::vector<Inputs::Keyboard::Key> ConcreteMachine::host_keys_for(char32_t character) {
	// Register 2's Caps Lock bit is 0 while the key is locked down.
	return us_layout_keys_for(character, !(adb_glu_.keyboard().register2() & 0x2000));
}

Inputs::Mouse &ConcreteMachine::get_mouse() { return adb_glu_.mouse(); }

// MARK: - Media, activity and options.

bool ConcreteMachine::insert_media(const Analyser::Static::Media &media) {
	bool taken = false;
	media.for_each_disk([&](size_t drive, const auto &disk) {
		// Disks beyond the second, and empty entries, are passed over without failing the rest.
		// The result is true once at least one disk has gone into a drive.
		if(drive >= 2 || !disk) return;
		// Both the IWM and the drives it is not running are brought up to the present before the
		// disk changes, so that time already elapsed is spent with the old disk in place.
		iwm_.flush();
		run_idle_drives();
		// The image says which drive it is for; one that can't tell is a 5.25-inch disk if it has no more
		// than the 40 tracks of those.
		using Storage::Disk::FormFactor;
		const FormFactor form_factor = disk->get_form_factor();
		const bool is_5_25_inch = form_factor == FormFactor::Unknown
		                              ? disk->get_maximum_head_position() <= Storage::Disk::HeadPosition(40)
		                              : form_factor == FormFactor::FiveAndAQuarterInch;
		if(is_5_25_inch) {
			drives525_[drive].set_disk(disk);
		} else {
			drives35_[drive].set_disk(disk);
		}
		taken = true;
	});
	return taken;
}

void ConcreteMachine::eject_media(MediaSlot slot) {
	if(slot.kind != MediaSlot::Kind::Disk || slot.index >= 2) return;
	// Ejecting empties both drives of the port, since the slot does not say which kind of disk it
	// holds. Time owed is run first, as for insertion.
	iwm_.flush();
	run_idle_drives();
	drives35_[slot.index].set_disk(nullptr);
	drives525_[slot.index].set_disk(nullptr);
}

namespace {

// Each drive port holds a 3.5-inch and a 5.25-inch drive: the disk put into a port goes to the one that
// takes its kind, and both report their activity as that port's.
constexpr const char *DriveNames35[2] = {"First 3.5\" Drive", "Second 3.5\" Drive"};
constexpr const char *DriveNames525[2] = {"First 5.25\" Drive", "Second 5.25\" Drive"};

} // namespace

void ConcreteMachine::set_activity_observer(Activity::Observer *observer) {
	for(size_t port = 0; port < 2; ++port)
		drives35_[port].set_activity_observer(observer, DriveNames35[port], true);
	for(size_t port = 0; port < 2; ++port)
		drives525_[port].set_activity_observer(observer, DriveNames525[port], true);
}

std::optional<MachineTypes::MediaSlot> ConcreteMachine::activity_slot(std::string_view name) const {
	for(size_t port = 0; port < 2; ++port) {
		// Either drive's name leads to the port that the two share, so "First 5.25" Drive" and its
		// 3.5-inch neighbour both give disk slot 0.
		if(name == DriveNames35[port] || name == DriveNames525[port]) return MediaSlot{MediaSlot::Kind::Disk, port};
	}
	return std::nullopt;
}

std::unique_ptr<Reflection::Struct> ConcreteMachine::get_options() {
	auto options = std::make_unique<Options>();
	// There is no separate flag for this option: `quick_load_address_` holds the routine's entry
	// point while it is on and -1, which is no bus address, while it is off. `set_options` must
	// keep to the same convention.
	options->quick_load = quick_load_address_ != -1;
	return options;
}

void ConcreteMachine::set_options(const std::unique_ptr<Reflection::Struct> &str) {
	const auto *const options = dynamic_cast<const Options *>(str.get());
	if(!options) return;
	quick_load_address_ = options->quick_load ? block_read_entry(model_) : -1;
}

// MARK: - The I/O page.

bool ConcreteMachine::io_access(uint16_t address, bool is_read, uint8_t &value) {
	if(address >= 0xc080) return slot_access(address, is_read, value);

	// The keyboard, mouse and button registers, the speaker and the sound GLU: their GLU catches up
	// first, and after a write that may have enabled an interrupt it is looked at again next cycle.
	if(address == 0xc000 || address == 0xc010 || (address >= 0xc024 && address <= 0xc027) || address == 0xc061 ||
	   address == 0xc062) {
		// `run_adb` has to precede the access because the microcontroller shares these registers
		// and may have filled or emptied one of them in the time still owed.
		run_adb();
		if(!is_read) adb_batch_ = 4;
	} else if(address == 0xc030 || (address >= 0xc03c && address <= 0xc03f)) {
		run_sound();
		if(!is_read) sound_batch_ = 16;
	}

	// Status registers answer in bit 7, where a program can test the sign of the byte. The lower
	// seven bits read as 0 here.
	const auto flag = [](bool set) { return uint8_t(set ? 0x80 : 0x00); };
	// The IIe's status reads: slow when read, ignored and fast when written.
	const auto status = [&](bool set) {
		if(!is_read) return false;
		value = flag(set);
		return true;
	};

	switch(address) {
	case 0xc000:
	case 0xc001:
		if(is_read) {
			if(address == 0xc000) {
				value = adb_glu_.get_keyboard_data();
				update_interrupts();
			} else {
				value = rom_byte(address);
			}
			return false;
		}
		// Here, and for the other paired switches, the low address bit is the new state and the
		// data written is ignored: C000 clears the switch and C001 sets it.
		video_->set_80_store(address & 1);
		return true;

	case 0xc002:
	case 0xc003:
	case 0xc004:
	case 0xc005:
	case 0xc006:
	case 0xc007:
	case 0xc008:
	case 0xc009:
	case 0xc00a:
	case 0xc00b:
		if(is_read) value = 0xff;
		return false;

	case 0xc00c:
	case 0xc00d:
		if(is_read) {
			value = rom_byte(address);
			return false;
		}
		video_->set_80_columns(address & 1);
		return true;

	case 0xc00e:
	case 0xc00f:
		if(is_read) {
			value = rom_byte(address);
			return false;
		}
		video_->set_alternative_character_set(address & 1);
		return true;

	case 0xc010:
		if(is_read) value = flag(adb_glu_.get_any_key_down());
		// The strobe is cleared by reads and writes alike. A read takes its value from the
		// key-down register, not from the strobe, so the order of these two lines does not affect
		// the result.
		adb_glu_.clear_key_strobe();
		return false;

	case 0xc011:
		return status(memory_.language_card_bank2());
	case 0xc012:
		return status(memory_.language_card_reads_ram());
	case 0xc013:
		return status(memory_.ramrd());
	case 0xc014:
		return status(memory_.ramwrt());
	case 0xc015:
		return status(memory_.intcxrom());
	case 0xc016:
		return status(memory_.altzp());
	case 0xc017:
		return status(memory_.slotc3rom());
	case 0xc018:
		return status(video_.peek().external().store_80);
	case 0xc019:
		return status(video_.peek().get_is_vertical_blank(video_offset()));
	case 0xc01a:
		// `is_read` is tested first so that a write returns without going through `video_->`,
		// which would make the video catch up for nothing.
		return is_read && status(video_->external().text);
	case 0xc01b:
		return is_read && status(video_->external().mixed);
	case 0xc01c:
		return status(video_.peek().external().page_2);
	case 0xc01d:
		return is_read && status(video_->external().high_resolution);
	case 0xc01e:
		return is_read && status(video_->external().alternative_character_set);
	case 0xc01f:
		return is_read && status(video_->external().columns_80);

	case 0xc021:
		if(is_read) {
			// Bit 7 has the opposite sense to the video's flag: it is set for monochrome and clear
			// for colour. Reading and writing both invert it, so a value written reads back with
			// the same bit 7.
			value = video_->get_composite_is_colour() ? 0x00 : 0x80;
		} else {
			video_->set_composite_is_colour(!(value & 0x80));
		}
		return false;
	case 0xc022:
		if(is_read) {
			value = video_->get_text_colour();
		} else {
			video_->set_text_colour(value);
		}
		return false;
	case 0xc023:
		if(is_read) {
			value = video_->get_interrupt_register();
		} else {
			video_->set_interrupt_register(value);
		}
		return false;
	case 0xc024:
		if(is_read) {
			value = adb_glu_.get_mouse_data();
			update_interrupts();
		}
		return false;
	case 0xc025:
		if(is_read) value = adb_glu_.get_modifier_status();
		return false;
	case 0xc026:
		if(is_read) {
			value = adb_glu_.get_data();
			update_interrupts();
		} else {
			adb_glu_.set_command(value);
		}
		return false;
	case 0xc027:
		if(is_read) {
			value = adb_glu_.get_status();
		} else {
			adb_glu_.set_status(value);
			update_interrupts();
		}
		return false;
	case 0xc028:
		// Any access flips the bank, read or write, so two accesses in a row restore it.
		memory_.toggle_rom_bank();
		return false;
	case 0xc029:
		if(is_read) {
			value = video_->get_new_video();
		} else {
			// Both the video and the memory map act on this register, so each must be given the
			// same value; reads come from the video's copy.
			video_->set_new_video(value);
			memory_.set_new_video(value);
		}
		return false;
	case 0xc02b:
		if(is_read) {
			value = language_;
		} else {
			language_ = value;
		}
		return false;
	case 0xc02c:
		if(is_read) value = rom_byte(address);
		return false;
	case 0xc02d:
		if(is_read) {
			value = card_mask_;
		} else {
			card_mask_ = value;
		}
		return false;
	case 0xc02e:
	case 0xc02f:
		// The counters are read at this moment, without running the video.
		if(!is_read) return false;
		value = address == 0xc02e ? video_.peek().get_vertical_counter(video_offset())
		                          : video_.peek().get_horizontal_counter(video_offset());
		return true;

	case 0xc030:
		sound_glu_.toggle_speaker();
		return false;
	case 0xc031:
		if(is_read) {
			value = disk_register_;
		} else {
			set_disk_register(value);
		}
		return false;
	case 0xc032:
		if(is_read) {
			value = 0xff;
		} else {
			video_->clear_interrupts(value);
		}
		return false;
	case 0xc033:
		if(is_read) {
			value = clock_data_;
		} else {
			clock_data_ = value;
		}
		return false;
	case 0xc034:
		if(is_read) {
			// Two owners share this byte: the upper four bits are the clock's control and the
			// lower four the border colour. Bit 7 reads as 0 after a clock command because
			// `write_clock_control` drops it, which tells a waiting program that the transfer is
			// over.
			value = uint8_t((clock_control_ & 0xf0) | (video_->get_border_colour() & 0x0f));
		} else {
			write_clock_control(value);
			video_->set_border_colour(value);
		}
		return false;
	case 0xc035:
		if(is_read) {
			value = memory_.get_shadow_register();
		} else {
			memory_.set_shadow_register(value);
		}
		return false;
	case 0xc036:
		if(is_read) {
			value = speed_register_;
		} else {
			memory_.set_speed_register(value);
			speed_register_ = value;
			update_slowed();
		}
		return false;
	case 0xc037:
		if(is_read) {
			value = dma_register_;
		} else {
			dma_register_ = value;
		}
		return false;
	case 0xc038:
	case 0xc039:
	case 0xc03a:
	case 0xc03b:
		if(is_read) {
			value = scc_.read(address);
		} else {
			scc_.write(address, value);
		}
		return false;
	case 0xc03c:
		if(is_read) {
			value = sound_glu_.get_control();
		} else {
			sound_glu_.set_control(value);
		}
		return false;
	case 0xc03d:
		if(is_read) {
			value = sound_glu_.get_data();
		} else {
			sound_glu_.set_data(value);
		}
		return false;
	case 0xc03e:
		if(is_read) {
			value = sound_glu_.get_address_low();
		} else {
			sound_glu_.set_address_low(value);
		}
		return false;
	case 0xc03f:
		if(is_read) {
			value = sound_glu_.get_address_high();
		} else {
			sound_glu_.set_address_high(value);
		}
		return false;

	case 0xc041:
		if(is_read) {
			value = megaii_interrupt_mask_;
		} else {
			megaii_interrupt_mask_ = value;
			video_->set_megaii_interrupt_mask(value);
		}
		return true;
	case 0xc044:
	case 0xc045:
		return status(false);
	case 0xc046:
		if(!is_read) return false;
		value = video_->get_megaii_interrupt_status();
		return true;
	case 0xc047:
		video_->clear_megaii_interrupts();
		return true;
	case 0xc048:
		return true;

	case 0xc050:
	case 0xc051:
		// These switches respond to reads as well as writes. A read leaves `value` as the caller
		// set it, since the switch itself puts nothing on the bus.
		video_->set_text(address & 1);
		return true;
	case 0xc052:
	case 0xc053:
		video_->set_mixed(address & 1);
		return true;
	case 0xc054:
	case 0xc055:
		video_->set_page_2(address & 1);
		return true;
	case 0xc056:
	case 0xc057:
		video_->set_high_resolution(address & 1);
		return true;
	case 0xc058:
	case 0xc059:
	case 0xc05a:
	case 0xc05b:
	case 0xc05c:
	case 0xc05d:
		return true;
	case 0xc05e:
	case 0xc05f:
		// This pair is inverted compared with its neighbours: C05E turns annunciator 3 on and C05F
		// turns it off.
		video_->set_annunciator_3(!(address & 1));
		return true;

	case 0xc060:
		return status(joysticks_.joystick(0).buttons[3] || joysticks_.joystick(1).buttons[3]);
	case 0xc061:
		return status(adb_glu_.get_command_button() || joysticks_.button(0));
	case 0xc062:
		return status(adb_glu_.get_option_button() || joysticks_.button(1));
	case 0xc063:
		return status(joysticks_.button(2));
	case 0xc064:
	case 0xc065:
	case 0xc066:
	case 0xc067:
		if(!is_read) return false;
		// The paddles are updated before they are read, so the answer reflects the time of this
		// access. C070 does the same before it restarts the timing.
		update_paddles();
		value = flag(joysticks_.analogue_channel_is_timing(address - 0xc064));
		return true;

	case 0xc068:
		if(is_read) {
			value = memory_.get_state_register();
		} else {
			memory_.set_state_register(value);
			// The video keeps its own copy of PAGE2, so bit 6 of the state register has to be
			// passed on, or the display would go on showing the former page.
			video_->set_page_2(value & 0x40);
		}
		return false;
	case 0xc06a:
		if(is_read) value = rom_byte(address);
		return false;
	case 0xc06d:
		if(is_read) value = flag(test_mode_);
		return false;
	case 0xc06e:
	case 0xc06f:
		test_mode_ = address & 1;
		return false;
	case 0xc070:
		update_paddles();
		joysticks_.access_c070();
		return true;

	default:
		// C071..C07F: the interrupt entry code of bank FF.
		if(address >= 0xc071 && is_read) value = rom_byte(address);
		return false;
	}
}

bool ConcreteMachine::slot_access(uint16_t address, bool is_read, uint8_t &value) {
	if(address >= 0xc800) {
		if(is_read) value = rom_byte(address);
		return false;
	}

	// Slots 4 to 7's motor-on addresses are watched, for the speed register's motor detection.
	if(address < 0xc100 && (address & 0xf) >= 8 && (address & 0xf) <= 9 && address >= 0xc0c0) {
		// Slot 4 uses bit 0 and slot 7 bit 3. For C0E9, (C0E9 - C0C0) >> 4 is 2, so bit 2 (slot 6)
		// is set; C0E8 clears it. This comes before the card check, so the motor is tracked
		// whichever way the slot is mapped.
		const uint8_t bit = uint8_t(1 << ((address - 0xc0c0) >> 4));
		motor_flags_ = (address & 1) ? uint8_t(motor_flags_ | bit) : uint8_t(motor_flags_ & ~bit);
		update_slowed();
	}

	// Each slot has 16 bytes from C080 and a page from C100, and both forms must give the same
	// number: C0EC gives 0x6C >> 4 = 6, and C600 gives 0x600 >> 8 = 6.
	const int slot = address < 0xc100 ? (address - 0xc080) >> 4 : (address - 0xc000) >> 8;
	// The mask 0xf6 leaves out bits 0 and 3, so setting those in C02D does not turn slot 3 into an
	// empty card slot here.
	if(card_mask_ & 0xf6 & (1 << slot)) {
		// No card is ever fitted.
		if(is_read) value = 0xff;
		return false;
	}
	if(address >= 0xc0e0 && address <= 0xc0ef) {
		if(is_read) {
			value = iwm_->read(address);
		} else {
			iwm_->write(address, value);
		}
		return false;
	}
	if(is_read) value = rom_byte(address);
	return false;
}

void ConcreteMachine::set_disk_register(uint8_t value) {
	// The idle drives are run before the selection changes, because which drives count as idle
	// depends on the pair attached to the IWM.
	run_idle_drives();
	disk_register_ = value;
	iwm_->set_select(value & 0x80);
	if(value & 0x40) {
		iwm_->set_drive(0, &drives35_[0]);
		iwm_->set_drive(1, &drives35_[1]);
	} else {
		iwm_->set_drive(0, &drives525_[0]);
		iwm_->set_drive(1, &drives525_[1]);
	}
}

void ConcreteMachine::write_clock_control(uint8_t value) {
	if(!(value & 0x80)) return;
	if(!(value & 0x40)) {
		// A result above 0xff means that the clock has no byte to return, and the data register
		// then keeps what was written to it. The whole exchange takes place within this one write.
		const uint16_t result = clock_.perform(clock_data_);
		if(result <= 0xff) clock_data_ = uint8_t(result);
	}
	clock_control_ = value & 0x7f;
}

// MARK: - The fast 3.5-inch block read.

uint8_t ConcreteMachine::read_byte(uint32_t address) const {
	// Regions are indexed with the full 24-bit address, not an offset into the region. I/O and
	// unreadable areas give 0xff, so a look at memory from here can't trigger a soft switch.
	const auto &region = memory_.region(address);
	if(!region.read || (region.flags & MemoryMap::Region::IO)) return 0xff;
	return region.read[address];
}

uint32_t ConcreteMachine::read_long(uint32_t address) const {
	return uint32_t(read_byte(address)) | uint32_t(read_byte((address + 1) & 0xff'ffff) << 8) |
	       uint32_t(read_byte((address + 2) & 0xff'ffff) << 16);
}

void ConcreteMachine::write_byte(uint32_t address, uint8_t value) {
	const auto &region = memory_.region(address);
	if(!region.write || (region.flags & MemoryMap::Region::IO)) return;
	uint8_t *const target = &region.write[address];
	*target = value;
	// The shadowing test wants an offset into RAM, so the target address is turned back into one.
	// A shadowed write must reach both places, or a block loaded into display memory would not
	// appear on screen.
	const size_t offset = size_t(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(ram_.data()));
	if(memory_.is_shadowed(offset)) *memory_.shadow_target(offset) = value;
}

bool ConcreteMachine::quick_load_block() {
	using Register = CPU::MOS6502Esque::Register;

	// Only a plain read request, as the ROM's own driver makes it, is taken over.
	if(m65816_.get_register_value(Register::EmulationFlag)) return false;
	if(m65816_.get_register_value(Register::DataBank) != 0xe1) return false;
	if(m65816_.get_register_value(Register::Direct)) return false;
	if(!(disk_register_ & 0x40)) return false;
	// Both width flags must be set, meaning an 8-bit accumulator and 8-bit index registers; the
	// result written back at the end relies on that accumulator width.
	if((m65816_.get_register_value(Register::Flags) & 0x30) != 0x30) return false;
	if(!memory_.region(0x45).read || read_byte(0x45) != 1) return false;

	// The request sits in the direct page: the destination in 42..44, the command in 45 and the
	// block number from 48, low bytes first.
	const uint32_t block = read_long(0x48);
	int drive = 1;
	bool double_sided = true;
	uint8_t tag = 0xff;
	if(memory_.region(0xe1'0f00).read) {
		drive = read_byte(0xe1'0f28) & 1;
		double_sided = read_byte(0xe1'0f24 + uint32_t(drive)) & 0x80;
		tag = read_byte(0xe1'0f51);
	}
	const uint32_t destination = read_long(0x42);

	// A block beyond the disk is left to the ROM, which reports it.
	const auto location = sector_location(block, double_sided);
	// Up to this point nothing has been changed, so refusing here or earlier lets the ROM routine
	// run as though no attempt had been made.
	if(!location) return false;

	// Select the drive, start its motor and put the IWM into read mode on the block's head.
	const auto touch = [&](int address) { (void)iwm_->read(address); };
	touch(0xc0ea + drive);
	touch(0xc0e9);
	touch(0xc0e0);
	touch(0xc0e2);
	touch(0xc0e5);
	touch(0xc0e6);
	// Bit 6 stays set to keep the 3.5-inch drives attached, while bit 7 carries the head: 0xc0 for
	// head 1 and 0x40 for head 0.
	set_disk_register(location->head ? 0xc0 : 0x40);
	touch(0xc0ed);
	touch(0xc0ee);
	touch(0xc0ec);

	auto *const active = iwm_->get_active_drive();
	std::shared_ptr<Storage::Disk::Track> track;
	if(active) {
		track = active->step_to_and_get_track(Storage::Disk::HeadPosition(location->track));
		active->spin_motor_briefly();
	}
	touch(0xc0e8);

	const bool is_rom03 = model_ == Model::ROM03;
	// The track is stored for the chosen drive even if nothing was read from it, because by now
	// the head may have been moved there.
	write_byte((is_rom03 ? 0xe1'0f3a : 0xe1'0f22) + uint32_t(drive), uint8_t(location->track));
	if(!track) return false;

	const auto sectors = Storage::Encodings::AppleGCR::sectors_from_segment(
	    Storage::Disk::serialise_track(*track, bit_length(location->zone)));
	const auto found = std::find_if(sectors.begin(), sectors.end(),
	                                [&](const auto &pair) { return pair.second.address.sector == location->sector; });
	// A usable sector has 524 bytes: 12 of tag followed by the 512 of the block. Anything else
	// goes back to the ROM, with the destination still untouched.
	if(found == sectors.end() || found->second.data.size() != 524) return false;

	// The copy stops at the top of the address space rather than wrap into bank 00.
	const uint8_t tag_mask = is_rom03 ? 0x80 : 0xff;
	const auto &data = found->second.data;
	uint32_t address = destination;
	// Starting at index 0 delivers the tag too, and starting at 12 the block alone. A tag byte of
	// 0x01 thus copies 524 bytes on ROM 00 and 01, but 512 on ROM 03, which looks at bit 7 alone.
	for(size_t index = (tag & tag_mask) ? 0 : 12; index < data.size() && address <= 0xff'ffff; ++index, ++address) {
		write_byte(address, data[index]);
	}

	// Success is reported as the routine's caller expects: zero in the low byte of A and a clear
	// carry. The high byte of A is preserved, as it is hidden from 8-bit code.
	m65816_.set_register_value(Register::A, uint16_t(m65816_.get_register_value(Register::A) & 0xff00));
	m65816_.set_register_value(Register::Flags, uint16_t(m65816_.get_register_value(Register::Flags) & 0xfe));
	if(memory_.region(0xe1'0f00).write) {
		write_byte(0xe1'0f44, 0);
		write_byte(0xe1'0f4b, 0);
	}
	return true;
}

// MARK: - Where a block lies.

std::optional<SectorLocation> Apple::IIgs::sector_location(uint32_t block, bool double_sided) {
	// Each zone is 16 tracks, and each one inward loses a sector per track. Double-sided zones
	// hold 384, 352, 320, 288 and 256 blocks, 1600 in all, so block 1600 is the first to be
	// refused; single-sided disks hold half as many.
	const uint32_t sides = double_sided ? 2 : 1;
	uint32_t sectors = 12;
	while(block >= sectors * 16 * sides) {
		block -= sectors * 16 * sides;
		--sectors;
		// Five zones, down to 8 sectors a track; nothing lies beyond.
		if(sectors < 8) return std::nullopt;
	}
	SectorLocation location;
	location.zone = int(12 - sectors);
	// Blocks fill head 0 of a track, then head 1, then move to the next track. Block 400 of a
	// double-sided disk is 16 blocks into zone 1, with 11 sectors a track and 22 a cylinder: track
	// 16, head 1, sector 5.
	const uint32_t per_cylinder = sectors * sides;
	location.track = int(block / per_cylinder) + 16 * location.zone;
	const uint32_t remainder = block % per_cylinder;
	location.head = int(remainder / sectors);
	location.sector = int(remainder % sectors);
	return location;
}

// Allows 6100 bits for each sector of the track, so a bit is 1/73200 in zone 0 (12 sectors) and
// 1/48800 in zone 4 (8 sectors). Zones must lie in 0..4, as `sector_location` gives them; 12 would
// make the denominator zero.
Storage::Time Apple::IIgs::bit_length(int zone) { return Storage::Time(1, uint32_t((12 - zone) * 6100)); }
