#pragma once

#include "machines/atari2600/Bus.hpp"
#include "machines/atari2600/Cartridges/Schemes.hpp"
#include "processors/6502/Mk2/MOS6502Mk2.hpp"
#include "utility/HotInline.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace Atari2600::Cartridge {

// The image a scheme gets: at least its extent and a whole number of 2 KB banks, so that no window it can
// form reaches past the end. A short image is repeated to fill the space, as a cartridge whose upper address
// lines go nowhere repeats its ROM; a scheme with no extent takes the image as it is.
inline std::vector<uint8_t> image_for_scheme(const std::vector<uint8_t> &image, size_t extent) {
	if(!extent || image.empty()) return image;
	const size_t size = std::max(extent, (image.size() + 2047) & ~size_t(2047));
	if(size == image.size()) return image;
	std::vector<uint8_t> padded(size);
	for(size_t c = 0; c < size; ++c)
		padded[c] = image[c % image.size()];
	return padded;
}

// The console completed by a cartridge with paging scheme T: the processor, whose bus handler this is, so
// that the scheme's logic and the console's address decoding compile into its run loop.
//
// The console decodes the low 13 address bits: A12 set is the cartridge; otherwise A7 clear is the TIA,
// A7 set with A9 clear the RIOT's RAM and A7 and A9 set the RIOT's registers. Every processor cycle is three
// colour clocks; a write to WSYNC raises the processor's RDY, which holds off its next read until the TIA
// reaches a line start, and the stall is one long `Ready` cycle that takes the rest of the line at once.
template <typename T> class Cartridge : public CPU::MOS6502Esque::BusHandler<uint16_t>, public Bus {
public:
	explicit Cartridge(const std::vector<uint8_t> &image)
	    : processor_(*this), rom_(image_for_scheme(image, T::image_extent)), scheme_(rom_.data(), rom_.size()) {}

	void run_for(Cycles cycles) override {
		rsync_writes_ = 0;
		cycles_this_run_ = cycles.as_integral();
		processor_.run_for(cycles);
	}

	// Programs don't strobe RSYNC; one that does so often is most likely running off into the weeds of a
	// wrongly paged cartridge.
	void report_confidence(Analyser::Dynamic::ConfidenceCounter &counter) override {
		if(cycles_this_run_ >= 200 && rsync_writes_ > 10) counter.add_miss();
	}

	void set_reset_input(bool active) override { processor_.set_reset_input(active); }

	void flush() override {
		update_audio();
		update_video();
		tia.flush_output();
		audio_queue.perform();
	}

	// One bus cycle of the processor, a kind of cycle and of address per instantiation, so that a read of
	// the cartridge compiles to the scheme's lookup and the console's decoding folds away for it.
	template <CPU::MOS6502Mk2::BusOperation operation, typename AddressT>
	VYBRM_HOT_INLINE Cycles perform(const AddressT address, CPU::MOS6502Mk2::data_t<operation> value) {
		using Mk2 = CPU::MOS6502Mk2::BusOperation;

		// A stall takes the TIA to the next line start at once; its odd colour clocks are not charged, so the
		// processor's next cycle begins exactly there.
		if constexpr(operation == Mk2::Ready) {
			const int clocks = tia.clocks_until_next_line(pending_video_clocks_);
			const int cycles = clocks / 3;
			pending_audio_clocks_ += clocks;
			pending_video_clocks_ += clocks;
			pending_riot_cycles_ += cycles;
			scheme_.advance(cycles);
			awaiting_line_start_ = false;
			processor_.set_ready_input(false);
			return Cycles(cycles);
		} else {
			pending_audio_clocks_ += 3;
			pending_video_clocks_ += 3;
			++pending_riot_cycles_;
			scheme_.advance(1);

			const uint16_t cycle_address = uint16_t(address);
			if constexpr(operation == Mk2::StoppedIdle || operation == Mk2::WaitingIdle) {
				// The NMOS part has neither STP nor WAI; the loop names these cycles all the same.
			} else if constexpr(operation == Mk2::Write) {
				uint8_t byte = value;
				data_bus_ = value;
				scheme_.perform_bus_cycle(CPU::MOS6502Esque::BusOperation::Write, cycle_address, &byte);
				if(!(cycle_address & 0x1000)) decode<false>(cycle_address, &byte);
			} else {
				// A read that nothing drives finds the bus's pull-ups.
				value = 0xff;
				scheme_.perform_bus_cycle(operation == Mk2::OpcodeFetch ? CPU::MOS6502Esque::BusOperation::OpcodeFetch
				                                                        : CPU::MOS6502Esque::BusOperation::Read,
				                          cycle_address, &value);
				if(!(cycle_address & 0x1000)) decode<true>(cycle_address, &value);
				data_bus_ = value;
			}

			// Only WSYNC raises RDY; it falls at the next line start, which may come before the next read.
			if(awaiting_line_start_ && !tia.clocks_until_next_line(pending_video_clocks_)) {
				awaiting_line_start_ = false;
				processor_.set_ready_input(false);
			}
			return Cycles(1);
		}
	}

	// MARK: - Inspection, for tests.

	T &scheme() { return scheme_; }
	auto &processor() { return processor_; }
	const std::vector<uint8_t> &image() const { return rom_; }

private:
	template <bool read> void decode(uint16_t address, uint8_t *value) {
		if((address & 0x280) == 0x080) {
			if(read) {
				*value &= riot.read_ram(address);
			} else {
				riot.write_ram(address, *value);
			}
		} else if(!(address & 0x80)) {
			if(read) {
				*value &= read_tia(address);
			} else if((address & 0x3f) == 0x02) {
				processor_.set_ready_input(true); // WSYNC
				awaiting_line_start_ = true;
			} else {
				write_tia(address & 0x3f, *value);
			}
		} else {
			riot.run_for(uint32_t(std::clamp<int64_t>(pending_riot_cycles_, 0, std::numeric_limits<uint32_t>::max())));
			pending_riot_cycles_ = 0;
			if(read) {
				*value &= riot.read(address);
			} else {
				riot.write(address, *value);
			}
		}
	}

	// The TIA's inputs as the bus sees them: collisions in D7 and D6; the paddles' dumped inputs, reading low,
	// and the fire buttons in D7. The chip drives no other bit of the data bus, whose lines keep the charge of
	// the byte the bus last carried: for a read by zero-page address, the instruction's operand. Programs
	// depend on it, loading a colour from a collision register whose address is the colour. Of the two
	// addresses that name no input, the top bits read high.
	//
	// The chip latches a collision at the colour clock the objects meet, and the processor takes the byte at
	// the end of its cycle, whose clocks the video is already owed: so the video is caught up first, as for a
	// write, and the read sees every collision up to there. Games read collisions after waiting on the timer,
	// with nothing written to the TIA since the objects met. Short of a line's first object clock nothing
	// collides, so a chip that still stands there need not be run.
	uint8_t read_tia(uint16_t address) {
		const int reg = address & 0x0f;
		if(reg < 8) {
			if(!tia.stands_before_picture(pending_video_clocks_)) update_video();
			return tia.get_collision_register(reg) | (data_bus_ & 0x3f);
		}
		if(reg < 12) return data_bus_ & 0x7f;
		if(reg < 14) return (fire_inputs[size_t(reg - 12)] & 0x80) | (data_bus_ & 0x7f);
		return 0xc0 | (data_bus_ & 0x3f);
	}

	// Registers the TIA reads only from its first playfield or object clock on: colours, reflections,
	// playfield, graphics, enables and their vertical delays; RSYNC, which does nothing; and CXCLR,
	// collisions being gathered only where there are pixels.
	static constexpr bool acts_in_picture_only(int reg) {
		return (reg >= 0x06 && reg <= 0x09) || writes_drawing(reg) || reg == 0x03 || reg == 0x2c;
	}

	// Registers whose writes need only the playfield or the objects they name caught up: reflections,
	// playfield, graphics, enables and vertical delays.
	static constexpr bool writes_drawing(int reg) {
		return (reg >= 0x0b && reg <= 0x0f) || (reg >= 0x1b && reg <= 0x1f) || (reg >= 0x25 && reg <= 0x27);
	}

	void write_tia(int reg, uint8_t value) {
		// The sound registers are the sound's.
		if(reg >= 0x15 && reg <= 0x1a) {
			update_audio();
			const int channel = (reg - 0x15) & 1;
			switch((reg - 0x15) >> 1) {
			case 0:
				tia_sound.set_control(channel, value);
				break;
			case 1:
				tia_sound.set_divider(channel, value);
				break;
			default:
				tia_sound.set_volume(channel, value);
				break;
			}
			return;
		}
		if(reg >= 0x2d) return;
		// Kernels set up a line's graphics and colours in horizontal blank, just after WSYNC; while the video
		// owes only clocks of that blank, such writes need not stop to catch it up.
		if(!acts_in_picture_only(reg) || !tia.stands_before_picture(pending_video_clocks_))
			update_video(writes_drawing(reg));

		switch(reg) {
		case 0x00:
			tia.set_vsync(value & 2);
			break;
		case 0x01:
			tia.set_vblank(value & 2);
			break;
		case 0x03:
			tia.rsync();
			++rsync_writes_;
			break;
		case 0x04:
		case 0x05:
			tia.set_nusiz(reg - 0x04, value);
			break;
		case 0x06:
		case 0x07:
			tia.set_colup(reg - 0x06, value);
			break;
		case 0x08:
			tia.set_colupf(value);
			break;
		case 0x09:
			tia.set_colubk(value);
			break;
		case 0x0a:
			tia.set_ctrlpf(value);
			break;
		case 0x0b:
		case 0x0c:
			tia.set_refp(reg - 0x0b, !(value & 8));
			break;
		case 0x0d:
		case 0x0e:
		case 0x0f:
			tia.set_pf(reg - 0x0d, value);
			break;
		case 0x10:
		case 0x11:
			tia.reset_player(reg - 0x10);
			break;
		case 0x12:
		case 0x13:
			tia.reset_missile(reg - 0x12);
			break;
		case 0x14:
			tia.reset_ball();
			break;
		case 0x1b:
		case 0x1c:
			tia.set_grp(reg - 0x1b, value);
			break;
		case 0x1d:
		case 0x1e:
			tia.set_enam(reg - 0x1d, value & 2);
			break;
		case 0x1f:
			tia.set_enabl(value & 2);
			break;
		case 0x20:
		case 0x21:
			tia.set_hmp(reg - 0x20, value);
			break;
		case 0x22:
		case 0x23:
			tia.set_hmm(reg - 0x22, value);
			break;
		case 0x24:
			tia.set_hmbl(value);
			break;
		case 0x25:
		case 0x26:
			tia.set_vdelp(reg - 0x25, value & 1);
			break;
		case 0x27:
			tia.set_vdelbl(value & 1);
			break;
		case 0x28:
		case 0x29:
			tia.set_resmp(reg - 0x28, value & 2);
			break;
		case 0x2a:
			tia.hmove();
			break;
		case 0x2b:
			tia.hmclr();
			break;
		case 0x2c:
			tia.cxclr();
			break;
		default:
			break;
		}
	}

	// Paused before any bus cycle, so that a run ends on the very cycle asked for.
	CPU::MOS6502Mk2::Processor<CPU::MOS6502Mk2::Model::NMOS6502, Cartridge<T>,
	                           CPU::MOS6502Mk2::PausePrecision::AnyCycle, true>
	    processor_;
	std::vector<uint8_t> rom_;
	T scheme_;

	int32_t rsync_writes_ = 0;
	int64_t cycles_this_run_ = 0;
	// The byte of the last bus cycle that carried one, read or written.
	uint8_t data_bus_ = 0xff;
	// Set by a WSYNC write until the line start that releases RDY.
	bool awaiting_line_start_ = false;
};

} // namespace Atari2600::Cartridge
