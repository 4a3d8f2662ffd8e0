#pragma once

// The Apple II, II+, IIe and enhanced IIe, each with or without a Mockingboard: eight builds of one board.
//
// A 6502 (a 65C02 on the enhanced IIe) at 1,020,484 Hz: the 14.318 MHz crystal divided by 14, except
// that every 65th cycle, the last of a video line, is stretched by two crystal periods so that a line
// lasts 912 of them, a whole number of colour cycles. The video shares the bus: in each cycle it
// fetches a byte of main memory, and that byte is what a read of anything that does not drive the bus
// finds there (the floating bus).
//
// Memory: 48 KB of RAM below $C000 and 16 KB more as the language card's banks behind the ROM at
// $D000..$FFFF; the IIe has as much again as auxiliary memory. Every access to plain memory goes through
// two tables of 256 page pointers, read and write, rebuilt region by region when a soft switch changes;
// the pages they leave empty ($C000..$CFFF, unless the IIe's internal ROM is showing there) are decoded
// here: the I/O page's soft switches, then the seven slots.
//
// Time: nothing runs per cycle but the processor, the bus decode, the paddle timers and the cards that
// ask for every cycle. The video, the speaker and the cards that are content to be run just in time are
// owed time, counted per cycle, and catch up when an access needs them (a video switch, a write to the
// displayed memory, a speaker click, an access to the card) or when the session flushes output.
//
// Sound: the speaker is a one-bit toggle flipped by any access to $C030; with a Mockingboard it is mixed
// with the card's two AY-3-8910s. All of it is filtered on the machine's own audio queue.

#include "machines/appleii/AppleII.hpp"
#include "machines/appleii/Card.hpp"
#include "machines/appleii/DiskIICard.hpp"
#include "machines/appleii/JoystickPair.hpp"
#include "machines/appleii/Keyboard.hpp"
#include "machines/appleii/MemorySwitches.hpp"
#include "machines/appleii/Mockingboard.hpp"
#include "machines/appleii/SCSICard.hpp"
#include "machines/appleii/Video.hpp"

#include "activity/Source.hpp"
#include "analyser/static/Media.hpp"
#include "analyser/static/appleii/Target.hpp"
#include "components/AY38910/AY38910.hpp"
#include "concurrency/AsyncTaskQueue.hpp"
#include "configurable/Configurable.hpp"
#include "machines/JoystickMachine.hpp"
#include "machines/MachineTypes.hpp"
#include "machines/MappedKeyboardMachine.hpp"
#include "outputs/speaker/CompoundSource.hpp"
#include "outputs/speaker/DAC.hpp"
#include "outputs/speaker/PullLowpass.hpp"
#include "outputs/speaker/StretchedAYPair.hpp"
#include "processors/6502/MOS6502/MOS6502.hpp"
#include "rom/ROMCatalogue.hpp"
#include "rom/ROMMachine.hpp"
#include "utility/ClockReceiver.hpp"
#include "utility/HotInline.hpp"
#include "utility/Log.hpp"
#include "utility/MemoryFill.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace Apple::II {

using Model = Analyser::Static::AppleII::Target::Model;

template <Model model, bool has_mockingboard>
class ConcreteMachine : public Apple::II::Machine,
                        public MachineTypes::TimedMachine,
                        public MachineTypes::ScanProducer,
                        public MachineTypes::AudioProducer,
                        public MachineTypes::MediaTarget,
                        public MachineTypes::MappedKeyboardMachine,
                        public MachineTypes::JoystickMachine,
                        public CPU::MOS6502Esque::BusHandler<uint16_t>,
                        public Configurable::Device,
                        public Activity::Source,
                        public Card::Delegate,
                        public Keyboard::ResetDelegate {
public:
	static constexpr bool IsIIe = model == Model::IIe || model == Model::EnhancedIIe;
	static constexpr auto Personality =
	    model == Model::EnhancedIIe ? CPU::MOS6502Esque::Type::MOS65C02 : CPU::MOS6502Esque::Type::MOS6502;

	// 14,318,180 Hz × 65 / 912: 65 cycles in a line of 912 crystal periods.
	static constexpr double ClockRate = 1020484.3201754387;
	// The crystal's half rate, in whose periods the speaker counts: 7 per cycle, 8 for the long one.
	static constexpr int TickRate = 7159090;
	static constexpr int CyclesPerLine = 65;

	// The slot table: entry n serves slot n + 1; entry 7 stays empty and stands for "no slot owns the
	// expansion area".
	static constexpr size_t NoCard = 7;
	static constexpr size_t DiskIISlot = 5;
	static constexpr size_t MockingboardSlot = 3;
	static constexpr size_t SCSISlot = 6;
	// The SCSI card counts time at the processor's nominal rate, its bus at twice that.
	static constexpr int SCSIClockRate = 1022727;

	ConcreteMachine(const Analyser::Static::AppleII::Target &target, const ROMMachine::ROMFetcher &rom_fetcher)
	    : m6502_(*this), video_bus_handler_{memory_.data(), memory_.data() + 65536}, video_(video_bus_handler_),
	      audio_toggle_(audio_queue_), ay_pair_(GI::AY38910::Personality::AY38910, audio_queue_),
	      mixer_(ay_pair_, audio_toggle_), speaker_(speaker_source(mixer_, audio_toggle_)), language_card_(*this),
	      auxiliary_switches_(*this), keyboard_(IsIIe, *this) {
		video_.establish_framing();

		set_clock_rate(ClockRate);
		if constexpr(has_mockingboard) {
			speaker_.set_input_rate(float(TickRate));
			// The card's AYs only ever pull their outputs one way: silence is zero and every tone sits above
			// it. The card's sound leaves through capacitors that take that offset away, their corner below
			// the lowest tone the AYs make (about 15 Hz).
			speaker_.set_output_coupling(10.0f);
		} else {
			speaker_.set_input_rate(float(TickRate) / 8.0f);
		}
		speaker_.set_high_frequency_cutoff(6000.0f);

		// Power-on RAM holds whatever its cells settled to.
		Memory::FillWithRandom(ram(), 65536);
		Memory::FillWithRandom(aux_ram(), 65536);

		// The character ROM first, then the system ROM; each model has its own.
		const ROM::Name character_name = model == Model::II || model == Model::IIplus ? ROM::Name::AppleIICharacter
		                                 : model == Model::IIe                        ? ROM::Name::AppleIIeCharacter
		                                                       : ROM::Name::AppleIIEnhancedECharacter;
		const ROM::Name system_name = model == Model::II       ? ROM::Name::AppleIIOriginal
		                              : model == Model::IIplus ? ROM::Name::AppleIIPlus
		                              : model == Model::IIe    ? ROM::Name::AppleIIe
		                                                       : ROM::Name::AppleIIEnhancedE;
		using DiskController = Analyser::Static::AppleII::Target::DiskController;
		ROM::Request request = ROM::Request(character_name) && ROM::Request(system_name);
		const bool has_disk_ii = target.disk_controller != DiskController::None;
		const bool is_16_sector = target.disk_controller == DiskController::SixteenSector;
		if(has_disk_ii) request = request && DiskIICard::rom_request(is_16_sector);
		const bool has_scsi = target.scsi_controller == Analyser::Static::AppleII::Target::SCSIController::AppleSCSI;
		if(has_scsi) request = request && SCSICard::rom_request();
		auto roms = rom_fetcher(request);
		if(!request.validate(roms)) throw ROMMachine::Error::MissingROMs;

		// Cards, each only when fitted.
		if(has_disk_ii) install_card(DiskIISlot, std::make_unique<DiskIICard>(roms, is_16_sector));
		if(has_scsi) install_card(SCSISlot, std::make_unique<SCSICard>(roms, SCSIClockRate));
		// Only the build with the Mockingboard's stereo mix carries the card; the factory picks it by the same flag.
		if constexpr(has_mockingboard) {
			if(target.has_mockingboard) {
				install_card(MockingboardSlot, std::make_unique<Mockingboard>(ay_pair_.chip(0), ay_pair_.chip(1)));
			}
		}

		// The IIe's image holds the internal I/O firmware too: its last 0x3F00 bytes are $C100..$FFFF.
		rom_ = std::move(roms.find(system_name)->second);
		if constexpr(IsIIe) {
			if(rom_.size() > RomSize) rom_.erase(rom_.begin(), rom_.end() - std::ptrdiff_t(RomSize));
		}
		rom_.resize(RomSize, 0xff);

		// Some dumps of the character ROM hold each row mirrored, with the leftmost dot in bit 0; the
		// video wants it in bit 6. Rows 1 and 2 of the glyph for '$' tell which way round a ROM is.
		auto &characters = video_.character_rom();
		characters = roms.find(character_name)->second;
		if(characters.size() > 0x122 && (characters[0x121] == 0x3c || characters[0x122] == 0x3c)) {
			for(auto &byte : characters) {
				byte = uint8_t(reverse_bits(byte) >> 1);
			}
		}
		characters.resize(std::max<size_t>(characters.size(), 2048), 0);

		set_all_paging();
		for(size_t page = 0xc0; page < 0xd0; ++page) {
			read_pages_[page] = nullptr;
			write_pages_[page] = nullptr;
		}

		insert_media(target.media);
	}

	~ConcreteMachine() override { audio_queue_.lock_flush(); }

	// MARK: - The bus.

	VYBRM_HOT_INLINE Cycles perform_bus_cycle(CPU::MOS6502Esque::BusOperation operation, uint16_t address,
	                                          uint8_t *value) {
		const bool is_read = operation < CPU::MOS6502Esque::Ready;

		// Time owed to the video, the speaker, the cards and the paddles is all counted here, as the one
		// count of cycles run; each takes what it is owed, long cycles included, when it is brought up to date.
		++cycle_count_;

		if(const uint8_t *const page = read_pages_[address >> 8]; page) [[likely]] {
			if(is_read) {
				*value = page[address & 0xff];
			} else {
				// The video shows $0400..$5FFF of either bank; it draws what was there before this write.
				if(address >= 0x0200 && address < 0x6000) update_video();
				if(uint8_t *const target = write_pages_[address >> 8]) target[address & 0xff] = *value;
			}
			// The IIe's internal $C3 page and $CFFF work the INTC8ROM latch even while mapped.
			if constexpr(IsIIe) {
				if((address >> 12) == 0xc) [[unlikely]] {
					auxiliary_switches_.access(address, is_read);
				}
			}
		} else {
			perform_io(is_read, address, value);
		}

		// Every-cycle cards that are not quiet, and a change of the card lists, are seen to at the end
		// of the cycle; a single comparison says whether either is due.
		if(cycle_count_ > end_of_cycle_work_after_) [[unlikely]] {
			end_of_cycle(is_read, address, value);
		}
		return Cycles(1);
	}

	// MARK: - TimedMachine.

	void run_for_cycles(Cycles cycles) override { m6502_.run_for(cycles); }

	void flush_output(int outputs) override {
		update_just_in_time_cards();
		catch_up_every_cycle_cards();
		if(outputs & Output::Video) update_video();
		if(outputs & Output::Audio) {
			update_audio();
			audio_queue_.perform();
		}
	}

	// MARK: - ScanProducer.

	void set_scan_target(Outputs::Display::ScanTarget *target) override { video_.set_scan_target(target); }
	Outputs::Display::ScanStatus get_scan_status() override { return video_.get_scan_status(); }
	void set_display_type(Outputs::Display::DisplayType type) override { video_.set_display_type(type); }
	Outputs::Display::DisplayType get_display_type() const override { return video_.get_display_type(); }

	// MARK: - AudioProducer.

	Outputs::Speaker::Speaker *get_speaker() override { return &speaker_; }

	// MARK: - MediaTarget. Disks go to the Disk II card in slot 6, each into the drive its bay is for;
	// the first hard disk to the SCSI card in slot 7.

	bool insert_media(const Analyser::Static::Media &media) override {
		// The cards catch up first, so that what they did before the change is done to the old medium.
		update_just_in_time_cards();
		if(auto *const disk_ii = disk_ii_card()) {
			media.for_each_disk([disk_ii](size_t drive, const std::shared_ptr<Storage::Disk::Disk> &disk) {
				if(drive < 2) disk_ii->set_disk(disk, int(drive));
			});
		}
		if(auto *const scsi = scsi_card(); scsi && !media.mass_storage_devices.empty()) {
			scsi->set_storage(media.mass_storage_devices.front());
		}
		return true;
	}
	void eject_media(MediaSlot slot) override {
		update_just_in_time_cards();
		if(slot.kind == MediaSlot::Kind::Disk && slot.index < 2) {
			if(auto *const disk_ii = disk_ii_card()) disk_ii->set_disk(nullptr, int(slot.index));
		}
		if(slot.kind == MediaSlot::Kind::MassStorage && slot.index == 0) {
			if(auto *const scsi = scsi_card()) scsi->set_storage(nullptr);
		}
	}

	// MARK: - Keyboard.

	Inputs::Keyboard &get_keyboard() override { return keyboard_; }
	bool key_query() override { return IsIIe; }
	void type_string(const std::u32string &text) override { keyboard_.type_string(text); }
	bool can_type(char32_t c) override { return c >= 32 && c <= 126; }
	std::vector<Inputs::Keyboard::Key> host_keys_for(char32_t character) override {
		return keyboard_.host_keys_for(character);
	}

	void keyboard_did_change_reset(bool is_pressed) override {
		m6502_.set_reset_input(is_pressed);
		if(!is_pressed) auxiliary_switches_.reset();
	}

	// MARK: - Joysticks.

	const std::vector<std::unique_ptr<Inputs::Joystick>> &get_joysticks() override {
		return joysticks_.get_joysticks();
	}

	// MARK: - Options.

	std::unique_ptr<Reflection::Struct> get_options() override {
		auto options = std::make_unique<Options>();
		const int display = int(get_display_type());
		options->output = (display >= 1 && display <= 3) ? Configurable::Display(display) : Configurable::Display::RGB;
		options->use_square_pixels = video_.get_use_square_pixels();
		return options;
	}
	void set_options(const std::unique_ptr<Reflection::Struct> &str) override {
		const auto *const options = dynamic_cast<const Options *>(str.get());
		if(!options) return;
		const int display = int(options->output);
		set_display_type((display >= 1 && display <= 3) ? Outputs::Display::DisplayType(display)
		                                                : Outputs::Display::DisplayType::RGB);
		video_.set_use_square_pixels(options->use_square_pixels);
	}

	// MARK: - Activity: the machine has no lights of its own; its cards have their drives.

	void set_activity_observer(Activity::Observer *observer) override {
		for(size_t entry = 0; entry < NoCard; ++entry) {
			if(cards_[entry]) cards_[entry]->set_activity_observer(observer);
		}
	}

	// MARK: - Cards.

	// Puts `card` in the slot whose table entry is `entry` (slot number − 1), in place of any there.
	void install_card(size_t entry, std::unique_ptr<Card> card) {
		if(entry >= NoCard) return;
		if(Card *const old = cards_[entry].get()) {
			std::erase(every_cycle_cards_, old);
			std::erase(just_in_time_cards_, old);
		}
		cards_[entry] = std::move(card);
		if(Card *const installed = cards_[entry].get()) {
			installed->set_delegate(this);
			card_did_change_select_constraints(installed);
		}
	}

	void card_did_change_select_constraints(Card *card) override {
		const bool every_cycle = card->select_constraints() == Card::None;
		const auto &list = every_cycle ? every_cycle_cards_ : just_in_time_cards_;
		if(std::find(list.begin(), list.end(), card) != list.end()) return;
		card_lists_are_dirty_ = true;
		if(!every_cycle) card_became_just_in_time_ = true;
		end_of_cycle_work_after_ = std::numeric_limits<int64_t>::min();
	}

	void card_did_change_interrupt_flags(Card *) override {
		bool nmi = false, irq = false;
		for(const auto &card : cards_) {
			if(!card) continue;
			nmi |= card->nmi();
			irq |= card->irq();
		}
		m6502_.set_nmi_input(nmi);
		m6502_.set_irq_input(irq);
	}

	// MARK: - Paging; the memory switches call these when a region's mapping changes.

	void set_main_paging() {
		const auto &state = auxiliary_switches_.main_state();
		for(size_t page = 0x02; page < 0xc0; ++page) {
			const auto &banks = (page >= 0x04 && page < 0x08)   ? state.text
			                    : (page >= 0x20 && page < 0x40) ? state.high_resolution
			                                                    : state.base;
			read_pages_[page] = bank(banks.read) + page * 256;
			write_pages_[page] = bank(banks.write) + page * 256;
		}
	}

	void set_zero_page_paging() {
		uint8_t *const zero_bank = bank(auxiliary_switches_.switches().alternative_zero_page);
		for(size_t page = 0x00; page < 0x02; ++page) {
			read_pages_[page] = write_pages_[page] = zero_bank + page * 256;
		}
		set_language_card_paging();
	}

	void set_language_card_paging() {
		const auto &card = language_card_.state();
		uint8_t *const card_bank = bank(auxiliary_switches_.switches().alternative_zero_page);
		for(size_t page = 0xd0; page < 0x100; ++page) {
			// Bank 1 of $D000..$DFFF lives at $C000..$CFFF of its 64 KB, which the processor never sees.
			const size_t ram_page = (page < 0xe0 && !card.bank2) ? page - 0x10 : page;
			uint8_t *const ram_source = card_bank + ram_page * 256;
			read_pages_[page] = card.read ? ram_source : &rom_[rom_offset(page)];
			write_pages_[page] = card.write_inhibit ? nullptr : ram_source;
		}
	}

	void set_card_paging() {
		if constexpr(IsIIe) {
			const auto &state = auxiliary_switches_.card_state();
			for(size_t page = 0xc1; page < 0xd0; ++page) {
				const bool internal = page < 0xc3    ? state.region_C1_C2
				                      : page == 0xc3 ? state.region_C3
				                      : page < 0xc8  ? state.region_C4_C7
				                                     : state.region_C8_CF;
				read_pages_[page] = internal ? &rom_[rom_offset(page)] : nullptr;
				write_pages_[page] = nullptr;
			}
		}
	}

	// MARK: - Inspection, for tests.

	uint8_t *ram() { return memory_.data(); }
	uint8_t *aux_ram() { return memory_.data() + 65536; }
	const std::vector<uint8_t> &rom() const { return rom_; }
	auto &processor() { return m6502_; }
	auto &video() { return video_; }
	const auto &language_card() const { return language_card_; }
	const auto &auxiliary_switches() const { return auxiliary_switches_; }
	Keyboard &keyboard() { return keyboard_; }
	JoystickPair &joysticks() { return joysticks_; }
	const Audio::Toggle &speaker_toggle() const { return audio_toggle_; }
	size_t active_card() const { return active_card_; }
	Mockingboard *mockingboard() { return dynamic_cast<Mockingboard *>(cards_[MockingboardSlot].get()); }
	SCSICard *scsi_card() { return dynamic_cast<SCSICard *>(cards_[SCSISlot].get()); }
	DiskIICard *disk_ii_card() { return dynamic_cast<DiskIICard *>(cards_[DiskIISlot].get()); }
	const std::vector<Card *> &every_cycle_cards() const { return every_cycle_cards_; }
	const std::vector<Card *> &just_in_time_cards() const { return just_in_time_cards_; }
	bool card_lists_are_dirty() const { return card_lists_are_dirty_; }
	const uint8_t *read_page(size_t page) const { return read_pages_[page]; }
	const uint8_t *write_page(size_t page) const { return write_pages_[page]; }
	int64_t cycles_since_video_update() const { return cycle_count_ - video_cycle_; }

	// Reads what the processor would, without side effects on switches, cards or time.
	uint8_t peek(uint16_t address) const {
		const uint8_t *const page = read_pages_[address >> 8];
		return page ? page[address & 0xff] : 0xff;
	}

private:
	// MARK: - The I/O page and the slots.

	// Out of line, so that the plain memory access, nearly every cycle, keeps its few registers.
	[[gnu::noinline]] void perform_io(bool is_read, uint16_t address, uint8_t *value) {
		// Whatever nothing else drives: the byte the video is fetching now.
		if(is_read && address != 0xc000) {
			if(video_.has_pending_changes()) update_video();
			*value = video_.get_floating_value(cycles_since_video_update());
		}

		if(address < 0xc080) {
			soft_switch(is_read, address, value);
		} else if(address < 0xc090) {
			language_card_.access(address, is_read);
		} else {
			// The IIe's switches see every write; one to $C3xx may map the internal ROM under this very
			// access, and then no slot sees it.
			if constexpr(IsIIe) {
				if(!is_read) auxiliary_switches_.access(address, false);
			}
			if(!read_pages_[address >> 8]) slot_access(is_read, address, value);
		}
	}

	void soft_switch(bool is_read, uint16_t address, uint8_t *value) {
		const bool a0 = address & 1;
		// The paddles' timers are brought up to this cycle before anything of the game port is touched;
		// they are charged for the cycles before it, as the charge grows at the end of each cycle.
		if((address >> 4) == 0xc06 || (address >> 4) == 0xc07) {
			joysticks_.update_charge(cycle_count_ - 1 - joysticks_cycle_);
			joysticks_cycle_ = cycle_count_ - 1;
		}
		const auto keyboard_low = [this] { return uint8_t(keyboard_.keyboard_data() & 0x7f); };
		const auto flag = [&](bool bit) { *value = uint8_t((bit ? 0x80 : 0x00) | keyboard_low()); };
		const auto floating_flag = [&](bool bit) { *value = uint8_t((*value & 0x7f) | (bit ? 0x80 : 0x00)); };

		if(address < 0xc010) {
			if(is_read) {
				*value = address == 0xc000 ? keyboard_.keyboard_data() : uint8_t((*value & 0x80) | keyboard_low());
				return;
			}
			if constexpr(IsIIe) {
				auxiliary_switches_.access(address, false);
				if(address <= 0xc001) {
					update_video();
					video_.set_80_store(a0);
				} else if(address >= 0xc00c && address <= 0xc00d) {
					update_video();
					video_.set_80_columns(a0);
				} else if(address >= 0xc00e) {
					update_video();
					video_.set_alternative_character_set(a0);
				}
			}
			return;
		}

		if(address == 0xc010) {
			keyboard_.clear_strobe();
			if constexpr(IsIIe) {
				if(is_read) flag(keyboard_.key_is_down());
			}
			return;
		}

		if(address < 0xc020) {
			if(!is_read) return;
			if constexpr(!IsIIe) {
				*value = keyboard_.keyboard_data();
			} else {
				const auto &video = video_.external();
				const auto &memory = auxiliary_switches_.switches();
				switch(address) {
				case 0xc011:
					flag(language_card_.state().bank2);
					break;
				case 0xc012:
					flag(language_card_.state().read);
					break;
				case 0xc013:
					flag(memory.read_auxiliary_memory);
					break;
				case 0xc014:
					flag(memory.write_auxiliary_memory);
					break;
				case 0xc015:
					flag(memory.internal_CX_rom);
					break;
				case 0xc016:
					flag(memory.alternative_zero_page);
					break;
				case 0xc017:
					flag(memory.slot_C3_rom);
					break;
				case 0xc018:
					flag(video.store_80);
					break;
				case 0xc019:
					flag(video_.get_is_outside_vertical_blank(cycles_since_video_update()));
					break;
				case 0xc01a:
					flag(video.text);
					break;
				case 0xc01b:
					flag(video.mixed);
					break;
				case 0xc01c:
					flag(video.page_2);
					break;
				case 0xc01d:
					flag(video.high_resolution);
					break;
				case 0xc01e:
					flag(video.alternative_character_set);
					break;
				default:
					flag(video.columns_80);
					break;
				}
			}
			return;
		}

		switch(address >> 4) {
		case 0xc03:
			update_audio();
			audio_toggle_.set_output(audio_toggle_.get_output() ? 0 : 1);
			return;
		case 0xc05:
			switch(address) {
			case 0xc050:
			case 0xc051:
				update_video();
				video_.set_text(a0);
				break;
			case 0xc052:
			case 0xc053:
				update_video();
				video_.set_mixed(a0);
				break;
			case 0xc054:
			case 0xc055:
				update_video();
				video_.set_page_2(a0);
				auxiliary_switches_.access(address, is_read);
				break;
			case 0xc056:
			case 0xc057:
				update_video();
				video_.set_high_resolution(a0);
				auxiliary_switches_.access(address, is_read);
				break;
			case 0xc05e:
			case 0xc05f:
				if constexpr(IsIIe) {
					update_video();
					video_.set_annunciator_3(!a0);
				}
				break;
			default:
				break;
			}
			return;
		case 0xc06:
			if(!is_read) return;
			switch(address) {
			case 0xc061:
				floating_flag(joysticks_.button(0) || (IsIIe && keyboard_.open_apple_is_pressed()));
				break;
			case 0xc062:
				floating_flag(joysticks_.button(1) || (IsIIe && keyboard_.closed_apple_is_pressed()));
				break;
			case 0xc063:
				floating_flag(joysticks_.button(2));
				break;
			case 0xc064:
			case 0xc065:
			case 0xc066:
			case 0xc067:
				floating_flag(joysticks_.analogue_channel_is_timing(address - 0xc064));
				break;
			default:
				break;
			}
			return;
		case 0xc07:
			if(address == 0xc070) {
				joysticks_.access_c070();
			} else if(address == 0xc07f && is_read) {
				if constexpr(IsIIe) floating_flag(video_.external().annunciator_3);
			}
			return;
		default:
			return;
		}
	}

	// $C090..$CFFF with no memory mapped there: the slots' device addresses, pages and expansion area.
	void slot_access(bool is_read, uint16_t address, uint8_t *value) {
		size_t entry;
		Card::Select select;
		if(address < 0xc100) {
			entry = size_t(address - 0xc090) >> 4;
			select = Card::Device;
		} else if(address < 0xc800) {
			entry = size_t(address - 0xc100) >> 8;
			select = Card::IO;
			active_card_ = entry;
		} else {
			// $CFFF still reaches the owner, then frees the area.
			entry = active_card_;
			select = Card::C8Region;
			if(address == 0xcfff) active_card_ = NoCard;
		}

		Card *const card = cards_[entry].get();
		if(!card) return;
		if(card->select_constraints() != Card::None) {
			update_just_in_time_cards();
			card->perform_bus_operation(select, is_read, address, value);
		} else {
			// An every-cycle card hears of its own access in this cycle's turn, however quiet it was.
			run_every_cycle_cards(select, card, is_read, address, value);
		}
	}

	// The end of a cycle in which an every-cycle card is due or the card lists have changed.
	[[gnu::noinline]] void end_of_cycle(bool is_read, uint16_t address, uint8_t *value) {
		if(every_cycle_cycle_ != cycle_count_ && cycle_count_ > every_cycle_quiet_until_ &&
		   !every_cycle_cards_.empty()) {
			run_every_cycle_cards(Card::None, nullptr, is_read, address, value);
		}
		if(card_lists_are_dirty_) rebuild_card_lists();
		end_of_cycle_work_after_ =
		    every_cycle_cards_.empty() ? std::numeric_limits<int64_t>::max() : every_cycle_quiet_until_;
	}

	// Long cycles are those that end a line: the 65th, 130th, ... since the machine began.
	static int stretches_between(int64_t from, int64_t to) { return int(to / CyclesPerLine - from / CyclesPerLine); }

	// Runs the every-cycle cards for this cycle, after whatever quiet cycles they are owed, and tells them
	// of its access; `addressed` hears it with `select`, the others with None.
	void run_every_cycle_cards(Card::Select select, Card *addressed, bool is_read, uint16_t address, uint8_t *value) {
		const int64_t owed = cycle_count_ - 1 - every_cycle_cycle_;
		const int owed_stretches = owed ? stretches_between(every_cycle_cycle_, cycle_count_ - 1) : 0;
		const int stretch = cycle_count_ % CyclesPerLine == 0 ? 1 : 0;
		int64_t quiet = std::numeric_limits<int32_t>::max();
		for(Card *const card : every_cycle_cards_) {
			if(owed) card->run_for(Cycles(owed), owed_stretches);
			card->run_for(Cycles(1), stretch);
			card->perform_bus_operation(card == addressed ? select : Card::None, is_read, address, value);
			quiet = std::min(quiet, card->quiet_cycles());
		}
		every_cycle_cycle_ = cycle_count_;
		every_cycle_quiet_until_ = cycle_count_ + quiet;
		if(!card_lists_are_dirty_) end_of_cycle_work_after_ = every_cycle_quiet_until_;
	}

	// Hands the every-cycle cards the quiet cycles they are owed up to the end of the last cycle run.
	void catch_up_every_cycle_cards() {
		const int64_t owed = cycle_count_ - every_cycle_cycle_;
		if(!owed) return;
		if(!every_cycle_cards_.empty()) {
			const int stretches = stretches_between(every_cycle_cycle_, cycle_count_);
			for(Card *const card : every_cycle_cards_) {
				card->run_for(Cycles(owed), stretches);
			}
		}
		every_cycle_cycle_ = cycle_count_;
	}

	void rebuild_card_lists() {
		card_lists_are_dirty_ = false;
		if(card_became_just_in_time_) {
			card_became_just_in_time_ = false;
			update_just_in_time_cards();
		}
		// The every-cycle cards have had every cycle up to this one; a card joining them starts from here.
		catch_up_every_cycle_cards();
		every_cycle_cards_.clear();
		just_in_time_cards_.clear();
		for(const auto &card : cards_) {
			if(!card) continue;
			(card->select_constraints() == Card::None ? every_cycle_cards_ : just_in_time_cards_).push_back(card.get());
		}
		// A card that has just joined has not said how quiet it will be: it is run from the next cycle.
		every_cycle_quiet_until_ = cycle_count_;
	}

	// MARK: - Bringing things up to date.

	void update_video() {
		const int64_t owed = cycle_count_ - video_cycle_;
		video_cycle_ = cycle_count_;
		video_.queue().run_for(Cycles(owed));
	}

	void update_just_in_time_cards() {
		const int64_t owed = cycle_count_ - card_cycle_;
		if(owed > 0) {
			const int stretches = stretches_between(card_cycle_, cycle_count_);
			for(Card *const card : just_in_time_cards_) {
				card->run_for(Cycles(owed), stretches);
			}
		}
		card_cycle_ = cycle_count_;
	}

	void update_audio() {
		// The speaker counts crystal half-periods: 7 a cycle and one more for each long cycle.
		const int64_t ticks =
		    audio_ticks_carried_ + 7 * (cycle_count_ - audio_cycle_) + stretches_between(audio_cycle_, cycle_count_);
		audio_cycle_ = cycle_count_;
		if constexpr(has_mockingboard) {
			audio_ticks_carried_ = 0;
			if(ticks) speaker_.run_for(audio_queue_, Cycles(ticks));
		} else {
			// Without the card the speaker takes one sample per eight crystal half-periods.
			audio_ticks_carried_ = ticks & 7;
			if(ticks >> 3) speaker_.run_for(audio_queue_, Cycles(ticks >> 3));
		}
	}

	// MARK: - Paging helpers.

	static constexpr size_t RomSize = IsIIe ? 0x3f00 : 0x3000;
	// Where page `page` lies in the ROM: the II's starts at $D000, the IIe's at $C100.
	static constexpr size_t rom_offset(size_t page) { return (page - (IsIIe ? 0xc1 : 0xd0)) * 256; }
	uint8_t *bank(bool auxiliary) { return memory_.data() + (auxiliary ? 65536 : 0); }

	void set_all_paging() {
		set_main_paging();
		set_zero_page_paging();
	}

	static uint8_t reverse_bits(uint8_t byte) {
		uint8_t result = 0;
		for(int bit = 0; bit < 8; ++bit) {
			result = uint8_t((result << 1) | ((byte >> bit) & 1));
		}
		return result;
	}

	using Processor = CPU::MOS6502::Processor<Personality, ConcreteMachine, false>;
	using AY = GI::AY38910::AY38910<false>;
	using AYPair = Outputs::Speaker::StretchedAYPair<AY>;
	using Mixer = Outputs::Speaker::CompoundSource<AYPair, Audio::Toggle>;
	using Speaker = std::conditional_t<has_mockingboard, Outputs::Speaker::PullLowpass<Mixer>,
	                                   Outputs::Speaker::PullLowpass<Audio::Toggle>>;
	static auto &speaker_source(Mixer &mixer, Audio::Toggle &toggle) {
		if constexpr(has_mockingboard) {
			return mixer;
		} else {
			return toggle;
		}
	}

	// The record the video reads memory through.
	struct VideoBusHandler {
		const uint8_t *ram;
		const uint8_t *aux_ram;
	};

	Processor m6502_;

	// Main RAM, then auxiliary RAM: the paging picks the auxiliary bank by adding 64 KB. It comes
	// before the video so that the video's first runs, while the CRT finds its framing, read memory
	// that is there.
	std::array<uint8_t, 131072> memory_{};

	// Cycles run since the machine began, and how far each lazily run part has been brought.
	int64_t cycle_count_ = 0;
	int64_t video_cycle_ = 0;
	int64_t audio_cycle_ = 0;
	int64_t audio_ticks_carried_ = 0;
	int64_t card_cycle_ = 0;
	int64_t every_cycle_cycle_ = 0;
	int64_t every_cycle_quiet_until_ = 0;
	int64_t joysticks_cycle_ = 0;
	// The cycle after which end_of_cycle must run: the last quiet one of the every-cycle cards, or at once
	// when the card lists have changed.
	int64_t end_of_cycle_work_after_ = std::numeric_limits<int64_t>::min();

	VideoBusHandler video_bus_handler_;
	Video::Video<VideoBusHandler, IsIIe> video_;

	std::vector<uint8_t> rom_;

	Concurrency::AsyncTaskQueue<false, true, void> audio_queue_;
	Audio::Toggle audio_toggle_;
	AYPair ay_pair_;
	Mixer mixer_;
	Speaker speaker_;

	size_t active_card_ = NoCard;
	std::array<std::unique_ptr<Card>, 8> cards_;
	std::vector<Card *> every_cycle_cards_;
	std::vector<Card *> just_in_time_cards_;
	bool card_lists_are_dirty_ = true;
	bool card_became_just_in_time_ = false;

	std::array<uint8_t *, 256> read_pages_{};
	std::array<uint8_t *, 256> write_pages_{};
	LanguageCardSwitches<ConcreteMachine> language_card_;
	AuxiliaryMemorySwitches<ConcreteMachine> auxiliary_switches_;

	Keyboard keyboard_;
	JoystickPair joysticks_;
};

} // namespace Apple::II
