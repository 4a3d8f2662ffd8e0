#pragma once

// The Apple II's video soft switches, as the processor sees them and as the video does.
//
// A switch the processor throws reads back at once, but the video generator acts on it `delay`
// cycles later: two on every model, the IIgs's Mega II included. So each switch is kept twice: the
// `external` copy, which status reads return, and the `internal` copy, which the video draws with and
// which a TimedActionQueue changes when the delay has run. PAGE2 and 80STORE are the exceptions:
// they choose which memory the video fetches and reach it at once.
//
// The switches also hold what turns a character code into dots: the character ROM (8 bytes a glyph,
// bit 6 the leftmost dot) and, per quarter of the codes, an AND mask that picks the glyph and an XOR
// mask that inverts or flashes it. And the high-resolution mask that annunciator 3 sets, which stops
// bit 7 of a high-resolution byte from delaying its dots.
//
// The video itself advances `flash_counter` at each line end (advance_flash), and the machine's bus
// brings the queue up to date before it calls any setter here.

#include "machines/appleii/TimedActionQueue.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace Apple::II {

template <typename TimeUnit> class VideoSwitches {
public:
	struct SwitchState {
		bool alternative_character_set = false;
		bool columns_80 = false;
		bool store_80 = false;
		bool page_2 = false;
		bool text = true;
		bool mixed = false;
		bool high_resolution = false;
		bool annunciator_3 = false;
	};

	// The glyph selection and inversion of one quarter of the character codes.
	struct CharacterZone {
		uint8_t address_mask;
		uint8_t xor_mask;
	};

	// The switches whose change reaches the video late.
	enum class Switch : uint8_t { Text, Mixed, HighResolution, Columns80, AlternativeCharacterSet, Annunciator3 };

	// A queued change: which switch, to what. A plain record, so queueing one allocates nothing.
	struct Change {
		VideoSwitches *switches;
		Switch which;
		bool value;
		void operator()() const { switches->apply(which, value); }
	};
	using Queue = TimedActionQueue<TimeUnit, Change>;

	// Lines per flash period; codes $40..$7F flash by inverting for half of it.
	static constexpr int FlashPeriod = 8406;

	// `target` is what the queue runs: the video's advance step.
	VideoSwitches(bool is_iie, TimeUnit delay, typename Queue::Target target)
	    : delay_(delay), queue_(std::move(target)) {
		// The II and II+ show codes $40..$FF as 64 glyphs, $40..$7F flashing and the rest as stored;
		// the IIe's codes $80..$FF reach all 256 glyphs, inverted on the way out of its ROM.
		character_zones_[0] = {0x3f, 0xff};
		character_zones_[1] = {0x3f, uint8_t(is_iie ? 0xff : 0x00)};
		character_zones_[2] = {uint8_t(is_iie ? 0xff : 0x3f), uint8_t(is_iie ? 0xff : 0x00)};
		character_zones_[3] = {uint8_t(is_iie ? 0xff : 0x3f), uint8_t(is_iie ? 0xff : 0x00)};
	}

	// Holds its own address in queued changes: never copied or moved.
	VideoSwitches(const VideoSwitches &) = delete;
	VideoSwitches &operator=(const VideoSwitches &) = delete;

	// MARK: - Setters; the queue must be up to date (run_for) before each call.

	void set_text(bool active) { set(Switch::Text, active); }
	void set_mixed(bool active) { set(Switch::Mixed, active); }
	void set_high_resolution(bool active) { set(Switch::HighResolution, active); }
	void set_80_columns(bool active) { set(Switch::Columns80, active); }
	void set_alternative_character_set(bool active) { set(Switch::AlternativeCharacterSet, active); }
	void set_annunciator_3(bool active) { set(Switch::Annunciator3, active); }

	// PAGE2 and 80STORE pick the memory the video fetches, so both copies change at once.
	void set_page_2(bool active) { external_.page_2 = internal_.page_2 = active; }
	void set_80_store(bool active) { external_.store_80 = internal_.store_80 = active; }

	// MARK: - State.

	const SwitchState &external() const { return external_; }
	const SwitchState &internal() const { return internal_; }
	Queue &queue() { return queue_; }
	bool has_pending_changes() const { return queue_.time_until_next_action() >= TimeUnit(0); }

	int flash_counter() const { return flash_counter_; }
	const std::array<CharacterZone, 4> &character_zones() const { return character_zones_; }
	uint8_t high_resolution_mask() const { return high_resolution_mask_; }

	std::vector<uint8_t> &character_rom() { return character_rom_; }
	const std::vector<uint8_t> &character_rom() const { return character_rom_; }

protected:
	// One more line has ended: the flash moves on and, unless the alternative set is showing, the
	// second quarter of the codes inverts or not with it.
	void advance_flash() {
		if(++flash_counter_ == FlashPeriod) flash_counter_ = 0;
		if(!internal_.alternative_character_set) character_zones_[1].xor_mask = flash_value();
	}
	uint8_t flash_value() const { return flash_counter_ >= FlashPeriod / 2 ? 0xff : 0x00; }

	TimeUnit delay_;
	Queue queue_;
	SwitchState external_, internal_;
	int flash_counter_ = 0;
	std::array<CharacterZone, 4> character_zones_{};
	uint8_t high_resolution_mask_ = 0xff;
	std::vector<uint8_t> character_rom_;

private:
	using Field = bool SwitchState::*;
	static Field field(Switch which) {
		switch(which) {
		case Switch::Text:
			return &SwitchState::text;
		case Switch::Mixed:
			return &SwitchState::mixed;
		case Switch::HighResolution:
			return &SwitchState::high_resolution;
		case Switch::Columns80:
			return &SwitchState::columns_80;
		case Switch::AlternativeCharacterSet:
			return &SwitchState::alternative_character_set;
		default:
			return &SwitchState::annunciator_3;
		}
	}

	void set(Switch which, bool value) {
		external_.*field(which) = value;
		if(delay_ <= TimeUnit(0)) {
			apply(which, value);
		} else {
			queue_.defer(delay_, Change{this, which, value});
		}
	}

	// The change reaching the video, with what follows from it there.
	void apply(Switch which, bool value) {
		internal_.*field(which) = value;
		switch(which) {
		case Switch::AlternativeCharacterSet:
			// With the alternative set the second quarter shows glyphs $40..$7F inverted; without it,
			// glyphs $00..$3F flashing, in the phase the flash has reached by now.
			character_zones_[1] = value ? CharacterZone{0xff, 0xff} : CharacterZone{0x3f, flash_value()};
			break;
		case Switch::Annunciator3:
			high_resolution_mask_ = value ? 0x7f : 0xff;
			break;
		default:
			break;
		}
	}
};

} // namespace Apple::II
