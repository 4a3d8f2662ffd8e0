/*
 * Time is counted in processor half-cycles and flows from run_for_cycles through the processor to
 * perform_bus_cycle, which works out a wait, advances the other chips and then makes the access
 * through the pointer tables that page() fills. Nick, the sound and the disk controller run late,
 * on saved-up time, so code that changes something they have yet to use must bring them up to date
 * first. Typing and the held Space key are paced by the program's own keyboard scans, seen at port
 * 0xb5. Fetches from patched ROM addresses call the host file handler.
 */
#pragma once

// The Enterprise 64, 128 and 256, with or without EXDos: one template over RAM size and disk interface.
//
// The Z80's 64 KB is four 16 KB slots, each showing whichever 16 KB page the program writes to ports
// 0xb0-0xb3: EXOS, BASIC and the disk ROMs low in the page numbers, RAM at the top, the top four RAM pages
// being the video RAM that Nick reads. Every bus cycle comes through perform_bus_cycle, which charges
// Nick's contention for video RAM and Dave's memory wait states, moves Nick, Dave's timers, the sound and
// EXDos on by the cycle's length and gathers their interrupts into Dave's latch.

#include "machines/enterprise/Dave.hpp"
#include "machines/enterprise/EXDos.hpp"
#include "machines/enterprise/Enterprise.hpp"
#include "machines/enterprise/HostFSHandler.hpp"
#include "machines/enterprise/Keyboard.hpp"
#include "machines/enterprise/Nick.hpp"

#include "activity/Source.hpp"
#include "analyser/static/enterprise/Target.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/AudioProducer.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "machines/MediaTarget.hpp"
#include "machines/Resettable.hpp"
#include "machines/ScanProducer.hpp"
#include "machines/TimedMachine.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "processors/z80/Z80.hpp"
#include "utility/HotInline.hpp"
#include "utility/JustInTimeActor.hpp"
#include "utility/Typer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

namespace Enterprise {

using Model = Analyser::Static::Enterprise::Target::Model;

// has_exdos removes the disk controller's work at compile time: without it, ports 0x10-0x1f read
// 0xff and ignore writes, and no time is saved up for the controller.
template <Model model, bool has_exdos>
class ConcreteMachine : public Activity::Source,
                        public ClockingHint::Observer,
                        public Configurable::Device,
                        public CPU::Z80::BusHandler,
                        public HostFSHandler::MemoryAccessor,
                        public Machine,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::SoftResettable,
                        public MachineTypes::TimedMachine,
                        public Utility::TypeRecipient<CharacterMapper> {
public:
	static constexpr size_t RAMSize = model == Model::Enterprise64    ? 64 * 1024
	                                  : model == Model::Enterprise128 ? 128 * 1024
	                                                                  : 256 * 1024;
	// RAM ends at page 0xff whatever its size, so its first page moves down as it grows: 64 KB is
	// four pages from 0xfc, 128 KB eight from 0xf8, 256 KB sixteen from 0xf0.
	static constexpr int FirstRAMPage = 0x100 - int(RAMSize / 0x4000);
	static constexpr int ClockRate = 6'000'000;

	// Nick counts 13478201/5680000 of its clock per machine half-cycle.
	static constexpr int64_t NickMultiplier = 13'478'201;
	static constexpr int64_t NickHalfCycle = 5'680'000;
	static constexpr int64_t NickCycle = 2 * NickHalfCycle;

	// Nick is given the last 64 KB of RAM, which is all of it on the smallest machine. Members are
	// built in declaration order, so ram_ and audio_queue_ exist before the objects that are
	// handed them.
	ConcreteMachine(const Analyser::Static::Enterprise::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : z80_(*this), nick_(ram_.data() + RAMSize - 0x10000), dave_audio_(audio_queue_), speaker_(dave_audio_),
	      host_fs_(*this) {
		set_clock_rate(ClockRate);
		// One sample lasts 16 half-cycles: 12,000,000 / 16 = 750,000 a second. update_audio
		// divides by the same 16, and the two must change together.
		speaker_.set_input_rate(750'000.0f);
		// Dave's channels add their amplitudes while high: silence is zero and every tone sits above it.
		// The sound leaves through capacitors that take that offset away, their corner below anything heard
		// as a tone.
		speaker_.set_output_coupling(10.0f);
		if constexpr(has_exdos) {
			exdos_.set_clocking_hint_observer(this);
			// The observer is told of later changes, so the preference in force now is copied by
			// hand.
			exdos_preference_ = exdos_.get_clocking_preference();
		}

		install_roms(target, rom_fetcher);

		key_lines_.fill(0xff);
		// Page 0 in every slot puts the start of EXOS at address 0, where the Z80 begins, and
		// fills the pointer tables, which are null until now.
		for(int slot = 0; slot < 4; ++slot)
			page(slot, 0);

		insert_media(target.media);
		if(!target.load_command.empty()) {
			add_typer(std::u32string(target.load_command.begin(), target.load_command.end()));
		}

		// EXOS waits on its start-up screen for a key: Space is held for a scan, or for two when there are
		// media to load, and typing starts a little after.
		hold_space_ = z80_.is_reset_pending();
		// With 1, the first scan presses Space and the second releases it; with 2, the release
		// comes at the third. end_of_scan then lets 60 scans pass before typing.
		key_scan_countdown_ = hold_space_ ? 1 : 0;
		if(!target.media.empty()) {
			hold_space_ = true;
			key_scan_countdown_ = 2;
		}
	}

	// Queued register writes refer to dave_audio_, which is destroyed before the queue, so they
	// have to finish first.
	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - Bus.

	VYBRM_HOT_INLINE HalfCycles perform_bus_cycle(const CPU::Z80::MachineCycle &cycle) {
		using Op = CPU::Z80::MachineCycle;
		const uint16_t address = cycle.address ? *cycle.address : 0;
		const int slot = address >> 14;
		const bool is_video = is_video_[slot];

		// Half-cycles added to this bus cycle. Video RAM and Nick's ports wait for Nick; other
		// memory pays Dave's wait states, on opcode fetches alone in mode 1 and on data accesses
		// too in mode 2.
		int wait = 0;
		switch(cycle.operation) {
		case Op::OpcodeFetchStart:
			wait = is_video ? video_wait(2) : (wait_mode_ ? wait_length_ : 0);
			break;
		case Op::MemoryReadStart:
		case Op::MemoryWriteStart:
			wait = (!is_video && wait_mode_ == 2) ? wait_length_ : 0;
			break;
		case Op::MemoryWrite:
			// Nick has yet to fetch for the time saved up, and those fetches must see the old
			// byte.
			if(is_video) nick_.flush();
			[[fallthrough]];
		case Op::MemoryRead:
			wait = is_video ? video_wait(1) : 0;
			break;
		case Op::PortRead:
		case Op::PortWrite:
			wait = (address & 0xf0) == 0x80 ? video_wait(1) : 0;
			break;
		default:
			break;
		}

		// Time moves before the access, wait included, so that memory and ports are used at the
		// moment the access lands and interrupts due by then are already latched.
		advance(int(cycle.length.as_integral()) + wait);

		switch(cycle.operation) {
		case Op::OpcodeFetch:
			// The cheap tests come first, so the set is searched only for fetches from slot 3
			// while the FILE ROM is there.
			if(host_fs_rom_paged_in_ && address >= 0xc000 && host_fs_traps_.contains(address)) {
				perform_trap(address);
				*cycle.value = 0x00;
				break;
			}
			[[fallthrough]];
		case Op::MemoryRead:
			*cycle.value = read_pointers_[slot] ? read_pointers_[slot][address] : 0xff;
			break;
		case Op::MemoryWrite:
			// ROM and empty pages have no write pointer, so writes to them vanish.
			if(write_pointers_[slot]) write_pointers_[slot][address] = *cycle.value;
			break;
		case Op::PortRead:
			*cycle.value = read_port(address);
			break;
		case Op::PortWrite:
			write_port(address, *cycle.value);
			break;
		// The value 0xff is RST 38h in interrupt mode 0 and the low byte of the vector's address
		// in mode 2.
		case Op::InterruptAcknowledge:
			*cycle.value = 0xff;
			break;
		default:
			break;
		}
		// The processor stretches its own time by this. It must equal the wait already given to
		// advance, or the processor and the other chips drift apart.
		return HalfCycles(wait);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { z80_.run_for(HalfCycles(cycles)); }

	// perform releases the queued sound work, register writes included. The disk controller is
	// caught up whichever outputs are asked for, which limits how far it can lag between port
	// accesses.
	void flush_output(int outputs) override {
		if(outputs & Output::Video) nick_.flush();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
		if constexpr(has_exdos) flush_exdos();
	}

	// MARK: - Video.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { nick_.peek().set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return nick_.peek().get_scan_status(); }
	// The CRT counts Nick's cycles, not the processor's.
	Outputs::Display::ScanStatus get_scaled_scan_status() override {
		Outputs::Display::ScanStatus status = get_scan_status();
		constexpr double nick_rate = double(ClockRate) * double(NickMultiplier) / double(NickCycle);
		status.field_duration /= nick_rate;
		status.field_duration_gradient /= nick_rate;
		status.retrace_duration /= nick_rate;
		return status;
	}
	void set_display_type(Outputs::Display::DisplayType type) override { nick_.peek().set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return nick_.peek().get_display_type(); }

	// MARK: - Audio, keyboard.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }
	KeyboardMapper *get_keyboard_mapper() override { return &keyboard_mapper_; }

	// The high byte of key is the row and the low byte the bit within it, and a pressed key reads
	// as 0. Key 0x0802 clears bit 1 of row 8, since uint8_t(~key) is 0xfd. Rows past the tenth are
	// ignored.
	void set_key_state(uint16_t key, bool is_pressed) override {
		const size_t row = key >> 8;
		if(row >= key_lines_.size()) return;
		if(is_pressed) {
			key_lines_[row] &= uint8_t(~key);
		} else {
			key_lines_[row] |= uint8_t(key);
		}
	}
	void clear_all_keys() override { key_lines_.fill(0xff); }

	// Once the reset is over there is no Space to hold, so the countdown is 0 and typing starts at
	// the next scan.
	void type_string(const std::u32string &text) override {
		add_typer(text);
		hold_space_ = z80_.is_reset_pending();
		key_scan_countdown_ = hold_space_ ? 1 : 0;
	}
	bool can_type(char32_t character) override { return has_sequence_for(character); }

	// MARK: - Media, activity, options, reset.

	bool insert_media(const Analyser::Static::Media &media) override {
		if constexpr(has_exdos) {
			if(!media.disks.empty()) {
				// Time up to now belongs to the old disk, so the controller runs it before the
				// change.
				flush_exdos();
				media.for_each_disk([&](size_t drive, const auto &disk) { exdos_.set_disk(disk, drive); });
			}
		}
		// One bundle is served, the first, and any others are ignored.
		if(!media.file_bundles.empty()) host_fs_.set_file_bundle(media.file_bundles.front());
		return true;
	}

	void eject_media(MediaSlot slot) override {
		if constexpr(has_exdos) {
			if(slot.kind == MediaSlot::Kind::Disk) {
				flush_exdos();
				exdos_.set_disk(nullptr, slot.index);
			}
		}
		if(slot.kind == MediaSlot::Kind::FileBundle) host_fs_.set_file_bundle(nullptr);
	}

	void set_activity_observer(Activity::Observer *observer) override {
		if constexpr(has_exdos) exdos_.set_activity_observer(observer);
	}

	void clocking_preference_did_change(ClockingHint::Source *, ClockingHint::Preference) override {
		if constexpr(has_exdos) {
			// Time saved under the old preference is run before the copy changes; under None,
			// advance stops saving it.
			flush_exdos();
			exdos_preference_ = exdos_.get_clocking_preference();
		}
	}

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		options->output = Configurable::to_display(get_display_type());
		return options;
	}
	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		set_display_type(Configurable::to_display_type(options->output));
	}

	// Only the paging and the processor are reset here: RAM, interrupt enables and latches, and
	// wait settings keep their values while EXOS starts again from page 0.
	void soft_reset() override {
		for(int slot = 0; slot < 4; ++slot)
			page(slot, 0);
		z80_.request_power_on_reset();
	}

	// MARK: - The host file system's view of memory.

	uint8_t hostfs_read(uint16_t address) override {
		// This uses the mapping in force now, while the user versions below go through the calling
		// program's pages.
		const uint8_t *const pointer = read_pointers_[address >> 14];
		return pointer ? pointer[address] : 0xff;
	}
	uint8_t hostfs_user_read(uint16_t address) override {
		const auto memory = page_memory(user_page(address));
		return memory.read ? memory.read[address & 0x3fff] : 0xff;
	}
	// The caller's page need not be showing in any slot at this moment. A write to ROM or to an
	// empty page is dropped.
	void hostfs_user_write(uint16_t address, uint8_t value) override {
		const auto memory = page_memory(user_page(address));
		if(memory.write) memory.write[address & 0x3fff] = value;
	}

	// MARK: - Inspection, for tests.

	CPU::Z80::ProcessorBase &processor() { return z80_; }
	const uint8_t *ram() const { return ram_.data(); }
	uint8_t *ram() { return ram_.data(); }
	uint8_t interrupt_latches() const { return interrupt_latches_; }
	uint8_t page_register(int slot) const { return pages_[size_t(slot & 3)]; }
	const std::unordered_set<uint16_t> &host_fs_traps() const { return host_fs_traps_; }
	bool typing() const { return bool(typer_); }

private:
	// MARK: - Memory.

	struct PageMemory {
		const uint8_t *read = nullptr;
		uint8_t *write = nullptr;
		bool is_video = false;
	};

	// ROM pages fill in read alone, leaving write null. With 128 KB, page 0xfd is RAM block 0xfd -
	// 0xf8 = 5, at offset 0x14000, and it counts as video RAM because it is not below 0xfc.
	PageMemory page_memory(uint8_t page) {
		if(page < 4) return {&exos_[size_t(page) * 0x4000]};
		if(page == 0x10) return {basic_.data()};
		if(page == 0x20) return {exdos_rom_.data()};
		if(page == 0x30 || page == 0x31) return {&epdos_rom_[size_t(page - 0x30) * 0x4000]};
		if(page == 0x40) return {host_fs_rom_.data()};
		if(page >= FirstRAMPage) {
			uint8_t *const base = &ram_[size_t(page - FirstRAMPage) * 0x4000];
			return {base, base, page >= 0xfc};
		}
		return {};
	}

	// EXOS keeps the four page numbers of the program calling a device at 0xbffc-0xbfff.
	uint8_t user_page(uint16_t address) {
		// Address 0x4123 lies in the caller's slot 1, so its page number is the byte at 0xbffd,
		// read through whatever slot 2 shows now; the offset within that page is 0x0123.
		const uint8_t *const slot2 = read_pointers_[2];
		return slot2 ? slot2[0xbffc + (address >> 14)] : 0xff;
	}

	// Changes of mapping all go through here, which keeps the register copy, both pointers and the
	// flags in step.
	void page(int slot, uint8_t page_number) {
		pages_[size_t(slot)] = page_number;
		const auto memory = page_memory(page_number);
		const ptrdiff_t offset = ptrdiff_t(slot) * 0x4000;
		// The slot's base is taken off the pointer so that a full address can index it: in slot 3,
		// address 0xc010 less 0xc000 gives byte 0x10 of the page.
		read_pointers_[size_t(slot)] = memory.read ? memory.read - offset : nullptr;
		write_pointers_[size_t(slot)] = memory.write ? memory.write - offset : nullptr;
		is_video_[size_t(slot)] = memory.is_video;
		if(slot == 3) host_fs_rom_paged_in_ = page_number == 0x40;
	}

	// Builds a request from the target's versions, throws if it is not met, then copies the images
	// into their areas. The areas start as 0xff, which is what shows where an image is short or
	// absent.
	void install_roms(const Analyser::Static::Enterprise::Target &target, const ROMMachine::ROMFetcher &rom_fetcher) {
		using Target = Analyser::Static::Enterprise::Target;
		using Name = ROM::Name;
		ROM::Request request;
		switch(target.exos_version) {
		case Target::EXOSVersion::v10:
			request = request && ROM::Request(Name::EnterpriseEXOS10);
			break;
		case Target::EXOSVersion::v20:
			request = request && ROM::Request(Name::EnterpriseEXOS20);
			break;
		case Target::EXOSVersion::v21:
			request = request && ROM::Request(Name::EnterpriseEXOS21);
			break;
		case Target::EXOSVersion::v23:
			request = request && ROM::Request(Name::EnterpriseEXOS23);
			break;
		default:
			request = request && (ROM::Request(Name::EnterpriseEXOS10) || ROM::Request(Name::EnterpriseEXOS20) ||
			                      ROM::Request(Name::EnterpriseEXOS21) || ROM::Request(Name::EnterpriseEXOS23));
			break;
		}
		const ROM::Request basic10_halves =
		    ROM::Request(Name::EnterpriseBASIC10Part1) && ROM::Request(Name::EnterpriseBASIC10Part2);
		switch(target.basic_version) {
		case Target::BASICVersion::v10:
			request = request && (ROM::Request(Name::EnterpriseBASIC10) || basic10_halves);
			break;
		case Target::BASICVersion::v11:
			request = request &&
			          (ROM::Request(Name::EnterpriseBASIC11) || ROM::Request(Name::EnterpriseBASIC11WithTrailingByte));
			break;
		case Target::BASICVersion::v21:
			request = request && ROM::Request(Name::EnterpriseBASIC21);
			break;
		case Target::BASICVersion::Any:
			request = request && (ROM::Request(Name::EnterpriseBASIC10) || basic10_halves ||
			                      ROM::Request(Name::EnterpriseBASIC11) || ROM::Request(Name::EnterpriseBASIC21));
			break;
		default:
			break;
		}
		if(target.dos == Target::DOS::EXDOS) request = request && ROM::Request(Name::EnterpriseEXDOS);

		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

		// The copy is cut to the image, the limit and the room left, so a long image loses its
		// tail instead of overrunning. False means the image was not supplied, which the loops
		// below take as the cue to try the next name.
		const auto install = [&](auto &area, size_t offset, size_t limit, Name name) {
			const auto found = roms.find(name);
			if(found == roms.end()) return false;
			const size_t length = std::min({found->second.size(), limit, area.size() - offset});
			std::copy_n(found->second.begin(), length, area.begin() + ptrdiff_t(offset));
			return true;
		};

		exos_.fill(0xff);
		for(const auto name :
		    {Name::EnterpriseEXOS10, Name::EnterpriseEXOS20, Name::EnterpriseEXOS21, Name::EnterpriseEXOS23}) {
			if(install(exos_, 0, exos_.size(), name)) break;
		}

		basic_.fill(0xff);
		bool have_basic = false;
		for(const auto name : {Name::EnterpriseBASIC10, Name::EnterpriseBASIC11,
		                       Name::EnterpriseBASIC11WithTrailingByte, Name::EnterpriseBASIC21}) {
			if((have_basic = install(basic_, 0, basic_.size(), name))) break;
		}
		// The halves are used only when no whole BASIC was found and both are there.
		if(!have_basic && roms.contains(Name::EnterpriseBASIC10Part1) && roms.contains(Name::EnterpriseBASIC10Part2)) {
			install(basic_, 0, 0x2000, Name::EnterpriseBASIC10Part1);
			install(basic_, 0x2000, 0x2000, Name::EnterpriseBASIC10Part2);
		}

		epdos_rom_.fill(0xff);
		install(epdos_rom_, 0, epdos_rom_.size(), Name::EnterpriseEPDOS);
		exdos_rom_.fill(0xff);
		install(exdos_rom_, 0, exdos_rom_.size(), Name::EnterpriseEXDOS);

		// The FILE device's ROM, only when there is a folder for it to serve. Each trap sequence
		// ED FE FE n becomes n 00 00 00: fetching the first byte calls the handler, and it and the three
		// zeroes execute as NOPs. The ROM is patched for slot 3, the only slot in which it traps.
		host_fs_rom_.fill(0xff);
		if(!target.media.file_bundles.empty()) {
			const auto image = HostFSHandler::rom();
			std::copy(image.begin(), image.end(), host_fs_rom_.begin());
			// The last offset tried is 0x3ffd, which keeps offset + 2 inside the 16 KB. The fourth
			// byte may fall outside, hence the checks below.
			for(size_t offset = 0; offset < 0x3ffe; ++offset) {
				if(host_fs_rom_[offset] != 0xed || host_fs_rom_[offset + 1] != 0xfe || host_fs_rom_[offset + 2] != 0xfe)
					continue;
				host_fs_traps_.insert(uint16_t(0xc000 + offset));
				host_fs_rom_[offset] = offset + 3 < host_fs_rom_.size() ? host_fs_rom_[offset + 3] : 0xff;
				for(size_t c = 1; c < 4 && offset + c < host_fs_rom_.size(); ++c)
					host_fs_rom_[offset + c] = 0x00;
				// With the loop's own step this passes over the four bytes just replaced.
				offset += 3;
			}
		}
	}

	// MARK: - Time.

	// The wait of an access that contends with Nick: the processor has the first three cycles of each of
	// Nick's 16-cycle columns. Worked out from where Nick would be now, without running it, and rounded up
	// so that the access lands inside the slot rather than just before it.
	int video_wait(int k) {
		const int64_t pending = nick_.time_since_update();
		const int64_t n = std::min<int64_t>((pending + k) / NickCycle, std::numeric_limits<int32_t>::max());
		const int64_t d = nick_.peek().get_time_until_z80_slot(Cycles(n)).as_integral();
		const int64_t until_slot = (n + d) * NickCycle - pending;
		// until_slot holds NickMultiplier units to the half-cycle. One Nick cycle, 11,360,000
		// units, is about 0.84 of a half-cycle and is charged as 1.
		return until_slot > 0 ? int((until_slot + NickMultiplier - 1) / NickMultiplier) : 0;
	}

	// Latches sit one bit above their enables: latch 0x20 shifts down to 0x10, and with enable
	// 0x10 set the processor's line is raised.
	void update_interrupts(HalfCycles offset) {
		z80_.set_irq_input(((interrupt_latches_ >> 1) & interrupt_enables_) != 0, offset);
	}

	VYBRM_HOT_INLINE void advance(int duration) {
		dave_delay_ += duration;

		if(nick_.advance(HalfCycles(duration))) {
			const bool line = nick_.peek().get_interrupt_line();
			// Only a rise of Nick's line sets the latch, so a program that clears the latch while
			// the line is still high is not interrupted again until the line has dropped and
			// risen.
			if(line && !previous_nick_interrupt_line_) {
				interrupt_latches_ |= Dave::Interrupt::Nick;
				update_interrupts(HalfCycles(nick_.last_sequence_point_overrun() * NickHalfCycle / NickMultiplier));
			}
			previous_nick_interrupt_line_ = line;
		}

		if(dave_timer_.advance(HalfCycles(duration))) {
			interrupt_latches_ |= dave_timer_.peek().get_new_interrupts();
			update_interrupts(HalfCycles(dave_timer_.last_sequence_point_overrun() * 8));
		}

		if constexpr(has_exdos) {
			// Under None no time is counted, under RealTime the controller runs on every bus
			// cycle, and otherwise time gathers until something calls flush_exdos.
			if(exdos_preference_ != ClockingHint::Preference::None) {
				exdos_pending_ += duration;
				if(exdos_preference_ == ClockingHint::Preference::RealTime) flush_exdos();
			}
		}
	}

	// The controller's 8 MHz clock is two-thirds of the processor's half-cycle rate.
	void flush_exdos() {
		if constexpr(has_exdos) {
			if(!exdos_pending_) return;
			// Working in thirds of a controller cycle keeps the remainder: 10 half-cycles make 20
			// thirds, 6 cycles with 2 left over, and the next 10 make 22, 7 cycles with 1 left
			// over.
			const int64_t thirds = exdos_pending_ * 2 + exdos_remainder_;
			// Cleared before run_for, because a change of clocking preference during it would call
			// back into this method, which must then find nothing to run.
			exdos_pending_ = 0;
			exdos_remainder_ = thirds % 3;
			if(thirds >= 3) exdos_.run_for(Cycles(thirds / 3));
		}
	}

	// Turns whole groups of 16 half-cycles into samples and keeps the rest: 100 half-cycles give 6
	// samples and leave 4.
	void update_audio() {
		const int64_t samples = dave_delay_ / 16;
		dave_delay_ %= 16;
		if(samples) speaker_.run_for(audio_queue_, Cycles(samples));
	}

	// MARK: - The FILE device.

	void perform_trap(uint16_t address) {
		using Register = CPU::Z80::Register;
		// A, BC and DE go to the handler and are written back afterwards. The function number is
		// the byte that the patched ROM holds at the trap address.
		auto a = uint8_t(z80_.get_register_value(Register::A));
		uint16_t bc = z80_.get_register_value(Register::BC);
		uint16_t de = z80_.get_register_value(Register::DE);
		host_fs_.perform(read_pointers_[3][address], a, bc, de);
		z80_.set_register_value(Register::A, a);
		z80_.set_register_value(Register::BC, bc);
		z80_.set_register_value(Register::DE, de);
	}

	// MARK: - Ports.

	uint8_t read_port(uint16_t address) {
		// The device is chosen by the low eight address bits; the high half, which the Z80 fills
		// from A or B, plays no part in that.
		const uint8_t port = uint8_t(address);
		if constexpr(has_exdos) {
			if(port >= 0x10 && port < 0x20) {
				// The registers must show what the controller has done by now, so it is run first.
				// Ports 0x10-0x17 are its four registers twice over, and 0x18-0x1f all give the
				// control register.
				flush_exdos();
				return port < 0x18 ? exdos_.read(address & 3) : exdos_.get_control_register();
			}
		}
		if((port & 0xf0) == 0x80) return nick_->get_last_read_value();
		if(port >= 0xb0 && port < 0xb4) return pages_[port - 0xb0];
		if(port == 0xb4) {
			// Nick and the timers run late, so both are brought up to now before their state is
			// read.
			nick_.flush();
			dave_timer_.flush();
			const uint8_t value = uint8_t(dave_timer_.peek().get_divider_state() |
			                              (nick_.peek().get_interrupt_line() ? 0x10 : 0x00) | interrupt_latches_);
			dave_timer_.refresh_sequence_point();
			nick_.refresh_sequence_point();
			return value;
		}
		if(port == 0xb5) return active_key_line_ < key_lines_.size() ? key_lines_[active_key_line_] : 0xff;
		return 0xff;
	}

	void write_port(uint16_t address, uint8_t value) {
		const uint8_t port = uint8_t(address);
		if constexpr(has_exdos) {
			if(port >= 0x10 && port < 0x20) {
				flush_exdos();
				if(port < 0x18) {
					exdos_.write(address & 3, value);
				} else {
					exdos_.set_control_register(value);
				}
				return;
			}
		}
		if((port & 0xf0) == 0x80) {
			nick_->write(address, value);
			return;
		}
		if((port & 0xf0) == 0xa0) {
			write_dave(address, value);
			return;
		}
		switch(port) {
		case 0xb0:
		case 0xb1:
		case 0xb2:
		case 0xb3:
			page(port - 0xb0, value);
			break;
		case 0xb4:
			// One write does two jobs: the even bits replace the enables, and a 1 in a latch's
			// place clears that latch. Writing 0x30 leaves only enable 0x10 set and clears latch
			// 0x20.
			interrupt_enables_ = value & 0x55;
			interrupt_latches_ &= uint8_t(~value);
			update_interrupts(HalfCycles(0));
			break;
		case 0xb5:
			if(active_key_line_ == 9 && !(value & 0x0f)) end_of_scan();
			active_key_line_ = value & 0x0f;
			break;
		case 0xbf:
			// Bit 3 turns the waits off and outranks bit 2. Writing 0x04 gives mode 1 with 2
			// half-cycles, and 0x02 gives mode 2 with 4.
			wait_mode_ = (value & 0x08) ? 0 : ((value & 0x04) ? 1 : 2);
			wait_length_ = (value & 0x02) ? 4 : 2;
			write_dave(address, value);
			break;
		default:
			break;
		}
	}

	void write_dave(uint16_t address, uint8_t value) {
		// Sound up to now is made before the register changes.
		update_audio();
		dave_audio_.write(address, value);
		dave_timer_->write(address, value);
	}

	// The resident software has started a new scan of the keyboard: the point at which Space is held or
	// released and typing moves on by a step.
	void end_of_scan() {
		if(hold_space_) {
			if(key_scan_countdown_) {
				set_key_state(KeySpace, true);
				--key_scan_countdown_;
			} else {
				set_key_state(KeySpace, false);
				key_scan_countdown_ = 60;
				hold_space_ = false;
			}
			return;
		}
		if(!typer_) return;
		if(key_scan_countdown_) {
			--key_scan_countdown_;
			return;
		}
		// When nothing is left to type, keys still down are released and the typer is dropped.
		if(!typer_->type_next_character()) {
			key_lines_.fill(0xff);
			typer_.reset();
		}
	}

	// MARK: - State.

	std::array<uint8_t, RAMSize> ram_{};
	std::array<uint8_t, 0x10000> exos_{};
	std::array<uint8_t, 0x4000> basic_{};
	std::array<uint8_t, 0x4000> exdos_rom_{};
	std::array<uint8_t, 0x8000> epdos_rom_{};
	std::array<uint8_t, 0x4000> host_fs_rom_{};

	// These point into the arrays above, less the slot's base, so a copied or moved machine would
	// still be reading the old one's memory.
	std::array<const uint8_t *, 4> read_pointers_{};
	std::array<uint8_t *, 4> write_pointers_{};
	std::array<uint8_t, 4> pages_{0x80, 0x80, 0x80, 0x80};
	int wait_mode_ = 2;
	std::array<bool, 4> is_video_{};

	Enterprise::KeyboardMapper keyboard_mapper_;
	uint8_t active_key_line_ = 0;
	std::array<uint8_t, 10> key_lines_{};
	bool hold_space_ = false;
	int key_scan_countdown_ = 30;

	uint8_t interrupt_enables_ = 0;
	uint8_t interrupt_latches_ = 0;

	CPU::Z80::Processor<ConcreteMachine, false> z80_;
	JustInTimeActor<Nick, HalfCycles, NickMultiplier, NickHalfCycle> nick_;
	bool previous_nick_interrupt_line_ = false;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	Dave::Audio dave_audio_;
	Outputs::Speaker::PullLowpass<Dave::Audio> speaker_;
	// Half-cycles not yet turned into samples.
	int64_t dave_delay_ = 0;
	int wait_length_ = 2;
	JustInTimeActor<Dave::TimedInterruptSource, HalfCycles, 1, 8> dave_timer_;

	EXDos exdos_;
	ClockingHint::Preference exdos_preference_ = ClockingHint::Preference::None;
	int64_t exdos_pending_ = 0;
	// Thirds of a controller cycle carried between flushes, from 0 to 2.
	int64_t exdos_remainder_ = 0;

	HostFSHandler host_fs_;
	std::unordered_set<uint16_t> host_fs_traps_;
	bool host_fs_rom_paged_in_ = false;
};

// These stop each user of the header from compiling its own copy; a new combination needs a line
// here and a matching explicit instantiation in one source file.
extern template class ConcreteMachine<Model::Enterprise64, false>;
extern template class ConcreteMachine<Model::Enterprise64, true>;
extern template class ConcreteMachine<Model::Enterprise128, false>;
extern template class ConcreteMachine<Model::Enterprise128, true>;
extern template class ConcreteMachine<Model::Enterprise256, false>;
extern template class ConcreteMachine<Model::Enterprise256, true>;

} // namespace Enterprise
